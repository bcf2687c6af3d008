/*
 * Tests for build_network, which turns a RoadInput of ways, way-node ids, node locations and turn
 * restrictions into a Network. Edges are grouped by source through first_out, and osm_id maps node
 * indices back to OSM ids. The Roads builder fills the flat way-node arrays, and index_of and
 * edge_set translate results back into OSM ids so expectations can be written by id. The cases
 * cover way directions, unknown and repeated nodes, how restrictions expand into edge pairs and
 * OSM triples, broken-restriction counts, the main component, progress output and lookups.
 * hilbert_index and haversine_m are tested at the end.
 */
#include "network.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voltaro_routing/graph/reverse_adjacency.h"

namespace gridnav_import {
namespace {

// A small builder of road inputs: nodes on a 0.001-degree lattice, ways by node id.
class Roads {
 public:
  // Locations must be registered before any way that uses them: way() looks each id up when it is
  // called, and an id it cannot find gets a default WayNodeLocation.
  void node(std::int64_t id, double lat, double lon) { where_[id] = LatLon{lat, lon}; }
  // Appends the way's node ids and locations to the shared flat arrays and records the slice they
  // occupy. In crossing(), for example, way 10 takes slots 0–1 and way 11 takes slots 2–3. The
  // default class 11 is the code tags_test maps to residential.
  std::int64_t way(std::int64_t id, std::vector<std::int64_t> nodes, Direction dir = Direction::both,
                   std::uint8_t cls = 11) {
    WayInput w;
    w.id = id;
    w.road_class = cls;
    w.direction = dir;
    // Read before the loop appends anything, so first_node is the offset where this way's ids
    // begin.
    w.first_node = static_cast<std::uint32_t>(input.way_node_ids.size());
    w.node_count = static_cast<std::uint32_t>(nodes.size());
    for (const auto n : nodes) {
      input.way_node_ids.push_back(n);
      const auto it = where_.find(n);
      // way_node_locations stays parallel to way_node_ids, one entry per id, so a missing location
      // still takes a slot.
      input.way_node_locations.push_back(it == where_.end() ? WayNodeLocation()
                                                             : WayNodeLocation::from_degrees(it->second.lat, it->second.lon));
    }
    input.ways.push_back(w);
    return id;
  }
  // from and to are way ids and via is a node id; only=true makes an only_ restriction, which
  // closes every other exit at the via node.
  void restriction(std::int64_t from, std::int64_t via, std::int64_t to, bool only) {
    input.restrictions.push_back({0, {from}, via, {to}, only});
  }
  RoadInput input;

 private:
  std::map<std::int64_t, LatLon> where_;
};

// Linear search. A missing id is reported through EXPECT_NE, but the function still returns
// node_count, which is out of range.
std::uint32_t index_of(const Network& net, std::int64_t osm) {
  const auto it = std::find(net.osm_id.begin(), net.osm_id.end(), osm);
  EXPECT_NE(it, net.osm_id.end()) << osm;
  return static_cast<std::uint32_t>(it - net.osm_id.begin());
}

// Pairs of OSM ids for every edge's source and target; a set ignores order and merges parallel
// edges.
std::set<std::pair<std::int64_t, std::int64_t>> edge_set(const Network& net) {
  std::set<std::pair<std::int64_t, std::int64_t>> out;
  for (std::uint32_t e = 0; e < net.edge_count(); ++e) {
    out.insert({net.osm_id[net.edge_source(e)], net.osm_id[net.edges[e].target]});
  }
  return out;
}

// A crossing: node 5 in the middle, arms 1 (west), 2 (north), 3 (east), 4 (south).
Roads crossing() {
  // All four ways are two-way, so each arm yields an edge into node 5 and one out of it; way 13 is
  // drawn towards the centre.
  Roads r;
  r.node(5, 47.0, 9.0);
  r.node(1, 47.0, 8.999);
  r.node(2, 47.001, 9.0);
  r.node(3, 47.0, 9.001);
  r.node(4, 46.999, 9.0);
  r.way(10, {1, 5});
  r.way(11, {5, 2});
  r.way(12, {5, 3});
  r.way(13, {4, 5});
  return r;
}

// Way 1 (both directions) gives 1→2 and 2→1, way 2 (forward) gives 2→3, and way 3, drawn 4→3 but
// backward, gives 3→4: four edges.
TEST(BuildNetwork, EdgesFollowDirectionsAndAreGroupedBySource) {
  Roads r;
  for (int i = 1; i <= 4; ++i) r.node(i, 47.0, 9.0 + 0.001 * i);
  r.way(1, {1, 2});
  r.way(2, {2, 3}, Direction::forward);
  r.way(3, {4, 3}, Direction::backward);
  const Network net = build_network(r.input);
  ASSERT_EQ(net.node_count(), 4u);
  EXPECT_EQ(edge_set(net), (std::set<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 1}, {2, 3}, {3, 4}}));
  // CSR layout: node_count + 1 offsets, the last equal to the edge count, so edges of node v are
  // first_out[v] up to first_out[v+1].
  ASSERT_EQ(net.first_out.size(), 5u);
  EXPECT_EQ(net.first_out.back(), net.edge_count());
  for (std::uint32_t v = 0; v < net.node_count(); ++v) {
    for (std::uint32_t e = net.first_out[v]; e < net.first_out[v + 1]; ++e) EXPECT_EQ(net.edge_source(e), v);
  }
  // The reverse adjacency the graph file embeds lists every edge at its target.
  const auto reverse = voltaro_routing::build_reverse_adjacency(net.adjacency());
  // Each reverse entry must name an edge ending at v and carry that edge's real source; the total
  // must then match the edge count.
  std::uint32_t reverse_total = 0;
  for (std::uint32_t v = 0; v < net.node_count(); ++v) {
    for (std::uint32_t i = reverse.starts[v]; i < reverse.starts[v + 1]; ++i) {
      EXPECT_EQ(net.edges[reverse.entries[i].edge].target, v);
      EXPECT_EQ(net.edge_source(reverse.entries[i].edge), reverse.entries[i].source);
      ++reverse_total;
    }
  }
  EXPECT_EQ(reverse_total, net.edge_count());
  // 0.001 degree of longitude at 47°N is about 75.8 m.
  for (std::uint32_t e = 0; e < net.edge_count(); ++e) EXPECT_NEAR(net.edge_length_m(net.edge_source(e), e), 75.84, 0.05);
}

