/*
 * Tests opening binary graph files with MappedGraph::open. It covers header checks and their
 * messages, naming files of other kinds, and versions 1 to 7 with their optional sections:
 * restriction payload, reverse adjacency, main strongly connected component and string pools. It
 * also covers the fallbacks when an embedded section is damaged and the bounds checks in
 * accessors. Fixtures are written by write_graph_file or encode_graph_file and often patched at
 * byte offsets computed from header fields with the graph_format helpers. A LogCapture on the
 * graph logger target collects info and warning lines for exact comparison.
 */
#include "voltaro_routing/graph/graph.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/graph_test_support.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/graph/graph_format.h"
#include "voltaro_routing/graph/graph_writer.h"

namespace voltaro_routing {
namespace {

namespace gf = graph_format;
using testing::LogCapture;
using testing::TempDir;

// Logger target whose messages LogCapture collects; its info and warn lines are the log
// expectations below.
constexpr const char* graph_target = "voltaro_routing::graph";

using testing::read_bytes;

template <typename T>
void patch(std::vector<std::uint8_t>& bytes, std::uint64_t offset, T value) {
  // offset + sizeof(T) must lie inside bytes; the vector is never grown.
  gf::store(bytes.data() + offset, value);
}

// The expected end of the fixed sections, from the header of `bytes`.
std::uint64_t base_end_of(const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t version = gf::load_u32(bytes.data() + gf::off_version);
  const std::uint64_t n = gf::load_u32(bytes.data() + gf::off_node_count);
  const std::uint64_t e = gf::load_u32(bytes.data() + gf::off_edge_count);
  const std::uint64_t cells = std::uint64_t{gf::load_u32(bytes.data() + gf::off_grid_rows)} *
                              gf::load_u32(bytes.data() + gf::off_grid_cols);
  const std::uint64_t d = gf::load_u32(bytes.data() + gf::off_long_length_count);
  const gf::RecordSizes sizes = gf::record_sizes(version);
  // 64 header bytes, each node record plus 8 bytes, the edge records, then 4-byte entries: cells +
  // 1 cell offsets and n + d more. With all counts 0, one cell offset remains: 64 + 4 = 68, the
  // "at least 68" of the truncation test.
  return 64 + n * (sizes.node + 8) + e * sizes.edge + 4 * (cells + 1) + 4 * (n + d);
}

// Defaults to a 100 m edge of class code 11; from and to are node indices, not OSM ids.
GraphWriterEdge road(NodeIndex from, NodeIndex to, float length_m = 100.0f, std::uint8_t road_class = 11) {
  GraphWriterEdge edge;
  edge.from = from;
  edge.to = to;
  edge.length_m = length_m;
  edge.road_class_code = road_class;
  return edge;
}

//   A --> B
//   ^    /
//   |   v
//   C <-     and A --> D
// One-way edges A→B, B→C, C→A and A→D: A has the largest out-degree; the main component is
// {A, B, C}; D is reachable from A but cannot get back.
GraphFileContent triangle_with_tail() {
  GraphFileContent content;
  // Nodes A, B, C, D get indices 0 to 3 and OSM ids 101 to 104, so osm_id(node) is 101 + node.
  content.nodes = {{101, 47.00, 8.00}, {102, 47.00, 8.01}, {103, 47.01, 8.005}, {104, 46.99, 7.99}};
  // Edge indices follow this order: 0 is A→B, 1 is A→D, 2 is B→C, 3 is C→A. Several tests assert
  // these indices.
  content.edges = {road(0, 1), road(0, 3), road(1, 2), road(2, 0)};
  return content;
}

// A few hundred nodes with random edges, to compare the two forms of a section.
GraphFileContent random_content(unsigned seed, std::uint32_t nodes, std::uint32_t edges) {
  // A fixed seed makes each test run see the same graph.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> lat(46.0, 47.0);
  std::uniform_real_distribution<double> lon(7.0, 9.0);
  std::uniform_int_distribution<NodeIndex> node(0, nodes - 1);
  GraphFileContent content;
  for (std::uint32_t i = 0; i < nodes; ++i) content.nodes.push_back({1000 + i, lat(rng), lon(rng)});
  // Both ends are drawn independently, so self loops and parallel edges can occur; lengths 50 + i
  // keep every edge distinct.
  for (std::uint32_t i = 0; i < edges; ++i) content.edges.push_back(road(node(rng), node(rng), 50.0f + i));
  return content;
}

class GraphFileTest : public ::testing::Test {
 protected:
  std::string write(const GraphFileContent& content, const GraphWriteOptions& options, const std::string& name = "g.bin") {
    const std::string path = dir_.file(name);
    write_graph_file(path, content, options);
    return path;
  }
  std::string write_raw(const std::vector<std::uint8_t>& bytes, const std::string& name = "raw.bin") {
    const std::string path = dir_.file(name);
    testing::write_bytes(path, bytes);
    return path;
  }
  // Options differing from the defaults only in the format version.
  static GraphWriteOptions version(std::uint32_t v) {
    GraphWriteOptions options;
    options.version = v;
    return options;
  }

