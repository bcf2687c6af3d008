#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "voltaro_routing/graph.h"

// Cost policies of the graph-file searches. The profiles look road classes and countries up in
// hash maps keyed by text; a search evaluates millions of edges, so these policies resolve every
// lookup once per search into small arrays indexed by the file's road class and country codes and
// then compute exactly the profile's float formulas, with no hashing per edge.
namespace voltaro_routing {

// Index kNoRoadClass stands for an edge without a known road class, which the profiles cost as
// "unclassified".
inline constexpr std::size_t kNoRoadClass = kRoadClassCount;
using RoadClassTable = std::array<float, kRoadClassCount + 1>;
// Index 0 = no country; 1..kCountryCount = the file's country codes.
using CountryFlags = std::array<bool, kCountryCount + 1>;

inline std::size_t road_class_slot(const EdgeView& edge) {
  return edge.road_class_code < kRoadClassCount ? edge.road_class_code : kNoRoadClass;
}
inline std::size_t country_slot(const EdgeView& edge) {
  return edge.country_code >= 1 && edge.country_code <= kCountryCount ? edge.country_code : 0;
}

// The car profile resolved for one search (travel time or distance).
struct CarCostTable {
  RoadClassTable speed_kmh{};  // class speed, 30 km/h where the profile has none
  RoadClassTable factor{};     // cost factor, 1.0 where the profile has none
  CountryFlags toll_avoided{};
  bool minimize_distance = false;
  double max_speed_ms = 30.0 / 3.6;
};

class CarCostPolicy {
 public:
  explicit CarCostPolicy(const CarCostTable& table) : table_(table) {}

  float cost(const EdgeView& edge) const {
    if (edge.toll && table_.toll_avoided[country_slot(edge)]) return std::numeric_limits<float>::max();
    if (table_.minimize_distance) return edge.length_m;
    const std::size_t road_class = road_class_slot(edge);
    const float class_speed = table_.speed_kmh[road_class];
    // A posted limit only ever lowers the class speed.
    const float speed = edge.max_speed_kmh != 0
                            ? std::min(static_cast<float>(static_cast<std::int16_t>(edge.max_speed_kmh)), class_speed)
                            : class_speed;
    const float time_s = edge.length_m / 1000.0f / speed * 3600.0f;
    return time_s * table_.factor[road_class];
  }

  // Distance at the fastest speed of the profile (time), or the distance itself.
  double lower_bound(double distance_m) const {
    return table_.minimize_distance ? distance_m : distance_m / table_.max_speed_ms;
  }

 private:
  CarCostTable table_;
};

// The EV routing cost resolved for one search.
struct EvCostTable {
  RoadClassTable speed_kmh{};  // speed_table entry, 30 km/h where missing
  RoadClassTable factor{};     // road_class_factor of the class
  CountryFlags toll_avoided{};
  float vehicle_mass_kg = 2000.0f;
  float base_consumption_wh_per_km = 180.0f;
  float regen_efficiency = 0.65f;
  float motor_efficiency = 0.9f;
  float aero_factor = 0.6f;
  float time_weight = 4.5f;
  float top_speed_kmh = 120.0f;
};

class EvCostPolicy {
 public:
  explicit EvCostPolicy(const EvCostTable& table) : table_(table) {}

  float cost(const EdgeView& edge) const {
    if (edge.toll && table_.toll_avoided[country_slot(edge)]) return std::numeric_limits<float>::max();
    const float length_m = edge.length_m;
    const std::size_t road_class = road_class_slot(edge);
    const float class_speed = table_.speed_kmh[road_class];
    // On the routing side a posted limit may raise the speed, up to the profile's top speed.
    float speed_kmh = edge.max_speed_kmh != 0
                          ? std::max(static_cast<float>(static_cast<std::int16_t>(edge.max_speed_kmh)), class_speed)
                          : class_speed;
    speed_kmh = std::min(speed_kmh, table_.top_speed_kmh);
    const float v_ms = speed_kmh / 3.6f;
    float elevation_wh = 0.0f;
    if (edge.has_elevation) {
      const float rise_m = edge.ele_to_m - edge.ele_from_m;
      const float energy_j = rise_m * (table_.vehicle_mass_kg * 9.81f);
      elevation_wh = rise_m > 0.0f ? energy_j / (table_.motor_efficiency * 3600.0f)
                                   : energy_j * table_.regen_efficiency / 3600.0f;
    }
    const float time_term = table_.time_weight > 0.0f ? table_.time_weight * (length_m / v_ms) : 0.0f;
    const float sum = table_.base_consumption_wh_per_km * (length_m / 1000.0f) + elevation_wh +
                      length_m * (v_ms * (table_.aero_factor * v_ms)) / 3600.0f + time_term;
    return std::max(sum * table_.factor[road_class], 0.1f);
  }

  // A part of the base consumption plus the time term at top speed.
  double lower_bound(double distance_m) const {
    return distance_m * (static_cast<double>(table_.base_consumption_wh_per_km) * 0.08) / 1000.0 +
           distance_m * static_cast<double>(table_.time_weight) / (static_cast<double>(table_.top_speed_kmh) / 3.6);
  }

 private:
  EvCostTable table_;
};

}  // namespace voltaro_routing
