#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "voltaro_routing/edge_data.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/config.h"

// Routing profiles: the edge cost that the searches minimise ("car-fast", "car-short",
// "ev-default", "ev-efficient") and the energy estimate of the EV battery model.
//
// Every cost is a 32-bit float. An edge the profile must not use costs `impassable_cost`; so does
// an edge whose attributes would give a negative or undefined (NaN) cost, so that a search never
// sees a negative weight. Consumers treat any cost not below `impassable_cost` as a missing edge
// (a zero speed limit on a car profile gives +infinity, which they drop the same way).
//
// Each cost comes in three shapes that give identical results: from an `EdgeData` (the database
// flow), from borrowed `EdgeAttributes` (road class and country as text) and from a graph-file
// `EdgeView` (road class and country as the file's one-byte codes, see road_class.h). The coded
// form is what the graph-file searches call per relaxation: it reads per-code tables built when
// the profile is built, so it neither hashes nor allocates, and it stays inline.
//
// Profiles are immutable values once built (apart from their toll rules, set right after
// creation); share them by const reference. Thread-compatible.
namespace voltaro_routing {

// The largest finite 32-bit float.
inline constexpr float impassable_cost = std::numeric_limits<float>::max();

namespace detail {
// Lets the text-keyed maps be searched with a borrowed std::string_view (no temporary string).
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// The posted limit of a graph-file edge: its speed in km/h, 0 meaning none.
inline std::optional<std::int16_t> posted_limit(const EdgeView& edge) {
  if (edge.max_speed_kmh == 0) return std::nullopt;
  return static_cast<std::int16_t>(edge.max_speed_kmh);
}

// Costs that are negative or NaN would break the searches; they become impassable.
inline float passable_or_impassable(float cost) { return cost >= 0.0f ? cost : impassable_cost; }

// Indexed by any byte, so a graph-file code needs no range check: codes without a road class
// hold the values of "unclassified", the class used for an edge without one.
struct ClassCosts {
  float speed_kmh = 0.0f;
  float factor = 1.0f;
};
using ClassTable = std::array<ClassCosts, 256>;
}  // namespace detail

// Road class (or country code) → value, exact case-sensitive text keys.
using ClassValueMap = std::unordered_map<std::string, float, detail::TextHash, std::equal_to<>>;
using TollMap = std::unordered_map<std::string, bool, detail::TextHash, std::equal_to<>>;

// The per-country toll rules of a profile: code (upper case) → true to make tolled edges in that
// country impassable, false to allow them explicitly. Keeps a per-graph-code copy in step with the
// map, so the graph-file cost reads one byte.
class TollAvoidance {
 public:
  const TollMap& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

  // Inserts or replaces the rule for `country_code` exactly as given (callers upper-case it).
  void insert(const std::string& country_code, bool avoid);
  void clear();

  // Whether a tolled edge in `country_code` (as written on the edge) is impassable.
  bool avoids(std::string_view country_code) const {
    if (entries_.empty()) return false;
    const auto found = entries_.find(country_code);
    return found != entries_.end() && found->second;
  }
  // The same for a graph-file country code (any byte).
  bool avoids_code(std::uint8_t country) const { return by_code_[country]; }

 private:
  TollMap entries_;
  std::array<bool, 256> by_code_{};
};

// A car profile: travel time per road class, or plain distance.
class CarProfile {
 public:
  // "car-fast": minimum travel time over the built-in speed table (130 km/h on motorways).
  static CarProfile car_fast();
  // "car-short": minimum distance.
  static CarProfile car_short();

  // A car profile from its parts; classes missing from `speeds_kmh` drive at 30 km/h, classes
  // missing from `cost_factors` have factor 1.0. The toll rules start empty.
  CarProfile(std::string name, ClassValueMap speeds_kmh, ClassValueMap cost_factors,
             bool minimize_distance);

  const std::string& name() const { return name_; }
  const ClassValueMap& speeds_kmh() const { return speeds_kmh_; }
  const ClassValueMap& cost_factors() const { return cost_factors_; }
  const TollAvoidance& toll_avoidance() const { return toll_avoidance_; }
  TollAvoidance& toll_avoidance() { return toll_avoidance_; }
  bool minimize_distance() const { return minimize_distance_; }

  // Cost of `edge`: seconds (or metres for "car-short"), `impassable_cost` for an avoided toll.
  // The car model reads road class, speed limit, toll, country and length.
  float compute_cost(const EdgeData& edge) const;
  float compute_cost_inline(const EdgeAttributes& edge) const;
  // A graph-file edge (road class codes above 13 mean no class, country 0 and codes above 46
  // none; a speed of 0 means no posted limit).
  float compute_cost_inline(const EdgeView& edge) const {
    if (edge.toll && toll_avoidance_.avoids_code(edge.country_code)) return impassable_cost;
    return travel_cost(edge.length_m, by_code_[edge.road_class_code], detail::posted_limit(edge));
  }

