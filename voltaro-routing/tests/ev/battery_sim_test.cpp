/*
 * These tests run simulate_battery over a four-node line graph whose vehicle uses 1 Wh per metre.
 * They check the charge at each path node, the first node strictly below the minimum, and
 * feasibility and energy totals. They also check that a hop with no edge costs nothing and logs a
 * warning, and that, of parallel edges, the first listed is used.
 */
#include "voltaro_routing/ev/battery_sim.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "ev/ev_test_graph.h"

namespace voltaro_routing {
namespace {

using testing::LogCapture;
using testing::TempDir;

//   0 -- 1 -- 2 -- 3     1000 m each (1 kWh), and a second, shorter edge 0 -> 1 listed after the first
class BatterySimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphFileContent g;
    // Nodes 100 to 103 lie 0.009° of longitude apart on one parallel.
    for (int i = 0; i < 4; ++i) g.nodes.push_back({100 + i, 10.0, 10.0 + 0.009 * i});
    for (NodeIndex i = 0; i < 3; ++i) testing::add_edge(g, i, i + 1, 1000.0f);
    // This edge is added after the 1000 m edge 0 → 1, so it is the later-listed parallel edge.
    testing::add_edge(g, 0, 1, 500.0f);
    graph_.emplace(testing::write_and_open(dir_, g, "line.bin"));
  }

  TempDir dir_;
  std::optional<MappedGraph> graph_;
  EvProfile ev_ = testing::watt_hour_per_metre_vehicle();
};

TEST_F(BatterySimTest, ChargeFallsEdgeByEdgeAndTheFirstNodeStrictlyBelowTheMinimumIsRecorded) {
  struct Case {
    std::vector<NodeIndex> path;
    double start_kwh;
    double min_kwh;
    std::vector<double> battery_kwh;
    std::optional<std::size_t> first_below_min;
  };
  // battery_kwh holds one value per path node. An empty path still reports the start charge as one
  // value, and a one-node path costs nothing.
  const Case cases[] = {
      {{0, 1, 2, 3}, 10.0, 7.5, {10.0, 9.0, 8.0, 7.0}, 3},
      {{0, 1, 2, 3}, 10.0, 7.0, {10.0, 9.0, 8.0, 7.0}, std::nullopt},  // equal to the minimum is enough
      {{0, 1, 2, 3}, 10.0, 9.5, {10.0, 9.0, 8.0, 7.0}, 1},             // later dips do not move it
      {{0, 1}, 5.0, 6.0, {5.0, 4.0}, 1},                                // the start itself is never tested
      {{2}, 1.0, 6.0, {1.0}, std::nullopt},
      {{}, 1.0, 6.0, {1.0}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    const BatterySim sim = simulate_battery(*graph_, c.path, ev_, c.start_kwh, c.min_kwh);
    ASSERT_EQ(sim.battery_kwh.size(), c.battery_kwh.size());
    for (std::size_t k = 0; k < c.battery_kwh.size(); ++k) EXPECT_NEAR(sim.battery_kwh[k], c.battery_kwh[k], 1e-9);
    EXPECT_EQ(sim.first_below_min, c.first_below_min);
    // A path is feasible exactly when no node fell strictly below the minimum.
    EXPECT_EQ(sim.feasible, !c.first_below_min.has_value());
    // A path of n nodes has n − 1 edges, and fewer than two nodes give zero edges.
    const std::size_t edges = c.path.size() < 2 ? 0 : c.path.size() - 1;
    EXPECT_EQ(sim.edge_energy_wh.size(), edges);
    EXPECT_NEAR(sim.total_energy_wh, 1000.0 * static_cast<double>(edges), 1e-6);
    EXPECT_NEAR(sim.total_distance_m, 1000.0 * static_cast<double>(edges), 1e-6);
    // Energy is conserved: start − consumed = end.
    EXPECT_NEAR(sim.final_charge_kwh(), c.start_kwh - sim.total_energy_wh / 1000.0, 1e-9);
  }
}

TEST_F(BatterySimTest, AMissingEdgeWarnsAndCostsNothing) {
  LogCapture log("voltaro_routing::ev_routing_fast");
  // No edge runs from 0 to 2, so that hop costs 0 Wh and 0 m. The charge stays at 10 kWh until the
  // 2 → 3 edge takes 1 kWh.
  const std::vector<NodeIndex> path = {0, 2, 3};
  const BatterySim sim = simulate_battery(*graph_, path, ev_, 10.0, 0.0);
  EXPECT_EQ(sim.edge_energy_wh, (std::vector<double>{0.0, 1000.0}));
  EXPECT_EQ(sim.edge_length_m, (std::vector<double>{0.0, 1000.0}));
  EXPECT_EQ(sim.battery_kwh, (std::vector<double>{10.0, 10.0, 9.0}));
  EXPECT_EQ(log.messages(spdlog::level::warn), (std::vector<std::string>{"Edge not found in graph: node 0 -> node 2"}));
}

TEST_F(BatterySimTest, OfParallelEdgesTheFirstListedIsUsed) {
  const std::vector<NodeIndex> path = {0, 1};
  // The 1000 m edge is listed first, so it is used, and the charge ends at 9 kWh rather than 9.5.
  const BatterySim sim = simulate_battery(*graph_, path, ev_, 10.0, 0.0);
  EXPECT_EQ(sim.edge_length_m, (std::vector<double>{1000.0}));
  EXPECT_NEAR(sim.final_charge_kwh(), 9.0, 1e-12);
}

}  // namespace
}  // namespace voltaro_routing