// Node 99 has no location, so the way joins 1 directly to 2 and 99 is not a node; the repeated 2
// adds no self-loop.
TEST(BuildNetwork, NodesOutsideTheExtractAndRepeatedNodesMakeNoEdges) {
  Roads r;
  r.node(1, 47.0, 9.0);
  r.node(2, 47.0, 9.001);
  r.node(3, 47.0, 9.002);
  r.way(1, {1, 99, 2, 2, 3});  // 99 has no location; 2 repeated
  const Network net = build_network(r.input);
  EXPECT_EQ(net.node_count(), 3u);
  EXPECT_EQ(edge_set(net), (std::set<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 1}, {2, 3}, {3, 2}}));
}

// Way 10 gives edge 1→5 and way 11 gives 5→2, so the single pair forbids entering 5 from 1 and
// leaving towards 2.
TEST(BuildNetwork, NoTurnForbidsOneManoeuvre) {
  Roads r = crossing();
  r.restriction(10, 5, 11, false);  // from the west arm, no turn to the north arm
  const Network net = build_network(r.input);
  ASSERT_EQ(net.restriction_pairs.size(), 1u);
  const auto& pair = net.restriction_pairs[0];
  EXPECT_EQ(net.osm_id[net.edge_source(pair.from_edge)], 1);
  EXPECT_EQ(net.osm_id[net.edges[pair.from_edge].target], 5);
  EXPECT_EQ(net.osm_id[net.edge_source(pair.to_edge)], 5);
  EXPECT_EQ(net.osm_id[net.edges[pair.to_edge].target], 2);
  EXPECT_EQ(net.osm_triples, (std::vector<voltaro_routing::OsmTriple>{{1, 5, 2}}));
  // Counts restrictions, not pairs: in the sample town two restrictions give four pairs.
  EXPECT_EQ(net.restrictions_written, 1u);
}

TEST(BuildNetwork, OnlyTurnForbidsEveryOtherExitIncludingTheWayBack) {
  Roads r = crossing();
  r.restriction(10, 5, 12, true);  // from the west arm, only straight on to the east arm
  const Network net = build_network(r.input);
  // Only the exit to 3 stays open, so the U-turn back to 1 and the exits to 2 and 4 are forbidden,
  // one triple each.
  EXPECT_EQ(net.osm_triples, (std::vector<voltaro_routing::OsmTriple>{{1, 5, 1}, {1, 5, 2}, {1, 5, 4}}));
  EXPECT_EQ(net.restriction_pairs.size(), 3u);
  EXPECT_TRUE(std::is_sorted(net.restriction_pairs.begin(), net.restriction_pairs.end()));
}

// Each of the three restrictions fails in a different way: an unknown via node, an unknown to-way,
// and a from-way with no edge arriving at the via node.
TEST(BuildNetwork, RestrictionsThatDoNotFitTheNetworkAreCountedAsBroken) {
  Roads r = crossing();
  r.restriction(10, 77, 11, false);  // via node unknown
  r.restriction(10, 5, 99, false);   // to-way unknown
  r.node(6, 46.999, 9.001);
  r.way(14, {5, 6}, Direction::forward);
  r.restriction(14, 5, 12, false);   // one-way 14 leaves node 5 and never arrives there
  r.input.restrictions_via_way = 2;
  r.input.restrictions_broken = 1;
  const Network net = build_network(r.input);
  EXPECT_TRUE(net.restriction_pairs.empty());
  EXPECT_TRUE(net.osm_triples.empty());
  EXPECT_EQ(net.restrictions_written, 0u);
  // The input's 1 plus the 3 that fail here; restrictions_via_way is passed through unchanged.
  EXPECT_EQ(net.restrictions_broken, 4u);
  EXPECT_EQ(net.restrictions_via_way, 2u);
}

