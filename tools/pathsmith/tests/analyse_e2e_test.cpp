// `pathsmith analyse` against the test database that scripts/test starts: a small network built
// row by row in the test, and the imported Monaco extract.

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/process.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/database/network.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
using testing::ProcessResult;

// The network:
//
//   way 100 (1, 2, 3) and way 103 (3, 4), two-way:  1 - 2 - 3 - 4    along latitude 47.0
//   way 101, one-way:                                11 → 12 → 13      along latitude 47.01
//   way 102, one-way from 21 (47.005, 9.0015) to 22 far away at (48.0, 10.0)
//
// The whole network has three components (4, 3 and 2 nodes). A rectangle around the first two
// roads leaves 22 out, which drops the edge 21 → 22 and leaves 21 isolated.
class AnalyseDbE2e : public ::testing::Test {
 protected:
  // Each test starts from these rows alone: the four network tables are emptied in one statement,
  // so nothing left by an earlier test, the Monaco import included, mixes with this network.
  void SetUp() override {
    auto conn = vr::connect(testing::test_database());
    conn.query("TRUNCATE nodes, routing_edges, road_segments, way_nodes");
    // Nodes as (id, latitude, longitude), matching the sketch above; node 22 lies about a degree
    // away, outside any small rectangle around the route.
    const std::vector<std::tuple<std::int64_t, double, double>> nodes = {
        {1, 47.0, 9.0},    {2, 47.0, 9.001},   {3, 47.0, 9.002},    {4, 47.0, 9.003},   {11, 47.01, 9.0},
        {12, 47.01, 9.001}, {13, 47.01, 9.002}, {21, 47.005, 9.0015}, {22, 48.0, 10.0}};
    for (const auto& [id, lat, lon] : nodes) {
      // ST_MakePoint takes longitude first, so the format passes {2} (lon) before {1} (lat); SRID
      // 4326 marks the point as degrees of WGS 84.
      conn.query(fmt::format("INSERT INTO nodes VALUES ({0}, {1}, {2}, ST_SetSRID(ST_MakePoint({2}, {1}), 4326))", id,
                             lat, lon));
    }
    // Ways 100 and 103 get an edge in each direction, 101 and 102 only forward, which is what the
    // report counts as one-way. Every edge gets the same 75 m; the expected reports depend only on
    // which edges exist.
    const std::pair<std::int64_t, std::int64_t> edges[] = {{1, 2},   {2, 1},   {2, 3}, {3, 2},
                                                           {3, 4},   {4, 3},   {11, 12}, {12, 13}, {21, 22}};
    for (const auto& [from, to] : edges) {
      conn.query(fmt::format("INSERT INTO routing_edges (from_node, to_node, distance_m) VALUES ({}, {}, 75)", from, to));
    }
    // Node 3 is the only id listed in two ways (100 and 103), the one intersection the reports
    // count.
    const std::pair<std::int64_t, std::vector<std::int64_t>> ways[] = {
        {100, {1, 2, 3}}, {103, {3, 4}}, {101, {11, 12, 13}}, {102, {21, 22}}};
    for (const auto& [way, members] : ways) {
      // The line geometry unnests the member ids WITH ORDINALITY and aggregates the node points
      // ordered by that position, so it follows the way's node order and not the order the join
      // returns rows in.
      conn.query(fmt::format(
          "INSERT INTO road_segments SELECT {0}, ST_MakeLine(array_agg(n.geometry ORDER BY m.ord)) "
          "FROM unnest(ARRAY[{1}]::bigint[]) WITH ORDINALITY AS m(id, ord) JOIN nodes n ON n.id = m.id",
          way, fmt::join(members, ",")));
      // One way_nodes row per member node ties the way to each of its nodes.
      for (const std::int64_t node : members) {
        conn.query(fmt::format("INSERT INTO way_nodes VALUES ({}, {})", way, node));
      }
    }
  }

