#include "voltaro_routing/ev/charging.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace voltaro_routing {
namespace {

constexpr double kUnknownStationPowerKw = 50.0;
constexpr std::size_t kMaxChargeStops = 20;
// The reserve when neither the command line nor the vehicle names one: this share of the battery.
constexpr double kDefaultReserveShare = 0.1;

std::optional<double> widened(std::optional<float> value) {
  if (value) return static_cast<double>(*value);
  return std::nullopt;
}

}  // namespace

EvChargeParams charge_params(const EvConfig& vehicle, std::optional<double> initial_charge_kwh,
                             std::optional<double> min_charge_kwh) {
  EvChargeParams params;
  params.battery_capacity_kwh = static_cast<double>(vehicle.battery_capacity_kwh);
  params.initial_charge_kwh =
      initial_charge_kwh.value_or(widened(vehicle.initial_charge_kwh).value_or(params.battery_capacity_kwh));
  params.min_charge_kwh = min_charge_kwh.value_or(
      widened(vehicle.min_charge_kwh).value_or(params.battery_capacity_kwh * kDefaultReserveShare));
  params.charge_target_kwh = params.battery_capacity_kwh * static_cast<double>(vehicle.charge_target_pct);
  params.max_charge_power_kw = widened(vehicle.max_charge_power_kw);
  params.max_charge_stops = kMaxChargeStops;
  return params;
}

float effective_power_kw(const ChargingStation& station, const EvChargeParams& params) {
  double power_kw = station.power_kw ? static_cast<double>(*station.power_kw) : kUnknownStationPowerKw;
  if (params.max_charge_power_kw) power_kw = std::min(power_kw, *params.max_charge_power_kw);
  return static_cast<float>(power_kw);
}

ChargeStop charge_at(const ChargingStation& station, std::string name, double arrival_kwh, double target_kwh,
                     const EvChargeParams& params) {
  ChargeStop stop;
  stop.station_name = std::move(name);
  stop.station_id = station.id;
  stop.power_kw = effective_power_kw(station, params);
  stop.battery_after_kwh = target_kwh;
  const double added_kwh = target_kwh - arrival_kwh;
  stop.energy_added_kwh = std::max(added_kwh, 0.0);
  stop.charge_time_min = added_kwh > 0.0 ? added_kwh / static_cast<double>(stop.power_kw) * 60.0 : 0.0;
  return stop;
}

std::string station_name(const ChargingStation& station, std::string_view fallback) {
  if (station.operator_name) return *station.operator_name;
  if (station.network) return *station.network;
  return std::string(fallback);
}

std::string station_name(const ChargingStation& station) {
  return station_name(station, fmt::format("Station #{}", station.id));
}

void compute_totals(EvRouteResult& route) {
  route.total_distance_m = 0.0;
  route.total_energy_wh = 0.0;
  route.total_charge_time_min = 0.0;
  route.charge_stops = 0;
  for (const RouteLeg& leg : route.legs) {
    route.total_distance_m += leg.distance_m;
    route.total_energy_wh += leg.energy_wh;
    if (leg.charge_stop) {
      route.total_charge_time_min += leg.charge_stop->charge_time_min;
      ++route.charge_stops;
    }
  }
  route.final_charge_kwh = route.legs.empty() ? 0.0 : route.legs.back().battery_end_kwh;
}

}  // namespace voltaro_routing
