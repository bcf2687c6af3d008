#include "voltaro_routing/search/router.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "voltaro_routing/error.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/graph_writer.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/search/landmarks.h"
#include "search/landmark_bound.h"
#include "search/router_costs.h"
#include "search/router_search.h"
#include "search/search_workspace.h"

namespace voltaro_routing {
namespace {

constexpr std::uint64_t large_budget = 50'000'000;

// ---------------------------------------------------------------------------------------------
// The three built-in profiles, and their costs through the profiles' text-keyed form (the
// searches use the coded form through the cost policies).

constexpr std::uint8_t austria_code = 1;
constexpr std::uint8_t germany_code = 5;

RoutingProfile car_fast(bool avoid_austrian_tolls = false) {
  RoutingProfile profile = RoutingProfile::by_name_with_config("car-fast", EvConfig{});
  if (!avoid_austrian_tolls) return profile;
  return std::move(profile).with_toll_overrides(std::vector<std::string>{"at"}, std::nullopt, false);
}
RoutingProfile car_short() { return RoutingProfile::by_name_with_config("car-short", EvConfig{}); }
RoutingProfile ev_default() { return RoutingProfile::by_name_with_config("ev-default", EvConfig{}); }

struct ProfileCost {
  const RoutingProfile& profile;
  float cost(const EdgeView& e) const {
    EdgeAttributes text{e.road_class(), std::nullopt, e.toll, e.country(), e.length_m, std::nullopt, std::nullopt};
    if (e.max_speed_kmh != 0) text.speed_limit_kmh = e.max_speed_kmh;
    if (e.has_elevation) {
      text.from_elevation_m = e.ele_from_m;
      text.to_elevation_m = e.ele_to_m;
    }
    if (const CarProfile* car = profile.car()) return car->compute_cost_inline(text);
    return profile.ev()->compute_cost_inline(text);
  }
};

// ---------------------------------------------------------------------------------------------
// Fixture: graph files written with the graph writer into a temporary directory.

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "router_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  MappedGraph write_and_open(const GraphFileContent& content) {
    const std::string path = (dir_ / fmt::format("g{}.bin", files_++)).string();
    write_graph_file(path, content, GraphWriteOptions{});
    return MappedGraph::open(path);
  }

 private:
  std::filesystem::path dir_;
  int files_ = 0;
};

// Small hand-drawn graphs: nodes on a local grid (x east, y north, 0.001 degree steps) with
// OSM id 100 + index, and edges given in order grouped by source so that their indices in the
// file are their positions in the list.
struct Sketch {
  GraphFileContent content;

  NodeIndex node(double x, double y) {
    const auto index = static_cast<NodeIndex>(content.nodes.size());
    content.nodes.push_back({100 + static_cast<std::int64_t>(index), 47.0 + y * 0.001, 8.0 + x * 0.001});
    return index;
  }
  // A directed edge whose length is the straight-line distance (rounded up to the decimetre).
  void edge(NodeIndex from, NodeIndex to, std::uint8_t access = 0, float extra_m = 0.0f) {
    GraphWriterEdge e;
    e.from = from;
    e.to = to;
    const auto& a = content.nodes[from];
    const auto& b = content.nodes[to];
    e.length_m = static_cast<float>(std::ceil(haversine_m(static_cast<float>(a.lat), static_cast<float>(a.lon),
                                                                   static_cast<float>(b.lat), static_cast<float>(b.lon)) *
                                              10.0) /
                                        10.0) +
                 extra_m;
    e.road_class_code = 10;
    e.access = access;
    content.edges.push_back(e);
  }
  void both(NodeIndex a, NodeIndex b, std::uint8_t access = 0) {
    edge(a, b, access);
    edge(b, a, access);
  }
  // Groups edges by source (stable), which the writer would do anyway; returns the index of the
  // first edge from `from` to `to` after grouping.
  void finish() {
    std::stable_sort(content.edges.begin(), content.edges.end(),
                     [](const GraphWriterEdge& a, const GraphWriterEdge& b) { return a.from < b.from; });
  }
  EdgeIndex edge_index(NodeIndex from, NodeIndex to) const {
    for (std::size_t i = 0; i < content.edges.size(); ++i) {
      if (content.edges[i].from == from && content.edges[i].to == to) return static_cast<EdgeIndex>(i);
    }
    ADD_FAILURE() << "no edge " << from << "->" << to;
    return 0;
  }
  std::int64_t osm(NodeIndex node) const { return content.nodes[node].osm_id; }
  // A separate two-node piece far away that carries a restriction pair or a triple, so that a
  // graph is searched in the edge-state or the previous-node mode without changing its routes.
  void add_far_pair() {
    const NodeIndex a = node(500, 500);
    const NodeIndex b = node(501, 500);
    both(a, b);
    finish();
    content.restriction_pairs.push_back({edge_index(a, b), edge_index(b, a)});
  }
  void add_far_triple() {
    const NodeIndex a = node(500, 500);
    const NodeIndex b = node(501, 500);
    both(a, b);
    finish();
    content.osm_triples.push_back({osm(a), osm(b), osm(a)});
  }
};

enum class Mode { bidirectional, edge_state, previous_node };
const char* mode_name(Mode mode) {
  switch (mode) {
    case Mode::bidirectional: return "bidirectional";
    case Mode::edge_state: return "edge-state";
    case Mode::previous_node: return "previous-node";
  }
  return "?";
}
void add_mode_marker(Sketch& sketch, Mode mode) {
  if (mode == Mode::edge_state) sketch.add_far_pair();
  if (mode == Mode::previous_node) sketch.add_far_triple();
  sketch.finish();
}

RouteOutcome search(const MappedGraph& graph, NodeIndex start, NodeIndex end, const RoutingProfile& profile,
                    std::uint64_t budget = large_budget, std::optional<std::int64_t> approach = std::nullopt) {
  return find_route(graph, profile, RouteRequest{start, end, budget, approach});
}

template <class Policy>
RouteOutcome search_with(const MappedGraph& graph, NodeIndex start, NodeIndex end, const Policy& policy) {
  SearchWorkspace workspace;
  return run_search(graph, policy, RouteRequest{start, end, large_budget, std::nullopt}, nullptr, workspace);
}

double edge_cost(const MappedGraph& graph, EdgeIndex e, const RoutingProfile& profile) {
  return ProfileCost{profile}.cost(graph.edge(e));
}

// ---------------------------------------------------------------------------------------------
// Oracles: plain Dijkstra searches, written independently of the A* code, over the same rules.

struct OracleRules {
  const MappedGraph& graph;
  PrivateIsland start_island;
  PrivateIsland end_island;
};

// Extra cost of the access rule, or nullopt when the edge may not be used.
std::optional<double> oracle_access(const OracleRules& rules, std::uint8_t access, float cost, NodeIndex u,
                                    NodeIndex v) {
  const bool terminus = rules.start_island.contains(u) || rules.start_island.contains(v) ||
                        rules.end_island.contains(u) || rules.end_island.contains(v);
  if (access == 0) return 0.0;
  if (access >= 1 && access <= 3) return terminus ? 0.0 : 9.0 * cost;
  if (access == 4 && terminus) return 0.0;
  return std::nullopt;
}