  // A configuration directory whose `local` target is the test database and whose route runs
  // between the given points.
  std::string config(const std::string& name, testing::ConfigPoint start, testing::ConfigPoint end) {
    // The directory is named by the caller, so tests that pass the same name get the same path
    // under the fixture's temporary directory.
    const auto dir = dir_.path() / name;
    testing::write_config_dir(dir, start, end);
    testing::write_test_database_target(dir);
    return dir.string();
  }

  // Builds `analyse --config-dir <dir> -t local` followed by the extra flags. Only when log_filter
  // is given does the child get SPDLOG_LEVEL; the whole-network test shows that without it
  // standard output holds the report alone.
  static ProcessResult analyse(const std::string& config_dir, std::vector<std::string> extra,
                               const char* log_filter = nullptr) {
    std::vector<std::string> args = {"analyse", "--config-dir", config_dir, "-t", "local"};
    args.insert(args.end(), extra.begin(), extra.end());
    testing::ProcessOptions options;
    if (log_filter != nullptr) options.env["SPDLOG_LEVEL"] = log_filter;
    return testing::run_pathsmith(args, options);
  }

  // The messages of the log lines of `out` whose target is `target`, in order.
  static std::vector<std::string> messages(const std::string& out, const std::string& target) {
    std::vector<std::string> found;
    // A log line is a timestamp ending in Z, spaces, INFO, the target and a colon and space. The
    // target goes into the pattern unescaped, and because a space must follow its colon,
    // "pathsmith" does not match lines of "pathsmith::analysis". multiline lets ^ and $ match at
    // every line.
    const std::regex line("^\\S+Z +INFO " + target + ": (.*)$", std::regex::multiline);
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
      // Group 1 is the message text after "target: ".
      found.push_back((*it)[1]);
    }
    return found;
  }

  // Owned by the fixture; every configuration directory and output file of a test lives under it.
  testing::TempDir dir_;
};

// The route of the rectangle runs from node 1 to node 13; the margin takes in all but node 22.
constexpr testing::ConfigPoint kNode1{47.0, 9.0};
// Same component as node 1, for the test where start and end can be joined.
constexpr testing::ConfigPoint kNode4{47.0, 9.003};
// In the component of way 101, which no edge joins to node 1's.
constexpr testing::ConfigPoint kNode13{47.01, 9.002};

TEST_F(AnalyseDbE2e, WholeNetworkReportWithStatisticsLinesAndProgressLog) {
  // Without --bbox-margin the figures cover the whole network: all 9 nodes, all 9 edges, node 22
  // included.
  const ProcessResult r = analyse(config("whole", kNode1, kNode13), {});
  // Stream both outputs so a failing status shows what the run printed.
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  // Degrees (distinct neighbours): 2, 3, 12 → 2; 1, 4, 11, 13, 21, 22 → 1; mean 12 / 9. Ways 101
  // and 102 share no node with another way; node 3 is the one shared node. Edges with an
  // opposite: the six of ways 100/103.
  EXPECT_EQ(r.out,
            "\n=== Graph Analysis Results ===\n\n"
            "Graph Statistics:\n"
            "  Total nodes: 9\n"
            "  Total edges: 9\n"
            "  Average node degree: 1.33\n"
            "  Isolated nodes (degree 0): 0 (0.0%)\n"
            "  Dead ends (degree 1): 6 (66.7%)\n"
            "  Highly connected nodes (degree > 4): 0 (0.0%)\n"
            "\nConnected Components:\n"
            "  Total components: 3\n"
            "  Largest component: 4 nodes (44.4%)\n"
            "  Isolated components (< 10 nodes): 3\n"
            "\n  Top 5 largest components:\n"
            "    Component 1: 4 nodes (44.4%)\n"
            "    Component 2: 3 nodes (33.3%)\n"
            "    Component 3: 2 nodes (22.2%)\n"
            "\nWay Connectivity:\n"
            "  Total ways/road segments: 4\n"
            "  Average nodes per way: 2.5\n"
            "  Ways with no connections: 2 (50.0%)\n"
            "\nOne-way Roads:\n"
            "  One-way edges: 3 (33.3%)\n"
            "  Bidirectional edges: 6 (66.7%)\n"
            "\nIntersections:\n"
            "  Nodes shared by multiple ways: 1\n"
            "\nIssues Found:\n"
            "  Graph has 3 disconnected components\n"
            "  2 ways are not connected to other ways (50.0%)\n"
            "\nRecommendations:\n"
            "  - Check for missing road segments that should connect components\n"
            "  - Verify OSM data completeness in the area\n"
            "  - Review ways with no connections - they may be isolated or need additional segments\n");

  // The same run with pathsmith=info: the report was compared above, here only the order of the
  // progress messages is checked.
  const ProcessResult logged = analyse(config("whole", kNode1, kNode13), {}, "pathsmith=info");
  ASSERT_EQ(logged.status, 0) << logged.err;
  // The plain "pathsmith" target matches only the command's own lines; the analysis lines are
  // compared separately below.
  EXPECT_EQ(messages(logged.out, "pathsmith"),
            (std::vector<std::string>{"Loading configuration from " + (dir_.path() / "whole").string(),
                                      "Connecting to local database..."}));
  // This list ends with the intersection step; the coordinate step appears only in the run with a
  // rectangle.
  EXPECT_EQ(messages(logged.out, "pathsmith::analysis"),
            (std::vector<std::string>{"Starting graph analysis...", "Loading nodes and edges from database...",
                                      "Loaded 9 nodes and 9 edges", "Building analysis graph...",
                                      "Calculating graph statistics...", "Finding connected components...",
                                      "Loading way statistics...", "Loading one-way road statistics...",
                                      "Loading intersection nodes..."}));
}

