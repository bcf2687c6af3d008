#include "voltaro_routing/ev/leg_router.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "ev/ev_test_graph.h"

namespace voltaro_routing {
namespace {

using testing::TempDir;

// The corridor 0 … 20 and a node 21 that only node 5 leads to: 22 nodes, and no road out of 21.
class LegRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphFileContent g = testing::corridor(20);
    g.nodes.push_back({5000, testing::kCorridorLat + 0.001, testing::corridor_lon(5)});
    testing::add_edge(g, 5, 21, 100.0f);
    graph_.emplace(testing::write_and_open(dir_, g, "corridor.bin"));
  }

  TempDir dir_;
  std::optional<MappedGraph> graph_;
  EvProfile ev_ = testing::watt_hour_per_metre_vehicle();
  RoutingProfile routing_{ev_};
};

// A search that finds no route counts as one over the whole graph (22 nodes) within its own
// budget; with a budget of 22 steps a search, the plan's 4 · 22 = 88 steps are spent by four of
// them, and every pair not searched before then fails at once.
TEST_F(LegRouterTest, ThePlansSearchesEndWhenTheirCommonBudgetIsSpentWhileStoredOutcomesStay) {
  ASSERT_EQ(LegRouter::plan_step_factor, 4u);
  LegRouter router(*graph_, routing_, ev_, 22);
  for (NodeIndex to = 0; to < 4; ++to) {
    SCOPED_TRACE(to);
    const RouteOutcome outcome = router.route(21, to);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is_no_route());
    EXPECT_FALSE(router.budget_exhausted());
  }
  EXPECT_EQ(router.searches(), 4u);

  const RouteOutcome refused = router.route(0, 20);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_step_budget());
  EXPECT_TRUE(router.budget_exhausted());
  EXPECT_EQ(router.searches(), 4u);

  // Asked again, a pair searched in full keeps its outcome without a search.
  const RouteOutcome stored = router.route(21, 2);
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().is_no_route());
  EXPECT_EQ(router.searches(), 4u);
}

TEST_F(LegRouterTest, APairIsSearchedOnce) {
  LegRouter router(*graph_, routing_, ev_, 1000);
  const RouteOutcome first = router.route(0, 21);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value().path, (std::vector<NodeIndex>{0, 1, 2, 3, 4, 5, 21}));
  const RouteOutcome again = router.route(0, 21);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value().path, first.value().path);
  EXPECT_EQ(router.searches(), 1u);
  EXPECT_FALSE(router.budget_exhausted());
}

}  // namespace
}  // namespace voltaro_routing