  // The speed and cost factor the coded cost uses for a graph-file road class code.
  const detail::ClassCosts& coded_class_costs(std::uint8_t road_class) const { return by_code_[road_class]; }

  // The fastest speed this profile assumes, in m/s (at least 30 km/h), for distance lower bounds.
  double max_speed_ms() const;

 private:
  float travel_cost(float distance_m, const detail::ClassCosts& costs,
                    std::optional<std::int16_t> speed_limit_kmh) const {
    if (minimize_distance_) return detail::passable_or_impassable(distance_m);
    float speed_kmh = costs.speed_kmh;
    // A posted limit can only slow the car below the class speed.
    if (speed_limit_kmh) {
      const float limit_kmh = static_cast<float>(*speed_limit_kmh);
      if (limit_kmh < speed_kmh) speed_kmh = limit_kmh;
    }
    const float time_s = distance_m / 1000.0f / speed_kmh * 3600.0f;
    return detail::passable_or_impassable(time_s * costs.factor);
  }
  detail::ClassCosts class_costs(std::string_view road_class) const;

  std::string name_;
  ClassValueMap speeds_kmh_;
  ClassValueMap cost_factors_;
  TollAvoidance toll_avoidance_;
  bool minimize_distance_ = false;
  detail::ClassTable by_code_{};
};

// An electric-vehicle profile: energy in Wh plus a Wh-equivalent of travel time, weighted by road
// class; and an energy estimate for the battery model. The battery itself is the vehicle's: the
// charging values come from the vehicle record (ev/charging.h).
class EvProfile {
 public:
  // "ev-default" from a vehicle record: built-in speeds and road-class factors, overridden or
  // extended by the vehicle's own tables (configured factors below 1.0 count as 1.0).
  static EvProfile from_config(const EvConfig& vehicle);
  // "ev-efficient": as "ev-default" with base consumption × 0.833 (at least 100 Wh/km) and
  // regeneration efficiency + 0.05 (at most 1.0).
  static EvProfile from_config_efficient(const EvConfig& vehicle);

  std::string name;
  float vehicle_mass_kg = 0.0f;
  float base_consumption_wh_per_km = 0.0f;
  float regen_efficiency = 0.0f;  // share of potential energy recovered downhill
  float motor_efficiency = 0.0f;  // uphill potential energy is divided by it
  float aero_factor = 0.0f;       // k of the drag force k·v² (v in m/s)
  float time_weight = 0.0f;       // Wh per second of travel time; 0 or less: no time term
  float top_speed_kmh = 0.0f;     // fastest class speed, at least 30; caps the routing speed

  const ClassValueMap& speed_table() const { return speed_table_; }
  const ClassValueMap& road_class_factors() const { return road_class_factors_; }
  const TollAvoidance& toll_avoidance() const { return toll_avoidance_; }
  TollAvoidance& toll_avoidance() { return toll_avoidance_; }

  // Cost multiplier of `road_class` (none means "unclassified"): at least 1.0, 1.18 if unknown.
  float road_class_factor(std::optional<std::string_view> road_class) const;

  // Routing cost of `edge` (at least 0.1), `impassable_cost` for an avoided toll; of a graph-file
  // edge as in CarProfile, with its elevations when it has them.
  float compute_cost(const EdgeData& edge) const;
  float compute_cost_inline(const EdgeAttributes& edge) const;
  float compute_cost_inline(const EdgeView& edge) const {
    if (edge.toll && toll_avoidance_.avoids_code(edge.country_code)) return impassable_cost;
    return routing_cost(edge.length_m, by_code_[edge.road_class_code], detail::posted_limit(edge),
                        elevation_energy_wh(edge));
  }

  // Energy estimate in Wh (at least 0.1): no time term, no road-class factor, no toll rule, and
  // the speed is the class speed lowered (never raised) by a posted limit.
  float compute_energy_inline(const EdgeAttributes& edge) const;
  float compute_energy_inline(const EdgeView& edge) const {
    return energy(edge.length_m, by_code_[edge.road_class_code].speed_kmh, detail::posted_limit(edge),
                  elevation_energy_wh(edge));
  }

 private:
  EvProfile() = default;
  void build_code_table();
  detail::ClassCosts class_costs(std::string_view road_class) const;