TEST_F(AnalyseDbE2e, RectangleWithStartAndEndInDifferentComponentsReportAndDocument) {
  const std::string out = dir_.file("results.json");
  const ProcessResult r =
      analyse(config("apart", kNode1, kNode13), {"--bbox-margin", "0.01", "--output", out}, "pathsmith=info");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // The saved-file line is the last message of the pathsmith target, so the document is written
  // after the report.
  EXPECT_EQ(messages(r.out, "pathsmith").back(), "Detailed results saved to " + out);
  const std::vector<std::string> analysis_log = messages(r.out, "pathsmith::analysis");
  // Index 2 is the load line: 8 nodes and 8 edges, since node 22 and the edge 21 → 22 fall
  // outside.
  EXPECT_EQ(analysis_log.at(2), "Loaded 8 nodes and 8 edges");
  // With a rectangle the analysis ends with the coordinate step.
  EXPECT_EQ(analysis_log.back(), "Analyzing coordinates...");

  // In the rectangle: 21 keeps no edge; degrees 2, 3, 12 → 2; 1, 4, 11, 13 → 1; mean 10 / 8. The
  // edge to 22 no longer counts as one-way. Start snaps to node 1 (component 0), end to node 13
  // (component 1); a margin below the route command's 0.1 may leave out what joins them. The
  // report stands between the last progress line and the line about the saved file.
  const std::size_t report_begin = r.out.find("\n=== Graph");
  // rfind looks for the last newline before the saved-file log line, and + 1 moves past it, so the
  // slice ends where that line begins and holds the report with its final newline.
  const std::size_t report_end = r.out.rfind('\n', r.out.find("INFO pathsmith: Detailed")) + 1;
  // Catches a missing marker or the two markers in reversed order before substr uses them.
  ASSERT_LT(report_begin, report_end);
  EXPECT_EQ(r.out.substr(report_begin, report_end - report_begin),
            "\n=== Graph Analysis Results ===\n\n"
            "Graph Statistics:\n"
            "  Total nodes: 8\n"
            "  Total edges: 8\n"
            "  Average node degree: 1.25\n"
            "  Isolated nodes (degree 0): 1 (12.5%)\n"
            "  Dead ends (degree 1): 4 (50.0%)\n"
            "  Highly connected nodes (degree > 4): 0 (0.0%)\n"
            "\nConnected Components:\n"
            "  Total components: 3\n"
            "  Largest component: 4 nodes (50.0%)\n"
            "  Isolated components (< 10 nodes): 3\n"
            "\n  Top 5 largest components:\n"
            "    Component 1: 4 nodes (50.0%)\n"
            "    Component 2: 3 nodes (37.5%)\n"
            "    Component 3: 1 nodes (12.5%)\n"
            "\nWay Connectivity:\n"
            "  Total ways/road segments: 4\n"
            "  Average nodes per way: 2.5\n"
            "  Ways with no connections: 2 (50.0%)\n"
            "\nOne-way Roads:\n"
            "  One-way edges: 2 (25.0%)\n"
            "  Bidirectional edges: 6 (75.0%)\n"
            "\nIntersections:\n"
            "  Nodes shared by multiple ways: 1\n"
            "\nCoordinate Analysis:\n"
            "  Start point nodes found: 1\n"
            "  End point nodes found: 1\n"
            "  Start point component: Component 0 (4 nodes)\n"
            "  End point component: Component 1 (3 nodes)\n"
            "  Start and end points are in DIFFERENT components of the analysed box (not connected within it)\n"
            "\nIssues Found:\n"
            "  Graph has 3 disconnected components\n"
            "  1 isolated nodes (degree 0)\n"
            "  2 ways are not connected to other ways (50.0%)\n"
            "  Start and end points are not connected within the analysed box (--bbox-margin 0.01) - a larger "
            "--bbox-margin may connect them\n"
            "\nRecommendations:\n"
            "  - Check for missing road segments that should connect components\n"
            "  - Verify OSM data completeness in the area\n"
            "  - Review ways with no connections - they may be isolated or need additional segments\n"
            "  - Start and end points are disconnected within the analysed box - try a larger --bbox-margin "
            "(calculate uses 0.1 unless told otherwise)\n");

  // Degree keys are strings as JSON object keys must be; the components are listed largest first
  // with ids 0, 1 and 2, the ids the coordinate analysis refers to.
  EXPECT_EQ(testing::read_text_file(out), R"({
  "graph_stats": {
    "total_nodes": 8,
    "total_edges": 8,
    "avg_node_degree": 1.25,
    "isolated_nodes": 1,
    "dead_ends": 4,
    "highly_connected_nodes": 0,
    "degree_distribution": {
      "0": 1,
      "1": 4,
      "2": 3
    }
  },
  "components": [
    {
      "id": 0,
      "size": 4,
      "node_ids": [
        1,
        2,
        3,
        4
      ]
    },
    {
      "id": 1,
      "size": 3,
      "node_ids": [
        11,
        12,
        13
      ]
    },
    {
      "id": 2,
      "size": 1,
      "node_ids": [
        21
      ]
    }
  ],
  "way_stats": {
    "total_ways": 4,
    "total_road_segments": 4,
    "avg_nodes_per_way": 2.5,
    "ways_with_no_connections": 2
  },
  "oneway_stats": {
    "oneway_edges": 2,
    "bidirectional_edges": 6,
    "total_edges": 8
  },
  "intersection_count": 1,
  "coordinate_analysis": {
    "start_component_id": 0,
    "end_component_id": 1,
    "same_component": false,
    "start_node_count": 1,
    "end_node_count": 1
  }
})");
}

