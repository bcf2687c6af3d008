#include "voltaro_routing/ev/charging.h"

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
