#pragma once

#include <cstdint>

#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"

// Cost policies of the graph-file searches (see router_search.h): the edge cost and the lower
// bound of one profile kind. Each borrows its profile for the duration of the search. The costs
// go through the profiles' coded form, which reads per-code tables and neither hashes nor
// allocates per edge.
namespace voltaro_routing {

class CarCostPolicy {
 public:
  explicit CarCostPolicy(const CarProfile& profile)
      : profile_(profile), minimize_distance_(profile.minimize_distance()), max_speed_ms_(profile.max_speed_ms()) {}

  float cost(const EdgeView& edge) const {
    return profile_.compute_cost_inline(edge);
  }

  // Distance in metres for "car-short"; otherwise the time at the fastest speed of the profile.
  double lower_bound(double distance_m) const { return minimize_distance_ ? distance_m : distance_m / max_speed_ms_; }

 private:
  const CarProfile& profile_;
  bool minimize_distance_;
  double max_speed_ms_;
};

class EvCostPolicy {
 public:
  explicit EvCostPolicy(const EvProfile& profile)
      : profile_(profile),
        base_share_wh_per_km_(static_cast<double>(profile.base_consumption_wh_per_km) * 0.08),
        time_weight_(profile.time_weight),
        top_speed_ms_(static_cast<double>(profile.top_speed_kmh) / 3.6) {}

  float cost(const EdgeView& edge) const {
    return profile_.compute_cost_inline(edge);
  }

  // A share (8 %) of the base consumption plus the time term at the profile's top speed.
  double lower_bound(double distance_m) const {
    return distance_m * base_share_wh_per_km_ / 1000.0 + distance_m * time_weight_ / top_speed_ms_;
  }

 private:
  const EvProfile& profile_;
  double base_share_wh_per_km_;
  double time_weight_;
  double top_speed_ms_;
};

}  // namespace voltaro_routing