  // Potential energy of the height change in Wh: divided by the motor efficiency uphill,
  // scaled by the regeneration efficiency downhill (negative: recovered). None without both
  // elevations.
  float elevation_energy_wh(std::optional<float> from_m, std::optional<float> to_m) const {
    if (!from_m || !to_m) return 0.0f;
    const float rise_m = *to_m - *from_m;
    const float energy_j = rise_m * (vehicle_mass_kg * 9.81f);
    if (rise_m > 0.0f) return energy_j / (motor_efficiency * 3600.0f);
    return energy_j * regen_efficiency / 3600.0f;
  }

  float elevation_energy_wh(const EdgeView& edge) const {
    if (!edge.has_elevation) return 0.0f;
    return elevation_energy_wh(edge.ele_from_m, edge.ele_to_m);
  }

  float routing_cost(float distance_m, const detail::ClassCosts& costs,
                     std::optional<std::int16_t> speed_limit_kmh, float elevation_wh) const {
    // Routing assumes traffic flows at the posted limit when it is above the class speed, but
    // never faster than the profile's fastest class.
    float speed_kmh = costs.speed_kmh;
    if (speed_limit_kmh) {
      const float limit_kmh = static_cast<float>(*speed_limit_kmh);
      if (limit_kmh > speed_kmh) speed_kmh = limit_kmh;
    }
    if (speed_kmh > top_speed_kmh) speed_kmh = top_speed_kmh;
    const float speed_ms = speed_kmh / 3.6f;
    const float time_wh = time_weight > 0.0f ? time_weight * (distance_m / speed_ms) : 0.0f;
    const float cost = (base_consumption_wh_per_km * (distance_m / 1000.0f) + elevation_wh +
                        distance_m * (speed_ms * (aero_factor * speed_ms)) / 3600.0f + time_wh) *
                       costs.factor;
    if (std::isnan(cost)) return impassable_cost;
    return cost > 0.1f ? cost : 0.1f;
  }

  float energy(float distance_m, float class_speed_kmh, std::optional<std::int16_t> speed_limit_kmh,
               float elevation_wh) const {
    float speed_kmh = class_speed_kmh;
    if (speed_limit_kmh) {
      const float limit_kmh = static_cast<float>(*speed_limit_kmh);
      if (limit_kmh < speed_kmh) speed_kmh = limit_kmh;
    }
    const float speed_ms = speed_kmh / 3.6f;
    const float energy_wh = base_consumption_wh_per_km * (distance_m / 1000.0f) + elevation_wh +
                            distance_m * (speed_ms * (aero_factor * speed_ms)) / 3600.0f;
    // Downhill recovery only lowers an edge's consumption; it never charges the battery.
    return energy_wh > 0.1f ? energy_wh : 0.1f;
  }

  ClassValueMap speed_table_;
  TollAvoidance toll_avoidance_;
  ClassValueMap road_class_factors_;
  detail::ClassTable by_code_{};
};

// The profile a run routes with: a car or an EV profile.
class RoutingProfile {
 public:
  using Variant = std::variant<CarProfile, EvProfile>;

  explicit RoutingProfile(CarProfile car) : profile_(std::move(car)) {}
  explicit RoutingProfile(EvProfile ev) : profile_(std::move(ev)) {}

  // "car-fast", "car-short", "ev-default" or "ev-efficient" (exact, case-sensitive); `vehicle`
  // feeds the EV profiles. Any other name logs a warning and gives "car-fast". Never fails.
  static RoutingProfile by_name_with_config(std::string_view name, const EvConfig& vehicle);

  // Inserts the configured per-country rules (`avoid_tolls` of the route configuration) with
  // their codes upper-cased and their values as written.
  void seed_toll_avoidance(const std::map<std::string, bool>& configured);

  // Applies the command-line toll options: `allow_all` clears every rule (and ignores the lists);
  // otherwise each code of `avoid`, then of `allow`, is upper-cased and set to avoided, then
  // allowed, so a code named in both ends up allowed.
  RoutingProfile with_toll_overrides(const std::optional<std::vector<std::string>>& avoid,
                                     const std::optional<std::vector<std::string>>& allow,
                                     bool allow_all) &&;

  float compute_cost(const EdgeData& edge) const;
  const std::string& name() const;
  // "time (seconds)", "distance (meters)" or "energy (Wh)".
  std::string_view cost_unit() const;

  const TollAvoidance& toll_avoidance() const;
  // The payload, or nullptr when the profile is of the other kind.
  const CarProfile* car() const { return std::get_if<CarProfile>(&profile_); }
  const EvProfile* ev() const { return std::get_if<EvProfile>(&profile_); }
  const Variant& variant() const { return profile_; }

 private:
  TollAvoidance& mutable_toll_avoidance();

  Variant profile_;
};

}  // namespace voltaro_routing
