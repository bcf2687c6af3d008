/*
 * Tests the graph file writer by encoding graphs and checking the bytes directly, or by reopening
 * them with MappedGraph and comparing what it reads back. A hand-built Bytes buffer gives one
 * exact version 1 layout to compare against. Random round trips check edge grouping, restriction
 * renumbering, length rounding and the spatial grid in versions 1 to 7. Further cases check grids
 * for awkward node layouts, refused content, the cap on distinct long lengths, rounding of lengths
 * up to storable values, and that a failed write leaves nothing behind.
 */
#include "voltaro_routing/graph/graph_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/graph_test_support.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/graph_format.h"

namespace voltaro_routing {
namespace {

namespace gf = graph_format;
using testing::LogCapture;
using testing::TempDir;

using testing::read_bytes;

// Builds an expected file image field by field, so a test can spell out a layout in the order the
// writer should emit it.
class Bytes {
 public:
  // Appends the raw object bytes of value in host byte order; a char literal such as 'V' adds one
  // byte, and the explicit template argument fixes each field's width.
  template <typename T>
  Bytes& put(T value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof value);
    std::memcpy(bytes_.data() + at, &value, sizeof value);
    return *this;
  }
  // Appends count zero bytes for spans the expected image leaves zeroed.
  Bytes& zeros(std::size_t count) {
    bytes_.resize(bytes_.size() + count, 0);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Returns the message of the Error that write_graph_file throws, or "(written)" when it succeeds,
// so a write that should have been refused fails the string comparison instead of passing
// silently.
std::string write_error(const std::string& path, const GraphFileContent& content, const GraphWriteOptions& options) {
  try {
    write_graph_file(path, content, options);
  } catch (const Error& e) {
    return e.message();
  }
  return "(written)";
}

// Two nodes one grid cell apart and one edge, in version 1: every byte laid out by hand.
TEST(GraphWriter, WritesTheExactBytesOfASmallVersionOneFile) {
  GraphFileContent content;
  // Both nodes share latitude 0.5 and sit one degree apart in longitude, so with a 1-degree cell
  // they fall in one row and two columns; the osm id 7000000000 needs more than 32 bits.
  content.nodes = {{-5, 0.5, 0.5}, {7000000000, 0.5, 1.5}};
  GraphWriterEdge edge;
  edge.from = 0;
  edge.to = 1;
  edge.length_m = 123.4f;
  edge.road_class_code = 4;
  edge.max_speed_kmh = 50;
  edge.toll = true;
  edge.access = 2;
  edge.country_code = 5;
  edge.ele_from_m = 12.3f;
  edge.ele_to_m = 45.6f;
  content.edges = {edge};
  GraphWriteOptions options;
  options.version = 1;
  options.cell_size_deg = 1.0f;

  Bytes expected;
  // The four header characters come first, then version 1, then two nodes and one edge.
  expected.put('V').put('L').put('T').put('R').put<std::uint32_t>(1).put<std::uint32_t>(2).put<std::uint32_t>(1);
  // Cell size 1.0, grid origin at the smallest latitude and longitude (0.5, 0.5), then one row and
  // two columns.
  expected.put(1.0f).put(0.5f).put(0.5f).put<std::uint32_t>(1).put<std::uint32_t>(2).put<std::uint32_t>(0);
  expected.zeros(24);
  // Each node record holds lat, lon and the index of its first out edge: node 0 starts at edge 0,
  // and node 1 starts at 1, the edge count, because it has no edges.
  expected.put(0.5f).put(0.5f).put<std::uint32_t>(0).put(0.5f).put(1.5f).put<std::uint32_t>(1);
  // The osm ids follow as a separate array of signed 64-bit values.
  expected.put<std::int64_t>(-5).put<std::int64_t>(7000000000);
  // The edge record starts with target 1 and length 123.4 m stored as 1234 decimetres, then road
  // class 4 and speed 50.
  expected.put<std::uint32_t>(1).put<std::uint16_t>(1234).put<std::uint8_t>(4).put<std::uint8_t>(50);
  // The flag byte carries the toll and elevation bits plus access 2 in the top three bits;
  // elevations 12.3 and 45.6 m are stored as 123 and 456 decimetres.
  expected.put<std::uint8_t>(0x01 | 0x08 | (2 << 5)).put<std::uint8_t>(5).put<std::uint16_t>(123).put<std::uint16_t>(456);
  // Two cells give three offsets: cell 0 lists entries [0, 1) and cell 1 lists [1, 2).
  expected.put<std::uint32_t>(0).put<std::uint32_t>(1).put<std::uint32_t>(2);  // cell offsets
  expected.put<std::uint32_t>(0).put<std::uint32_t>(1);                        // cell nodes
  EXPECT_EQ(encode_graph_file(content, options), expected.bytes());
}

// Edges in random order and random restrictions: the file groups the edges by source (keeping
// the given order within a source) and renumbers the restrictions with them.
TEST(GraphWriter, RoundTripsRandomGraphsInEveryVersion) {
  // The fixed seed makes the random graph, and any failure, reproducible.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> lat(45.5, 46.5);
  std::uniform_real_distribution<double> lon(6.0, 7.5);
  std::uniform_int_distribution<NodeIndex> node(0, 199);
  std::uniform_int_distribution<int> byte(0, 255);
  // Lengths reach 9000 m, so some edges exceed 6553.4 m and go through the long-length table.
  std::uniform_real_distribution<float> length(0.0f, 9000.0f);
  GraphFileContent content;
  // Node i gets osm id 3i - 100, so some ids are negative.
  for (std::int64_t i = 0; i < 200; ++i) content.nodes.push_back({i * 3 - 100, lat(rng), lon(rng)});
  for (int i = 0; i < 900; ++i) {
    GraphWriterEdge e;
    e.from = node(rng);
    e.to = node(rng);
    e.length_m = length(rng);
    e.road_class_code = static_cast<std::uint8_t>(byte(rng) % 16);
    e.max_speed_kmh = static_cast<std::uint8_t>(byte(rng));
    e.toll = byte(rng) % 2 == 0;
    e.access = static_cast<std::uint8_t>(byte(rng) % 8);
    e.country_code = static_cast<std::uint8_t>(byte(rng) % 50);
    if (byte(rng) % 2 == 0) {
      e.ele_from_m = static_cast<float>(byte(rng)) * 10.0f;
      e.ele_to_m = static_cast<float>(byte(rng)) * 10.0f;
    }
    e.aux_a = static_cast<std::uint32_t>(rng());
    content.edges.push_back(e);
  }
  std::uniform_int_distribution<EdgeIndex> any_edge(0, 899);
  // Restrictions name edges by their input index; the writer has to translate them to the
  // positions it gives the edges.
  for (int i = 0; i < 30; ++i) content.restriction_pairs.push_back({any_edge(rng), any_edge(rng)});
  content.osm_triples = {{1, 2, 3}};

  TempDir dir;
  LogCapture quiet("voltaro_routing::graph");
  // Every version from 1 to 7 is written from the same content and read back.
  for (std::uint32_t v = 1; v <= 7; ++v) {
    SCOPED_TRACE(v);
    GraphWriteOptions options;
    options.version = v;
    const std::string path = dir.file(fmt::format("v{}.bin", v));
    write_graph_file(path, content, options);
    const MappedGraph graph = MappedGraph::open(path);
    ASSERT_EQ(graph.node_count(), 200u);
    ASSERT_EQ(graph.edge_count(), 900u);

    // Where each given edge went: the k-th edge of source u in the input is out_edges(u).begin + k.
    std::vector<EdgeIndex> placed(content.edges.size());
    // seen[u] counts how many of u's input edges have been matched so far, which gives the next
    // slot in u's out-edge range.
    std::vector<std::uint32_t> seen(200, 0);
    for (std::size_t i = 0; i < content.edges.size(); ++i) {
      const GraphWriterEdge& e = content.edges[i];
      const EdgeRange range = graph.out_edges(e.from);
      // Fails if the file gives u fewer out edges than the input does.
      ASSERT_LT(range.begin + seen[e.from], range.end);
      placed[i] = range.begin + seen[e.from]++;
      const EdgeView view = graph.edge(placed[i]);
      EXPECT_EQ(view.target, e.to);
      // In version 1 an edge with elevation reads back a length that includes the climb, so the
      // horizontal part is recovered by Pythagoras before comparing; other versions return the
      // stored length as is.
      const float horizontal = view.has_elevation && v == 1
                                   ? static_cast<float>(std::sqrt(std::pow(view.length_m, 2.0) -
                                                                  std::pow(view.ele_to_m - view.ele_from_m, 2.0)))
                                   : view.length_m;
      if (v == 1 && view.has_elevation) {
        // Rounding up to the next decimetre adds between 0 and 0.1 m, so the expected value is
        // centred 0.05 above the input with room for float error.
        EXPECT_NEAR(horizontal, e.length_m + 0.05, 0.06);  // rounded up by under a decimetre, plus float error
      } else {
        // Otherwise the stored length is never below the input and less than one decimetre above
        // it.
        EXPECT_GE(view.length_m, e.length_m);
        EXPECT_LT(view.length_m, e.length_m + 0.1f);
      }
      EXPECT_EQ(view.road_class_code, e.road_class_code);
      EXPECT_EQ(view.max_speed_kmh, e.max_speed_kmh);
      EXPECT_EQ(view.toll, e.toll);
      EXPECT_EQ(view.access, e.access);
      EXPECT_EQ(view.country_code, e.country_code);
      EXPECT_EQ(view.has_elevation, e.ele_from_m.has_value());
      if (e.ele_from_m) {
        EXPECT_FLOAT_EQ(view.ele_from_m, *e.ele_from_m);
        EXPECT_FLOAT_EQ(view.ele_to_m, *e.ele_to_m);
      }
      // aux_a survives only from version 6 on; older versions read it back as 0.
      EXPECT_EQ(view.aux_a, v >= 6 ? e.aux_a : 0u);
    }
    for (NodeIndex u = 0; u < 200; ++u) {
      // Each node's range must hold exactly as many edges as the input gave it, with none left
      // over.
      EXPECT_EQ(graph.out_edges(u).end - graph.out_edges(u).begin, seen[u]);
      EXPECT_EQ(graph.osm_id(u), content.nodes[u].osm_id);
      EXPECT_EQ(graph.node_coord(u).lat, static_cast<float>(content.nodes[u].lat));
    }
    // Restrictions and osm triples are checked only from version 3 on.
    if (v >= 3) {
      std::vector<RestrictionPair> expected;
      // Each pair is mapped through placed to the edge's new index and then sorted, matching the
      // order the reader returns.
      for (const RestrictionPair& p : content.restriction_pairs) expected.push_back({placed[p.from_edge], placed[p.to_edge]});
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(graph.restriction_pairs(), expected);
      EXPECT_EQ(graph.osm_triples(), content.osm_triples);
    }

    // Each node is listed once, in the cell that contains it.
    const GridInfo grid = graph.grid();
    std::vector<int> listed(200, 0);
    for (std::uint32_t cell = 0; cell < grid.rows * grid.cols; ++cell) {
      const EdgeRange range = graph.cell_range(cell);
      for (std::uint32_t p = range.begin; p < range.end; ++p) {
        const NodeIndex n = graph.cell_node(p);
        ++listed[n];
        const LatLon32 at = graph.node_coord(n);
        // A node's cell is found by flooring its offset from the grid origin in cells, as row *
        // cols + col.
        const auto row = static_cast<std::uint32_t>(std::floor((at.lat - grid.origin_lat) / grid.cell_size));
        const auto col = static_cast<std::uint32_t>(std::floor((at.lon - grid.origin_lon) / grid.cell_size));
        EXPECT_EQ(row * grid.cols + col, cell);
      }
    }
    // Every node must be listed in exactly one cell, with no misses and no repeats.
    EXPECT_EQ(listed, std::vector<int>(200, 1));
    // The last cell's range ends at the node count, so the cell lists cover all 200 entries.
    EXPECT_EQ(graph.cell_range(grid.rows * grid.cols - 1).end, 200u);
  }
}

TEST(GraphWriter, ChoosesAGridForAnyNodeLayout) {
  struct Case {
    const char* name;
    std::vector<GraphWriterNode> nodes;
  };
  // Layouts that give the grid no width or height in one axis, or that span almost the whole range
  // of longitude.
  const Case cases[] = {
      {"one node", {{1, 10.0, 20.0}}},
      {"all at one point", {{1, -33.9, 18.4}, {2, -33.9, 18.4}, {3, -33.9, 18.4}}},
      {"along a meridian", {{1, 0.0, 5.0}, {2, 1.0, 5.0}, {3, 2.0, 5.0}, {4, 30.0, 5.0}}},
      {"across the antimeridian's neighbourhood", {{1, 60.0, -179.9}, {2, 60.5, 179.9}}},
  };
  TempDir dir;
  LogCapture quiet("voltaro_routing::graph");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphFileContent content;
    content.nodes = c.nodes;
    GraphWriteOptions options;
    write_graph_file(dir.file("g.bin"), content, options);
    const MappedGraph graph = MappedGraph::open(dir.file("g.bin"));
    const GridInfo grid = graph.grid();
    // Even when every node sits at one point, the chosen cell size stays positive.
    EXPECT_GT(grid.cell_size, 0.0f);
    // The product is taken in 64 bits so that a huge grid cannot wrap around and pass the cap of
    // 64 cells.
    EXPECT_LE(std::uint64_t{grid.rows} * grid.cols, 64u);
    std::size_t listed = 0;
    for (std::uint32_t cell = 0; cell < grid.rows * grid.cols; ++cell) {
      listed += graph.cell_range(cell).end - graph.cell_range(cell).begin;
    }
    EXPECT_EQ(listed, c.nodes.size());
  }
}

TEST(GraphWriter, RefusesContentTheFormatCannotHold) {
  GraphFileContent base;
  base.nodes = {{1, 0.0, 0.0}, {2, 0.0, 0.001}};
  base.edges = {GraphWriterEdge{}};
  base.edges[0].to = 1;
  struct Case {
    const char* name;
    GraphFileContent content;
    GraphWriteOptions options;
    std::string expected;
  };
  // Copies base and applies one change, so each case breaks exactly one rule.
  auto edit = [&](auto change) {
    GraphFileContent content = base;
    change(content);
    return content;
  };
  GraphWriteOptions v0;
  v0.version = 0;
  GraphWriteOptions v8;
  v8.version = 8;
  GraphWriteOptions pools_v5;
  pools_v5.version = 5;
  pools_v5.tref = StringPoolContent{};
  GraphWriteOptions tnam_without_tref;
  tnam_without_tref.tnam = StringPoolContent{};
  const Case cases[] = {
      {"version 0", base, v0, "Unsupported graph format version: 0 (expected 1\u20137)"},
      {"version 8", base, v8, "Unsupported graph format version: 8 (expected 1\u20137)"},
      {"edge to a missing node", edit([](GraphFileContent& c) { c.edges[0].to = 2; }), {},
       "Edge 0 connects node 0 to node 2, but the graph has 2 nodes"},
      {"negative length", edit([](GraphFileContent& c) { c.edges[0].length_m = -1.0f; }), {},
       "Edge 0 has invalid length -1"},
      {"access class 8", edit([](GraphFileContent& c) { c.edges[0].access = 8; }), {},
       "Edge 0 has access class 8 (expected 0 to 7)"},
      {"one elevation", edit([](GraphFileContent& c) { c.edges[0].ele_to_m = 3.0f; }), {},
       "Edge 0 has an elevation at one end only"},
      {"restriction to a missing edge", edit([](GraphFileContent& c) { c.restriction_pairs = {{0, 1}}; }), {},
       "Turn restriction from edge 0 to edge 1 names an edge the graph does not have"},
      {"pools in version 5", base, pools_v5,
       "String pools need version 6 or 7, the embedded reverse adjacency and main component, and a TREF pool"},
      {"TNAM without TREF", base, tnam_without_tref,
       "String pools need version 6 or 7, the embedded reverse adjacency and main component, and a TREF pool"},
  };
  TempDir dir;
  const std::string path = dir.file("g.bin");
  // A valid file is written first so each refusal can be checked for leaving it byte-for-byte
  // unchanged.
  write_graph_file(path, base, {});
  const std::vector<std::uint8_t> before = read_bytes(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_error(path, c.content, c.options), c.expected);
    EXPECT_EQ(read_bytes(path), before);  // the existing file is untouched
  }
  // Only the one original file may remain, with no temporary file left by any refused write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(GraphWriter, SharesLongLengthEntriesAndRefusesMoreThanTheIndexCanAddress) {
  GraphFileContent content;
  content.nodes = {{1, 0.0, 0.0}, {2, 0.0, 0.001}};
  // 65537 edges whose lengths, all above 6553.4 m, repeat once: edge 65536 takes i % 65536 = 0 and
  // so again has length 7000.0.
  for (std::uint32_t i = 0; i < 65537; ++i) {
    GraphWriterEdge e;
    e.to = 1;
    e.length_m = 7000.0f + static_cast<float>(i % 65536) * 0.125f;
    content.edges.push_back(e);
  }
  GraphWriteOptions options;
  options.version = 2;
  // The repeated length shares one table entry, so 65536 distinct entries fill the table exactly.
  EXPECT_EQ(gf::load_u32(encode_graph_file(content, options).data() + gf::off_long_length_count), 65536u);
  // Making the last length new gives 65537 distinct values, one more than the table's index can
  // address.
  content.edges.back().length_m = 1.0e6f;
  try {
    encode_graph_file(content, options);
    FAIL() << "encoded 65537 distinct long lengths";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "More than 65536 distinct edge lengths above 6553.4 m; the format cannot hold them");
  }
}