bool usable(float cost) { return cost >= 0.0f && cost < 3.4028235e38f; }

// Cheapest cost from start to end over nodes, or nullopt.
template <class Policy>
std::optional<double> oracle_node_cost(const MappedGraph& graph, NodeIndex start, NodeIndex end, const Policy& policy) {
  const OracleRules rules{graph, private_island_from(graph, start), private_island_into(graph, end)};
  std::vector<double> dist(graph.node_count(), INFINITY);
  std::set<std::pair<double, NodeIndex>> open;
  dist[start] = 0.0;
  open.insert({0.0, start});
  while (!open.empty()) {
    const auto [d, u] = *open.begin();
    open.erase(open.begin());
    if (u == end) return d;
    for (EdgeIndex e = graph.out_edges(u).begin; e < graph.out_edges(u).end; ++e) {
      const EdgeView edge = graph.edge(e);
      const float c = policy.cost(edge);
      if (!usable(c)) continue;
      const auto penalty = oracle_access(rules, edge.access, c, u, edge.target);
      if (!penalty) continue;
      const double reached = d + c + *penalty;
      if (reached < dist[edge.target]) {
        open.erase({dist[edge.target], edge.target});
        dist[edge.target] = reached;
        open.insert({reached, edge.target});
      }
    }
  }
  return std::nullopt;
}

// Cheapest cost over (node, incoming edge) states with pairs, triples, the sharp-turn penalty and
// the approach.
template <class Policy>
std::optional<double> oracle_edge_state_cost(const MappedGraph& graph, NodeIndex start, NodeIndex end,
                                             const Policy& policy, std::optional<std::int64_t> approach) {
  const OracleRules rules{graph, private_island_from(graph, start), private_island_into(graph, end)};
  const auto& pairs = graph.restriction_pairs();
  const auto& triples = graph.osm_triples();
  const auto owner = [&](EdgeIndex e) {
    for (NodeIndex n = 0; n < graph.node_count(); ++n) {
      if (graph.out_edges(n).begin <= e && e < graph.out_edges(n).end) return n;
    }
    return no_node;
  };
  const auto forbidden_triple = [&](std::int64_t a, std::int64_t b, std::int64_t c) {
    return std::find(triples.begin(), triples.end(), OsmTriple{a, b, c}) != triples.end();
  };
  using State = std::pair<NodeIndex, EdgeIndex>;
  State first{start, no_edge};
  if (approach) {
    for (const InEdge& in : graph.in_edges(start)) {
      if (graph.osm_id(in.source) == *approach) {
        first.second = in.edge;
        break;
      }
    }
  }
  std::map<State, double> dist{{first, 0.0}};
  std::set<std::pair<double, State>> open{{0.0, first}};
  while (!open.empty()) {
    const auto [d, state] = *open.begin();
    open.erase(open.begin());
    const auto [v, a] = state;
    if (v == end) return d;
    const NodeIndex u = a == no_edge ? no_node : owner(a);
    const EdgeRange range = graph.out_edges(v);
    for (EdgeIndex b = range.begin; b < range.end; ++b) {
      const EdgeView edge = graph.edge(b);
      const float c = policy.cost(edge);
      if (!usable(c)) continue;
      const NodeIndex w = edge.target;
      if (a != no_edge) {
        if (std::find(pairs.begin(), pairs.end(), RestrictionPair{a, b}) != pairs.end()) continue;
        if (forbidden_triple(graph.osm_id(u), graph.osm_id(v), graph.osm_id(w))) continue;
      } else if (approach && v == start && forbidden_triple(*approach, graph.osm_id(v), graph.osm_id(w))) {
        continue;
      }
      const auto penalty = oracle_access(rules, edge.access, c, v, w);
      if (!penalty) continue;
      double turn = 0.0;
      if (a != no_edge && range.end - range.begin >= 3) {
        const double angle = detail::turn_angle_deg(detail::bearing_deg(graph.node_coord(u), graph.node_coord(v)),
                                                    detail::bearing_deg(graph.node_coord(v), graph.node_coord(w)));
        if (angle > 150.0) turn = 500.0;
      }
      const double reached = d + c + turn + *penalty;
      const State next{w, b};
      const auto it = dist.find(next);
      if (it == dist.end() || reached < it->second) {
        if (it != dist.end()) open.erase({it->second, next});
        dist[next] = reached;
        open.insert({reached, next});
      }
    }
  }
  return std::nullopt;
}

// Cheapest cost over (previous OSM node, node) states with triples only.
template <class Policy>
std::optional<double> oracle_previous_node_cost(const MappedGraph& graph, NodeIndex start, NodeIndex end,
                                                const Policy& policy, std::optional<std::int64_t> approach) {
  const OracleRules rules{graph, private_island_from(graph, start), private_island_into(graph, end)};
  const auto& triples = graph.osm_triples();
  using State = std::pair<std::optional<std::int64_t>, NodeIndex>;
  const State first{approach, start};
  std::map<State, double> dist{{first, 0.0}};
  std::set<std::pair<double, State>> open{{0.0, first}};
  while (!open.empty()) {
    const auto [d, state] = *open.begin();
    open.erase(open.begin());
    const auto [previous, v] = state;
    if (v == end) return d;
    for (EdgeIndex b = graph.out_edges(v).begin; b < graph.out_edges(v).end; ++b) {
      const EdgeView edge = graph.edge(b);
      const float c = policy.cost(edge);
      if (!usable(c)) continue;
      const NodeIndex w = edge.target;
      if (previous && std::find(triples.begin(), triples.end(),
                                OsmTriple{*previous, graph.osm_id(v), graph.osm_id(w)}) != triples.end()) {
        continue;
      }
      const auto penalty = oracle_access(rules, edge.access, c, v, w);
      if (!penalty) continue;
      const double reached = d + c + *penalty;
      const State next{graph.osm_id(v), w};
      const auto it = dist.find(next);
      if (it == dist.end() || reached < it->second) {
        if (it != dist.end()) open.erase({it->second, next});
        dist[next] = reached;
        open.insert({reached, next});
      }
    }
  }
  return std::nullopt;
}