// Nodes 1–4 form a two-way chain. Node 5 can be reached but cannot reach back, and 6–7 form their
// own strongly connected pair, smaller than 4.
TEST(BuildNetwork, MainComponentIsTheLargestStronglyConnectedOne) {
  Roads r;
  for (int i = 1; i <= 7; ++i) r.node(i, 47.0, 9.0 + 0.001 * i);
  r.way(1, {1, 2, 3, 4});                    // two-way: 4 nodes strongly connected
  r.way(2, {4, 5}, Direction::forward);      // a dead end one-way: 5 is reachable but cannot return
  r.way(3, {6, 7});                          // a separate pair
  const Network net = build_network(r.input);
  EXPECT_EQ(net.main_component.members, 4u);
  for (int osm = 1; osm <= 7; ++osm) {
    EXPECT_EQ(net.main_component.contains(index_of(net, osm)), osm <= 4) << osm;
  }
}

// Building a large network shows progress between the phase's start and its end.
TEST(BuildNetwork, ALargeNetworkShowsProgressWhileBuilding) {
  // 70,000 nodes on a lattice 300 columns wide: i / 300 picks the row and i % 300 the column,
  // 0.00001° apart, all joined by one way.
  Roads r;
  std::vector<std::int64_t> ids;
  for (int i = 1; i <= 70'000; ++i) {
    r.node(i, 47.0 + 0.00001 * (i / 300), 9.0 + 0.00001 * (i % 300));
    ids.push_back(i);
  }
  r.way(1, ids);
  // A non-terminal Progress writes plain lines to the temporary file, which is read back after the
  // network is built.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    Progress progress(file, false);
    progress.phase("building the network", 0);
    // {} leaves NodeLookups at its defaults.
    const Network net = build_network(r.input, {}, &progress);
    progress.done();
    EXPECT_EQ(net.node_count(), 70'000u);
  }
  // The file position is at the end after writing, so it is rewound before reading up to 4096
  // bytes.
  std::rewind(file);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  EXPECT_NE(text.find("building the network: 90%\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("building the network: done\n")) << text;
}

// country returns an index into country_names: longitude 9.0 gives 1 ("CH") and 9.01 gives 2
// ("LI"). An elevation of nullopt is stored as NaN.
TEST(BuildNetwork, LookupsGiveCountriesAndElevations) {
  Roads r;
  r.node(1, 47.0, 9.0);
  r.node(2, 47.0, 9.01);
  r.way(1, {1, 2});
  NodeLookups lookups;
  lookups.country_names = {"", "CH", "LI"};
  lookups.country = [](double, double lon) -> std::uint16_t { return lon < 9.005 ? 1 : 2; };
  lookups.elevation = [](double, double lon) -> std::optional<double> {
    if (lon < 9.005) return 430.5;
    return std::nullopt;
  };
  const Network net = build_network(r.input, lookups);
  EXPECT_EQ(net.country_names[net.country[index_of(net, 1)]], "CH");
  EXPECT_EQ(net.country_names[net.country[index_of(net, 2)]], "LI");
  EXPECT_FLOAT_EQ(net.elevation_m[index_of(net, 1)], 430.5f);
  EXPECT_TRUE(std::isnan(net.elevation_m[index_of(net, 2)]));
}

TEST(Hilbert, NeighbouringCellsAreCloseOnTheCurve) {
  EXPECT_EQ(voltaro_routing::hilbert_index(0, 0), 0u);
  // Every step along the curve moves to an adjacent cell: check the inverse on a small patch by
  // counting distinct indices (a bijection) and that consecutive indices are neighbours.
  std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> at;
  for (std::uint32_t x = 0; x < 4; ++x) {
    for (std::uint32_t y = 0; y < 4; ++y) at[voltaro_routing::hilbert_index(x, y)] = {x, y};
  }
  ASSERT_EQ(at.size(), 16u);
  // 16 distinct indices whose largest is 15 means the 4x4 block fills indices 0–15 exactly.
  EXPECT_EQ(at.rbegin()->first, 15u);  // the 4x4 corner block is the curve's first 16 cells
  for (auto it = std::next(at.begin()); it != at.end(); ++it) {
    const auto [x0, y0] = std::prev(it)->second;
    const auto [x1, y1] = it->second;
    // A Manhattan distance of 1 means consecutive indices are edge-adjacent cells.
    EXPECT_EQ(std::abs(int(x0) - int(x1)) + std::abs(int(y0) - int(y1)), 1);
  }
}

TEST(Haversine, KnownDistance) {
  // One degree of latitude on a sphere of 6,371 km radius is 6,371,000·π/180 ≈ 111,194.9 m.
  EXPECT_NEAR(haversine_m(47.0, 9.0, 48.0, 9.0), 111194.9, 0.5);
  EXPECT_EQ(haversine_m(47.0, 9.0, 47.0, 9.0), 0.0);
}

}  // namespace
}  // namespace gridnav_import
