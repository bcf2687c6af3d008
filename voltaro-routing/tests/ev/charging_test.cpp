#include "voltaro_routing/ev/charging.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace voltaro_routing {
namespace {

// Vehicle values are chosen exactly representable as 32-bit floats (0.75, not 0.8), so the
// widened products are the decimal values written here.
TEST(ChargeParams, GivenValuesFirstThenTheVehicleThenAFullBatteryAndATenthOfIt) {
  struct Case {
    const char* name;
    std::optional<float> vehicle_initial;
    std::optional<float> vehicle_min;
    std::optional<float> vehicle_power;
    std::optional<double> given_initial;
    std::optional<double> given_min;
    double initial;
    double min;
    std::optional<double> power;
  };
  const Case cases[] = {
      {"defaults", {}, {}, {}, {}, {}, 80.0, 8.0, {}},
      {"vehicle", 50.0f, 7.5f, 11.0f, {}, {}, 50.0, 7.5, 11.0},
      {"given over vehicle", 50.0f, 7.5f, {}, 40.0, 5.0, 40.0, 5.0, {}},
      {"given over defaults", {}, {}, {}, 30.0, 2.0, 30.0, 2.0, {}},
      {"above the battery passes", {}, {}, {}, 95.0, {}, 95.0, 8.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvConfig vehicle;
    vehicle.battery_capacity_kwh = 80.0f;
    vehicle.charge_target_pct = 0.75f;
    vehicle.initial_charge_kwh = c.vehicle_initial;
    vehicle.min_charge_kwh = c.vehicle_min;
    vehicle.max_charge_power_kw = c.vehicle_power;
    const EvChargeParams p = charge_params(vehicle, c.given_initial, c.given_min);
    EXPECT_EQ(p.battery_capacity_kwh, 80.0);
    EXPECT_EQ(p.initial_charge_kwh, c.initial);
    EXPECT_DOUBLE_EQ(p.min_charge_kwh, c.min);
    EXPECT_EQ(p.charge_target_kwh, 60.0);
    EXPECT_EQ(p.max_charge_power_kw, c.power);
    EXPECT_EQ(p.max_charge_stops, 20u);
  }
}

TEST(ChargeAt, PowerDefaultsTo50KilowattsIsCappedAndNothingIsAddedAboveTheTarget) {
  struct Case {
    const char* name;
    std::optional<float> station_kw;
    std::optional<double> cap_kw;
    double arrival_kwh;
    double target_kwh;
    float power_kw;
    double added_kwh;
    double minutes;
  };
  const Case cases[] = {
      {"station power", 150.0f, {}, 10.0, 40.0, 150.0f, 30.0, 12.0},       // 30 / 150 h
      {"unknown power", {}, {}, 20.0, 45.0, 50.0f, 25.0, 30.0},            // 25 / 50 h
      {"capped", 150.0f, 11.0, 10.0, 32.0, 11.0f, 22.0, 120.0},           // 22 / 11 h
      {"cap above station", 7.5f, 11.0, 10.0, 13.0, 7.5f, 3.0, 24.0},     // 3 / 7.5 h
      {"at the target", 50.0f, {}, 40.0, 40.0, 50.0f, 0.0, 0.0},
      {"above the target", 50.0f, {}, 50.0, 40.0, 50.0f, 0.0, 0.0},
      // A power that is not a positive finite number is unknown: 50 kW, then capped as any.
      {"zero power", 0.0f, {}, 20.0, 45.0, 50.0f, 25.0, 30.0},
      {"negative power", -50.0f, {}, 20.0, 45.0, 50.0f, 25.0, 30.0},
      {"negative infinite power", -std::numeric_limits<float>::infinity(), {}, 20.0, 45.0, 50.0f, 25.0, 30.0},
      {"infinite power", std::numeric_limits<float>::infinity(), 11.0, 10.0, 32.0, 11.0f, 22.0, 120.0},
      {"NaN power", std::numeric_limits<float>::quiet_NaN(), {}, 20.0, 45.0, 50.0f, 25.0, 30.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChargingStation station;
    station.id = 9;
    station.power_kw = c.station_kw;
    EvChargeParams params;
    params.max_charge_power_kw = c.cap_kw;
    EXPECT_EQ(effective_power_kw(station, params), c.power_kw);
    const ChargeStop stop = charge_at(station, "Ionity", c.arrival_kwh, c.target_kwh, params);
    EXPECT_EQ(stop.station_name, "Ionity");
    EXPECT_EQ(stop.station_id, 9);
    EXPECT_EQ(stop.power_kw, c.power_kw);
    EXPECT_DOUBLE_EQ(stop.energy_added_kwh, c.added_kwh);
    EXPECT_DOUBLE_EQ(stop.charge_time_min, c.minutes);
    // The charge on leaving is the target as given, also when the car arrived with more.
    EXPECT_EQ(stop.battery_after_kwh, c.target_kwh);
  }
}

// A 50 kWh battery whose curve is flat at 100 kW up to 50 %, falls to 50 kW at 80 % and to
// 10 kW when full: the points lie at 25, 40 and 50 kWh. On a falling piece from P1 to P2 over
// E kWh the time is E · ln(P2 / P1) / (P2 − P1) hours.
TEST(ChargeAt, WithACurveTheTimeIntegratesThePowerCappedByTheStationAndTheCar) {
  struct Case {
    const char* name;
    float station_kw;
    std::optional<double> cap_kw;
    double arrival_kwh;
    double target_kwh;
    double minutes;
    float average_kw;
  };
  const Case cases[] = {
      // 15 kWh at 100 kW.
      {"flat part", 150.0f, {}, 10.0, 25.0, 9.0, 100.0f},
      // 15 · ln(50/100) / (50 − 100) h = 0.2079442 h.
      {"falling part", 150.0f, {}, 25.0, 40.0, 12.476649, 72.134752f},
      // The same 10 kWh cost far more at the top: 10 · ln(10/50) / (10 − 50) h = 0.4023595 h,
      // against 10 · ln(50/83.33) / (50 − 83.33) h = 0.1532477 h from 30 kWh (60 %).
      {"to a full battery", 150.0f, {}, 40.0, 50.0, 24.141569, 24.853397f},
      {"ten lower down", 150.0f, {}, 30.0, 40.0, 9.194862, 65.253840f},
      // A 75 kW station: 15 kWh at 75, the curve crosses 75 kW at 32.5 kWh: 7.5 kWh at 75, then
      // 7.5 · ln(50/75) / (50 − 75) h = 0.1216395 h. 12 + 6 + 7.298372 min.
      {"station below the curve", 75.0f, {}, 10.0, 40.0, 25.298372, 71.150824f},
      // The car's own limit caps like a station's: 15 kWh at 40 kW.
      {"car's limit", 150.0f, 40.0, 10.0, 25.0, 22.5, 40.0f},
      // Below the first point the curve keeps its first power: 12 kWh at 100 kW.
      {"arriving below empty", 150.0f, {}, -2.0, 10.0, 7.2, 100.0f},
      // Nothing added: the power at the arrival charge, 50 + (45 − 40) / 10 · (10 − 50) = 30 kW.
      {"nothing added", 150.0f, {}, 45.0, 45.0, 0.0, 30.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChargingStation station;
    station.power_kw = c.station_kw;
    EvChargeParams params;
    params.battery_capacity_kwh = 50.0;
    params.max_charge_power_kw = c.cap_kw;
    params.charging_curve = {{0.0f, 100.0f}, {50.0f, 100.0f}, {80.0f, 50.0f}, {100.0f, 10.0f}};
    const ChargeStop stop = charge_at(station, "Ionity", c.arrival_kwh, c.target_kwh, params);
    EXPECT_NEAR(stop.charge_time_min, c.minutes, 1e-5);
    EXPECT_NEAR(stop.power_kw, c.average_kw, 1e-4);
    EXPECT_DOUBLE_EQ(stop.energy_added_kwh, c.target_kwh - c.arrival_kwh);
    EXPECT_EQ(stop.battery_after_kwh, c.target_kwh);
  }

  EvConfig vehicle;
  vehicle.charging_curve = {{10.0f, 120.0f}, {90.0f, 20.0f}};
  EXPECT_EQ(charge_params(vehicle, std::nullopt, std::nullopt).charging_curve, vehicle.charging_curve);
}

TEST(StationName, OperatorThenNetworkThenTheFallback) {
  struct Case {
    std::optional<std::string> operator_name;
    std::optional<std::string> network;
    std::string with_fallback;
    std::string with_id;
  };
  const Case cases[] = {
      {"EWZ", "Swisscharge", "EWZ", "EWZ"},
      {{}, "Swisscharge", "Swisscharge", "Swisscharge"},
      {{}, {}, "?", "Station #42"},
  };
  for (const Case& c : cases) {
    ChargingStation station;
    station.id = 42;
    station.operator_name = c.operator_name;
    station.network = c.network;
    EXPECT_EQ(station_name(station, "?"), c.with_fallback);
    EXPECT_EQ(station_name(station), c.with_id);
  }
}

RouteLeg leg(double distance_m, double energy_wh, double end_kwh, std::optional<double> charge_min) {
  RouteLeg l;
  l.distance_m = distance_m;
  l.energy_wh = energy_wh;
  l.battery_end_kwh = end_kwh;
  if (charge_min) {
    l.charge_stop = ChargeStop{};
    l.charge_stop->charge_time_min = *charge_min;
  }
  return l;
}

TEST(ComputeTotals, SumsTheLegsAndCountsTheStops) {
  EvRouteResult route;
  route.legs = {leg(1000.0, 200.0, 4.0, 12.5), leg(500.0, 100.0, 5.0, 7.5), leg(250.0, 50.0, 3.5, {})};
  route.total_distance_m = 99.0;  // stale totals are replaced, not added to
  route.charge_stops = 7;
  compute_totals(route);
  EXPECT_EQ(route.total_distance_m, 1750.0);
  EXPECT_EQ(route.total_energy_wh, 350.0);
  EXPECT_EQ(route.total_charge_time_min, 20.0);
  EXPECT_EQ(route.charge_stops, 2u);
  EXPECT_EQ(route.final_charge_kwh, 3.5);

  EvRouteResult empty;
  empty.final_charge_kwh = 1.0;
  compute_totals(empty);
  EXPECT_EQ(empty, EvRouteResult{});
}

}  // namespace
}  // namespace voltaro_routing
