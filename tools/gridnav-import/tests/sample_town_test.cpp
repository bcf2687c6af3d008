/*
 * Imports the sample town with run_import into a temporary graph file, then reopens it with
 * open_without_warnings to check what the router's reader sees. Tests cover the summary counts,
 * the sections each format version 1–7 carries, and road attributes such as class, speed, toll,
 * direction, access and country. They also cover the --country fallback, turn restrictions as edge
 * pairs and OSM triples, SRTM elevations and the locality order of nodes. Every import writes the
 * same file, so each one replaces the previous graph.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "import_test_support.h"
#include "importer.h"
#include "network.h"

// The sample town imported into a graph file and read back with the router's reader.
namespace gridnav_import {
namespace {

using testing::nearest_node;
using voltaro_routing::EdgeView;
using voltaro_routing::MappedGraph;
using voltaro_routing::NodeIndex;

// Each test gets its own TempDir, which holds the graph file and any generated SRTM tiles.
class SampleTown : public ::testing::Test {
 protected:
  // country is the fallback for roads outside every boundary, or none with std::nullopt; srtm
  // names a tile directory.
  ImportSummary import(std::uint32_t version, std::optional<std::string> country = "AT",
                       std::optional<std::string> srtm = std::nullopt) {
    ImportOptions options;
    options.srtm = srtm;
    options.input = testing::sample_town().string();
    options.graph = dir_.file("feldau.bin");
    options.format_version = version;
    options.country = country;
    Progress quiet(nullptr, false);
    return run_import(options, quiet);
  }
  // The same path import() writes to, so ElevationsFromSrtmTiles can import twice and read each
  // result in turn.
  std::string graph_path() const { return dir_.file("feldau.bin"); }

  // Every edge of the graph with its source.
  struct Edge {
    NodeIndex from;
    EdgeView view;
  };
  // Lists edges in node order and, within a node, in out-edge order, so two graphs of the same
  // town can be compared by position.
  static std::vector<Edge> edges(const MappedGraph& g) {
    std::vector<Edge> out;
    for (NodeIndex v = 0; v < g.node_count(); ++v) {
      const auto range = g.out_edges(v);
      for (auto e = range.begin; e < range.end; ++e) out.push_back({v, g.edge(e)});
    }
    return out;
  }

  testing::TempDir dir_;
};

TEST_F(SampleTown, SummaryCountsEverythingInTheTown) {
  const ImportSummary s = import(7);
  EXPECT_EQ(s.nodes, 256u);
  EXPECT_EQ(s.edges, 484u);
  EXPECT_EQ(s.restrictions_written, 2u);
  // Two restrictions written, expanded into 1 + 3 edge pairs.
  EXPECT_EQ(s.restriction_pairs, 4u);  // one no_left_turn + three exits closed by only_straight_on
  EXPECT_EQ(s.restrictions_via_way, 1u);
  EXPECT_EQ(s.restrictions_broken, 1u);
  EXPECT_EQ(s.stations, 3u);
  EXPECT_EQ(s.addresses, 92u);
  EXPECT_EQ(s.countries, 2u);
  // Integer arithmetic: 256 * 8 / 10 = 204, so more than 204 nodes must be in the main component.
  EXPECT_GT(s.main_component_nodes, s.nodes * 8 / 10);
  EXPECT_GT(s.graph_bytes, 0u);
}

TEST_F(SampleTown, EveryVersionOpensWithoutWarnings) {
  for (std::uint32_t version = 1; version <= 7; ++version) {
    SCOPED_TRACE(version);
    const ImportSummary s = import(version);
    const MappedGraph g = testing::open_without_warnings(graph_path());
    EXPECT_EQ(g.version(), version);
    EXPECT_EQ(g.node_count(), s.nodes);
    EXPECT_EQ(g.edge_count(), s.edges);
    // Each feature appears from a fixed version onwards: pairs and triples from 3, reverse
    // adjacency from 4, main component from 5, tref from 6, tjxr from 7.
    EXPECT_EQ(g.restriction_pairs().size(), version >= 3 ? 4u : 0u);
    EXPECT_EQ(g.osm_triples().size(), version >= 3 ? 4u : 0u);
    EXPECT_EQ(g.has_mapped_reverse(), version >= 4);
    EXPECT_EQ(g.has_mapped_main_component(), version >= 5);
    EXPECT_EQ(g.tref().has_value(), version >= 6);
    EXPECT_EQ(g.tjxr().has_value(), version >= 7);
    if (g.tref()) {
      EXPECT_EQ(g.tref()->count, 0u);
    }
    // Membership is counted per node to check that the file's main component matches the summary.
    std::uint32_t members = 0;
    for (NodeIndex v = 0; v < g.node_count(); ++v) members += g.in_main_component(v) ? 1 : 0;
    EXPECT_EQ(members, s.main_component_nodes);
    // Lengths are the great-circle distances between the stored coordinates.
    for (const auto& e : edges(g)) {
      const auto a = g.node_coord(e.from);
      const auto b = g.node_coord(e.view.target);
      // (1 m: the file keeps coordinates as 32-bit floats, about 0.4 m apart at this latitude.)
      EXPECT_NEAR(e.view.length_m, haversine_m(a.lat, a.lon, b.lat, b.lon), 1.0);
    }
  }
}

TEST_F(SampleTown, RoadAttributesReachTheGraph) {
  import(7);
  const MappedGraph g = testing::open_without_warnings(graph_path());
  std::map<std::string, int> by_class;
  int toll_ch = 0, toll_li = 0;
  for (const auto& e : edges(g)) {
    const auto from = g.node_coord(e.from);
    const auto to = g.node_coord(e.view.target);
    // "?" stands for an edge without a road class, so it is counted apart from the named classes.
    const std::string cls(e.view.road_class().value_or("?"));
    ++by_class[cls];
    if (cls == "motorway") {
      EXPECT_TRUE(e.view.toll);
      EXPECT_EQ(e.view.max_speed_kmh, 120);
      // The border runs at 9.497: each carriageway edge takes the country of its start.
      const std::string country(e.view.country().value_or("-"));
      // A carriageway edge crossing the border at 9.497 takes the country of its start, so the
      // expectation is keyed to from.lon.
      EXPECT_EQ(country, from.lon < 9.497f ? "CH" : "LI") << from.lon;
      (country == "CH" ? toll_ch : toll_li) += 1;
    }
    // A row is a horizontal edge (both ends at the same latitude); particular streets are then
    // picked out by that latitude to within 1e-5°.
    const bool on_row = std::abs(from.lat - to.lat) < 1e-6f;
    if (cls == "residential" && on_row && std::abs(from.lat - 47.193f) < 1e-5f) {
      EXPECT_GT(to.lon, from.lon) << "Mühlegasse is one-way eastbound";
      EXPECT_EQ(e.view.max_speed_kmh, 30);
    }
    if (cls == "residential" && on_row && std::abs(from.lat - 47.199f) < 1e-5f) {
      EXPECT_LT(to.lon, from.lon) << "Lindenweg is one-way against its drawing direction";
      // 20 mph converts to 32 km/h, the same rounding tags_test expects from
      // parse_maxspeed("20mph").
      EXPECT_EQ(e.view.max_speed_kmh, 32);  // 20 mph
    }
    if (cls == "tertiary" && on_row && std::abs(from.lat - 47.190f) < 1e-5f) {
      EXPECT_EQ(e.view.max_speed_kmh, 50);  // LI:urban
    }
  }
  EXPECT_GT(toll_ch, 0);
  EXPECT_GT(toll_li, 0);
  // Every class in this list must occur at least once in the town.
  for (const char* cls : {"motorway", "motorway_link", "trunk", "trunk_link", "primary", "primary_link", "secondary",
                          "tertiary", "tertiary_link", "unclassified", "residential", "service", "living_street"}) {
    EXPECT_GT(by_class[cls], 0) << cls;
  }

  // The roundabout is one-way: eight ring edges, none back.
  std::set<NodeIndex> ring;
  // Eight points on the ring, 0.0006° of latitude in radius; longitude is stretched by 1.47 ≈
  // 1/cos(47.196°) so the points lie on a circle on the ground.
  for (int k = 0; k < 8; ++k) {
    const double a = k * 2 * M_PI / 8;
    ring.insert(nearest_node(g, 47.196 + 0.0006 * std::cos(a), 9.525 + 0.0006 * 1.47 * std::sin(a)));
  }
  // Eight distinct nodes, which rules out two points snapping to the same node.
  ASSERT_EQ(ring.size(), 8u);
  int ring_edges = 0;
  for (const auto& e : edges(g)) ring_edges += ring.count(e.from) && ring.count(e.view.target) ? 1 : 0;
  // A one-way ring of eight nodes has exactly eight edges among them; any reverse edge would raise
  // the count.
  EXPECT_EQ(ring_edges, 8);

  // Access classes: private factory road, delivery lane, forestry track.
  const auto access_from = [&](double lat, double lon) {
    // The set of access codes on the out-edges of the node nearest to (lat, lon).
    const NodeIndex v = nearest_node(g, lat, lon);
    std::set<int> classes;
    const auto range = g.out_edges(v);
    for (auto e = range.begin; e < range.end; ++e) classes.insert(g.edge(e).access);
    return classes;
  };
  // Codes as tags_test gives them: 4 for private and 5 for forestry; Lieferweg needs 2 (delivery)
  // among its edges.
  EXPECT_EQ(access_from(47.2085, 9.5270), (std::set<int>{4}));  // end of Werkstrasse
  EXPECT_EQ(access_from(47.2100, 9.5060), (std::set<int>{5}));  // end of Waldweg
  EXPECT_TRUE(access_from(47.2035, 9.5180).count(2));           // Lieferweg midpoint

  // Beyond both boundaries the --country fallback applies.
  const NodeIndex north = nearest_node(g, 47.2280, 9.5250);
  // The node at the northern edge lies outside both country boundaries.
  const auto range = g.out_edges(north);
  ASSERT_FALSE(range.empty());
  // "AT" comes from the fallback that import() passes by default.
  EXPECT_EQ(g.edge(range.begin).country(), "AT");
}

TEST_F(SampleTown, WithoutFallbackRoadsOutsideEveryBoundaryHaveNoCountry) {
  import(7, std::nullopt);
  const MappedGraph g = testing::open_without_warnings(graph_path());
  const auto range = g.out_edges(nearest_node(g, 47.2280, 9.5250));
  ASSERT_FALSE(range.empty());
  EXPECT_FALSE(g.edge(range.begin).country().has_value());
}

TEST_F(SampleTown, TurnRestrictionsAsEdgePairsAndOsmTriples) {
  import(7);
  const MappedGraph g = testing::open_without_warnings(graph_path());
  // no_left_turn: northbound on Kirchgasse at Landstrasse, no turn west.
  const NodeIndex x = nearest_node(g, 47.196, 9.512);
  const NodeIndex from_x = nearest_node(g, 47.195, 9.512);   // Kirchgasse, one node south
  const NodeIndex west_x = nearest_node(g, 47.196, 9.5107);  // Landstrasse, one node west
  // only_straight_on: eastbound on Schulweg at Rosenweg.
  const NodeIndex y = nearest_node(g, 47.202, 9.504);
  const NodeIndex from_y = nearest_node(g, 47.202, 9.5027);
  // One triple from no_left_turn, and three from only_straight_on: the U-turn back to from_y and
  // the northern and southern exits.
  const std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> expected_triples = {
      {g.osm_id(from_x), g.osm_id(x), g.osm_id(west_x)},
      {g.osm_id(from_y), g.osm_id(y), g.osm_id(from_y)},                          // U-turn
      {g.osm_id(from_y), g.osm_id(y), g.osm_id(nearest_node(g, 47.203, 9.504))},  // north
      {g.osm_id(from_y), g.osm_id(y), g.osm_id(nearest_node(g, 47.201, 9.504))},  // south
  };
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> triples;
  for (const auto& t : g.osm_triples()) triples.insert({t.from_osm, t.via_osm, t.to_osm});
  EXPECT_EQ(triples, expected_triples);

  // Each pair joins an edge into the via node with an edge out of it, matching a triple.
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> from_pairs;
  for (const auto& p : g.restriction_pairs()) {
    ASSERT_LT(p.from_edge, g.edge_count());
    ASSERT_LT(p.to_edge, g.edge_count());
    // Finds the node whose out-edge range holds from_edge; that node is the edge's source, since
    // out_edges has no reverse lookup.
    NodeIndex source = 0;
    for (NodeIndex v = 0; v < g.node_count(); ++v) {
      const auto r = g.out_edges(v);
      if (p.from_edge >= r.begin && p.from_edge < r.end) source = v;
    }
    const NodeIndex via = g.edge(p.from_edge).target;
    const auto out = g.out_edges(via);
    // A valid pair's second edge must leave the node where the first edge ends.
    EXPECT_TRUE(p.to_edge >= out.begin && p.to_edge < out.end);
    from_pairs.insert({g.osm_id(source), g.osm_id(via), g.osm_id(g.edge(p.to_edge).target)});
  }
  // Rebuilt from edges alone, the pairs must name the same manoeuvres as the stored OSM triples.
  EXPECT_EQ(from_pairs, expected_triples);
}

TEST_F(SampleTown, ElevationsFromSrtmTiles) {
  // A 3 arc-second tile over the town whose ground rises 2 m per sample row southwards.
  const auto tiles = dir_.path() / "srtm";
  std::filesystem::create_directories(tiles);
  {
    // 1201×1201 big-endian 16-bit samples; row r, counted from the north edge, holds 400 + 2r
    // everywhere along the row.
    std::ofstream out(tiles / "N47E009.hgt", std::ios::binary);
    for (int r = 0; r < 1201; ++r) {
      const int value = 400 + 2 * r;
      const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
      for (int c = 0; c < 1201; ++c) out.write(bytes, 2);
    }
  }
  // Row = (48 − lat) × 1200, so at lat 47.2 the row is 960 and the ground is 400 + 1920 = 2320 m.
  const auto ground = [](double lat) { return 400.0 + 2.0 * (48.0 - lat) * 1200.0; };

  import(7, "AT", tiles.string());
  const MappedGraph v7 = testing::open_without_warnings(graph_path());
  std::vector<float> lengths_v7;
  bool climbed = false;
  for (const auto& e : edges(v7)) {
    // Every edge must carry elevations once a tile covers the whole town.
    ASSERT_TRUE(e.view.has_elevation);
    const auto a = v7.node_coord(e.from);
    EXPECT_NEAR(e.view.ele_from_m, ground(a.lat), 0.6);
    const double flat = haversine_m(a.lat, a.lon, v7.node_coord(e.view.target).lat, v7.node_coord(e.view.target).lon);
    const double climb = double(e.view.ele_to_m) - e.view.ele_from_m;
    // Version 7 stores the slope length: the horizontal distance combined with the climb by
    // Pythagoras.
    EXPECT_NEAR(e.view.length_m, std::sqrt(flat * flat + climb * climb), 1.0);
    // At least one edge must climb more than 5 m, or the slope check above would not tell slope
    // length from flat length.
    climbed = climbed || std::abs(climb) > 5.0;
    lengths_v7.push_back(e.view.length_m);
  }
  EXPECT_TRUE(climbed);
  // Version 1 stores the horizontal length and its reader adds the climb: the same lengths.
  import(1, "AT", tiles.string());
  const MappedGraph v1 = testing::open_without_warnings(graph_path());
  const auto edges_v1 = edges(v1);
  ASSERT_EQ(edges_v1.size(), lengths_v7.size());
  // Comparing by position relies on both versions listing the edges in the same order.
  for (std::size_t i = 0; i < edges_v1.size(); ++i) EXPECT_NEAR(edges_v1[i].view.length_m, lengths_v7[i], 0.11);
}

// Nodes are numbered along a Hilbert curve, so most edges join nearby indices.
TEST_F(SampleTown, NodesAreStoredInLocalityOrder) {
  import(7);
  const MappedGraph g = testing::open_without_warnings(graph_path());
  // Along a Hilbert curve most edges join nodes that are close in the node array too.
  std::uint64_t close = 0, total = 0;
  for (NodeIndex v = 0; v < g.node_count(); ++v) {
    const auto r = g.out_edges(v);
    for (auto e = r.begin; e < r.end; ++e) {
      const auto t = g.edge(e).target;
      // An edge counts as close when its two ends are fewer than 32 apart in the node array.
      close += (t > v ? t - v : v - t) < 32 ? 1 : 0;
      ++total;
    }
  }
  // More than 70% of edges must be close: close * 10 > total * 7 avoids division.
  EXPECT_GT(close * 10, total * 7) << close << " of " << total;
}

}  // namespace
}  // namespace gridnav_import
