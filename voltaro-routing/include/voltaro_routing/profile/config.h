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

// `vehicles/{vehicle}.yaml`: the vehicle model of the EV profiles. Absent values leave the
// fallback to the consumer.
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
  std::optional<float> forecast_drive_speed_factor;
  std::optional<float> forecast_intersection_delay_s;
  std::optional<std::uint32_t> forecast_intersection_min_out_degree;
};

struct Config {
  DatabaseConfig database;
  NavigationConfig navigation;
  EvConfig vehicle_config;
  // The files read, in order; outputs must not replace them.
  std::vector<std::string> files;

  // Finds the directory (`config_dir`, else "../../{config_dir}") and reads database.yaml,
  // navigation.yaml and vehicles/{vehicle}.yaml in that order. Throws Error on the first failure.
  static Config load_from_dir(const std::string& config_dir);
};

}  // namespace voltaro_routing
