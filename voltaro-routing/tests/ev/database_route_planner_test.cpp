/*
 * Tests the EV charge-stop planner. build_edge_maps turns edge records into per-edge energy and
 * distance maps. plan_charge_stops walks a node route against those maps and splits it into legs
 * at nodes from which a charging station stays reachable. The helpers build a straight synthetic
 * road with one fixed cost per edge, a station on a node's coordinates, and charge parameters, so
 * every expected kWh, metre and node count follows from counting edges. The planner's log is
 * captured and compared line by line.
 */
#include "voltaro_routing/ev/database_route_planner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/log_capture.h"

namespace voltaro_routing {
namespace {

using test_support::LogCapture;

// A straight road due north: node i (OSM id 100 + i) at 47 + 0.001·i degrees (111.19 m apart);
// every edge costs 500 Wh over 500 m, so the average consumption is 1 Wh/m.
struct Road {
  // Node ids in driving order; edges exist only from each id to the next, so the route is walkable
  // only northward.
  std::vector<std::int64_t> route;
  EdgeMaps maps;
  NodeCoordinates coordinates;
};

Road straight_road(std::size_t nodes) {
  Road road;
  for (std::size_t i = 0; i < nodes; ++i) {
    // Ids start at 100, so route index i is id 100 + i; expectations such as 115 mean index 15.
    const auto id = static_cast<std::int64_t>(100 + i);
    road.route.push_back(id);
    road.coordinates[id] = NodeLatLon{47.0 + 0.001 * static_cast<double>(i), 9.0};
    if (i > 0) {
      // 500 Wh per edge is the 0.5 kWh drop per edge that the charge traces in the tests below
      // rely on.
      road.maps.energy_wh[EdgeKey{id - 1, id}] = 500.0f;
      road.maps.distance_m[EdgeKey{id - 1, id}] = 500.0f;
    }
  }
  return road;
}

// The station sits on node i's coordinates, so its distance from node j is |i − j| × 111.19 m. Its
// 11 kW rating exceeds the 7 kW vehicle cap, so the reported stop power is 7 kW.
ChargingStation station_at_node(std::size_t i) {
  ChargingStation s;
  s.id = 7;
  s.lat = 47.0 + 0.001 * static_cast<double>(i);
  s.lon = 9.0;
  s.power_kw = 11.0f;
  s.network = "Ionity";
  return s;
}

// 10 kWh battery, 1 kWh reserve, 7 kW charging cap; each test chooses the start charge and the
// charge target.
EvChargeParams params(double initial_kwh, double target_kwh) {
  EvChargeParams p;
  p.max_charge_power_kw = 7.0;
  p.battery_capacity_kwh = 10.0;
  p.initial_charge_kwh = initial_kwh;
  p.min_charge_kwh = 1.0;
  p.charge_target_kwh = target_kwh;
  return p;
}

// Two records share the key 1→2. The toll edge is cut by the toll avoidance seeded on the profile.
TEST(BuildEdgeMaps, HoldTheEnergyEstimateOfThePassableEdgesLaterDuplicatesWinning) {
  EdgeData a{1, 2, {}, 100.0f, "residential", {}, false, {}, "CH", {}, {}};
  EdgeData a_again = a;
  a_again.distance_m = 200.0f;
  EdgeData toll{2, 3, {}, 100.0f, "motorway", {}, true, {}, "CH", {}, {}};
  const EdgeData edges[] = {a, a_again, toll};
  RoutingProfile profile(EvProfile::from_config(EvConfig{}));
  profile.seed_toll_avoidance({{"ch", true}});
  const EdgeMaps maps = build_edge_maps(edges, profile, *profile.ev());
  // One entry: the duplicate collapses onto one key and the avoided toll edge gets none.
  ASSERT_EQ(maps.energy_wh.size(), 1u);
  // 200 m of residential road at 30 km/h (8.333 m/s): 180 Wh/km × 0.2 km + 200 × 0.6 × 8.333² / 3600
  // = 36 + 2.315 Wh. The routing cost would add 4.5 Wh/s × 24 s and the factor 1.45: 212.2.
  EXPECT_NEAR(maps.energy_wh.at(EdgeKey{1, 2}), 38.315f, 1e-3);
  // 200, not 100: the second record for 1→2 replaced the first.
  EXPECT_EQ(maps.distance_m.at(EdgeKey{1, 2}), 200.0f);
  EXPECT_FALSE(maps.distance_m.contains(EdgeKey{2, 3}));  // an avoided toll road
}

TEST(PlanChargeStops, SplitsAtTheLastNodeFromWhichTheNearestStationStaysReachable) {
  // 25 nodes, 10 kWh at the start, 0.5 kWh per edge: the charge falls below 1 kWh at node 19.
  // Stepping back from 18 (1.0 kWh, not above the reserve) to 8, the station at node 12 is
  // 445 m away: 6.0 − 1.5 × 444.8 × 1 / 1000 ≥ 1.5. Moving forward, node 15 (2.5 kWh, 333.6 m:
  // 2.0 left) is the last that keeps the margin; node 16 would arrive with 1.33.
  const Road road = straight_road(25);
  const ChargingStation stations[] = {station_at_node(12)};
  LogCapture log("voltaro_routing::ev_routing");
  // With a 10 kWh start and an 8 kWh target, one stop suffices, so exactly two legs are expected.
  const EvRouteResult result = plan_charge_stops(road.route, road.maps, road.coordinates, stations, params(10.0, 8.0));

  ASSERT_EQ(result.legs.size(), 2u);
  const RouteLeg& first = result.legs[0];
  EXPECT_EQ(first.route_nodes.size(), 16u);
  EXPECT_EQ(first.route_nodes.back(), 115);
  EXPECT_DOUBLE_EQ(first.distance_m, 7500.0);
  EXPECT_DOUBLE_EQ(first.energy_wh, 7500.0);
  EXPECT_DOUBLE_EQ(first.battery_start_kwh, 10.0);
  EXPECT_DOUBLE_EQ(first.battery_end_kwh, 2.5);
  ASSERT_TRUE(first.charge_stop.has_value());
  EXPECT_EQ(first.charge_stop->station_name, "Ionity");
  EXPECT_EQ(first.charge_stop->station_id, 7);
  // 8.0 target minus the 2.5 kWh arrival at node 115.
  EXPECT_DOUBLE_EQ(first.charge_stop->energy_added_kwh, 5.5);
  EXPECT_NEAR(first.charge_stop->charge_time_min, 5.5 / 7.0 * 60.0, 1e-9);  // capped at 7 kW
  EXPECT_EQ(first.charge_stop->power_kw, 7.0f);
  EXPECT_DOUBLE_EQ(first.charge_stop->battery_after_kwh, 8.0);

  const RouteLeg& last = result.legs[1];
  EXPECT_EQ(last.route_nodes.front(), 115);  // the split node starts the next leg
  // Nodes 115 through 124: the split node is shared, so 16 + 10 = 26 entries cover 25 nodes.
  EXPECT_EQ(last.route_nodes.size(), 10u);
  EXPECT_DOUBLE_EQ(last.battery_start_kwh, 8.0);
  // 8.0 − 9 edges × 0.5 kWh = 3.5.
  EXPECT_DOUBLE_EQ(last.battery_end_kwh, 3.5);
  EXPECT_FALSE(last.charge_stop.has_value());

  // 24 edges × 500 m; the shared split node adds no edge, so the legs sum to the whole road.
  EXPECT_DOUBLE_EQ(result.total_distance_m, 12000.0);
  EXPECT_DOUBLE_EQ(result.total_energy_wh, 12000.0);
  EXPECT_EQ(result.charge_stops, 1u);
  EXPECT_NEAR(result.total_charge_time_min, 5.5 / 7.0 * 60.0, 1e-9);
  EXPECT_DOUBLE_EQ(result.final_charge_kwh, 3.5);
  // The logged distance 334 m is the 333.6 m of the trace, rounded.
  EXPECT_EQ(log.messages(spdlog::level::info),
            std::vector<std::string>{"  Charge stop 1: near node 115 (route index 15), station #7 (334m from route), "
                                     "battery at split: 2.5 kWh"});
}

TEST(PlanChargeStops, FallsBackToOneLegWithAWarningThatStrandsTheCarWhenItArrivesBelowTheReserve) {
  struct Case {
    const char* name;
    std::size_t nodes;
    bool with_station;
    double initial_kwh;
    std::size_t max_stops;
    std::vector<std::string> warnings;
    std::size_t legs;
    double final_kwh;
    std::optional<StrandReason> stranded;  // on the one leg
  };
  const std::string none = "No reachable charging station found; outputting route as single leg";
  // Final charges: 10 nodes use 9 × 0.5 = 4.5 kWh (5.5 left); one node uses nothing; 24 edges use
  // 12 kWh, giving 10 − 12 = −2.0 or 1.2 − 12 = −10.8. A limit of zero stops names the limit
  // instead of the missing station.
  const Case cases[] = {
      {"covered by the initial charge", 10, true, 10.0, 20, {}, 1, 5.5, std::nullopt},
      {"one node", 1, true, 10.0, 20, {}, 1, 10.0, std::nullopt},
      {"no stations", 25, false, 10.0, 20, {none}, 1, -2.0, StrandReason::no_reachable_station},
      {"below the reserve after the first edge", 25, true, 1.2, 20, {none}, 1, -10.8,
       StrandReason::no_reachable_station},
      {"no stop allowed", 25, true, 10.0, 0,
       {"Route requires more than 0 charge stops; last leg may arrive below reserve (-2.0 kWh)"}, 1, -2.0,
       StrandReason::too_many_stops},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Road road = straight_road(c.nodes);
    std::vector<ChargingStation> stations;
    if (c.with_station) stations.push_back(station_at_node(12));
    EvChargeParams p = params(c.initial_kwh, 8.0);
    p.max_charge_stops = c.max_stops;
    LogCapture log("voltaro_routing::ev_routing");
    const EvRouteResult result = plan_charge_stops(road.route, road.maps, road.coordinates, stations, p);
    EXPECT_EQ(log.messages(spdlog::level::warn), c.warnings);
    ASSERT_EQ(result.legs.size(), c.legs);
    // The single fallback leg carries every node of the route.
    EXPECT_EQ(result.legs[0].route_nodes.size(), c.nodes);
    EXPECT_DOUBLE_EQ(result.legs[0].battery_start_kwh, c.initial_kwh);
    EXPECT_NEAR(result.final_charge_kwh, c.final_kwh, 1e-9);
    EXPECT_EQ(result.charge_stops, 0u);
    if (c.stranded) {
      // Leg index 0, the only leg.
      EXPECT_EQ(result.stranded, (StrandedLeg{0, *c.stranded}));
    } else {
      EXPECT_FALSE(result.stranded.has_value());
    }
  }
}

// A target of 2.0 kWh lies below the 2.5 kWh arrival at the split.
TEST(PlanChargeStops, AChargeTargetBelowTheArrivalAddsNothingAndContinuesFromTheTarget) {
  const Road road = straight_road(25);
  const ChargingStation stations[] = {station_at_node(12)};
  const EvRouteResult result = plan_charge_stops(road.route, road.maps, road.coordinates, stations, params(10.0, 2.0));
  ASSERT_GE(result.legs.size(), 2u);
  ASSERT_TRUE(result.legs[0].charge_stop.has_value());
  EXPECT_DOUBLE_EQ(result.legs[0].battery_end_kwh, 2.5);
  EXPECT_EQ(result.legs[0].charge_stop->energy_added_kwh, 0.0);
  EXPECT_EQ(result.legs[0].charge_stop->charge_time_min, 0.0);
  // The next leg starts from the target, 2.0, not from the higher arrival charge.
  EXPECT_DOUBLE_EQ(result.legs[1].battery_start_kwh, 2.0);
}

}  // namespace
}  // namespace voltaro_routing