  TempDir dir_;
  LogCapture quiet_{graph_target};  // keeps the progress lines of every open out of the test output
};

// Returns the Error's message, or "(opened)" so an unexpected success shows up in the EXPECT_EQ
// comparison instead of escaping as a pass.
std::string open_error(const std::string& path) {
  try {
    MappedGraph::open(path);
  } catch (const Error& e) {
    return e.message();
  }
  return "(opened)";
}

TEST_F(GraphFileTest, RejectsFilesThatAreNotGraphFilesWithTheirOwnMessage) {
  // A header with all counts 0 passes the size and magic checks, so the version and truncation
  // checks are reached.
  std::vector<std::uint8_t> header(64, 0);
  std::memcpy(header.data(), "VLTR", 4);
  patch<std::uint32_t>(header, gf::off_version, 1);  // all counts 0: still needs one cell offset

  // Versions 0 and 8 sit on both sides of the accepted range 1 to 7.
  std::vector<std::uint8_t> version0 = header;
  patch<std::uint32_t>(version0, gf::off_version, 0);
  std::vector<std::uint8_t> version8 = header;
  patch<std::uint32_t>(version8, gf::off_version, 8);

  const std::vector<std::uint8_t> valid = encode_graph_file(triangle_with_tail(), version(7));
  // One byte short of the fixed sections, so the message expects exactly one byte more than the
  // file holds.
  const std::vector<std::uint8_t> short_by_one(valid.begin(), valid.begin() + static_cast<long>(base_end_of(valid)) - 1);

  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "Graph file too small for header (0 bytes)"},
      {std::vector<std::uint8_t>(63, 0), "Graph file too small for header (63 bytes)"},
      {version0, "Unsupported graph format version: 0 (expected 1\u20137)"},
      {version8, "Unsupported graph format version: 8 (expected 1\u20137)"},
      {header, "Graph file truncated: 64 bytes, expected at least 68"},
      {short_by_one, "Graph file truncated: " + std::to_string(short_by_one.size()) + " bytes, expected at least " +
                         std::to_string(short_by_one.size() + 1)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Each case gets its own file name, so no case reads another's bytes.
    EXPECT_EQ(open_error(write_raw(cases[i].bytes, "case" + std::to_string(i))), cases[i].expected);
  }
}

// A file without the graph magic is named, and so is what it is when its first bytes tell: an
// OpenStreetMap extract or the landmark file that gridnav-import writes beside a graph file.
TEST_F(GraphFileTest, SaysWhatAFileWithoutTheGraphMagicIs) {
  // Pads to 64 bytes so the header-size check passes and the magic check decides the message.
  const auto bytes = [](std::string_view head) {
    std::vector<std::uint8_t> out(head.begin(), head.end());
    out.resize(std::max<std::size_t>(out.size(), 64), 0);
    return out;
  };
  const std::string osm_xml = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n";
  const std::string make = " file, not a graph file: make a graph file from it with gridnav-import";
  const std::string unknown = " is not a graph file (graph files are written by gridnav-import)";
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string message;  // after the path
    std::string cause;
  };
  const Case cases[] = {
      // A PBF extract: the blob header's length (14), then its type field holding "OSMHeader".
      {bytes(std::string_view("\0\0\0\x0E\x0A\x09OSMHeader\x18\x7B", 17)), " is an OpenStreetMap PBF" + make,
       "Invalid magic bytes: [0, 0, 0, 14]"},
      {bytes(osm_xml), " is an OpenStreetMap XML" + make, "Invalid magic bytes: [60, 63, 120, 109]"},
      {bytes("\xEF\xBB\xBF\n  <osm version=\"0.6\">"), " is an OpenStreetMap XML" + make,
       "Invalid magic bytes: [239, 187, 191, 10]"},
      {bytes(std::string_view("VLMK\x01\0\0\0", 8)),
       " is a landmark file, not a graph file: give the graph file that gridnav-import wrote beside it",
       "Invalid magic bytes: [86, 76, 77, 75]"},
      // Other XML, zeros, text and a PBF-like length without the header type are just not graph files.
      {bytes("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"osm tools\">"), unknown,
       "Invalid magic bytes: [60, 63, 120, 109]"},
      {std::vector<std::uint8_t>(64, 0), unknown, "Invalid magic bytes: [0, 0, 0, 0]"},
      {bytes("ABCD"), unknown, "Invalid magic bytes: [65, 66, 67, 68]"},
      {bytes(std::string_view("\0\0\0\x0E\x0A\x09OSMData", 13)), unknown, "Invalid magic bytes: [0, 0, 0, 14]"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const std::string path = write_raw(cases[i].bytes, "file" + std::to_string(i));
    try {
      MappedGraph::open(path);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      // The message is the file path followed by the case's text; the cause lists the first four
      // bytes in decimal.
      EXPECT_EQ(e.message(), path + cases[i].message);
      EXPECT_EQ(e.causes(), std::vector<std::string>{cases[i].cause});
    }
  }
}

TEST_F(GraphFileTest, ReportsFilesThatCannotBeOpenedOrMappedWithTheCause) {
  const std::string missing = dir_.file("missing.bin");
  try {
    MappedGraph::open(missing);
    FAIL() << "opened a missing file";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "Failed to open graph file: " + missing);
    ASSERT_EQ(e.causes().size(), 1u);
    // The cause carries the operating system's message and error number.
    EXPECT_EQ(e.causes()[0], "No such file or directory (os error 2)");
  }
  try {
    MappedGraph::open(dir_.path());  // a directory opens but does not map
    FAIL() << "mapped a directory";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "Failed to open graph file: " + dir_.path().string());
    EXPECT_EQ(e.causes(), std::vector<std::string>{"Is a directory (os error 21)"});
  }
  // Opening a FIFO for reading would wait for a writer forever.
  const std::string fifo = dir_.file("fifo.bin");
  // A named pipe in the temporary directory, readable and writable by the owner only.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    MappedGraph::open(fifo);
    FAIL() << "opened a FIFO";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "Failed to open graph file: " + fifo);
    // Unlike the two cases above, this cause has no os error number: open rejects the file type
    // itself.
    EXPECT_EQ(e.causes(), std::vector<std::string>{"not a regular file (a FIFO)"});
  }
}

