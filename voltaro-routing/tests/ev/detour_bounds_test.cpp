#include "voltaro_routing/ev/detour_bounds.h"

#include <optional>

#include <gtest/gtest.h>

#include "ev/ev_test_graph.h"

namespace voltaro_routing {
namespace {

using testing::TempDir;

// The corridor 0 … 20 (100 Wh an edge both ways), a node 21 that only node 5 leads to, and a
// second, 50 m edge 1 → 0 beside the 100 m one.
class DetourBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphFileContent g = testing::corridor(20);
    g.nodes.push_back({5000, testing::kCorridorLat + 0.001, testing::corridor_lon(5)});
    testing::add_edge(g, 5, 21, 100.0f);
    testing::add_edge(g, 1, 0, 50.0f);
    graph_.emplace(testing::write_and_open(dir_, g, "corridor.bin"));
  }

  TempDir dir_;
  std::optional<MappedGraph> graph_;
  EvProfile ev_ = testing::watt_hour_per_metre_vehicle();
};

TEST_F(DetourBoundsTest, ANodeIsInReachExactlyWhenItsCheapestRoadFitsTheEnergyWhateverTheOrderOfQueries) {
  struct Query {
    NodeIndex from;
    NodeIndex to;
    double energy_wh;
    bool may_reach;
  };
  // Asked one after the other of one object, so that later queries continue earlier searches.
  const Query queries[] = {
      {5, 0, 449.0, false},   // 4 edges of 100 Wh and the 50 Wh edge into 0
      {3, 0, 250.0, true},    // stops at node 3 ...
      {5, 0, 450.0, true},    // ... and goes on from there
      {10, 0, 949.0, false},
      {10, 0, 950.0, true},
      {0, 0, 0.0, true},
      {21, 0, 1e9, false},    // no road leaves node 21
      {0, 21, 600.0, true},   // into it from node 5
      {0, 20, 1999.0, false},
      {0, 20, 2000.0, true},
  };
  DetourEnergyBounds resumed(*graph_, ev_);
  for (const Query& q : queries) {
    SCOPED_TRACE(fmt::format("{} -> {} within {} Wh", q.from, q.to, q.energy_wh));
    EXPECT_EQ(resumed.may_reach(q.from, q.to, q.energy_wh), q.may_reach);
    DetourEnergyBounds fresh(*graph_, ev_);
    EXPECT_EQ(fresh.may_reach(q.from, q.to, q.energy_wh), q.may_reach);
  }
}

TEST_F(DetourBoundsTest, BeyondTheLabelLimitEveryNodeMayBeInReach) {
  DetourEnergyBounds bounds(*graph_, ev_, 3);
  EXPECT_FALSE(bounds.may_reach(1, 0, 10.0));  // decided within the first three labels
  EXPECT_TRUE(bounds.may_reach(10, 0, 949.0));
}

}  // namespace
}  // namespace voltaro_routing
