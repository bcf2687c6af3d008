#include "voltaro_routing/ev/charge_placement.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ev/ev_test_graph.h"

namespace voltaro_routing {
namespace {

using testing::corridor_lon;
using testing::kCorridorLat;
using testing::LogCapture;
using testing::TempDir;

constexpr std::uint64_t kBudget = 1'000'000;

ChargingStation station_at(std::int64_t id, double lat, double lon, std::optional<float> power_kw,
                           std::optional<std::string> operator_name = std::nullopt) {
  ChargingStation s;
  s.id = id;
  s.lat = lat;
  s.lon = lon;
  s.power_kw = power_kw;
  s.operator_name = std::move(operator_name);
  return s;
}

// A 140-edge corridor (0.1 kWh an edge), capacity 10 kWh, reserve 1.25 kWh, charge target 8 kWh.
// Starting full, the charge first falls below the reserve at node 88 (1.2 kWh). Stops are tried
// from node 87 (1.3 kWh, too little for a detour: it needs more than 1.75) and node 77 (2.3 kWh),
// then refined forward up to node 82, the last with more than 1.75 kWh.
// Node 141 lies 15 km north of node 77 on a 100 m spur (the edge length is what the car pays).
class ChargePlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphFileContent g = testing::corridor(140);
    g.nodes.push_back({5000, kCorridorLat + 15000.0 / 111195.0, corridor_lon(77)});
    testing::add_edge(g, 77, 141, 100.0f);
    testing::add_edge(g, 141, 77, 100.0f);
    graph_.emplace(testing::write_and_open(dir_, g, "corridor.bin"));
    path_ = testing::positions(0, 140);
    params_.battery_capacity_kwh = 10.0;
    params_.initial_charge_kwh = 10.0;
    params_.min_charge_kwh = 1.25;
    params_.charge_target_kwh = 8.0;
  }

  const Waypoint* only_stop(const std::vector<Waypoint>& plan) {
    EXPECT_EQ(plan.size(), 2u);
    return plan.size() == 2 ? &plan.front() : nullptr;
  }

  std::vector<Waypoint> plan(const std::vector<ChargingStation>& stations) {
    LegRouter router(*graph_, routing_, ev_, kBudget);
    const EvPlanningContext ctx{*graph_, ev_, params_, stations, router};
    return build_charge_plan(ctx, path_, 140, params_.initial_charge_kwh);
  }

  TempDir dir_;
  std::optional<MappedGraph> graph_;
  EvProfile ev_ = testing::watt_hour_per_metre_vehicle();
  RoutingProfile routing_{testing::watt_hour_per_metre_vehicle()};
  EvChargeParams params_;
  std::vector<NodeIndex> path_;
};

TEST_F(ChargePlacementTest, APowerfulStationBeatsANearerSlowOneAndTheStopMovesAsLateAsTheChargeAllows) {
  // From node 77 the 150 kW station four nodes on scores 150 / (394 + 250), the 50 kW one three
  // nodes on 50 / (296 + 250).
  const std::vector<ChargingStation> stations = {station_at(1, kCorridorLat, corridor_lon(80), 50.0f, "Slow"),
                                                 station_at(2, kCorridorLat, corridor_lon(81), 150.0f, "Fast")};
  LogCapture log("voltaro_routing::ev_routing_fast");
  const auto result = plan(stations);
  const Waypoint* stop = only_stop(result);
  ASSERT_NE(stop, nullptr);
  ASSERT_TRUE(stop->station);
  EXPECT_EQ(stop->station->id, 2);
  EXPECT_EQ(stop->node, 81u);
  EXPECT_NEAR(stop->energy_to_next_kwh, 5.8, 1e-9);  // nodes 82 to 140 of the planned path
  EXPECT_FALSE(result.back().station);
  EXPECT_EQ(result.back().node, 140u);
  EXPECT_EQ(log.messages(spdlog::level::info),
            (std::vector<std::string>{"  Place stop #1: Fast (#2) near path[82], snap 0m"}));

  // Excluding the chosen station leaves the slower one, found the same way.
  LegRouter router(*graph_, routing_, ev_, kBudget);
  const EvPlanningContext ctx{*graph_, ev_, params_, stations, router};
  const BatterySim sim = simulate_battery(*graph_, path_, ev_, 10.0, 1.25);
  const std::vector<std::int64_t> excluded = {2};
  const auto point = find_best_charge_point(ctx, path_, sim, excluded);
  ASSERT_TRUE(point);
  EXPECT_EQ(point->station->id, 1);
  EXPECT_EQ(point->position, 82u);
}

TEST_F(ChargePlacementTest, AStationBeyondTenKilometresIsTriedOnlyInTheWiderSecondPass) {
  // The second pass takes the first position that works (node 77) without refining forward.
  const std::vector<ChargingStation> stations = {station_at(7, kCorridorLat + 15000.0 / 111195.0, corridor_lon(77), 22.0f)};
  LogCapture log("voltaro_routing::ev_routing_fast");
  const auto result = plan(stations);
  const Waypoint* stop = only_stop(result);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->node, 141u);
  EXPECT_NEAR(stop->energy_to_next_kwh, 6.3, 1e-9);  // nodes 77 to 140
  EXPECT_EQ(log.messages(spdlog::level::info),
            (std::vector<std::string>{"  Place stop #1: ? (#7) near path[77], snap 0m"}));
}

TEST_F(ChargePlacementTest, WithoutAReachableStationThePlanIsTheDestinationAlone) {
  struct Case {
    double initial_kwh;
    std::vector<ChargingStation> stations;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      // The battery covers the trip.
      {20.0, {}, {"No reachable station found during forward placement"}},
      // Only a station too far for either pass.
      {10.0,
       {station_at(3, kCorridorLat + 0.3, corridor_lon(77), 50.0f)},
       {"No reachable station found near path[0..88]; aborting", "No reachable station found during forward placement"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    params_.initial_charge_kwh = cases[i].initial_kwh;
    LogCapture log("voltaro_routing::ev_routing_fast");
    const auto result = plan(cases[i].stations);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_FALSE(result[0].station);
    EXPECT_EQ(result[0].node, 140u);
    EXPECT_EQ(result[0].energy_to_next_kwh, 0.0);
    EXPECT_EQ(log.messages(spdlog::level::warn), cases[i].warnings);
  }
}

}  // namespace
}  // namespace voltaro_routing