TEST_F(GraphFileTest, OpensEveryVersionAndLogsTheSummary) {
  GraphFileContent content = triangle_with_tail();
  content.restriction_pairs = {{0, 2}};
  content.osm_triples = {{101, 102, 103}};
  // The same content in every version; fields a version lacks show up as zero counts or fallback
  // paths.
  for (std::uint32_t v = 1; v <= 7; ++v) {
    SCOPED_TRACE(v);
    const std::string path = write(content, version(v), fmt::format("v{}.bin", v));
    LogCapture capture(graph_target);
    const MappedGraph graph = MappedGraph::open(path);
    EXPECT_EQ(graph.version(), v);
    EXPECT_EQ(graph.node_count(), 4u);
    EXPECT_EQ(graph.edge_count(), 4u);
    EXPECT_TRUE(capture.messages(spdlog::level::warn).empty());
    const std::vector<std::string> info = capture.messages(spdlog::level::info);
    ASSERT_FALSE(info.empty());
    // Restriction pairs and OSM triples survive only from version 3 on; earlier files report 0 of
    // each.
    const std::size_t loaded = v >= 3 ? 1 : 0;
    EXPECT_EQ(info[0], "Opened graph: 4 nodes, 4 edges, " + std::to_string(graph.grid().rows) + "x" +
                           std::to_string(graph.grid().cols) + " grid, " + std::to_string(loaded) +
                           " restriction pairs, " + std::to_string(loaded) + " OSM triples, 0.0 MB");
    EXPECT_EQ(graph.restriction_pairs().size(), loaded);
    EXPECT_EQ(graph.osm_triples().size(), loaded);
    // The reverse adjacency is mapped from version 4 and the main component from version 5; older
    // files build them at open.
    EXPECT_EQ(graph.has_mapped_reverse(), v >= 4);
    EXPECT_EQ(graph.has_mapped_main_component(), v >= 5);
    for (NodeIndex node = 0; node < 4; ++node) EXPECT_EQ(graph.osm_id(node), 101 + node);
    EXPECT_FLOAT_EQ(graph.node_coord(2).lat, 47.01f);
    EXPECT_FLOAT_EQ(graph.node_coord(2).lon, 8.005f);
  }
}

TEST_F(GraphFileTest, SortsRestrictionsAndKeepsDuplicates) {
  GraphFileContent content = triangle_with_tail();
  content.restriction_pairs = {{3, 0}, {0, 2}, {2, 1}, {0, 1}, {2, 1}};
  content.osm_triples = {{5, 1, 1}, {-7, 3, 2}, {5, 0, 9}, {-7, 3, 1}};
  const MappedGraph graph = MappedGraph::open(write(content, version(3)));
  // Pairs sort by first then second index, and the duplicate {2, 1} stays twice.
  const std::vector<RestrictionPair> pairs = {{0, 1}, {0, 2}, {2, 1}, {2, 1}, {3, 0}};
  // Triples sort by their signed first value, so −7 precedes 5, and then by the second and third
  // values.
  const std::vector<OsmTriple> triples = {{-7, 3, 1}, {-7, 3, 2}, {5, 0, 9}, {5, 1, 1}};
  EXPECT_EQ(graph.restriction_pairs(), pairs);
  EXPECT_EQ(graph.osm_triples(), triples);
}