// Sum along a node path of the cheapest usable edge between consecutive nodes, with the access
// penalty; nullopt when two consecutive nodes have no usable edge.
template <class Policy>
std::optional<double> node_path_cost(const MappedGraph& graph, const std::vector<NodeIndex>& path,
                                     const Policy& policy) {
  const OracleRules rules{graph, private_island_from(graph, path.front()), private_island_into(graph, path.back())};
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    double best = INFINITY;
    for (EdgeIndex e = graph.out_edges(path[i]).begin; e < graph.out_edges(path[i]).end; ++e) {
      const EdgeView edge = graph.edge(e);
      const float c = policy.cost(edge);
      if (edge.target != path[i + 1] || !usable(c)) continue;
      if (const auto penalty = oracle_access(rules, edge.access, c, path[i], path[i + 1])) {
        best = std::min(best, c + *penalty);
      }
    }
    if (best == INFINITY) return std::nullopt;
    total += best;
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// Seeded random road graphs.

// A few hundred nodes in a 5 km square, each linked to its three nearest neighbours; most links
// run both ways, some are one-way. Every edge is at least as long as the straight line between
// its ends, so the distance-based lower bounds stay below the true costs.
GraphFileContent random_road_graph(std::uint32_t seed, std::uint32_t node_count, std::size_t pair_count,
                                   std::size_t triple_count) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  GraphFileContent content;
  for (std::uint32_t i = 0; i < node_count; ++i) {
    content.nodes.push_back({1000 + static_cast<std::int64_t>(i) * 7, 47.0 + 0.045 * unit(rng), 8.0 + 0.065 * unit(rng)});
  }
  const auto distance = [&](NodeIndex a, NodeIndex b) {
    const auto& x = content.nodes[a];
    const auto& y = content.nodes[b];
    return haversine_m(static_cast<float>(x.lat), static_cast<float>(x.lon), static_cast<float>(y.lat),
                               static_cast<float>(y.lon));
  };
  const std::uint8_t speeds[] = {0, 0, 0, 0, 30, 50, 70, 100, 130};
  const auto make_edge = [&](NodeIndex from, NodeIndex to) {
    GraphWriterEdge e;
    e.from = from;
    e.to = to;
    e.length_m = static_cast<float>(distance(from, to) * (1.02 + 0.5 * unit(rng)) + 1.0);
    e.road_class_code = static_cast<std::uint8_t>(rng() % 16);  // 14 and 15: unknown class
    e.max_speed_kmh = speeds[rng() % std::size(speeds)];
    e.toll = unit(rng) < 0.1;
    e.country_code = unit(rng) < 0.5 ? austria_code : (unit(rng) < 0.5 ? germany_code : 0);
    e.access = unit(rng) < 0.85 ? 0 : static_cast<std::uint8_t>(1 + rng() % 7);
    return e;
  };
  for (NodeIndex i = 0; i < node_count; ++i) {
    std::vector<std::pair<double, NodeIndex>> nearest;
    for (NodeIndex j = 0; j < node_count; ++j) {
      if (j != i) nearest.push_back({distance(i, j), j});
    }
    std::partial_sort(nearest.begin(), nearest.begin() + 3, nearest.end());
    for (int k = 0; k < 3; ++k) {
      const NodeIndex j = nearest[k].second;
      content.edges.push_back(make_edge(i, j));
      if (unit(rng) < 0.8) content.edges.push_back(make_edge(j, i));
    }
  }
  std::stable_sort(content.edges.begin(), content.edges.end(),
                   [](const GraphWriterEdge& a, const GraphWriterEdge& b) { return a.from < b.from; });
  // Out-edges of each node, to pick restrictions that name real manoeuvres.
  std::vector<std::vector<EdgeIndex>> out(node_count);
  for (EdgeIndex e = 0; e < content.edges.size(); ++e) out[content.edges[e].from].push_back(e);
  const auto random_edge = [&] { return static_cast<EdgeIndex>(rng() % content.edges.size()); };
  while (content.restriction_pairs.size() < pair_count) {
    const EdgeIndex a = random_edge();
    const auto& next = out[content.edges[a].to];
    if (!next.empty()) content.restriction_pairs.push_back({a, next[rng() % next.size()]});
  }
  while (content.osm_triples.size() < triple_count) {
    const EdgeIndex a = random_edge();
    const auto& next = out[content.edges[a].to];
    if (next.empty()) continue;
    const EdgeIndex b = next[rng() % next.size()];
    content.osm_triples.push_back({content.nodes[content.edges[a].from].osm_id,
                                   content.nodes[content.edges[a].to].osm_id,
                                   content.nodes[content.edges[b].to].osm_id});
  }
  return content;
}

void expect_matches_oracle(const MappedGraph& graph, Mode mode, const RoutingProfile& profile, std::uint32_t seed,
                           const LandmarkFile* landmarks = nullptr) {
  const ProfileCost policy{profile};
  std::mt19937 rng(seed * 31 + 7);
  int found = 0;
  for (int query = 0; query < 40; ++query) {
    const NodeIndex start = static_cast<NodeIndex>(rng() % graph.node_count());
    const NodeIndex end = static_cast<NodeIndex>(rng() % graph.node_count());
    std::optional<std::int64_t> approach;
    const auto incoming = graph.in_edges(start);
    if (mode != Mode::bidirectional && query % 3 != 0 && !incoming.empty()) {
      approach = graph.osm_id(incoming[rng() % incoming.size()].source);
    } else if (mode != Mode::bidirectional && query % 6 == 0) {
      approach = graph.osm_id(static_cast<NodeIndex>(rng() % graph.node_count()));
    }
    SCOPED_TRACE(testing::Message() << "query " << query << ": " << start << " -> " << end);
    const std::optional<double> expected =
        mode == Mode::bidirectional ? oracle_node_cost(graph, start, end, policy)
        : mode == Mode::edge_state  ? oracle_edge_state_cost(graph, start, end, policy, approach)
                                    : oracle_previous_node_cost(graph, start, end, policy, approach);
    const RouteOutcome outcome = find_route(graph, profile, RouteRequest{start, end, large_budget, approach}, landmarks);
    if (!expected) {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_TRUE(outcome.error().is_no_route());
      continue;
    }
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    ++found;
    const RouteResult& route = outcome.value();
    EXPECT_NEAR(route.total_cost, *expected, 1e-9 * std::max(1.0, *expected));
    ASSERT_FALSE(route.path.empty());
    EXPECT_EQ(route.path.front(), start);
    EXPECT_EQ(route.path.back(), end);
    EXPECT_GE(route.steps, 1u);
    if (mode == Mode::bidirectional) {
      const auto along = node_path_cost(graph, route.path, policy);
      ASSERT_TRUE(along.has_value());
      EXPECT_NEAR(*along, route.total_cost, 1e-9 * std::max(1.0, *along));
    }
  }
  EXPECT_GT(found, 10) << "the random graph should connect most queries";
}

// A random graph of 300 nodes whose restrictions make the router choose `mode`.
GraphFileContent random_graph_for(Mode mode, std::uint32_t seed) {
  return random_road_graph(seed, 300, mode == Mode::edge_state ? 60 : 0, mode == Mode::bidirectional ? 0 : 60);
}

TEST_F(RouterTest, EveryModeFindsTheCheapestRouteOnRandomGraphs) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    for (const Mode mode : {Mode::bidirectional, Mode::edge_state, Mode::previous_node}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << mode_name(mode));
      const MappedGraph graph = write_and_open(random_graph_for(mode, seed));
      {
        SCOPED_TRACE("car-fast avoiding Austrian tolls");
        expect_matches_oracle(graph, mode, car_fast(true), seed);
      }
      {
        SCOPED_TRACE("car-short");
        expect_matches_oracle(graph, mode, car_short(), seed);
      }
      {
        SCOPED_TRACE("ev-default");
        expect_matches_oracle(graph, mode, ev_default(), seed);
      }
    }
  }
}

