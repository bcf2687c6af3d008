/*
 * Checks the node lookups find_nearest, find_within, node_accepted and
 * node_has_non_mainline_access against graphs that are written to temporary files and mapped back.
 * Each test builds a GraphFileContent from nodes and from directed edges made by road and two_way.
 * The fixture's open then writes it with a chosen grid cell size and maps the result. The
 * hand-built cases cover query points outside the grid, ties in distance, the two node predicates
 * and the radius bound. The last test compares both lookups with a plain haversine scan over every
 * accepted node on random graphs.
 */
#include "voltaro_routing/graph/spatial.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/graph_test_support.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/graph_writer.h"

namespace voltaro_routing {
namespace {

using testing::LogCapture;
using testing::TempDir;

// Independent of the library: the same haversine, written out for the oracle.
double distance_m(double lat1, double lon1, double lat2, double lon2) {
  // Converts degrees to radians, so that a is the haversine term for the two points.
  const double r = std::numbers::pi / 180.0;
  const double a = std::pow(std::sin((lat2 - lat1) * r / 2), 2) +
                   std::cos(lat1 * r) * std::cos(lat2 * r) * std::pow(std::sin((lon2 - lon1) * r / 2), 2);
  // 12'742'000 m is twice the 6'371 km mean Earth radius, so the result is 2R·asin(√a). The same
  // radius gives the 111'194.93 m per degree of latitude used in these tests.
  return 12'742'000.0 * std::asin(std::sqrt(a));
}

// Every edge gets the same 10 m length, so edge lengths play no part in what these tests compare.
// Class 11 is the default, and the local-access test treats it as an ordinary road.
GraphWriterEdge road(NodeIndex from, NodeIndex to, std::uint8_t road_class = 11) {
  GraphWriterEdge edge;
  edge.from = from;
  edge.to = to;
  edge.length_m = 10.0f;
  edge.road_class_code = road_class;
  return edge;
}

// Adds both directions, so each end has an incoming and an outgoing edge.
void two_way(GraphFileContent& content, NodeIndex a, NodeIndex b, std::uint8_t road_class = 11) {
  content.edges.push_back(road(a, b, road_class));
  content.edges.push_back(road(b, a, road_class));
}

class SpatialTest : public ::testing::Test {
 protected:
  // A counter gives every call its own file name, so writing a new graph never replaces the file
  // behind a graph that is still mapped. The default cell size is 0.01 degrees.
  MappedGraph open(const GraphFileContent& content, float cell_size_deg = 0.01f) {
    GraphWriteOptions options;
    options.cell_size_deg = cell_size_deg;
    const std::string path = dir_.file(fmt::format("g{}.bin", count_++));
    write_graph_file(path, content, options);
    return MappedGraph::open(path);
  }