// The payload of the fixture below, at base_file_end: pair count 2 at +0, pairs (0,1) and (1,2)
// at +4, triple count 1 at +20, one triple at +24; the file ends at +48.
TEST_F(GraphFileTest, WarnsAboutDamagedRestrictionPayloadsAndOpensWithoutThem) {
  GraphFileContent content = triangle_with_tail();
  content.restriction_pairs = {{0, 1}, {1, 2}};
  content.osm_triples = {{101, 102, 103}};
  const std::vector<std::uint8_t> valid = encode_graph_file(content, version(3));
  const std::uint64_t base_end = base_end_of(valid);
  // 48 payload bytes: 4 for the pair count, 2 × 8 for the pairs, 4 for the triple count and 24 for
  // the triple.
  ASSERT_EQ(valid.size(), base_end + 48);
  ASSERT_EQ(gf::load_u64(valid.data() + gf::off_restriction_payload), base_end);
  const std::string len = std::to_string(valid.size());
  const std::string at = std::to_string(base_end);
  const std::string raw = dir_.file("raw.bin");

  struct Case {
    const char* name;
    std::uint64_t patch_at;
    std::uint64_t value;
    int width;  // bytes of the patched value
    std::size_t pairs;
    std::size_t triples;
    std::vector<std::string> warnings;
  };
  const std::string invalid_offset_tail =
      " invalid (base_file_end=" + at + ", len=" + len +
      "); header lists 2 pairs + 1 triples \u2014 turn restrictions were NOT loaded (routing behaves like unrestricted)";
  // The three offset cases show that 0, an offset below base_file_end and one equal to the file
  // length are all refused. Each refusal drops both pairs and triples.
  const Case cases[] = {
      {"intact, payload at base_file_end", 0, 0, 0, 2, 1, {}},
      {"offset at the end of the file", gf::off_restriction_payload, valid.size(), 8, 0, 0,
       {"V3 graph " + raw + ": restriction_payload_offset " + len + invalid_offset_tail}},
      {"offset inside the fixed sections", gf::off_restriction_payload, base_end - 1, 8, 0, 0,
       {"V3 graph " + raw + ": restriction_payload_offset " + std::to_string(base_end - 1) + invalid_offset_tail}},
      {"offset zero", gf::off_restriction_payload, 0, 8, 0, 0,
       {"V3 graph " + raw + ": restriction_payload_offset 0" + invalid_offset_tail}},
      // The triple count is then read just behind the pair count: the first pair's from-edge, 0.
      {"pairs truncated", base_end, 0x10000000, 4, 0, 0,
       {"V3 graph " + raw + ": restriction pairs truncated at offset " + std::to_string(base_end + 4) +
            " (expected 2147483648 bytes past count)",
        "V3 graph " + raw +
            ": restriction payload/header mismatch \u2014 loaded 0 pairs + 0 triples vs header 2 + 1 (file may be "
            "corrupt or from an incompatible writer)"}},
      {"triples truncated", base_end + 20, 1000, 4, 2, 0,
       {"V3 graph " + raw + ": restriction triples truncated at offset " + std::to_string(base_end + 24) +
            " (expected 24000 bytes past count)",
        "V3 graph " + raw +
            ": restriction payload/header mismatch \u2014 loaded 2 pairs + 0 triples vs header 2 + 1 (file may be "
            "corrupt or from an incompatible writer)"}},
      {"header counts differ", gf::off_header_pair_count, 5, 4, 2, 1,
       {"V3 graph " + raw +
        ": restriction payload/header mismatch \u2014 loaded 2 pairs + 1 triples vs header 5 + 1 (file may be "
        "corrupt or from an incompatible writer)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = valid;
    // Width 0, the intact case, leaves the bytes unpatched.
    if (c.width == 8) patch<std::uint64_t>(bytes, c.patch_at, c.value);
    if (c.width == 4) patch<std::uint32_t>(bytes, c.patch_at, static_cast<std::uint32_t>(c.value));
    testing::write_bytes(raw, bytes);
    LogCapture capture(graph_target);
    const MappedGraph graph = MappedGraph::open(raw);
    EXPECT_EQ(graph.restriction_pairs().size(), c.pairs);
    EXPECT_EQ(graph.osm_triples().size(), c.triples);
    EXPECT_EQ(capture.messages(spdlog::level::warn), c.warnings);
  }
}

TEST_F(GraphFileTest, WarnsWhenTheWriterLeftOutTheRestrictionPayload) {
  GraphWriteOptions options = version(7);
  // The payload offset then stays 0, which the reader reports as invalid, one warning in all.
  options.write_restrictions = false;
  LogCapture capture(graph_target);
  const MappedGraph graph = MappedGraph::open(write(triangle_with_tail(), options));
  ASSERT_EQ(capture.messages(spdlog::level::warn).size(), 1u);
  EXPECT_NE(capture.messages(spdlog::level::warn)[0].find("restriction_payload_offset 0 invalid"), std::string::npos);
}

TEST_F(GraphFileTest, ComputesTheMainComponentOfTheTriangleWithATail) {
  for (std::uint32_t v = 1; v <= 7; ++v) {
    SCOPED_TRACE(v);
    const std::string path = write(triangle_with_tail(), version(v), fmt::format("v{}.bin", v));
    LogCapture capture(graph_target);
    const MappedGraph graph = MappedGraph::open(path);
    EXPECT_TRUE(graph.in_main_component(0));
    EXPECT_TRUE(graph.in_main_component(1));
    EXPECT_TRUE(graph.in_main_component(2));
    EXPECT_FALSE(graph.in_main_component(3));
    const std::vector<std::string> info = capture.messages(spdlog::level::info);
    const std::string& last = info.back();
    if (v >= 5) {
      const std::vector<std::uint8_t> bytes = read_bytes(path);
      // The bitset lies 12 bytes past the MCCM section start: tag, node count and byte length,
      // patched at +0, +4 and +8 in the fallback test.
      const std::uint64_t bitset = gf::load_u64(bytes.data() + gf::off_reverse_section) + 16 + 4 * 4 + 8 * 4 + 12;
      EXPECT_EQ(last, "Main SCC: mmap-backed bitset at offset " + std::to_string(bitset) +
                          " \u2014 3 nodes (75.0%)");
    } else {
      // Versions before 5 compute the component at open and log a start line before the result
      // line.
      EXPECT_EQ(info[info.size() - 2], "Computing main strongly connected component...");
      // Seeded at A, the forward search reaches all 4 nodes including D, the backward one only A,
      // B and C; their overlap is the 3-node component.
      EXPECT_EQ(last.rfind("Main SCC: 3 nodes (75.0%), fwd-reach=4, bwd-reach=3, computed in ", 0), 0u) << last;
      EXPECT_EQ(last.substr(last.size() - 2), "ms");
    }
  }
}

// 0 <-> 1 and 2 <-> 3: every node has out-degree 1, so the highest index, 3, is the seed.
TEST_F(GraphFileTest, TheHighestIndexWinsATieForTheLargestOutDegree) {
  GraphFileContent content = triangle_with_tail();
  // Two separate 2-cycles; only the seed's cycle is the main component.
  content.edges = {road(0, 1), road(1, 0), road(2, 3), road(3, 2)};
  for (const std::uint32_t v : {3u, 7u}) {  // computed at open and embedded by the writer
    SCOPED_TRACE(v);
    const MappedGraph graph = MappedGraph::open(write(content, version(v), fmt::format("v{}.bin", v)));
    EXPECT_FALSE(graph.in_main_component(0));
    EXPECT_FALSE(graph.in_main_component(1));
    EXPECT_TRUE(graph.in_main_component(2));
    EXPECT_TRUE(graph.in_main_component(3));
  }
}

TEST_F(GraphFileTest, AnEmptyGraphOpensWithAnEmptyComponent) {
  for (std::uint32_t v = 1; v <= 7; ++v) {
    SCOPED_TRACE(v);
    LogCapture capture(graph_target);
    // An empty content: zero nodes and edges, which must open without a warning in every version.
    const MappedGraph graph = MappedGraph::open(write({}, version(v), fmt::format("v{}.bin", v)));
    EXPECT_EQ(graph.node_count(), 0u);
    EXPECT_TRUE(capture.messages(spdlog::level::warn).empty());
  }
}

TEST_F(GraphFileTest, EmbeddedAndBuiltReverseAdjacencyAnswerTheSame) {
  const GraphFileContent content = random_content(7, 300, 1200);
  GraphWriteOptions without = version(7);
  // Forces open to build the reverse adjacency from the forward edges, for comparison with the
  // embedded copy.
  without.embed_reverse = false;
  LogCapture capture(graph_target);
  const MappedGraph built = MappedGraph::open(write(content, without, "built.bin"));
  const std::vector<std::string> built_info = capture.messages(spdlog::level::info);
  capture.clear();
  const std::string embedded_path = write(content, version(7), "embedded.bin");
  const MappedGraph embedded = MappedGraph::open(embedded_path);
  const std::vector<std::string> embedded_info = capture.messages(spdlog::level::info);

  ASSERT_FALSE(built.has_mapped_reverse());
  ASSERT_TRUE(embedded.has_mapped_reverse());
  EXPECT_EQ(built_info.at(1), "Building reverse adjacency (1200 edges)...");
  EXPECT_EQ(built_info.at(2).rfind("Reverse adjacency built in ", 0), 0u);
  const std::uint64_t offset = gf::load_u64(read_bytes(embedded_path).data() + gf::off_reverse_section);
  EXPECT_EQ(embedded_info.at(1), "Reverse CSR: mmap-backed at offset " + std::to_string(offset) +
                                     " (zero-copy, 1200 edges)");

  std::size_t total = 0;
  for (NodeIndex v = 0; v < 300; ++v) {
    const std::vector<InEdge> a = built.in_edges(v);
    const std::vector<InEdge> b = embedded.in_edges(v);
    ASSERT_EQ(a.size(), b.size()) << v;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].source, b[i].source);
      EXPECT_EQ(a[i].edge, b[i].edge);
      EXPECT_EQ(built.edge_target(a[i].edge), v);  // an oracle: each entry really ends at v
      const EdgeRange out = built.out_edges(a[i].source);
      EXPECT_TRUE(a[i].edge >= out.begin && a[i].edge < out.end);
      if (i > 0) {
        // Within a node's run, incoming entries are in ascending edge order.
        EXPECT_LT(a[i - 1].edge, a[i].edge);
      }
    }
    total += a.size();
    EXPECT_EQ(built.in_main_component(v), embedded.in_main_component(v));
  }
  EXPECT_EQ(total, 1200u);
}

