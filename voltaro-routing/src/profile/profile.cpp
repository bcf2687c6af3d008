/*
 * Builds the edge-cost profiles the router uses and dispatches between them. CarProfile costs
 * edges by travel time or, for car-short, by distance. EvProfile costs edges by energy, using
 * per-class speeds and factors that start from built-in defaults and are overlaid by the vehicle
 * file. Both profiles precompute a table of speed and factor per road-class code at construction,
 * and both check their TollAvoidance first, so a tolled edge in an avoided country is impassable.
 * RoutingProfile holds one of the two in a variant, picks it by name and applies the configured
 * and per-request toll choices.
 */
#include "voltaro_routing/profile/profile.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "voltaro_routing/log.h"
#include "voltaro_routing/graph/road_class.h"

namespace voltaro_routing {
namespace {

// The class an edge without a road class is costed as.
constexpr std::string_view fallback_class = "unclassified";
constexpr std::size_t fallback_code = 10;
// The static_assert ties this code to the name above, so reordering road_class_names fails to
// compile instead of silently costing untagged edges as a different class.
static_assert(road_class_names[fallback_code] == fallback_class);

// The speed for a class with no table entry; it is also the floor for max_speed_ms and
// top_speed_kmh.
constexpr float car_default_speed_kmh = 30.0f;
constexpr float ev_default_speed_kmh = 30.0f;
// The factor for a class that road_class_factors_ lacks; it lies between the unclassified and
// residential defaults.
constexpr float ev_unknown_class_factor = 1.18f;
// Used when the vehicle file gives no time_weight.
constexpr float ev_default_time_weight = 4.5f;

ClassValueMap car_fast_speeds() {
  return {
      {"motorway", 130.0f},     {"motorway_link", 80.0f},  {"trunk", 110.0f},
      {"trunk_link", 60.0f},    {"primary", 80.0f},        {"primary_link", 50.0f},
      {"secondary", 70.0f},     {"secondary_link", 40.0f}, {"tertiary", 60.0f},
      {"tertiary_link", 30.0f}, {"unclassified", 40.0f},   {"residential", 30.0f},
      {"service", 20.0f},       {"living_street", 10.0f},
  };
}

ClassValueMap ev_default_speeds() {
  return {
      {"motorway", 120.0f},     {"motorway_link", 80.0f},  {"trunk", 100.0f},
      {"trunk_link", 60.0f},    {"primary", 80.0f},        {"primary_link", 50.0f},
      {"secondary", 70.0f},     {"secondary_link", 40.0f}, {"tertiary", 60.0f},
      {"tertiary_link", 30.0f}, {"unclassified", 40.0f},   {"residential", 30.0f},
      {"service", 20.0f},       {"living_street", 10.0f},
  };
}

// Minor roads cost more per Wh so that routes prefer the main network.
ClassValueMap ev_default_factors() {
  return {
      {"motorway", 1.0f},       {"motorway_link", 1.0f},   {"trunk", 1.0f},
      {"trunk_link", 1.0f},     {"primary", 1.05f},        {"primary_link", 1.06f},
      {"secondary", 1.12f},     {"secondary_link", 1.14f}, {"tertiary", 1.22f},
      {"tertiary_link", 1.24f}, {"unclassified", 1.15f},   {"road", 1.15f},
      {"residential", 1.45f},   {"living_street", 1.55f},  {"service", 1.5f},
      {"track", 1.6f},
  };
}

// The larger of `value` and `floor`; a NaN value yields `floor`.
float at_least(float value, float floor) { return std::fmax(value, floor); }

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    // Only a to z change; every other byte, including those above 0x7F, passes through, so "de"
    // becomes "DE".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

float lookup(const ClassValueMap& map, std::string_view key, float fallback) {
  const auto found = map.find(key);
  // A missing class yields fallback, and the map is left unchanged.
  return found == map.end() ? fallback : found->second;
}

// Fills the 256-entry table: the 14 graph-file classes by name, every other code as the class of
// an edge without a road class.
template <typename CostsOf>
void fill_code_table(detail::ClassTable& table, CostsOf costs_of) {
  // Named codes are filled first, then every remaining code gets the fallback class's costs,
  // computed once.
  for (std::size_t code = 0; code < road_class_count; ++code) {
    table[code] = costs_of(road_class_names[code]);
  }
  const detail::ClassCosts fallback = costs_of(fallback_class);
  for (std::size_t code = road_class_count; code < table.size(); ++code) table[code] = fallback;
}

}  // namespace

// ---- TollAvoidance ----

void TollAvoidance::insert(const std::string& country_code, bool avoid) {
  // A repeated code replaces the earlier choice in both stores. by_code_ is set only for codes
  // that country_code_of can turn into an index; other keys live in entries_ alone.
  entries_.insert_or_assign(country_code, avoid);
  if (const auto code = country_code_of(country_code)) by_code_[*code] = avoid;
}

void TollAvoidance::clear() {
  entries_.clear();
  // Both stores are emptied; by_code_ is reset to false, so no country is avoided.
  by_code_.fill(false);
}

// ---- CarProfile ----

CarProfile::CarProfile(std::string name, ClassValueMap speeds_kmh, ClassValueMap cost_factors,
                       bool minimize_distance)
    : name_(std::move(name)),
      speeds_kmh_(std::move(speeds_kmh)),
      cost_factors_(std::move(cost_factors)),
      minimize_distance_(minimize_distance) {
  // The table is built in the body, after the maps are initialized, because class_costs reads
  // them.
  fill_code_table(by_code_,
                  [this](std::string_view road_class) { return class_costs(road_class); });
}

// car-fast uses the built-in speeds and no cost factors, so every class factor is 1.
CarProfile CarProfile::car_fast() { return CarProfile("car-fast", car_fast_speeds(), {}, false); }

// car-short needs no speeds, because its cost is the edge length. The speeds only matter to
// max_speed_ms, which then returns the 30 km/h default, about 8.33 m/s.
CarProfile CarProfile::car_short() { return CarProfile("car-short", {}, {}, true); }

detail::ClassCosts CarProfile::class_costs(std::string_view road_class) const {
  return {lookup(speeds_kmh_, road_class, car_default_speed_kmh),
          lookup(cost_factors_, road_class, 1.0f)};
}

float CarProfile::compute_cost_inline(const EdgeAttributes& edge) const {
  // The toll check comes first, so an avoided toll edge is impassable in both modes. An edge
  // without a country code is never avoided.
  if (edge.is_toll && edge.country_code && toll_avoidance_.avoids(*edge.country_code)) return impassable_cost;
  if (minimize_distance_) return detail::passable_or_impassable(edge.distance_m);
  return travel_cost(edge.distance_m, class_costs(edge.highway_type.value_or(fallback_class)), edge.speed_limit_kmh);
}

float CarProfile::compute_cost(const EdgeData& edge) const { return compute_cost_inline(EdgeAttributes::of(edge)); }

// Scans the speed map rather than by_code_, starting from the default so an empty map still gives
// a speed. car-fast's 130 km/h gives about 36.1 m/s.
double CarProfile::max_speed_ms() const {
  float fastest_kmh = car_default_speed_kmh;
  for (const auto& [road_class, speed_kmh] : speeds_kmh_)
    fastest_kmh = std::max(fastest_kmh, speed_kmh);
  return static_cast<double>(fastest_kmh) / 3.6;
}

// ---- EvProfile ----

EvProfile EvProfile::from_config(const EvConfig& vehicle) {
  // Defaults are copied first and then overlaid per class, so a vehicle file names only the
  // classes it changes; classes it adds are kept as well.
  EvProfile profile;
  profile.name = "ev-default";
  profile.speed_table_ = ev_default_speeds();
  for (const auto& [road_class, speed_kmh] : vehicle.speed_table) {
    profile.speed_table_.insert_or_assign(road_class, speed_kmh);
  }
  profile.road_class_factors_ = ev_default_factors();
  for (const auto& [road_class, factor] : vehicle.road_class_factors) {
    // Vehicle factors below 1 are raised to 1, and a NaN factor becomes 1.
    profile.road_class_factors_.insert_or_assign(road_class, at_least(factor, 1.0f));
  }
  profile.top_speed_kmh = ev_default_speed_kmh;
  // top_speed_kmh becomes the fastest table speed, never below 30 km/h.
  for (const auto& [road_class, speed_kmh] : profile.speed_table_) {
    profile.top_speed_kmh = at_least(speed_kmh, profile.top_speed_kmh);
  }
  profile.vehicle_mass_kg = vehicle.vehicle_mass_kg;
  profile.base_consumption_wh_per_km = vehicle.base_consumption_wh_per_km;
  profile.regen_efficiency = vehicle.regen_efficiency;
  profile.motor_efficiency = vehicle.motor_efficiency;
  profile.aero_factor = vehicle.aero_factor;
  profile.time_weight = vehicle.time_weight.value_or(ev_default_time_weight);
  // Built last, once both tables are final.
  profile.build_code_table();
  return profile;
}

EvProfile EvProfile::from_config_efficient(const EvConfig& vehicle) {
  EvProfile profile = from_config(vehicle);
  profile.name = "ev-efficient";
  // Consumption is cut to 83.3 % and floored at 100 Wh/km: 180 gives about 149.9, and 110 gives
  // 91.6, which is raised to 100. The code table built in from_config still applies, since it
  // holds only speeds and factors and neither changes here.
  profile.base_consumption_wh_per_km =
      at_least(vehicle.base_consumption_wh_per_km * 0.833f, 100.0f);
  // Regen efficiency rises by 0.05 and is capped at 1.
  profile.regen_efficiency = std::fmin(vehicle.regen_efficiency + 0.05f, 1.0f);
  return profile;
}

void EvProfile::build_code_table() {
  fill_code_table(by_code_,
                  [this](std::string_view road_class) { return class_costs(road_class); });
}

detail::ClassCosts EvProfile::class_costs(std::string_view road_class) const {
  return {lookup(speed_table_, road_class, ev_default_speed_kmh), road_class_factor(road_class)};
}

float EvProfile::road_class_factor(std::optional<std::string_view> road_class) const {
  // nullopt means the fallback class. A stored factor is raised to at least 1 again on every
  // lookup.
  const auto found = road_class_factors_.find(road_class.value_or(fallback_class));
  if (found == road_class_factors_.end()) return ev_unknown_class_factor;
  return at_least(found->second, 1.0f);
}

float EvProfile::compute_cost_inline(const EdgeAttributes& edge) const {
  if (edge.is_toll && edge.country_code && toll_avoidance_.avoids(*edge.country_code)) return impassable_cost;
  return routing_cost(edge.distance_m, class_costs(edge.highway_type.value_or(fallback_class)), edge.speed_limit_kmh,
                      elevation_energy_wh(edge.from_elevation_m, edge.to_elevation_m));
}

float EvProfile::compute_cost(const EdgeData& edge) const { return compute_cost_inline(EdgeAttributes::of(edge)); }

float EvProfile::compute_energy_inline(const EdgeAttributes& edge) const {
  // Energy uses the class speed but no class factor, unlike compute_cost, and it makes no toll
  // check.
  return energy(edge.distance_m, lookup(speed_table_, edge.highway_type.value_or(fallback_class), ev_default_speed_kmh),
                edge.speed_limit_kmh, elevation_energy_wh(edge.from_elevation_m, edge.to_elevation_m));
}

// ---- RoutingProfile ----

RoutingProfile RoutingProfile::by_name_with_config(std::string_view name, const EvConfig& vehicle) {
  // The EV names build their profile from the vehicle file, and the car names ignore it. Unknown
  // names are logged and served as car-fast rather than refused.
  if (name == "car-fast") return RoutingProfile(CarProfile::car_fast());
  if (name == "car-short") return RoutingProfile(CarProfile::car_short());
  if (name == "ev-default") return RoutingProfile(EvProfile::from_config(vehicle));
  if (name == "ev-efficient") return RoutingProfile(EvProfile::from_config_efficient(vehicle));
  log::logger("voltaro_routing::profile")
      .warn("Unknown profile '{}', falling back to car-fast", name);
  return RoutingProfile(CarProfile::car_fast());
}

void RoutingProfile::seed_toll_avoidance(const std::map<std::string, bool>& configured) {
  TollAvoidance& tolls = mutable_toll_avoidance();
  // Country codes from the file are upper-cased before insertion, so "de" and "DE" address the
  // same entry; of two such keys, the later one in map order wins.
  for (const auto& [country_code, avoid] : configured)
    tolls.insert(ascii_upper(country_code), avoid);
}

RoutingProfile RoutingProfile::with_toll_overrides(
    const std::optional<std::vector<std::string>>& avoid,
    const std::optional<std::vector<std::string>>& allow, bool allow_all) && {
  TollAvoidance& tolls = mutable_toll_avoidance();
  // allow_all empties the table, dropping the file's settings too, and ignores avoid and allow.
  if (allow_all) {
    tolls.clear();
    return std::move(*this);
  }
  if (avoid) {
    for (const std::string& country_code : *avoid) tolls.insert(ascii_upper(country_code), true);
  }
  // allow is applied after avoid, so a country named in both lists ends up allowed.
  if (allow) {
    for (const std::string& country_code : *allow) tolls.insert(ascii_upper(country_code), false);
  }
  return std::move(*this);
}

float RoutingProfile::compute_cost(const EdgeData& edge) const {
  return std::visit([&edge](const auto& profile) { return profile.compute_cost(edge); }, profile_);
}

const std::string& RoutingProfile::name() const {
  if (const CarProfile* car_profile = car()) return car_profile->name();
  // When car() yields null, the held profile is read as an EvProfile.
  return std::get<EvProfile>(profile_).name;
}

std::string_view RoutingProfile::cost_unit() const {
  if (const CarProfile* car_profile = car()) {
    return car_profile->minimize_distance() ? "distance (meters)" : "time (seconds)";
  }
  return "energy (Wh)";
}

const TollAvoidance& RoutingProfile::toll_avoidance() const {
  return std::visit(
      [](const auto& profile) -> const TollAvoidance& { return profile.toll_avoidance(); },
      profile_);
}

TollAvoidance& RoutingProfile::mutable_toll_avoidance() {
  return std::visit([](auto& profile) -> TollAvoidance& { return profile.toll_avoidance(); },
                    profile_);
}

}  // namespace voltaro_routing