// The searches cost edges through the profiles' coded form; every edge of a random graph (all
// road classes, limits, tolls, countries and, for the EV, elevations) must cost exactly what the
// text-keyed form of the profile gives.
TEST_F(RouterTest, CostPoliciesAgreeWithTheProfiles) {
  GraphFileContent content = random_road_graph(4, 200, 0, 0);
  std::mt19937 rng(9);
  for (auto& e : content.edges) {
    if (rng() % 2 == 0) {
      e.ele_from_m = static_cast<float>(rng() % 3000) / 10.0f;
      e.ele_to_m = static_cast<float>(rng() % 3000) / 10.0f;
    }
  }
  const MappedGraph graph = write_and_open(content);
  const RoutingProfile profiles[] = {car_fast(true), car_short(), ev_default(),
                                     RoutingProfile::by_name_with_config("ev-efficient", EvConfig{})};
  for (const RoutingProfile& profile : profiles) {
    SCOPED_TRACE(profile.name());
    for (EdgeIndex e = 0; e < graph.edge_count(); ++e) {
      const EdgeView edge = graph.edge(e);
      const float expected = ProfileCost{profile}.cost(edge);
      const float actual = profile.car() ? CarCostPolicy(*profile.car()).cost(edge) : EvCostPolicy(*profile.ev()).cost(edge);
      ASSERT_EQ(actual, expected) << "edge " << e;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Edge cases of every mode.

TEST_F(RouterTest, StartEqualToEndIsTheOneNodePath) {
  for (const Mode mode : {Mode::bidirectional, Mode::edge_state, Mode::previous_node}) {
    SCOPED_TRACE(mode_name(mode));
    Sketch s;
    const NodeIndex a = s.node(0, 0);
    const NodeIndex b = s.node(1, 0);
    s.both(a, b);
    add_mode_marker(s, mode);
    const MappedGraph graph = write_and_open(s.content);
    const RouteOutcome outcome = search(graph, a, a, car_fast());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome.value(), (RouteResult{{a}, 0.0, 1}));
  }
}

// A -0- B -4- C -0- D, all two-way: the end-only edge B-C touches neither island.
TEST_F(RouterTest, EndOnlyRoadBetweenOpenRoadsIsNoRoute) {
  for (const Mode mode : {Mode::bidirectional, Mode::edge_state, Mode::previous_node}) {
    SCOPED_TRACE(mode_name(mode));
    Sketch s;
    const NodeIndex a = s.node(0, 0);
    const NodeIndex b = s.node(1, 0);
    const NodeIndex c = s.node(2, 0);
    const NodeIndex d = s.node(3, 0);
    s.both(a, b);
    s.both(b, c, 4);
    s.both(c, d);
    add_mode_marker(s, mode);
    const MappedGraph graph = write_and_open(s.content);
    const RouteOutcome outcome = search(graph, a, d, car_fast());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().is_no_route());
    // From B the same edge starts the route inside B's island and is allowed.
    const RouteOutcome from_b = search(graph, b, d, car_fast());
    ASSERT_TRUE(from_b.has_value());
    EXPECT_EQ(from_b.value().path, (std::vector<NodeIndex>{b, c, d}));
  }
}

// A -0- B -4-> E -4-> P -4-> F -0-> A: a destination P behind a one-way private entrance (B-E-P)
// and exit (P-F). The end's island holds the nodes the entrance leads from, so the route drives
// in; from P the start's island holds the exit, so the route drives out.
TEST_F(RouterTest, OneWayPrivateDrivesLeadToAndFromTheirDestination) {
  for (const Mode mode : {Mode::bidirectional, Mode::edge_state, Mode::previous_node}) {
    SCOPED_TRACE(mode_name(mode));
    Sketch s;
    const NodeIndex a = s.node(0, 0);
    const NodeIndex b = s.node(1, 0);
    const NodeIndex e = s.node(2, 0);
    const NodeIndex p = s.node(2, 1);
    const NodeIndex f = s.node(1, 1);
    s.both(a, b);
    s.edge(b, e, 4);
    s.edge(e, p, 4);
    s.edge(p, f, 4);
    s.edge(f, a);
    add_mode_marker(s, mode);
    const MappedGraph graph = write_and_open(s.content);
    const RouteOutcome in = search(graph, a, p, car_fast());
    ASSERT_TRUE(in.has_value()) << in.error().message();
    EXPECT_EQ(in.value().path, (std::vector<NodeIndex>{a, b, e, p}));
    const RouteOutcome out = search(graph, p, b, car_fast());
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(out.value().path, (std::vector<NodeIndex>{p, f, a, b}));
  }
}

// X -0-> A -2-> B -0-> C: the discouraged edge A->B costs its plain cost when the route starts at
// A (inside A's island) and ten times its cost in the middle of a route from X.
TEST_F(RouterTest, DiscouragedRoadIsPenalisedOnlyAwayFromTheEnds) {
  for (const Mode mode : {Mode::bidirectional, Mode::edge_state, Mode::previous_node}) {
    SCOPED_TRACE(mode_name(mode));
    Sketch s;
    const NodeIndex x = s.node(0, 0);
    const NodeIndex a = s.node(1, 0);
    const NodeIndex b = s.node(2, 0);
    const NodeIndex c = s.node(3, 0);
    s.edge(x, a);
    s.edge(a, b, 2);
    s.edge(b, c);
    add_mode_marker(s, mode);
    const MappedGraph graph = write_and_open(s.content);
    const RoutingProfile profile = car_short();
    const double xa = edge_cost(graph, s.edge_index(x, a), profile);
    const double ab = edge_cost(graph, s.edge_index(a, b), profile);
    const double bc = edge_cost(graph, s.edge_index(b, c), profile);

    const RouteOutcome from_a = search(graph, a, c, profile);
    ASSERT_TRUE(from_a.has_value());
    EXPECT_DOUBLE_EQ(from_a.value().total_cost, ab + bc);
    const RouteOutcome from_x = search(graph, x, c, profile);
    ASSERT_TRUE(from_x.has_value());
    EXPECT_DOUBLE_EQ(from_x.value().total_cost, xa + 10.0 * ab + bc);
  }
}

//   A ---- B        the tolled edge A->B in Austria is avoided when C offers a way round,
//    \    /         and the only edge A->D in Austria gives NoRoute.
//      C      D
TEST_F(RouterTest, AvoidedTollRoadIsNeverUsed) {
  for (const Mode mode : {Mode::bidirectional, Mode::edge_state, Mode::previous_node}) {
    SCOPED_TRACE(mode_name(mode));
    Sketch s;
    const NodeIndex a = s.node(0, 0);
    const NodeIndex b = s.node(4, 0);
    const NodeIndex c = s.node(2, -2);
    const NodeIndex d = s.node(0, 4);
    s.edge(a, b);
    s.edge(a, c);
    s.edge(a, d);
    s.edge(c, b);
    for (auto& e : s.content.edges) {
      if (e.from == a && (e.to == b || e.to == d)) {
        e.toll = true;
        e.country_code = austria_code;
      }
    }
    add_mode_marker(s, mode);
    const MappedGraph graph = write_and_open(s.content);
    const RouteOutcome tolls_allowed = search(graph, a, b, car_fast(false));
    ASSERT_TRUE(tolls_allowed.has_value());
    EXPECT_EQ(tolls_allowed.value().path, (std::vector<NodeIndex>{a, b}));
    const RouteOutcome avoiding = search(graph, a, b, car_fast(true));
    ASSERT_TRUE(avoiding.has_value());
    EXPECT_EQ(avoiding.value().path, (std::vector<NodeIndex>{a, c, b}));
    const RouteOutcome only_toll = search(graph, a, d, car_fast(true));
    ASSERT_FALSE(only_toll.has_value());
    EXPECT_TRUE(only_toll.error().is_no_route());
  }
}

// A cost policy may produce NaN or a negative cost (a speed limit of 0 on an empty edge, a
// negative limit): such edges are treated as impassable, never as shortcuts.
TEST_F(RouterTest, NotANumberAndNegativeCostsAreImpassable) {
  struct OddCosts {
    float cost(const EdgeView& edge) const {
      if (edge.road_class_code == 0) return std::nanf("");
      if (edge.road_class_code == 1) return -100.0f;
      return edge.length_m;
    }
    double lower_bound(double distance_m) const { return distance_m; }
  };
  for (const Mode mode : {Mode::bidirectional, Mode::edge_state, Mode::previous_node}) {
    SCOPED_TRACE(mode_name(mode));
    //   A --nan-- B --neg-- C
    //    \_______ D _______/
    Sketch s;
    const NodeIndex a = s.node(0, 0);
    const NodeIndex b = s.node(1, 0);
    const NodeIndex c = s.node(2, 0);
    const NodeIndex d = s.node(1, -3);
    s.edge(a, b);
    s.edge(a, d);
    s.edge(b, c);
    s.edge(d, c);
    for (auto& e : s.content.edges) {
      if (e.from == a && e.to == b) e.road_class_code = 0;
      if (e.from == b && e.to == c) e.road_class_code = 1;
    }
    add_mode_marker(s, mode);
    const MappedGraph graph = write_and_open(s.content);
    const RouteOutcome outcome = search_with(graph, a, c, OddCosts{});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome.value().path, (std::vector<NodeIndex>{a, d, c}));
  }
}

