#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "voltaro_routing/database/database_config.h"

// The configuration directory: database targets (database/database_config.h), the default route and
// the vehicle model.
namespace voltaro_routing {

struct Coordinate {
  double latitude = 0.0;
  double longitude = 0.0;
  std::optional<std::string> address;
};

struct RouteConfig {
  Coordinate start;
  Coordinate end;
  std::string profile = "car-fast";
  // Per country code as written in the file: true avoids tolled roads there, false allows them.
  std::map<std::string, bool> avoid_tolls;
};

// `navigation.yaml`.
struct NavigationConfig {
  std::string vehicle = "urban_ev";
  RouteConfig route;
};

// One point of a charging curve: the power the car takes at a state of charge.
struct ChargingCurvePoint {
  float soc_pct = 0.0f;  // state of charge, 0 to 100
  float power_kw = 0.0f;

  bool operator==(const ChargingCurvePoint&) const = default;
};

// The reserve a trip keeps when neither the command line nor the vehicle names one: this share of
// the battery.
inline constexpr double default_reserve_share = 0.1;

// `vehicles/{vehicle}.yaml`: the vehicle model of the EV profiles. Absent values leave the
// fallback to the consumer. Loading checks every number: finite and in its range (see
// Config::load_from_dir).
struct EvConfig {
  std::optional<std::string> name;
  float vehicle_mass_kg = 2000.0f;
  float battery_capacity_kwh = 75.0f;
  float base_consumption_wh_per_km = 180.0f;
  float regen_efficiency = 0.65f;
  float motor_efficiency = 0.9f;
  float aero_factor = 0.6f;
  std::optional<float> time_weight;
  std::map<std::string, float> road_class_factors;
  std::map<std::string, float> speed_table;  // km/h per road class
  std::optional<float> initial_charge_kwh;
  std::optional<float> min_charge_kwh;
  float charge_target_pct = 0.8f;
  std::optional<float> max_charge_power_kw;
  std::vector<std::string> plug_types;
  // How fast the car charges by state of charge, ascending: linear between the points, the end
  // values beyond them. Empty: at the station's power throughout.
  std::vector<ChargingCurvePoint> charging_curve;
  std::optional<float> forecast_drive_speed_factor;
  std::optional<float> forecast_intersection_delay_s;
  std::optional<std::uint32_t> forecast_intersection_min_out_degree;

  // The reserve a trip keeps when the command line names none: min_charge_kwh, else
  // default_reserve_share of the battery.
  double reserve_kwh() const;
  // What a charging stop fills the battery up to: charge_target_pct of it.
  double charge_target_kwh() const;
  // What a trip's initial charge may be, in words ("a charge from 0 to the battery capacity of
  // 42 kWh"), or nullopt when `kwh` is such a charge: finite, from 0 to the battery capacity.
  std::optional<std::string> initial_charge_problem(double kwh) const;
  // The same for a reserve: finite, from 0 to below the battery capacity, and not above the charge
  // target (charge_target_pct of the battery).
  std::optional<std::string> reserve_problem(double kwh) const;
};

struct Config {
  DatabaseConfig database;
  NavigationConfig navigation;
  EvConfig vehicle_config;
  // The files read, in order; outputs must not replace them.
  std::vector<std::string> files;

  // Finds the directory (`config_dir`, else "../../{config_dir}") and reads database.yaml,
  // navigation.yaml and vehicles/{vehicle}.yaml in that order. Throws Error on the first failure.
  // Vehicle numbers must be finite and in range: mass, time weight and aero factor not below 0;
  // capacity, consumption, powers, class speeds and factors above 0; efficiencies and the charge
  // target above 0 and at most 1; the initial charge within 0…capacity; the reserve below the
  // capacity and not above the charge target; a charging curve of at least two points with rising
  // states of charge from 0 to 100 % and powers above 0.
  static Config load_from_dir(const std::string& config_dir);
};

}  // namespace voltaro_routing