// Stored lengths are rounded up to what the file can hold, as the reader decodes it (decimetres
// divided in 32-bit floats, or 32-bit floats beyond 6553.4 m), so that no stored length is below
// the distance it was measured as. Every version stores them the same way.
TEST(GraphWriter, RoundsLengthsUpToWhatTheFileCanHold) {
  const struct {
    double length_m;
    float stored_m;
  } cases[] = {
      {0.0, 0.0f},
      {-2.0, 0.0f},
      {1e-9, 0.1f},                    // a tiny length is still a decimetre
      {0.3f, 0.3f},                    // a whole decimetre given as a float stays
      {0.3, 0.3f},                     // 0.3f lies a hair above 0.3
      {0.7, 0.8f},                     // 0.7f lies a hair below 0.7: the next decimetre
      {0.7f, 0.7f},
      {300.0, 300.0f},
      {300.00001, 300.1f},
      {123.41, 123.5f},
      {123.49999, 123.5f},
      {6553.4f, 6553.4f},              // the longest length 16 bits of decimetres hold
      {6553.4, 6553.400390625f},       // just above 6553.4f: the next float, in the table
      {6553.5, 6553.5f},
      {12345.678, 12345.6787109375f},  // the float above, not the nearest (12345.677734375)
      {1000000.01, 1000000.0625f},
      {40000000.3, 40000004.0f},       // as long as an edge can be
  };
  GraphFileContent content;
  content.nodes = {{1, 0.0, 0.0}, {2, 0.0, 0.001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length_m);
    // The helper itself is checked on the double input before the writer is tried on a float.
    EXPECT_EQ(stored_length_at_least(c.length_m), c.stored_m);
    GraphWriterEdge e;
    e.to = 1;
    // Negative inputs are clamped to 0 first. Casting 6553.4 to float gives 6553.4f, which fits
    // the 16-bit field, so only four edges, from 6553.5 m up, reach the table.
    e.length_m = static_cast<float>(std::max(c.length_m, 0.0));
    content.edges.push_back(e);
  }
  // The writer, given the lengths as floats, stores them the same way in every version: never
  // shorter, and long ones in the table (6553.5, 12345.678, 1000000.01 and 40000000.3 m).
  TempDir dir;
  for (std::uint32_t v = 1; v <= 7; ++v) {
    GraphWriteOptions options;
    options.version = v;
    const std::string path = dir.file(fmt::format("v{}.bin", v));
    write_graph_file(path, content, options);
    // The long-length count in the header must be 4 in every version.
    EXPECT_EQ(gf::load_u32(read_bytes(path).data() + gf::off_long_length_count), 4u);
    const MappedGraph graph = MappedGraph::open(path);
    for (EdgeIndex i = 0; i < content.edges.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "version " << v << ", " << content.edges[i].length_m << " m");
      // The read-back length must equal the helper's result for the float the writer was given,
      // and must never be shorter than that float.
      EXPECT_EQ(graph.edge(i).length_m, stored_length_at_least(content.edges[i].length_m));
      EXPECT_GE(graph.edge(i).length_m, content.edges[i].length_m);
    }
  }
}

TEST(GraphWriter, AFailedWriteLeavesNoFileBehind) {
  TempDir dir;
  // The parent directory does not exist, so the write fails before anything is renamed into place.
  const std::string path = dir.file("missing-dir/g.bin");
  GraphFileContent content;
  content.nodes = {{1, 0.0, 0.0}};
  try {
    write_graph_file(path, content, {});
    FAIL() << "wrote into a missing directory";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "Failed to write " + path);
    ASSERT_EQ(e.causes().size(), 1u);
    // The single cause carries the operating system's error text and code.
    EXPECT_EQ(e.causes()[0], "No such file or directory (os error 2)");
  }
  // The failed write must leave no temporary file in the directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // Renaming over a directory fails after the temporary file was written: it is removed.
  std::filesystem::create_directory(dir.file("taken"));
  std::filesystem::create_directory(dir.file("taken/child"));
  // Here the temporary file is written first and the final rename fails; afterwards only "taken"
  // is left in the directory, so the temporary file was removed.
  EXPECT_EQ(write_error(dir.file("taken"), content, {}), "Failed to write " + dir.file("taken"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace voltaro_routing
