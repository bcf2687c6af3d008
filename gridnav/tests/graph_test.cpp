#include "gridnav/graph.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <limits>
#include <queue>
#include <random>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace gridnav {
namespace {

using Path = std::vector<std::int64_t>;

// Nodes on a line 0.001° apart (about 111 m), osm id = id.
GraphBuilder line_of_nodes(std::int64_t count) {
  GraphBuilder g;
  for (std::int64_t id = 1; id <= count; ++id) {
    g.set_node(Node{id, id, 47.0f, 9.0f + 0.001f * static_cast<float>(id)});
  }
  return g;
}

// One-way edges of cost 10.
void add_edges(GraphBuilder& g, std::initializer_list<std::pair<std::int64_t, std::int64_t>> edges) {
  for (const auto& [from, to] : edges) g.set_edge(from, to, 10.0f);
}

RouteOrError route(const GraphBuilder& g, std::int64_t from, std::int64_t to, std::uint64_t max_steps = 1000) {
  return find_route_without_turn_around(g.build(), from, to, max_steps);
}

// The outgoing edges of `id` as (target id, cost), in list order.
std::vector<std::pair<std::int64_t, float>> edges_of(const Graph& g, std::int64_t id) {
  std::vector<std::pair<std::int64_t, float>> out;
  for (const Edge& e : g.get_edges(id)) out.emplace_back(g.node(e.to).id, e.cost);
  return out;
}

TEST(Graph, SetNodeAndSetEdgeReportReplacementAndKeepInsertionOrder) {
  GraphBuilder b = line_of_nodes(3);
  EXPECT_FALSE(b.set_edge(1, 3, 5.0f));
  EXPECT_FALSE(b.set_edge(1, 2, 1.0f));
  EXPECT_TRUE(b.set_edge(1, 3, 7.0f));  // same pair: cost replaced, position kept
  EXPECT_FALSE(b.set_edge(1, 99, 1.0f));  // unknown target: nothing added
  EXPECT_FALSE(b.set_edge(99, 1, 1.0f));  // unknown source
  EXPECT_TRUE(b.set_node(Node{1, 1, 10.0f, 20.0f}));  // replaced, edges kept
  EXPECT_THROW(b.set_node(Node{0, 0, 0.0f, 0.0f}), std::invalid_argument);
  EXPECT_THROW(b.set_edge(1, 0, 1.0f), std::invalid_argument);

  const Graph g = b.build();
  using Out = std::vector<std::pair<std::int64_t, float>>;
  EXPECT_EQ(edges_of(g, 1), (Out{{3, 7.0f}, {2, 1.0f}}));
  EXPECT_EQ(g.get_node(1), (Node{1, 1, 10.0f, 20.0f}));
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_FALSE(g.get_node(99).has_value());
  EXPECT_TRUE(g.get_edges(99).empty());
}

TEST(Graph, BuildsFromListsInAnyNodeOrder) {
  // Positions 0..3 hold ids 30, 10, 40, 20; the edges name positions, one of them out of range.
  std::vector<Node> nodes = {{30, 30, 1.0f, 1.0f}, {10, 10, 2.0f, 2.0f}, {40, 40, 3.0f, 3.0f}, {20, 20, 4.0f, 4.0f}};
  const EdgeInput edges[] = {{0, 1, 1.0f}, {0, 3, 2.0f}, {0, 1, 5.0f}, {3, 2, 3.0f}, {2, 7, 4.0f}, {1, 0, 6.0f}};
  const Graph g(nodes, edges);
  using Out = std::vector<std::pair<std::int64_t, float>>;
  EXPECT_EQ(edges_of(g, 30), (Out{{10, 5.0f}, {20, 2.0f}}));
  EXPECT_EQ(edges_of(g, 20), (Out{{40, 3.0f}}));
  EXPECT_EQ(edges_of(g, 10), (Out{{30, 6.0f}}));
  EXPECT_TRUE(edges_of(g, 40).empty());
  EXPECT_EQ(g.edge_count(), 4u);
  EXPECT_EQ(g.index_of(10), 0u);
  EXPECT_EQ(g.index_of(40), 3u);
  EXPECT_EQ(g.get_node(20), (Node{20, 20, 4.0f, 4.0f}));

  struct Case {
    std::vector<Node> nodes;
    const char* why;
  };
  const Case rejected[] = {
      {{{1, 1, 0.0f, 0.0f}, {1, 1, 0.0f, 0.0f}}, "repeated id"},
      {{{0, 5, 0.0f, 0.0f}}, "id 0"},
      {{{1, 7, 0.0f, 0.0f}, {2, 7, 0.0f, 0.0f}}, "repeated OSM id"},
      {{{1, 0, 0.0f, 0.0f}}, "OSM id 0"},
  };
  for (const Case& c : rejected) {
    SCOPED_TRACE(c.why);
    EXPECT_THROW(Graph(c.nodes, {}), std::invalid_argument);
  }
}

TEST(FindRouteWithoutTurnAround, ReportsUnknownEndsTargetFirst) {
  GraphBuilder g = line_of_nodes(2);
  g.set_node(Node{3, 42, 47.0f, 9.0f});  // osm id differs from id: not a valid target
  struct Case {
    std::int64_t from, to, offending;
  };
  const Case cases[] = {{77, 88, 88}, {1, 88, 88}, {77, 2, 77}, {1, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from * 100 + c.to);
    const auto result = route(g, c.from, c.to);
    ASSERT_TRUE(std::holds_alternative<AStarError>(result));
    const auto& error = std::get<AStarError>(result);
    EXPECT_EQ(error.kind, AStarError::Kind::invalid_reference);
    EXPECT_EQ(error.debug_text(), "InvalidReference(" + std::to_string(c.offending) + ")");
  }
}

TEST(FindRouteWithoutTurnAround, FindsTrivialDisconnectedAndLoopRoutes) {
  //   1 → 2 → 3 → 1   one-way loop, 3 → 4 leaves it; 5 is isolated
  GraphBuilder g = line_of_nodes(5);
  add_edges(g, {{1, 2}, {2, 3}, {3, 1}, {3, 4}});
  EXPECT_EQ(std::get<Path>(route(g, 2, 2)), (Path{2}));
  EXPECT_EQ(std::get<Path>(route(g, 2, 1)), (Path{2, 3, 1}));
  EXPECT_EQ(std::get<Path>(route(g, 1, 4)), (Path{1, 2, 3, 4}));
  EXPECT_EQ(std::get<Path>(route(g, 1, 5)), Path{});
}

TEST(FindRouteWithoutTurnAround, NeverExpandsAStraightTurnBack) {
  //   1 ⇄ 2     3 unreachable. Turning back at 2 would expand the state (1, from 2) as well,
  //   a third step; without it the search is exhausted after two.
  GraphBuilder g = line_of_nodes(3);
  add_edges(g, {{1, 2}, {2, 1}});
  EXPECT_EQ(std::get<Path>(route(g, 1, 3, 2)), Path{});
  const auto limited = route(g, 1, 3, 1);
  ASSERT_TRUE(std::holds_alternative<AStarError>(limited));
  EXPECT_EQ(std::get<AStarError>(limited).debug_text(), "StepLimitExceeded");
}

TEST(FindRouteWithoutTurnAround, LeavesAOneWayStreetThroughALoop) {
  //   2 → 1 → 2 would turn back; from 3 the route runs 3 → 4 → 1 → 2 around the loop.
  //   1 → 3 → 4 → 1 one-way loop, 1 ⇄ 2 two-way
  GraphBuilder g = line_of_nodes(4);
  add_edges(g, {{2, 1}, {1, 3}, {3, 4}, {4, 1}, {1, 2}});
  EXPECT_EQ(std::get<Path>(route(g, 3, 2)), (Path{3, 4, 1, 2}));
  EXPECT_EQ(std::get<Path>(route(g, 2, 4)), (Path{2, 1, 3, 4}));
}

TEST(FindRouteWithoutTurnAround, CrossesAGridOfEqualEdgesWithoutReExpandingTies) {
  // 30 × 30 nodes, every edge cost 10: about 10^16 equally short staircases lead across. Queueing
  // a state again for every equal route re-expanded it once per route and never finished.
  constexpr std::int64_t side = 30;
  GraphBuilder g;
  for (std::int64_t id = 1; id <= side * side; ++id) {
    const auto row = static_cast<float>((id - 1) / side);
    const auto col = static_cast<float>((id - 1) % side);
    g.set_node(Node{id, id, 47.0f + 0.001f * row, 9.0f + 0.001f * col});
  }
  for (std::int64_t id = 1; id <= side * side; ++id) {
    if ((id - 1) % side + 1 < side) add_edges(g, {{id, id + 1}, {id + 1, id}});
    if (id + side <= side * side) add_edges(g, {{id, id + side}, {id + side, id}});
  }
  // Each of the 3480 directed states (node, entered from) is expanded at most once.
  const auto found = route(g, 1, side * side, 4 * side * side);
  ASSERT_TRUE(std::holds_alternative<Path>(found)) << std::get<AStarError>(found).debug_text();
  EXPECT_EQ(std::get<Path>(found).size(), static_cast<std::size_t>(2 * (side - 1) + 1));
}

// Plain Dijkstra on node ids: the cheapest route never turns straight back (dropping the two
// edges of a turn-back gives a cheaper walk), so its cost is what the state search must find.
double oracle_cost(const Graph& g, std::int64_t from, std::int64_t to, std::int64_t node_count) {
  std::vector<double> dist(static_cast<std::size_t>(node_count + 1), std::numeric_limits<double>::infinity());
  using Item = std::pair<double, std::int64_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  dist[static_cast<std::size_t>(from)] = 0.0;
  queue.push({0.0, from});
  while (!queue.empty()) {
    const auto [d, u] = queue.top();
    queue.pop();
    if (d > dist[static_cast<std::size_t>(u)]) continue;
    for (const Edge& e : g.get_edges(u)) {
      const double next = d + e.cost;
      const std::int64_t v = g.node(e.to).id;
      if (next < dist[static_cast<std::size_t>(v)]) {
        dist[static_cast<std::size_t>(v)] = next;
        queue.push({next, v});
      }
    }
  }
  return dist[static_cast<std::size_t>(to)];
}

TEST(FindRouteWithoutTurnAround, MatchesDijkstraOnRandomGraphs) {
  std::mt19937 rng(20261213);
  constexpr std::int64_t n = 40;
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE(trial);
    GraphBuilder builder;
    std::uniform_real_distribution<float> offset(0.0f, 0.01f);  // about 1 km square
    for (std::int64_t id = 1; id <= n; ++id) builder.set_node(Node{id, id, 47.0f + offset(rng), 9.0f + offset(rng)});
    std::uniform_int_distribution<std::int64_t> pick(1, n);
    std::uniform_real_distribution<float> cost(10.0f, 100.0f);  // well above the km lower bound
    for (int e = 0; e < 90; ++e) {
      const auto a = pick(rng);
      const auto b = pick(rng);
      if (a != b) builder.set_edge(a, b, cost(rng));
    }
    const Graph g = builder.build();
    const auto from = pick(rng);
    const auto to = pick(rng);
    const double expected = oracle_cost(g, from, to, n);
    const auto found = std::get<Path>(find_route_without_turn_around(g, from, to, 1'000'000));
    if (expected == std::numeric_limits<double>::infinity()) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), from);
    EXPECT_EQ(found.back(), to);
    double total = 0.0;
    for (std::size_t i = 1; i < found.size(); ++i) {
      if (i >= 2) {
        EXPECT_NE(found[i], found[i - 2]) << "turned straight back";
      }
      bool has_edge = false;
      for (const Edge& e : g.get_edges(found[i - 1])) {
        if (g.node(e.to).id == found[i]) {
          total += e.cost;
          has_edge = true;
        }
      }
      EXPECT_TRUE(has_edge) << found[i - 1] << " -> " << found[i];
    }
    EXPECT_NEAR(total, expected, expected * 1e-5);
  }
}

}  // namespace
}  // namespace gridnav