  TempDir dir_;
  LogCapture quiet_{"voltaro_routing::graph"};
  int count_ = 0;
};

// The grid's south-west corner is node 0's position; node 1 lies two metres north of the grid's
// southern edge. One metre south of the edge the query point is outside the grid.
TEST_F(SpatialTest, APointJustOutsideTheGridSnapsToANodeJustInside) {
  // One metre in degrees of latitude, from the same 111'194.93 m per degree used elsewhere.
  const double metre_lat = 1.0 / 111'194.93;
  GraphFileContent content;
  content.nodes = {{1, 47.0, 8.0}, {2, 47.0 + 2 * metre_lat, 8.005}, {3, 47.009, 8.009}};
  two_way(content, 0, 1);
  two_way(content, 1, 2);
  const MappedGraph graph = open(content);
  // origin_lat is a float, so the query is derived from it rather than from 47.0. The assert below
  // checks that one metre south still lies below the edge after rounding to float.
  const float south_edge = graph.grid().origin_lat;
  const double query_lat = static_cast<double>(south_edge) - metre_lat;
  const double query_lon = 8.005;
  ASSERT_LT(static_cast<float>(query_lat), south_edge);  // really outside

  // Node 1 is straight north at the same longitude: 2 m inside the grid plus 1 m outside gives
  // about 3 m. Node 0 is 0.005 degrees west, about 380 m away, well past the 50 m radius.
  const auto nearest = find_nearest(graph, NodePredicate::routable, query_lat, query_lon, 50.0);
  ASSERT_TRUE(nearest);
  EXPECT_EQ(nearest->node, 1u);
  EXPECT_NEAR(nearest->distance_m, 3.0, 0.3);
  const auto within = find_within(graph, NodePredicate::routable, query_lat, query_lon, 50.0);
  ASSERT_EQ(within.size(), 1u);
  EXPECT_EQ(within[0].node, 1u);

  // Far outside: nothing beyond the radius, from either side of the grid.
  for (const auto& [lat, lon] : {std::pair{46.9, 8.005}, std::pair{47.005, 8.2}, std::pair{48.0, 7.0}}) {
    // Each point is kilometres from every node. Latitude 46.9 is about 11 km south, longitude 8.2
    // about 15 km east, and (48, 7) further still, so a 1000 m radius finds nothing.
    EXPECT_FALSE(find_nearest(graph, NodePredicate::routable, lat, lon, 1000.0));
    EXPECT_TRUE(find_within(graph, NodePredicate::routable, lat, lon, 1000.0).empty());
  }
  // A 20 km radius does reach the nodes from 46.9. The empty results above therefore come from the
  // radius, not from the point lying outside the grid.
  EXPECT_TRUE(find_nearest(graph, NodePredicate::routable, 46.9, 8.005, 20'000.0));
}

// Nodes 0 and 1 lie at exactly the same distance east and west of the query point, in one cell.
TEST_F(SpatialTest, EquallyCloseNodesComeInStoredOrder) {
  GraphFileContent content;
  content.nodes = {{1, 47.0, 8.00025}, {2, 47.0, 7.99975}, {3, 47.001, 8.0}};
  two_way(content, 0, 2);
  two_way(content, 1, 2);
  const MappedGraph graph = open(content, 0.01f);
  // The query longitude is the midpoint of the two longitudes as stored in float. After rounding,
  // both nodes are then exactly the same distance away (about 19 m), as the assert demands. Node
  // 2, about 111 m north, falls outside 100 m.
  const double lon = (static_cast<double>(static_cast<float>(8.00025)) + static_cast<float>(7.99975)) / 2;
  const auto within = find_within(graph, NodePredicate::routable, 47.0f, lon, 100.0);
  ASSERT_EQ(within.size(), 2u);
  ASSERT_EQ(within[0].distance_m, within[1].distance_m);
  EXPECT_EQ(within[0].node, 0u);
  EXPECT_EQ(within[1].node, 1u);
  // On a tie, find_nearest returns the lower index, matching the first entry of find_within.
  EXPECT_EQ(find_nearest(graph, NodePredicate::routable, 47.0f, lon, 100.0)->node, 0u);
  // Half the tie distance leaves both nodes outside the radius, so nothing is returned: the radius
  // is a hard bound.
  EXPECT_FALSE(find_nearest(graph, NodePredicate::routable, 47.0f, lon, within[0].distance_m / 2));
}

TEST_F(SpatialTest, PredicatesRejectNodesThatCannotStartOrEndARoute) {
  // 0 has the largest out-degree and is its own main component but nothing enters it; 1 and 2
  // have no way out. Node 3 sits on a two-way pair elsewhere and is not in the main component.
  GraphFileContent content;
  content.nodes = {{1, 47.0, 8.0}, {2, 47.0, 8.001}, {3, 47.001, 8.0}, {4, 47.0005, 8.0005}, {5, 47.0006, 8.0006}};
  content.edges = {road(0, 1), road(0, 2), road(0, 3)};
  two_way(content, 3, 4);
  const MappedGraph graph = open(content);
  // The test relies on node 0 being in the main component, so its rejection below can only come
  // from the missing incoming edge.
  ASSERT_TRUE(graph.in_main_component(0));
  EXPECT_FALSE(node_accepted(graph, NodePredicate::routable, 0));  // no incoming edge
  EXPECT_FALSE(node_accepted(graph, NodePredicate::routable, 1));  // not in the component
  EXPECT_FALSE(node_accepted(graph, NodePredicate::routable, 3));
  // From node 0's own position, no node within 1000 m passes the routable predicate, node 4
  // included.
  EXPECT_FALSE(find_nearest(graph, NodePredicate::routable, 47.0, 8.0, 1000.0));
}

TEST_F(SpatialTest, LocalAccessNeedsOneOrdinaryRoad) {
  // A two-way motorway 0 <-> 1; node 1 also gets the edge of each case to or from node 2.
  struct Case {
    const char* name;
    std::vector<GraphWriterEdge> extra;
    bool node1_accepted;
  };
  // Codes 0, 1 and 3 alone leave node 1 without local access. A single edge of class 11 or 14
  // touching node 1, in either direction, gives it local access.
  const Case cases[] = {
      {"only motorway edges", {}, false},
      {"trunk and links", {road(1, 2, 1), road(2, 1, 3)}, false},
      {"an incoming residential edge", {road(2, 1, 11), road(1, 2, 2)}, true},
      {"an outgoing residential edge", {road(1, 2, 11), road(2, 1, 0)}, true},
      {"an unknown road class", {road(1, 2, 14), road(2, 1, 0)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphFileContent content;
    content.nodes = {{1, 47.0, 8.0}, {2, 47.0, 8.001}, {3, 47.001, 8.001}};
    two_way(content, 0, 1, 0);
    content.edges.insert(content.edges.end(), c.extra.begin(), c.extra.end());
    const MappedGraph graph = open(content);
    // The direct check and the local-access predicate must both match the case. Plain routable
    // accepts node 1 in every case.
    EXPECT_EQ(node_has_non_mainline_access(graph, 1), c.node1_accepted);
    EXPECT_EQ(node_accepted(graph, NodePredicate::routable_with_local_access, 1), c.node1_accepted);
    EXPECT_TRUE(node_accepted(graph, NodePredicate::routable, 1));
    // The query lies exactly on node 1, so the lookup must return node 1 precisely when node 1 has
    // local access.
    const auto nearest = find_nearest(graph, NodePredicate::routable_with_local_access, 47.0, 8.001, 500.0);
    EXPECT_EQ(nearest.has_value() && nearest->node == 1, c.node1_accepted);
  }
  GraphFileContent bare;
  bare.nodes = {{1, 47.0, 8.0}};
  // A lone node with no edges has no access of any kind.
  EXPECT_FALSE(node_has_non_mainline_access(open(bare), 0));
}

// Random graphs and query points inside, on and around the grid against a scan of every node.
TEST_F(SpatialTest, AgreesWithAFullScanOnRandomGraphs) {
  // A fixed seed means every run draws the same graphs and queries.
  std::mt19937 rng(11);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::uniform_real_distribution<double> lat(46.0, 46.05);
    std::uniform_real_distribution<double> lon(7.0, 7.08);
    GraphFileContent content;
    // 400 nodes are spread over 0.05 by 0.08 degrees, roughly 5.6 km by 6.2 km.
    for (int i = 0; i < 400; ++i) content.nodes.push_back({i, lat(rng), lon(rng)});
    std::uniform_int_distribution<NodeIndex> node(0, 399);
    // 900 random directed edges, which may include self-loops and duplicates, with class codes 0
    // to 15, so both mainline and ordinary classes occur.
    for (int i = 0; i < 900; ++i) {
      content.edges.push_back(road(node(rng), node(rng), static_cast<std::uint8_t>(rng() % 16)));
    }
    // Round 0 passes a cell size of zero; rounds 1 to 3 use 0.002, 0.004 and 0.006 degrees.
    const MappedGraph graph = open(content, round == 0 ? 0.0f : 0.002f * static_cast<float>(round));
    // The query box extends 0.01 degrees past the nodes' box on every side, so some queries fall
    // outside the grid.
    std::uniform_real_distribution<double> query_lat(45.99, 46.06);
    std::uniform_real_distribution<double> query_lon(6.99, 7.09);
    for (int q = 0; q < 150; ++q) {
      const double qlat = query_lat(rng);
      const double qlon = query_lon(rng);
      // Every third query uses a 300 m radius, the rest 1500 m.
      const double radius = q % 3 == 0 ? 300.0 : 1500.0;
      for (const NodePredicate predicate : {NodePredicate::routable, NodePredicate::routable_with_local_access}) {
        std::vector<NodeDistance> expected;
        for (NodeIndex n = 0; n < graph.node_count(); ++n) {
          if (!node_accepted(graph, predicate, n)) continue;
          const LatLon32 at = graph.node_coord(n);
          const double d = distance_m(qlat, qlon, at.lat, at.lon);
          if (d <= radius) expected.push_back({n, d});
        }
        // stable_sort keeps equal distances in index order, which is the tie rule shown by the
        // stored-order test.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const NodeDistance& a, const NodeDistance& b) { return a.distance_m < b.distance_m; });
        const std::vector<NodeDistance> within = find_within(graph, predicate, qlat, qlon, radius);
        ASSERT_EQ(within.size(), expected.size()) << qlat << "," << qlon;
        for (std::size_t i = 0; i < within.size(); ++i) {
          EXPECT_EQ(within[i].node, expected[i].node);
          // A tolerance of 1e-6 m leaves room only for rounding, so the library must measure
          // distance the same way as this oracle.
          EXPECT_NEAR(within[i].distance_m, expected[i].distance_m, 1e-6);
        }
        const auto nearest = find_nearest(graph, predicate, qlat, qlon, radius);
        ASSERT_EQ(nearest.has_value(), !expected.empty());
        if (nearest) {
          // Only the distance is compared, since near-ties within the tolerance could put two
          // different nodes first.
          EXPECT_NEAR(nearest->distance_m, expected[0].distance_m, 1e-6);
        }
      }
    }
  }
}

}  // namespace
}  // namespace voltaro_routing