TEST_F(GraphFileTest, ANodeWithoutIncomingEdgesHasAnEmptyRun) {
  // Version 2 embeds no reverse adjacency, so in_edges reads the one built at open.
  const MappedGraph graph = MappedGraph::open(write(triangle_with_tail(), version(2)));
  const std::vector<InEdge> into_a = graph.in_edges(0);
  ASSERT_EQ(into_a.size(), 1u);
  EXPECT_EQ(into_a[0].source, 2u);
  GraphFileContent content = triangle_with_tail();
  content.edges = {road(1, 2), road(2, 1)};  // nothing enters node 0
  const MappedGraph lonely = MappedGraph::open(write(content, version(2), "lonely.bin"));
  // A node with no incoming edge gets an empty run, not an error.
  EXPECT_TRUE(lonely.in_edge_positions(0).empty());
  EXPECT_TRUE(lonely.in_edges(0).empty());
}

TEST_F(GraphFileTest, FindsTheIncomingEdgeFromAnOsmSource) {
  GraphFileContent content = triangle_with_tail();
  content.edges.push_back(road(3, 0));  // D→A, edge 4
  for (const std::uint32_t v : {2u, 7u}) {
    SCOPED_TRACE(v);
    const MappedGraph graph = MappedGraph::open(write(content, version(v), fmt::format("v{}.bin", v)));
    // 103 is C's OSM id; C→A is edge 3.
    EXPECT_EQ(graph.incoming_edge_idx_from_source_osm(0, 103), std::optional<EdgeIndex>(3));
    EXPECT_EQ(graph.incoming_edge_idx_from_source_osm(0, 104), std::optional<EdgeIndex>(4));
    EXPECT_EQ(graph.incoming_edge_idx_from_source_osm(0, 102), std::nullopt);  // B does not lead to A
    // Into D, the only incoming edge is A→D, edge 1.
    EXPECT_EQ(graph.incoming_edge_idx_from_source_osm(3, 101), std::optional<EdgeIndex>(1));
  }
}

TEST_F(GraphFileTest, FallsBackWhenEmbeddedSectionsAreInvalid) {
  const std::string raw = dir_.file("raw.bin");
  const std::vector<std::uint8_t> v4 = encode_graph_file(triangle_with_tail(), version(4));
  const std::vector<std::uint8_t> v5 = encode_graph_file(triangle_with_tail(), version(5));
  const std::uint64_t rcsr4 = gf::load_u64(v4.data() + gf::off_reverse_section);
  const std::uint64_t rcsr5 = gf::load_u64(v5.data() + gf::off_reverse_section);
  // RCSR layout for 4 nodes and 4 edges: a 12-byte header (tag, node count, edge count), 5 starts
  // of 4 bytes (the closing one at +28) and 4 entries of 8 bytes (source, then edge). MCCM follows
  // at +64.
  const std::uint64_t mccm5 = rcsr5 + 16 + 4 * 4 + 8 * 4;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool mapped_reverse;
    bool mapped_component;
    std::vector<std::string> warnings;
  };
  auto with = [](std::vector<std::uint8_t> bytes, std::uint64_t at, std::uint32_t value) {
    patch(bytes, at, value);
    return bytes;
  };
  // The RCSR warning names no path, the MCCM warning names the file.
  const std::string rcsr_warning = "V4+ graph: embedded reverse CSR at offset " + std::to_string(rcsr5) +
                                   " invalid; rebuilding from forward CSR";
  const std::string mccm_warning =
      "V5 graph " + raw + ": embedded main SCC at offset " + std::to_string(mccm5) + " invalid; computing at open";
  // Damage to one section leaves the other mapped; only the damaged one is rebuilt at open.
  const Case cases[] = {
      {"version 4 still computes the component", v4, true, false, {}},
      {"version 4 with a bad tag", with(v4, rcsr4, 0), false, false,
       {"V4+ graph: embedded reverse CSR at offset " + std::to_string(rcsr4) + " invalid; rebuilding from forward CSR"}},
      {"bad RCSR tag, MCCM still mapped", with(v5, rcsr5, 0), false, true, {rcsr_warning}},
      {"RCSR node count differs", with(v5, rcsr5 + 4, 5), false, true, {rcsr_warning}},
      {"RCSR edge count differs", with(v5, rcsr5 + 8, 3), false, true, {rcsr_warning}},
      {"RCSR closing start is not E", with(v5, rcsr5 + 12 + 16, 3), false, true, {rcsr_warning}},
      {"bad MCCM tag", with(v5, mccm5, 0), true, false, {mccm_warning}},
      {"MCCM node count differs", with(v5, mccm5 + 4, 3), true, false, {mccm_warning}},
      {"MCCM byte length differs", with(v5, mccm5 + 8, 2), true, false, {mccm_warning}},
      {"MCCM cut off", std::vector<std::uint8_t>(v5.begin(), v5.end() - 1), true, false, {mccm_warning}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_bytes(raw, c.bytes);
    LogCapture capture(graph_target);
    const MappedGraph graph = MappedGraph::open(raw);
    EXPECT_EQ(graph.has_mapped_reverse(), c.mapped_reverse);
    EXPECT_EQ(graph.has_mapped_main_component(), c.mapped_component);
    EXPECT_EQ(capture.messages(spdlog::level::warn), c.warnings);
    // Whichever path is taken, the answers match the intact file.
    EXPECT_EQ(graph.in_edges(0).size(), 1u);
    EXPECT_TRUE(graph.in_main_component(2));
    EXPECT_FALSE(graph.in_main_component(3));
  }
}