// ---------------------------------------------------------------------------------------------
// Step budget.

TEST_F(RouterTest, BudgetOfZero) {
  for (const Mode mode : {Mode::bidirectional, Mode::edge_state, Mode::previous_node}) {
    SCOPED_TRACE(mode_name(mode));
    Sketch s;
    const NodeIndex a = s.node(0, 0);
    const NodeIndex b = s.node(1, 0);
    s.both(a, b);
    add_mode_marker(s, mode);
    const MappedGraph graph = write_and_open(s.content);
    const RouteOutcome outcome = search(graph, a, b, car_fast(), 0);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), RouteFindError::step_budget(0));
    // Start = end: the bidirectional search still has its forward-only path; the restricted
    // searches stop before their first pop.
    const RouteOutcome same = search(graph, a, a, car_fast(), 0);
    if (mode == Mode::bidirectional) {
      ASSERT_TRUE(same.has_value());
      EXPECT_EQ(same.value(), (RouteResult{{a}, 0.0, 0}));
    } else {
      ASSERT_FALSE(same.has_value());
      EXPECT_EQ(same.error(), RouteFindError::step_budget(0));
    }
  }
}

// A line of eight nodes: the two directions meet in the middle; a budget that runs out after the
// meeting but before the search proved the path optimal still returns that path.
TEST_F(RouterTest, BudgetExhaustedAfterMeetingReturnsThePathFound) {
  Sketch s;
  std::vector<NodeIndex> line;
  for (int i = 0; i < 8; ++i) line.push_back(s.node(i, 0));
  for (int i = 0; i + 1 < 8; ++i) s.both(line[i], line[i + 1]);
  s.finish();
  const MappedGraph graph = write_and_open(s.content);
  const RoutingProfile profile = car_fast();
  const RouteOutcome full = search(graph, line.front(), line.back(), profile);
  ASSERT_TRUE(full.has_value());
  // Find the first budget at which the directions have met, then take every budget from there
  // up to the full run: each must return the whole line.
  std::uint64_t first_success = 0;
  for (std::uint64_t budget = 1; budget <= full.value().steps; ++budget) {
    const RouteOutcome partial = search(graph, line.front(), line.back(), profile, budget);
    if (!partial.has_value()) {
      EXPECT_EQ(partial.error(), RouteFindError::step_budget(budget));
      EXPECT_EQ(first_success, 0u) << "a larger budget may not lose the path again";
      continue;
    }
    if (first_success == 0) first_success = budget;
    EXPECT_EQ(partial.value().path, line);
    EXPECT_EQ(partial.value().steps, budget);
    EXPECT_NEAR(partial.value().total_cost, full.value().total_cost, 1e-9);
  }
  EXPECT_GT(first_success, 1u);
  EXPECT_LT(first_success, full.value().steps) << "the budget should run out after the meeting";
}

TEST_F(RouterTest, RestrictedSearchesReportTheBudgetWithoutAPath) {
  for (const Mode mode : {Mode::edge_state, Mode::previous_node}) {
    SCOPED_TRACE(mode_name(mode));
    Sketch s;
    std::vector<NodeIndex> line;
    for (int i = 0; i < 5; ++i) line.push_back(s.node(i, 0));
    for (int i = 0; i + 1 < 5; ++i) s.both(line[i], line[i + 1]);
    add_mode_marker(s, mode);
    const MappedGraph graph = write_and_open(s.content);
    const RouteOutcome full = search(graph, line.front(), line.back(), car_fast());
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full.value().path, line);
    const RouteOutcome short_budget = search(graph, line.front(), line.back(), car_fast(), full.value().steps - 1);
    ASSERT_FALSE(short_budget.has_value());
    EXPECT_EQ(short_budget.error(), RouteFindError::step_budget(full.value().steps - 1));
  }
}