// Margin 0.5 still stops at latitude 47.51 and longitude 9.502, so node 22 at (48, 10) stays out
// and components 0 and 1 stay apart.
TEST_F(AnalyseDbE2e, PointsApartInTheRouteCommandsRectangleWillFailToRoute) {
  // With the route command's own margin (and any wider one) the points stay apart.
  for (const char* margin : {"0.1", "0.5"}) {
    // Labels any failure with the margin of that round.
    SCOPED_TRACE(margin);
    const ProcessResult r = analyse(config("apart", kNode1, kNode13), {"--bbox-margin", margin});
    ASSERT_EQ(r.status, 0) << r.err;
    // At these margins the report predicts that routing will fail, in wording that does not
    // mention the box.
    EXPECT_NE(r.out.find("  Start and end points are in DIFFERENT components (route NOT possible)\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("  Start and end points are in different components - route calculation will fail\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("  - Start and end points are disconnected - try different coordinates or check data "
                         "coverage\n"),
              std::string::npos);
    // Unlike the 0.01 run, nothing here speaks of the analysed box.
    EXPECT_EQ(r.out.find("analysed box"), std::string::npos);
  }
}

TEST_F(AnalyseDbE2e, RectangleWithStartAndEndInTheSameComponent) {
  // Nodes 1 and 4 both snap into component 0.
  const ProcessResult r = analyse(config("together", kNode1, kNode4), {"--bbox-margin", "0.01"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Issues here end with the data problems; no line about start and end follows them.
  EXPECT_NE(r.out.find("\nCoordinate Analysis:\n"
                       "  Start point nodes found: 1\n"
                       "  End point nodes found: 1\n"
                       "  Start point component: Component 0 (4 nodes)\n"
                       "  End point component: Component 0 (4 nodes)\n"
                       "  Start and end points are in the same component (route should be possible)\n"
                       "\nIssues Found:\n"
                       "  Graph has 3 disconnected components\n"
                       "  1 isolated nodes (degree 0)\n"
                       "  2 ways are not connected to other ways (50.0%)\n"
                       "\nRecommendations:\n"),
            std::string::npos)
      << r.out;
  // The recommendation for points in different components is absent.
  EXPECT_EQ(r.out.find("disconnected - try"), std::string::npos);
}

TEST_F(AnalyseDbE2e, OutputReplacesAnExistingFileAndFailsWholeInAMissingDirectory) {
  const std::string conf = config("out", kNode1, kNode13);
  const std::string existing = dir_.file("existing.json");
  // 100,000 bytes is far longer than the document, so any byte of the old content left behind
  // would show up as an 'x'.
  testing::write_text_file(existing, std::string(100'000, 'x'));
  const ProcessResult replaced = analyse(conf, {"-o", existing});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  const std::string document = testing::read_text_file(existing);
  // The first 34 characters: the document starts with the graph statistics.
  EXPECT_EQ(document.substr(0, 34), "{\n  \"graph_stats\": {\n    \"total_no");
  // The last byte is the closing brace: nothing of the old content follows it.
  EXPECT_EQ(document.back(), '}');
  EXPECT_EQ(document.find('x'), std::string::npos);

  // The parent directory does not exist, so creating the file fails.
  const std::string missing = dir_.file("no-such-dir") + "/results.json";
  const ProcessResult failed = analyse(conf, {"-o", missing});
  EXPECT_EQ(failed.status, 1);
  // Error 2 is the operating system's "No such file or directory", shown as the cause under the
  // tool's own message.
  EXPECT_EQ(failed.err, "Error: Failed to create output file: " + missing +
                            "\n\nCaused by:\n    No such file or directory (os error 2)\n");
  // The report is printed before the file is attempted.
  EXPECT_NE(failed.out.find("  Total components: 3\n"), std::string::npos);
  // The tool does not create the missing parent directory.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "no-such-dir"));
  // Only the configuration directory and the replaced document are there: no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 2);
}

// The configuration files are inputs of the run: the document never replaces one, and the
// refusal comes before the analysis, so no report is printed for a result that cannot be saved.
TEST_F(AnalyseDbE2e, OutputNamingAConfigurationFileIsRefusedBeforeTheAnalysis) {
  const std::string conf = config("refused", kNode1, kNode13);
  // One name lies under vehicles/, so files below the top level are covered too.
  for (const std::string name : {"database.yaml", "navigation.yaml", "vehicles/urban_ev.yaml"}) {
    const std::string input = conf + "/" + name;
    SCOPED_TRACE(input);
    // Read before the run so the file can be compared afterwards.
    const std::string before = testing::read_text_file(input);
    const ProcessResult r = analyse(conf, {"-o", input});
    EXPECT_EQ(r.status, 1);
    // The message names the output path and the input it coincides with, here the same path twice.
    EXPECT_EQ(r.err, "Error: Refusing to write " + input + ": it is the same file as the input " + input + "\n");
    // The refusal comes before the analysis: no report reaches standard output.
    EXPECT_EQ(r.out.find("Total components"), std::string::npos) << r.out;
    EXPECT_EQ(testing::read_text_file(input), before);
  }
}

TEST_F(AnalyseDbE2e, EmptyAreasEndTheRunBeforeAnyReport) {
  struct Case {
    testing::ConfigPoint point;
    std::string margin;
    std::string error;
  };
  // At (0, 0) no node is within 0.001°. Around node 21 a margin of 0.0001° takes in that node
  // alone; its only edge ends at 22, outside, so no edge is left.
  const Case cases[] = {
      {{0.0, 0.0}, "0.001",
       "Error: No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.\n"},
      // Node 21 alone: it has an edge, but the edge's other end lies outside.
      {{47.005, 9.0015}, "0.0001",
       "Error: No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges table "
       "is populated (use gridnav-import).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.margin);
    // Start and end are the same point, so the rectangle is just the margin around it.
    const ProcessResult r = analyse(config("empty", c.point, c.point), {"--bbox-margin", c.margin});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
    // Both failures come before the report, so standard output stays empty.
    EXPECT_EQ(r.out, "");
  }
}

// A wider rectangle cannot help when the start was configured by address only (analyse looks up
// no address, so the rectangle lies around (0, 0)) or when the database holds no network.
TEST_F(AnalyseDbE2e, NoNodesSaysWhyWhenAWiderRectangleCannotHelp) {
  const std::string by_address = config("address", {0.0, 0.0}, {0.0, 0.0});
  // Latitude and longitude of 0 beside an address count as no coordinates: the expected error
  // calls the start address-only.
  testing::write_text_file(std::filesystem::path(by_address) / "navigation.yaml",
                           "route:\n  start:\n    address: Vaduz\n    latitude: 0\n    longitude: 0\n"
                           "  end:\n    address: Schaan\n    latitude: 0\n    longitude: 0\n");
  const ProcessResult unresolved = analyse(by_address, {"--bbox-margin", "0.01"});
  EXPECT_EQ(unresolved.status, 1);
  EXPECT_EQ(unresolved.err,
            "Error: No nodes found in the specified area. The configured start point has only an address, which "
            "analyse does not look up: give its latitude and longitude in navigation.yaml.\n");

  // Empties only the node and edge tables; the ways are left as SetUp wrote them.
  vr::connect(testing::test_database()).query("TRUNCATE nodes, routing_edges");
  const std::string empty_database =
      "Error: No nodes found: the database holds no road network. Check if data is imported (use gridnav-import).\n";
  // Whether or not a margin is given, the same message follows, since no rectangle can find nodes
  // in an empty table.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--bbox-margin", "0.01"}}) {
    // The trace shows 0 or 2, the number of extra arguments in the round.
    SCOPED_TRACE(extra.size());
    const ProcessResult r = analyse(config("nothing", kNode1, kNode13), extra);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, empty_database);
    EXPECT_EQ(r.out, "");
  }
}

#ifdef GRIDNAV_IMPORT_BIN

// Connected components counted independently with a union-find over the edges as loaded.
struct ComponentCount {
  // Number of groups that have at least one node.
  std::size_t components = 0;
  // Node count of the biggest group.
  std::size_t largest = 0;
  // Distinct node ids at the ends of the loaded edges.
  std::size_t nodes = 0;
};

ComponentCount count_components(vr::PgConnection& conn) {
  std::vector<std::pair<std::int64_t, std::int64_t>> edges;
  std::vector<std::int64_t> ids;
  // Nodes come only from edge ends, so a node with no edge at all is not counted.
  for (const vr::EdgeData& e : vr::load_edges(conn, std::nullopt)) {
    edges.emplace_back(e.from_node, e.to_node);
    ids.push_back(e.from_node);
    ids.push_back(e.to_node);
  }
  std::sort(ids.begin(), ids.end());
  // Sorting and removing duplicates gives each id a dense index, its position in ids.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Binary search for the id's index; every id looked up came from the same edges, so it is
  // present.
  const auto position = [&ids](std::int64_t id) {
    return static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
  };
  std::vector<std::size_t> parent(ids.size());
  std::iota(parent.begin(), parent.end(), 0);
  // Path halving: each step points x at its grandparent, which flattens the tree as it climbs.
  const auto root = [&parent](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  // Each edge joins the roots of both its ends whatever its direction, so these are components
  // with direction ignored, the kind the analysis reports.
  for (const auto& [from, to] : edges) parent[root(position(from))] = root(position(to));
  std::vector<std::size_t> sizes(ids.size(), 0);
  // Each node adds one to the count of its root, so only roots end with a nonzero size.
  for (std::size_t i = 0; i < ids.size(); ++i) ++sizes[root(i)];
  ComponentCount c;
  c.nodes = ids.size();
  // Nonzero sizes are roots, one per component.
  c.components = static_cast<std::size_t>(std::count_if(sizes.begin(), sizes.end(), [](std::size_t s) { return s > 0; }));
  c.largest = *std::max_element(sizes.begin(), sizes.end());
  return c;
}

// The importer reports its main component as the strongly connected one (directed edges), the
// analysis counts components with direction ignored. Both are checked against the network: the
// analysis against an independent count of the same kind, the importer's figure as a part of the
// analysis's largest component.
TEST(AnalyseMonacoDbE2e, ComponentsAgreeWithAnIndependentCountOfTheImportedNetwork) {
  // PATHSMITH_OSM_DATA is the directory expected to hold the extract.
  const std::string extract = std::string(PATHSMITH_OSM_DATA) + "/monaco-latest.osm.pbf";
  // Without the extract the test is skipped rather than failed.
  if (!std::filesystem::exists(extract)) GTEST_SKIP() << "no extract at " << extract;
  testing::TempDir dir;
  // The importer writes a graph file into the temporary directory and fills the test database the
  // analysis then reads.
  const ProcessResult imported = testing::run_process(
      GRIDNAV_IMPORT_BIN, {extract, "--graph", dir.file("monaco.bin"), "--database",
                           testing::test_database().connection_string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  std::smatch main_component;
  // The importer reports its main component on standard error as "main component: N nodes".
  ASSERT_TRUE(std::regex_search(imported.err, main_component, std::regex("main component: +(\\d+) nodes")))
      << imported.err;

  auto conn = vr::connect(testing::test_database());
  const ComponentCount expected = count_components(conn);
  // Without this, a single component would make the comparisons below say little.
  ASSERT_GT(expected.components, 1u);  // Monaco's extract cuts roads at its border

  // Points at (0, 0) and no margin: the analysis covers the whole imported network.
  testing::write_config_dir(dir.path() / "config", {0.0, 0.0}, {0.0, 0.0});
  testing::write_test_database_target(dir.path() / "config");
  const ProcessResult r = testing::run_pathsmith(
      {"analyse", "--config-dir", (dir.path() / "config").string(), "-t", "local"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The report's grouped number in front of `suffix`, and the text after it up to the line end.
  const auto reported = [&r](const std::string& label) -> std::pair<std::uint64_t, std::string> {
    std::smatch m;
    // Numbers may be grouped with commas; a missing label returns 0 and "(missing)", so the checks
    // below fail with a readable value.
    if (!std::regex_search(r.out, m, std::regex(label + ": ([0-9,]+)(.*)\n"))) return {0, "(missing)"};
    std::string digits = m[1];
    // "1,234" becomes "1234" before stoull.
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    return {std::stoull(digits), m[2]};
  };
  EXPECT_EQ(reported("Total nodes").first, expected.nodes);
  EXPECT_EQ(reported("Total components").first, expected.components);
  const auto largest = reported("Largest component");
  EXPECT_EQ(largest.first, expected.largest);
  // The share is computed and rounded to one decimal as the report prints it; for example 3000 of
  // 4000 nodes gives " nodes (75.0%)".
  const double share = static_cast<double>(expected.largest) / static_cast<double>(expected.nodes) * 100.0;
  EXPECT_EQ(largest.second, fmt::format(" nodes ({:.1f}%)", share));
  // A strongly connected component lies within one component with direction ignored, so the
  // importer's figure can be at most the largest of those.
  EXPECT_LE(std::stoull(main_component[1].str()), expected.largest);
}

#endif

}  // namespace
}  // namespace pathsmith
