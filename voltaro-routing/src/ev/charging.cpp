/*
 * Derives charging parameters from a vehicle configuration and estimates charge stops. Charging
 * time either divides energy by station power or, with a charging curve, integrates over it:
 * CurveOverCharge turns state-of-charge points into a charge-to-power function, splits the range
 * at those points, and times each piece with power linear in charge and capped by the station.
 * charge_at combines these into a stop record, and compute_totals sums the legs of a route.
 */
#include "voltaro_routing/ev/charging.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include <fmt/format.h>

namespace voltaro_routing {
namespace {

constexpr double kUnknownStationPowerKw = 50.0;
// Copied into every parameter set that charge_params builds.
constexpr std::size_t kMaxChargeStops = 20;

std::optional<double> widened(std::optional<float> value) {
  if (value) return static_cast<double>(*value);
  return std::nullopt;
}

// Hours to charge from `from` to `to` (kWh) while the power runs linearly from `from_kw` to `to_kw`.
double linear_power_hours(double from, double to, double from_kw, double to_kw) {
  // Near-equal powers would make the log formula divide zero by zero, so the constant-power time
  // is used.
  if (std::abs(to_kw - from_kw) <= 1e-12 * from_kw) return (to - from) / from_kw;
  // With power P linear in charge, dt = dE/P integrates to ΔE·ln(P1/P0)/(P1−P0); e.g. 10 kWh
  // rising from 50 to 100 kW takes 10·ln 2/50 ≈ 0.139 h.
  return (to - from) * std::log(to_kw / from_kw) / (to_kw - from_kw);
}

// The same with the power capped at `cap_kw`: the piece splits where the line crosses the cap.
double capped_linear_hours(double from, double to, double from_kw, double to_kw, double cap_kw) {
  if (from_kw >= cap_kw && to_kw >= cap_kw) return (to - from) / cap_kw;
  if (from_kw <= cap_kw && to_kw <= cap_kw) return linear_power_hours(from, to, from_kw, to_kw);
  // Charge where the line meets the cap; e.g. 0→10 kWh rising 40→80 kW with a cap of 60 crosses at
  // 5 kWh.
  const double cross = from + (cap_kw - from_kw) / (to_kw - from_kw) * (to - from);
  if (from_kw < cap_kw) return linear_power_hours(from, cross, from_kw, cap_kw) + (to - cross) / cap_kw;
  return (cross - from) / cap_kw + linear_power_hours(cross, to, cap_kw, to_kw);
}

// The curve as charge (kWh) → power (kW), linear between its points, their values beyond the ends.
class CurveOverCharge {
 public:
  CurveOverCharge(const EvChargeParams& params) : points_(params.charging_curve), capacity_(params.battery_capacity_kwh) {}

  // Curve points are percentages of capacity; e.g. 80% of 60 kWh is 48 kWh.
  double charge_at(std::size_t i) const { return capacity_ * static_cast<double>(points_[i].soc_pct) / 100.0; }
  double power_at(std::size_t i) const { return points_[i].power_kw; }

  double power_kw(double charge_kwh) const {
    // Below the first point and past the last one, the end power is held flat.
    if (charge_kwh <= charge_at(0)) return power_at(0);
    for (std::size_t i = 1; i < points_.size(); ++i) {
      if (charge_kwh <= charge_at(i)) {
        const double t = (charge_kwh - charge_at(i - 1)) / (charge_at(i) - charge_at(i - 1));
        return power_at(i - 1) + t * (power_at(i) - power_at(i - 1));
      }
    }
    return power_at(points_.size() - 1);
  }

  // Hours from `from` to `to` kWh, the power at most `cap_kw`: piece by piece between the points.
  double hours(double from, double to, double cap_kw) const {
    double total = 0.0;
    double at = from;
    // The first piece runs from `from` to the first point above it; the extra pass with i == size
    // covers the stretch above the last point, and pieces ending at or before `at` are skipped.
    for (std::size_t i = 0; i <= points_.size() && at < to; ++i) {
      const double piece_end = i < points_.size() ? std::min(charge_at(i), to) : to;
      if (piece_end <= at) continue;
      total += capped_linear_hours(at, piece_end, power_kw(at), power_kw(piece_end), cap_kw);
      at = piece_end;
    }
    return total;
  }

 private:
  std::span<const ChargingCurvePoint> points_;
  double capacity_;
};

}  // namespace

EvChargeParams charge_params(const EvConfig& vehicle, std::optional<double> initial_charge_kwh,
                             std::optional<double> min_charge_kwh) {
  EvChargeParams params;
  params.battery_capacity_kwh = static_cast<double>(vehicle.battery_capacity_kwh);
  params.initial_charge_kwh =
      initial_charge_kwh.value_or(widened(vehicle.initial_charge_kwh).value_or(params.battery_capacity_kwh));
  params.min_charge_kwh = min_charge_kwh.value_or(vehicle.reserve_kwh());
  params.charge_target_kwh = vehicle.charge_target_kwh();
  params.max_charge_power_kw = widened(vehicle.max_charge_power_kw);
  params.max_charge_stops = kMaxChargeStops;
  params.charging_curve = vehicle.charging_curve;
  return params;
}

float effective_power_kw(const ChargingStation& station, const EvChargeParams& params) {
  const auto known_kw = known_power_kw(station);
  // Unknown power assumes 50 kW, then the vehicle limit caps it.
  double power_kw = known_kw ? static_cast<double>(*known_kw) : kUnknownStationPowerKw;
  if (params.max_charge_power_kw) power_kw = std::min(power_kw, *params.max_charge_power_kw);
  return static_cast<float>(power_kw);
}

double charging_minutes(const EvChargeParams& params, float station_kw, double from_kwh, double added_kwh) {
  // Zero, negative or NaN additions take no time.
  if (!(added_kwh > 0.0)) return 0.0;
  // Without a curve the power is constant; e.g. 30 kWh at 50 kW takes 36 minutes.
  if (params.charging_curve.empty()) return added_kwh / static_cast<double>(station_kw) * 60.0;
  return CurveOverCharge(params).hours(from_kwh, from_kwh + added_kwh, station_kw) * 60.0;
}

ChargeStop charge_at(const ChargingStation& station, std::string name, double arrival_kwh, double target_kwh,
                     const EvChargeParams& params) {
  ChargeStop stop;
  stop.station_name = std::move(name);
  stop.station_id = station.id;
  const float station_kw = effective_power_kw(station, params);
  stop.battery_after_kwh = target_kwh;
  const double added_kwh = target_kwh - arrival_kwh;
  // Arriving above the target adds nothing, and the negative added_kwh makes charging_minutes
  // return 0.
  stop.energy_added_kwh = std::max(added_kwh, 0.0);
  stop.charge_time_min = charging_minutes(params, station_kw, arrival_kwh, added_kwh);
  stop.power_kw = station_kw;
  if (!params.charging_curve.empty()) {
    // With a curve the reported power is the session's average; with no charging time it is the
    // curve power at arrival, capped by the station.
    stop.power_kw = static_cast<float>(stop.charge_time_min > 0.0
                                           ? stop.energy_added_kwh / (stop.charge_time_min / 60.0)
                                           : std::min<double>(CurveOverCharge(params).power_kw(arrival_kwh), station_kw));
  }
  return stop;
}

std::string station_name(const ChargingStation& station, std::string_view fallback) {
  // The operator name wins over the network; without either, the fallback is used.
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
  // The final charge is the last leg's end charge, or 0 for a route with no legs.
  route.final_charge_kwh = route.legs.empty() ? 0.0 : route.legs.back().battery_end_kwh;
}

}  // namespace voltaro_routing