// Which arrivals are one state shows in the steps (heap pops), counted by hand with "car-short"
// (costs are lengths, the bound is the straight distance, shorter than every edge):
//   A =2=> B --> C    two parallel edges A->B, then B->C: the edge-state search has one state
//                     per edge (pops A, B, B, C), the previous-node search one state (A, B)
//                     (pops A, B, C).
//   E                 S <-> X two-way, S->E long. Going S->X->S reaches the start again: with the
//   |                 approach from X that is the start state itself and is not taken again (pops
//   S <-> X           S, X, E); without an approach it is a new state (pops S, X, S, E).
TEST_F(RouterTest, StatesReachedAgainCountAsOne) {
  struct Case {
    Mode mode;
    bool parallel;  // the first graph; else the second
    bool with_approach;
    std::uint64_t expected_steps;
  };
  const Case cases[] = {
      {Mode::edge_state, true, false, 4},     {Mode::previous_node, true, false, 3},
      {Mode::edge_state, false, true, 3},     {Mode::previous_node, false, true, 3},
      {Mode::edge_state, false, false, 4},    {Mode::previous_node, false, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << mode_name(c.mode) << (c.parallel ? ", parallel edges" : ", back to start")
                                    << (c.with_approach ? ", approach" : ""));
    Sketch s;
    NodeIndex from = 0;
    NodeIndex to = 0;
    std::optional<std::int64_t> approach;
    if (c.parallel) {
      from = s.node(0, 0);
      const NodeIndex b = s.node(1, 0);
      to = s.node(2, 0);
      s.edge(from, b);
      s.edge(from, b);
      s.edge(b, to, 0, 10.0f);
    } else {
      from = s.node(0, 0);
      const NodeIndex x = s.node(1, 0);
      to = s.node(0, 1);
      s.both(from, x);
      s.edge(from, to, 0, 1000.0f);
      if (c.with_approach) approach = s.osm(x);
    }
    add_mode_marker(s, c.mode);
    const MappedGraph graph = write_and_open(s.content);
    const RouteOutcome outcome = search(graph, from, to, car_short(), large_budget, approach);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome.value().steps, c.expected_steps);
  }
}

TEST(RouteFindError, DisplayTexts) {
  EXPECT_EQ(RouteFindError::no_route().message(),
            "No drivable route found between these points on the loaded map (disconnected network or impassable "
            "roads).");
  EXPECT_EQ(RouteFindError::step_budget(50000000).message(),
            "Route search hit the step budget (50000000). The trip may be too long for this limit\u2014try increasing "
            "MaxSteps or splitting into shorter legs.");
}

// ---------------------------------------------------------------------------------------------
// Turn restrictions, sharp turns and the approach.

//          N
//          |
//   W ---- C ---- E        all two-way; S->C->E is forbidden by a pair (edge S->C, edge C->E)
//          |      |
//          S ---- T
TEST_F(RouterTest, PairForbidsOnlyWhenArrivingOverItsFirstEdge) {
  Sketch s;
  const NodeIndex c = s.node(0, 0);
  const NodeIndex n = s.node(0, 1);
  const NodeIndex w = s.node(-1, 0);
  const NodeIndex e = s.node(1, 0);
  const NodeIndex south = s.node(0, -1);
  const NodeIndex t = s.node(1, -1);
  s.both(c, n);
  s.both(c, w);
  s.both(c, e);
  s.both(c, south);
  s.both(south, t);
  s.both(t, e);
  s.finish();
  s.content.restriction_pairs.push_back({s.edge_index(south, c), s.edge_index(c, e)});
  const MappedGraph graph = write_and_open(s.content);
  const RoutingProfile profile = car_short();

  const RouteOutcome from_south = search(graph, south, e, profile);
  ASSERT_TRUE(from_south.has_value());
  EXPECT_EQ(from_south.value().path, (std::vector<NodeIndex>{south, t, e}));
  const RouteOutcome from_west = search(graph, w, e, profile);
  ASSERT_TRUE(from_west.has_value());
  EXPECT_EQ(from_west.value().path, (std::vector<NodeIndex>{w, c, e}));
  // Arriving at C from the south through the approach: the pair applies to the first edge, and
  // the cheapest way out is the loop C-W-C before turning east (a U-turn at C would cost 500).
  // The path passes its start twice; it must be rebuilt back to the start state, not cut at the
  // second visit of C (which would give [C, E] with the cost of the loop).
  const RouteOutcome approached = search(graph, c, e, profile, large_budget, s.osm(south));
  ASSERT_TRUE(approached.has_value());
  EXPECT_EQ(approached.value().path, (std::vector<NodeIndex>{c, w, c, e}));
  EXPECT_DOUBLE_EQ(approached.value().total_cost, edge_cost(graph, s.edge_index(c, w), profile) +
                                                      edge_cost(graph, s.edge_index(w, c), profile) +
                                                      edge_cost(graph, s.edge_index(c, e), profile));
  const RouteOutcome from_west_approach = search(graph, c, e, profile, large_budget, s.osm(w));
  ASSERT_TRUE(from_west_approach.has_value());
  EXPECT_EQ(from_west_approach.value().path, (std::vector<NodeIndex>{c, e}));
}

// The same cross with the triple (S, C, E) instead of a pair, searched from C: the first manoeuvre
// is restricted only with an approach whose id is the triple's first id, whether or not that id
// is a neighbour of C.
TEST_F(RouterTest, TripleAtTheStartAppliesOnlyWithAMatchingApproach) {
  for (const Mode mode : {Mode::edge_state, Mode::previous_node}) {
    SCOPED_TRACE(mode_name(mode));
    Sketch s;
    const NodeIndex c = s.node(0, 0);
    const NodeIndex n = s.node(0, 1);
    const NodeIndex w = s.node(-1, 0);
    const NodeIndex e = s.node(1, 0);
    const NodeIndex south = s.node(0, -1);
    const NodeIndex t = s.node(1, -1);
    s.both(c, n);
    s.both(c, w);
    s.both(c, e);
    s.both(c, south);
    s.both(south, t);
    s.both(t, e);
    s.content.osm_triples.push_back({s.osm(south), s.osm(c), s.osm(e)});
    s.content.osm_triples.push_back({999, s.osm(c), s.osm(e)});  // 999: not a node of the graph
    add_mode_marker(s, mode);
    const MappedGraph graph = write_and_open(s.content);
    ASSERT_EQ(graph.restriction_pairs().empty(), mode == Mode::previous_node);

    struct Case {
      std::optional<std::int64_t> approach;
      bool direct;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {s.osm(w), true},
        {s.osm(south), false},
        {999, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(i);
      const RouteOutcome outcome = search(graph, c, e, car_short(), large_budget, cases[i].approach);
      ASSERT_TRUE(outcome.has_value());
      EXPECT_EQ(outcome.value().path == (std::vector<NodeIndex>{c, e}), cases[i].direct);
    }
    // In the middle of a route the triple applies whatever the approach.
    const RouteOutcome through = search(graph, south, e, car_short());
    ASSERT_TRUE(through.has_value());
    EXPECT_EQ(through.value().path, (std::vector<NodeIndex>{south, t, e}));
  }
}

//   A <---> B ----> C      approaching B from A and routing back to A is a U-turn at B (C and
//           |              D are one-way dead ends, so there is no other way back). With the
//           v              spur to D, B has three exits and the U-turn costs 500 more.
//           D
TEST_F(RouterTest, UTurnIsPenalisedOnlyAtJunctionsOfThreeOrMoreExits) {
  for (const bool with_spur : {false, true}) {
    SCOPED_TRACE(with_spur ? "three exits" : "two exits");
    Sketch s;
    const NodeIndex a = s.node(0, 0);
    const NodeIndex b = s.node(1, 0);
    const NodeIndex c = s.node(2, 0);
    s.both(a, b);
    s.edge(b, c);
    if (with_spur) s.edge(b, s.node(1, -1));
    s.add_far_pair();
    const MappedGraph graph = write_and_open(s.content);
    const RoutingProfile profile = car_short();
    const double ba = edge_cost(graph, s.edge_index(b, a), profile);
    const RouteOutcome outcome = search(graph, b, a, profile, large_budget, s.osm(a));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome.value().path, (std::vector<NodeIndex>{b, a}));
    EXPECT_DOUBLE_EQ(outcome.value().total_cost, ba + (with_spur ? 500.0 : 0.0));
    // Without an approach there is no arriving edge and so no turn.
    const RouteOutcome free_start = search(graph, b, a, profile);
    ASSERT_TRUE(free_start.has_value());
    EXPECT_DOUBLE_EQ(free_start.value().total_cost, ba);
  }
}