TEST_F(GraphFileTest, DecodesEdgeRecords) {
  // Version 1 stored horizontal lengths: 300 m with a 40 m climb is sqrt(300² + 40²) long.
  GraphFileContent content = triangle_with_tail();
  GraphWriterEdge& climb = content.edges[0];
  climb.length_m = 300.0f;
  climb.ele_from_m = 100.0f;
  climb.ele_to_m = 140.0f;
  GraphWriterEdge& flat = content.edges[1];  // elevation fields without flag bit 3: no correction
  flat.length_m = 250.0f;

  struct Case {
    std::uint32_t version;
    float climb_length_m;
  };
  // Only version 1 applies the elevation correction; later versions store the length as given.
  const Case cases[] = {{1, 302.65491f}, {2, 300.0f}, {5, 300.0f}, {7, 300.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const MappedGraph graph = MappedGraph::open(write(content, version(c.version), fmt::format("v{}", c.version)));
    const EdgeView view = graph.edge(0);
    EXPECT_NEAR(view.length_m, c.climb_length_m, 1e-3);
    EXPECT_TRUE(view.has_elevation);
    EXPECT_FLOAT_EQ(view.ele_from_m, 100.0f);
    EXPECT_FLOAT_EQ(view.ele_to_m, 140.0f);
    EXPECT_FALSE(graph.edge(1).has_elevation);
    EXPECT_FLOAT_EQ(graph.edge(1).length_m, 250.0f);
  }
}

// The class and country codes are decoded to names: 13 and 0 name classes, 46 and 1 name
// countries, while 14, 255, 47 and 0 have no name.
TEST_F(GraphFileTest, DecodesCodesFlagsAndExtraFields) {
  GraphFileContent content = triangle_with_tail();
  GraphWriterEdge& e = content.edges[0];
  e.road_class_code = 13;
  e.country_code = 46;
  e.max_speed_kmh = 130;
  e.toll = true;
  e.flag_bit2 = true;
  e.access = 5;
  e.aux_a = 0xA1B2C3D4u;
  e.aux_b = {1, 2, 3, 4, 5, 6, 7, 8};
  e.aux_c = 77;
  e.aux_d = 9;
  GraphWriterEdge& unknown = content.edges[1];
  unknown.road_class_code = 14;
  unknown.country_code = 47;
  unknown.flag_bit1 = true;
  unknown.access = 7;
  content.edges[2].road_class_code = 0;
  content.edges[2].country_code = 1;
  content.edges[3].road_class_code = 255;
  content.edges[3].country_code = 0;

  for (std::uint32_t v = 1; v <= 7; ++v) {
    SCOPED_TRACE(v);
    const MappedGraph graph = MappedGraph::open(write(content, version(v), fmt::format("v{}", v)));
    const EdgeView a = graph.edge(0);
    EXPECT_EQ(a.target, 1u);
    EXPECT_EQ(a.road_class(), std::optional<std::string_view>("living_street"));
    EXPECT_EQ(a.country(), std::optional<std::string_view>("TR"));
    EXPECT_EQ(a.max_speed_kmh, 130);
    EXPECT_TRUE(a.toll);
    EXPECT_FALSE(a.flag_bit1);
    EXPECT_TRUE(a.flag_bit2);
    EXPECT_EQ(a.access, 5);
    // aux_a is stored from version 6, the other aux fields from version 7; older files read them
    // as zero.
    EXPECT_EQ(a.aux_a, v >= 6 ? 0xA1B2C3D4u : 0u);
    EXPECT_EQ(a.aux_b, (v >= 7 ? std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8} : std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(a.aux_c, v >= 7 ? 77u : 0u);
    EXPECT_EQ(a.aux_d, v >= 7 ? 9 : 0);
    const EdgeView b = graph.edge(1);
    EXPECT_EQ(b.road_class(), std::nullopt);
    EXPECT_EQ(b.country(), std::nullopt);
    EXPECT_FALSE(b.toll);
    EXPECT_TRUE(b.flag_bit1);
    EXPECT_EQ(b.access, 7);
    EXPECT_EQ(graph.edge(2).road_class(), std::optional<std::string_view>("motorway"));
    EXPECT_EQ(graph.edge(2).country(), std::optional<std::string_view>("AT"));
    EXPECT_EQ(graph.edge(3).road_class(), std::nullopt);
    EXPECT_EQ(graph.edge(3).country(), std::nullopt);
  }
}

TEST_F(GraphFileTest, ReadsLongLengthsAndTreatsAMissingEntryAsZero) {
  GraphFileContent content = triangle_with_tail();
  content.edges[0].length_m = 6553.4f;   // the longest length that fits in decimetres
  content.edges[1].length_m = 6553.5f;   // 65535 dm: goes to the table
  content.edges[2].length_m = 123456.5f;
  // Equal long lengths share one table entry, so three long edges need only 2 entries.
  content.edges[3].length_m = 6553.5f;   // shares the first entry
  std::vector<std::uint8_t> bytes = encode_graph_file(content, version(2));
  EXPECT_EQ(gf::load_u32(bytes.data() + gf::off_long_length_count), 2u);
  {
    const MappedGraph graph = MappedGraph::open(write_raw(bytes, "long.bin"));
    EXPECT_FLOAT_EQ(graph.edge(0).length_m, 6553.4f);
    EXPECT_FLOAT_EQ(graph.edge(1).length_m, 6553.5f);
    EXPECT_FLOAT_EQ(graph.edge(2).length_m, 123456.5f);
    EXPECT_FLOAT_EQ(graph.edge(3).length_m, 6553.5f);
  }
  // Point edge 2 at entry 2 and then 65535, both beyond the table's two entries.
  const std::uint64_t edge2_length = 64 + 4 * 20 + 2 * 14 + 4;
  // Edge 2's 123456.5 m is table entry 1; edge 1 took entry 0.
  ASSERT_EQ(gf::load_u16(bytes.data() + edge2_length), 1u);
  for (const std::uint16_t index : {std::uint16_t{2}, std::uint16_t{65535}}) {
    patch(bytes, edge2_length, index);
    const MappedGraph graph = MappedGraph::open(write_raw(bytes, "long-bad.bin"));
    // A table index past the two entries reads as length 0 instead of failing.
    EXPECT_EQ(graph.edge(2).length_m, 0.0f);
  }
}

TEST_F(GraphFileTest, LocatesStringPools) {
  const StringPoolContent tref{{1, 2, 3}, "refs"};
  const StringPoolContent tnam{{4}, "name"};
  // An empty pool: no values and an empty blob, still written as a section.
  const StringPoolContent tdst{{}, ""};
  const StringPoolContent tjxr{{5, 6}, "junction"};
  struct Case {
    const char* name;
    std::uint32_t version;
    bool with_tnam;
    bool tnam;
    bool tdst;
    bool tjxr;
  };
  const Case cases[] = {
      {"version 7, all four", 7, true, true, true, true},
      {"version 7 without TNAM: TDST where TNAM was expected", 7, false, false, true, true},
      {"version 6 has TREF only", 6, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphWriteOptions options = version(c.version);
    options.tref = tref;
    if (c.with_tnam) options.tnam = tnam;
    if (c.version == 7) {
      options.tdst = tdst;
      options.tjxr = tjxr;
    }
    const std::string path = write(triangle_with_tail(), options);
    const std::vector<std::uint8_t> bytes = read_bytes(path);
    const MappedGraph graph = MappedGraph::open(path);
    auto blob = [&](const StringPool& pool, std::size_t size) {
      return std::string(reinterpret_cast<const char*>(bytes.data() + pool.blob_offset), size);
    };
    ASSERT_TRUE(graph.tref());
    EXPECT_EQ(graph.tref()->count, 3u);
    // values_offset + 8 is the third 4-byte value, the last of {1, 2, 3}.
    EXPECT_EQ(gf::load_u32(bytes.data() + graph.tref()->values_offset + 8), 3u);
    EXPECT_EQ(blob(*graph.tref(), 4), "refs");
    EXPECT_EQ(graph.tnam().has_value(), c.tnam);
    EXPECT_EQ(graph.tdst().has_value(), c.tdst);
    EXPECT_EQ(graph.tjxr().has_value(), c.tjxr);
    if (c.tnam) {
      EXPECT_EQ(blob(*graph.tnam(), 4), "name");
    }
    if (c.tjxr) {
      EXPECT_EQ(graph.tjxr()->count, 2u);
      EXPECT_EQ(blob(*graph.tjxr(), 8), "junction");
    }
  }
  // A damaged TNAM is absent and TDST is looked for where TNAM was expected: not found there.
  GraphWriteOptions options = version(7);
  options.tref = tref;
  options.tnam = tnam;
  options.tdst = tdst;
  std::vector<std::uint8_t> bytes = encode_graph_file(triangle_with_tail(), options);
  // The last two pools counted back from the end: TDST is a 12-byte header with nothing after it;
  // TNAM is a 12-byte header, one 4-byte value and the 4-byte blob.
  const std::uint64_t tnam_at = bytes.size() - (12 + 4 + 4) - (12 + 0);
  ASSERT_EQ(std::memcmp(bytes.data() + tnam_at, "TNAM", 4), 0);
  // Breaking TNAM's tag makes that section unreadable.
  bytes[tnam_at] = 'X';
  const MappedGraph graph = MappedGraph::open(write_raw(bytes, "bad-tnam.bin"));
  EXPECT_TRUE(graph.tref());
  EXPECT_FALSE(graph.tnam());
  // TDST goes unfound because the reader looks for it where TNAM would start.
  EXPECT_FALSE(graph.tdst());
  // Without a valid MCCM nothing behind it is looked for.
  GraphWriteOptions no_pools = version(5);
  // A version 5 file has a valid MCCM but no pools, so nothing is found.
  EXPECT_FALSE(MappedGraph::open(write(triangle_with_tail(), no_pools, "v5.bin")).tref());
}

// Offsets into the fixture file of version `v` written from triangle_with_tail().
struct Layout {
  std::uint64_t nodes = 64;
  std::uint64_t edges;
  std::uint64_t cell_offsets;
  std::uint64_t cell_nodes;
  std::uint64_t rcsr;
  std::uint32_t edge_size;
  std::uint32_t node_size;
};

// Only valid for triangle_with_tail: the 4 nodes and 4 edges are hard-coded into the offsets.
Layout layout_of(const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t version = gf::load_u32(bytes.data() + gf::off_version);
  const gf::RecordSizes sizes = gf::record_sizes(version);
  Layout layout;
  layout.node_size = sizes.node;
  layout.edge_size = sizes.edge;
  layout.edges = 64 + 4 * (sizes.node + 8);
  layout.cell_offsets = layout.edges + 4 * sizes.edge;
  const std::uint64_t cells = std::uint64_t{gf::load_u32(bytes.data() + gf::off_grid_rows)} *
                              gf::load_u32(bytes.data() + gf::off_grid_cols);
  layout.cell_nodes = layout.cell_offsets + 4 * (cells + 1);
  // Only files of version 4 or later store a reverse section offset; 0 otherwise.
  layout.rcsr = version >= 4 ? gf::load_u64(bytes.data() + gf::off_reverse_section) : 0;
  return layout;
}

TEST_F(GraphFileTest, RejectsCorruptIndicesWhenBuildingSectionsAtOpen) {
  // Version 2 builds its reverse adjacency and component at open, so a bad index is caught inside
  // open itself.
  const std::vector<std::uint8_t> v2 = encode_graph_file(triangle_with_tail(), version(2));
  const Layout at = layout_of(v2);
  const std::string raw = dir_.file("raw.bin");
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::uint32_t value;
    std::string expected;
  };
  const Case cases[] = {
      {"edge target beyond the nodes", at.edges + at.edge_size, 99,
       "Corrupt graph file " + raw + ": edge 1 targets node 99 of 4"},
      {"first-edge values decreasing", at.nodes + 2 * at.node_size + 8, 1,
       "Corrupt graph file " + raw + ": node 1 has edges 2..1 of 4"},
      {"first-edge beyond the edges", at.nodes + 2 * at.node_size + 8, 5,
       "Corrupt graph file " + raw + ": node 1 has edges 2..5 of 4"},
      {"node 0 not at edge 0", at.nodes + 8, 1, "Corrupt graph file " + raw + ": node 0 starts at edge 1, expected 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = v2;
    patch(bytes, c.offset, c.value);
    testing::write_bytes(raw, bytes);
    EXPECT_EQ(open_error(raw), c.expected);
  }
}

// Reads everything a caller can reach; a damaged file may throw Error at any point.
void touch_everything(const MappedGraph& graph) {
  // Walks every node, out-edge, incoming run and grid cell so each bounds check is exercised at
  // least once.
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    graph.node_coord(node);
    graph.osm_id(node);
    const EdgeRange out = graph.out_edges(node);
    for (EdgeIndex edge = out.begin; edge < out.end; ++edge) graph.edge_target(edge);
    graph.in_edges(node);
    graph.in_main_component(node);
    graph.incoming_edge_idx_from_source_osm(node, 101);
  }
  for (EdgeIndex edge = 0; edge < graph.edge_count(); ++edge) graph.edge(edge);
  const GridInfo grid = graph.grid();
  for (std::uint64_t cell = 0; cell < std::uint64_t{grid.rows} * grid.cols; ++cell) {
    const EdgeRange range = graph.cell_range(static_cast<std::uint32_t>(cell));
    for (std::uint32_t p = range.begin; p < range.end; ++p) graph.cell_node(p);
  }
}

// Every prefix of a file and every byte of it set to 0xFF: each opens and reads, or fails with
// Error; under the sanitizers nothing reads outside the mapping.
TEST_F(GraphFileTest, DamagedFilesOpenOrFailWithAnError) {
  GraphFileContent content = triangle_with_tail();
  content.restriction_pairs = {{0, 2}};
  content.osm_triples = {{101, 102, 103}};
  // Versions 1, 3 and 7 cover building everything at open, the restriction payload and all
  // embedded sections.
  for (const std::uint32_t v : {1u, 3u, 7u}) {
    SCOPED_TRACE(v);
    GraphWriteOptions options = version(v);
    // A string pool is added so version 7 also damages a pool.
    if (v == 7) options.tref = StringPoolContent{{1}, "x"};
    const std::vector<std::uint8_t> valid = encode_graph_file(content, options);
    int opened = 0;
    int refused = 0;
    auto attempt = [&](const std::vector<std::uint8_t>& bytes) {
      // A fresh file each time: truncating and rewriting one file makes ext4 flush it to disk.
      const std::string raw = dir_.file("damaged-" + std::to_string(opened + refused) + ".bin");
      testing::write_bytes(raw, bytes);
      try {
        touch_everything(MappedGraph::open(raw));
        ++opened;
      } catch (const Error&) {
        ++refused;
      }
      std::filesystem::remove(raw);
    };
    // Every prefix from empty up to one byte short.
    for (std::size_t size = 0; size < valid.size(); ++size) {
      attempt(std::vector<std::uint8_t>(valid.begin(), valid.begin() + static_cast<long>(size)));
    }
    for (std::size_t at = 0; at < valid.size(); ++at) {
      std::vector<std::uint8_t> bytes = valid;
      // 0xFF in each position in turn, one damaged copy per position.
      bytes[at] = 0xFF;
      attempt(bytes);
    }
    // Both outcomes must occur, so the loops test rejection and tolerant opening alike.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
  }
}

// With both sections embedded, open reads no node or edge; the accessor that meets a bad value
// fails instead.
TEST_F(GraphFileTest, AccessorsRejectCorruptIndicesOfAFileThatOpens) {
  // Version 7 embeds the reverse adjacency and component, so a corrupt index surfaces only in the
  // accessor that reads it.
  const std::vector<std::uint8_t> v7 = encode_graph_file(triangle_with_tail(), version(7));
  const Layout at = layout_of(v7);
  const std::uint64_t rcsr_entries = at.rcsr + 16 + 4 * 4;
  const std::string raw = dir_.file("raw.bin");
  const std::string prefix = "Corrupt graph file " + raw + ": ";
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::uint32_t value;
    std::function<void(const MappedGraph&)> touch;
    std::string expected;
  };
  const Case cases[] = {
      {"edge target", at.edges + 3 * at.edge_size, 4, [](const MappedGraph& g) { g.edge(3); },
       prefix + "edge 3 targets node 4 of 4"},
      {"edge target, target only", at.edges + 3 * at.edge_size, 4, [](const MappedGraph& g) { g.edge_target(3); },
       prefix + "edge 3 targets node 4 of 4"},
      {"first edge", at.nodes + 3 * at.node_size + 8, 7, [](const MappedGraph& g) { g.out_edges(3); },
       prefix + "node 3 has edges 7..4 of 4"},
      {"cell offset beyond the nodes", at.cell_offsets + 4, 9, [](const MappedGraph& g) { g.cell_range(0); },
       prefix + "grid cell 0 lists nodes 0..9 of 4"},
      {"cell node", at.cell_nodes + 4, 4, [](const MappedGraph& g) { g.cell_node(1); },
       prefix + "grid entry 1 is node 4 of 4"},
      {"reverse start", at.rcsr + 12 + 4, 5, [](const MappedGraph& g) { g.in_edges(0); },
       prefix + "node 0 has incoming entries 0..5 of 4"},
      {"reverse source", rcsr_entries, 4, [](const MappedGraph& g) { g.in_edges(0); },
       prefix + "incoming entry 0 is edge 3 from node 4 (4 nodes, 4 edges)"},
      {"reverse edge", rcsr_entries + 4, 4, [](const MappedGraph& g) { g.incoming_edge_idx_from_source_osm(0, 1); },
       prefix + "incoming entry 0 is edge 4 from node 2 (4 nodes, 4 edges)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = v7;
    patch(bytes, c.offset, c.value);
    testing::write_bytes(raw, bytes);
    const MappedGraph graph = MappedGraph::open(raw);
    try {
      c.touch(graph);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.expected);
    }
  }
}

}  // namespace
}  // namespace voltaro_routing