TEST(SharpTurn, PenaltyStartsAbove150Degrees) {
  struct Case {
    double arriving_deg;
    double leaving_deg;
    double penalty;
  };
  const Case cases[] = {
      {0.0, 150.0, 0.0},      // exactly 150 degrees
      {0.0, 150.1, 500.0},    //
      {350.0, 140.0, 0.0},    // 210 apart the other way round is 150
      {350.0, 140.1, 500.0},  //
      {90.0, 270.0, 500.0},   // U-turn
      {10.0, 100.0, 0.0},     // right angle
      {0.0, 0.0, 0.0},        // straight on
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(detail::sharp_turn_penalty(detail::turn_angle_deg(cases[i].arriving_deg, cases[i].leaving_deg)),
              cases[i].penalty);
  }
}

TEST(Bearing, PointsOfTheCompass) {
  const LatLon32 origin{47.0f, 8.0f};
  struct Case {
    LatLon32 to;
    double bearing_deg;
  };
  const Case cases[] = {
      {{47.01f, 8.0f}, 0.0},
      {{47.0f, 8.01f}, 90.0},
      {{46.99f, 8.0f}, 180.0},
      {{47.0f, 7.99f}, 270.0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(detail::bearing_deg(origin, cases[i].to), cases[i].bearing_deg, 0.01);
  }
}

TEST(RestrictedSearchState, ImprovementOfOnly1e13IsNotTaken) {
  SearchWorkspace workspace;
  detail::ArrivalStates states;
  states.reset(workspace, 4);
  EXPECT_TRUE(states.improve(1, 10.0, 0));
  EXPECT_FALSE(states.improve(1, 10.0 - 1e-13, 2));
  EXPECT_EQ(states.predecessor(1), 0u);
  EXPECT_TRUE(states.improve(1, 10.0 - 1e-11, 3));
  EXPECT_EQ(states.predecessor(1), 3u);
  // A new state needs a finite cost.
  EXPECT_FALSE(states.improve(2, unreached_cost, 0));
  EXPECT_EQ(states.cost(2), unreached_cost);
  EXPECT_EQ(states.predecessor(2), SearchWorkspace::no_state_slot);
}

// ---------------------------------------------------------------------------------------------
// Private islands.

//   S =2=> P =3=> Q =0=> R        S's island follows access 1 to 4 only: {S, P, Q}.
//   S =5=> X,  P =4=> Y           closed roads are not followed; end-only roads are.
TEST_F(RouterTest, PrivateIslandFollowsDiscouragedAndEndOnlyRoads) {
  Sketch s;
  const NodeIndex start = s.node(0, 0);
  const NodeIndex p = s.node(1, 0);
  const NodeIndex q = s.node(2, 0);
  const NodeIndex r = s.node(3, 0);
  const NodeIndex x = s.node(0, 1);
  const NodeIndex y = s.node(1, 1);
  s.edge(start, p, 2);
  s.edge(start, x, 5);
  s.edge(p, q, 3);
  s.edge(p, y, 4);
  s.edge(q, r, 0);
  s.finish();
  const MappedGraph graph = write_and_open(s.content);
  EXPECT_EQ(private_island_from(graph, start).nodes(), (std::vector<NodeIndex>{start, p, q, y}));
  EXPECT_EQ(private_island_from(graph, r).nodes(), (std::vector<NodeIndex>{r}));
  // Against the direction of travel: Y is reached from P and S, R only over an open road.
  EXPECT_EQ(private_island_into(graph, y).nodes(), (std::vector<NodeIndex>{start, p, y}));
  EXPECT_EQ(private_island_into(graph, r).nodes(), (std::vector<NodeIndex>{r}));
  const PrivateIsland island = private_island_from(graph, start);
  const PrivateIsland other = private_island_from(graph, r);
  EXPECT_TRUE(edge_is_terminus(island, other, x, y));
  EXPECT_TRUE(edge_is_terminus(other, island, x, y));
  EXPECT_TRUE(edge_is_terminus(island, other, x, r));
  EXPECT_FALSE(edge_is_terminus(island, other, x, x));
}

TEST_F(RouterTest, PrivateIslandStopsAtTenThousandNodes) {
  Sketch s;
  for (int i = 0; i < 10'050; ++i) s.node(i % 100, i / 100);
  for (NodeIndex i = 0; i + 1 < 10'050; ++i) s.edge(i, i + 1, 1);
  s.finish();
  const MappedGraph graph = write_and_open(s.content);
  EXPECT_EQ(private_island_from(graph, 0).size(), 10'000u);
  EXPECT_EQ(private_island_from(graph, 100).size(), 9'950u);
}

// ---------------------------------------------------------------------------------------------
// The workspace.

// Every search keeps its state in the query's workspace (the bidirectional one per node, the
// restricted ones per edge); a reused query must start every run from a clean state.
TEST_F(RouterTest, ReusedQueryGivesTheSameResultsAsAFreshOne) {
  for (const Mode mode : {Mode::bidirectional, Mode::edge_state, Mode::previous_node}) {
    SCOPED_TRACE(mode_name(mode));
    const MappedGraph graph = write_and_open(random_road_graph(11, 200, mode == Mode::edge_state ? 40 : 0,
                                                               mode == Mode::previous_node ? 40 : 0));
    const RoutingProfile profile = car_fast();
    RouteQuery reused(graph, profile);
    std::mt19937 rng(5);
    for (int query = 0; query < 30; ++query) {
      const NodeIndex start = static_cast<NodeIndex>(rng() % graph.node_count());
      const NodeIndex end = static_cast<NodeIndex>(rng() % graph.node_count());
      const auto incoming = graph.in_edges(start);
      std::optional<std::int64_t> approach;
      if (query % 2 == 1 && !incoming.empty()) approach = graph.osm_id(incoming.front().source);
      SCOPED_TRACE(query);
      const RouteRequest request{start, end, large_budget, approach};
      const RouteOutcome fresh = RouteQuery(graph, profile).run(request);
      const RouteOutcome again = reused.run(request);
      ASSERT_EQ(fresh.has_value(), again.has_value());
      if (fresh.has_value()) {
        EXPECT_EQ(fresh.value(), again.value());
      } else {
        EXPECT_EQ(fresh.error(), again.error());
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Landmark bounds.

LandmarkFile build_landmarks(const MappedGraph& graph, std::uint32_t count) {
  write_landmark_file(graph, landmark_path_for(graph.path()), count);
  std::optional<LandmarkFile> file = LandmarkFile::open_for(graph, landmark_path_for(graph.path()));
  if (!file) throw std::runtime_error("the landmark file just written was not taken");
  return std::move(*file);
}

// The bounds only change how many states a search visits: every route costs what the oracle,
// which knows nothing of landmarks, says, with tolls avoided, access classes and restrictions.
TEST_F(RouterTest, LandmarkBoundsLeaveEveryRouteCostUnchanged) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    for (const Mode mode : {Mode::bidirectional, Mode::edge_state, Mode::previous_node}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << mode_name(mode));
      const MappedGraph graph = write_and_open(random_graph_for(mode, seed));
      const LandmarkFile landmarks = build_landmarks(graph, seed == 1 ? 1 : 8);
      for (const RoutingProfile& profile : {car_fast(), car_fast(true), car_short()}) {
        SCOPED_TRACE(testing::Message() << profile.name() << (profile.toll_avoidance().empty() ? "" : " avoiding tolls"));
        ASSERT_NE(landmark_table_for(landmarks, *profile.car()), nullptr);
        expect_matches_oracle(graph, mode, profile, seed, &landmarks);
      }
    }
  }
}

// The bound of every node towards a goal, and from a source, never exceeds the cheapest cost
// between them, and it is larger than the straight-line bound for some pairs (else the landmarks
// would be useless).
TEST_F(RouterTest, LandmarkBoundNeverExceedsTheCheapestCost) {
  const MappedGraph graph = write_and_open(random_road_graph(7, 200, 0, 0));
  const LandmarkFile landmarks = build_landmarks(graph, 8);
  for (const RoutingProfile& profile : {car_fast(), car_short()}) {
    SCOPED_TRACE(profile.name());
    const ProfileCost policy{profile};
    const CarCostPolicy distance_policy(*profile.car());
    const LandmarkTable& table = *landmark_table_for(landmarks, *profile.car());
    std::mt19937 rng(3);
    int tighter = 0;
    for (int query = 0; query < 60; ++query) {
      const NodeIndex a = static_cast<NodeIndex>(rng() % graph.node_count());
      const NodeIndex b = static_cast<NodeIndex>(rng() % graph.node_count());
      const std::optional<double> cost = oracle_node_cost(graph, a, b, policy);
      const double to_b = detail::LandmarkBound(table, b, detail::LandmarkBound::Toward::goal)(a);
      const double from_a = detail::LandmarkBound(table, a, detail::LandmarkBound::Toward::from_source)(b);
      if (cost) {
        EXPECT_LE(to_b, *cost) << a << " -> " << b;
        EXPECT_LE(from_a, *cost) << a << " -> " << b;
        const double straight = distance_policy.lower_bound(haversine_m(
            graph.node_coord(a).lat, graph.node_coord(a).lon, graph.node_coord(b).lat, graph.node_coord(b).lon));
        if (to_b > straight * 1.05) ++tighter;
      }
    }
    EXPECT_GT(tighter, 10);
  }
}

// A two-way line 0 - 1 - 2 of 100 m edges: the first landmark is the node farthest from node 0,
// node 2; its length values are the distances 200 m, 100 m and 0 spread over the 16-bit range.
TEST_F(RouterTest, LandmarkFileHoldsTheCostsFromAndToTheLandmarks) {
  GraphFileContent content;
  for (int i = 0; i < 3; ++i) content.nodes.push_back({10 + i, 47.0, 8.0 + 0.001 * i});
  for (const auto& [from, to] : {std::pair{0u, 1u}, {1u, 0u}, {1u, 2u}, {2u, 1u}}) {
    GraphWriterEdge e;
    e.from = from;
    e.to = to;
    e.length_m = 100.0f;
    e.road_class_code = 11;  // residential, 30 km/h in car-fast
    content.edges.push_back(e);
  }
  const MappedGraph graph = write_and_open(content);
  const LandmarkFile file = build_landmarks(graph, 1);
  ASSERT_EQ(file.landmark_count(), 1u);
  EXPECT_EQ(file.landmark(0), 2u);
  const LandmarkTable& length = *file.table(LandmarkMetric::length);
  EXPECT_DOUBLE_EQ(length.forward_unit(0), 200.0 / 65534.0);
  // Rounded down, so a value may be one below the exact quotient.
  const int expected[] = {65534, 32767, 0};
  for (NodeIndex v = 0; v < 3; ++v) {
    EXPECT_NEAR(length.forward_value(v, 0), expected[v], 1) << v;
    EXPECT_NEAR(length.backward_value(v, 0), expected[v], 1) << v;
    EXPECT_LE(length.forward_value(v, 0) * length.forward_unit(0), 100.0 * (2 - v)) << v;
  }
  const LandmarkTable& time = *file.table(LandmarkMetric::time);
  EXPECT_NEAR(time.forward_unit(0) * 65534.0, 24.0, 1e-4);  // 200 m at 30 km/h
  EXPECT_EQ(time.speed_kmh(11), 30.0f);
}

// A profile may use the landmarks only if it costs every edge at least as much as their metric.
TEST_F(RouterTest, LandmarksServeOnlyProfilesThatCostAtLeastTheirMetric) {
  const MappedGraph graph = write_and_open(random_road_graph(3, 50, 0, 0));
  const LandmarkFile file = build_landmarks(graph, 2);
  const auto car = [](ClassValueMap speeds, ClassValueMap factors) {
    ClassValueMap all = CarProfile::car_fast().speeds_kmh();
    for (const auto& [road_class, speed] : speeds) all[road_class] = speed;
    return CarProfile("custom", all, std::move(factors), false);
  };
  struct Case {
    const char* name;
    CarProfile profile;
    const LandmarkTable* expected;
  };
  const Case cases[] = {
      {"car-fast", CarProfile::car_fast(), file.table(LandmarkMetric::time)},
      {"car-short", CarProfile::car_short(), file.table(LandmarkMetric::length)},
      {"slower residential roads", car({{"residential", 20.0f}}, {}), file.table(LandmarkMetric::time)},
      {"dearer service roads", car({}, {{"service", 1.5f}}), file.table(LandmarkMetric::time)},
      {"faster residential roads", car({{"residential", 31.0f}}, {}), nullptr},
      {"cheaper service roads", car({}, {{"service", 0.9f}}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(landmark_table_for(file, c.profile), c.expected);
  }
}

}  // namespace
}  // namespace voltaro_routing
