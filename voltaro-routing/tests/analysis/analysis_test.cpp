/*
 * Checks the graph analysis and its two output forms. The first tests build small AnalysisGraphs
 * from node rows and endpoint pairs. They compare the degree statistics, the sorted connected
 * components, the NodeIdIndex lookups and the coordinate-to-component results against hand-worked
 * tables. The later tests feed AnalysisResults into the text report, compare it character for
 * character, and check that analysis_json and the streamed writer produce exactly the bytes of an
 * nlohmann::ordered_json document pretty-printed with two-space indentation.
 */
#include "voltaro_routing/analysis/analysis.h"
#include "voltaro_routing/analysis/analysis_report.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace voltaro_routing::analysis {
namespace {

namespace vr = voltaro_routing;

// Every row gets the same coordinate, so only the ids affect the analysis.
std::vector<vr::NodeRow> rows(std::initializer_list<std::int64_t> ids) {
  std::vector<vr::NodeRow> out;
  for (const std::int64_t id : ids) out.push_back({id, 47.0, 9.0});
  return out;
}

// Only the endpoints are set; every other EdgeData field keeps its default value.
std::vector<vr::EdgeData> edges(std::initializer_list<std::pair<std::int64_t, std::int64_t>> pairs) {
  std::vector<vr::EdgeData> out;
  for (const auto& [from, to] : pairs) {
    vr::EdgeData e;
    e.from_node = from;
    e.to_node = to;
    out.push_back(e);
  }
  return out;
}

// (A helper rather than braces in the table: GCC 12 warns wrongly about maps built inside an array
// initialiser.)
GraphStatistics stats(std::uint64_t nodes, std::uint64_t edges, double avg, std::uint64_t isolated,
                      std::uint64_t dead_ends, std::uint64_t highly_connected,
                      std::initializer_list<std::pair<const std::uint64_t, std::uint64_t>> distribution) {
  // Argument order is total nodes, edges, average degree, isolated, dead ends, highly connected,
  // then a degree-to-count distribution.
  return GraphStatistics{nodes, edges, avg, isolated, dead_ends, highly_connected, distribution};
}

struct ExpectedComponent {
  std::uint64_t id;
  std::vector<std::int64_t> node_ids;
};

// Flattens Components into comparable values and checks along the way that each stored size equals
// the number of ids that node_ids_of returns.
std::vector<ExpectedComponent> listed(const Components& c) {
  std::vector<ExpectedComponent> out;
  for (const Component& component : c.list) {
    const auto ids = c.node_ids_of(component);
    EXPECT_EQ(component.size, ids.size());
    out.push_back({component.id, {ids.begin(), ids.end()}});
  }
  return out;
}

TEST(Analysis, DegreesAndComponentsOfSmallNetworks) {
  struct Case {
    const char* name;
    std::vector<vr::NodeRow> nodes;
    std::vector<vr::EdgeData> edges;
    GraphStatistics stats;
    std::vector<ExpectedComponent> components;
  };
  // Across the cases the average degree is twice the edges over the node rows: 2·14/17 for the
  // chains, 2·1/5 = 0.4 for the repeated rows, and 0.0 with no rows. Components are listed largest
  // first. Among equal sizes they keep discovery order, so the chains come out as ids 1, 0, 2. In
  // the hub case node 1 has five edge ends (1-3, 4-1 and three between 1 and 6), which makes it
  // the only degree above 4.
  const Case cases[] = {
      {"empty", {}, {}, stats(0, 0, 0.0, 0, 0, 0, {}), {}},
      {"one two-way road", rows({1, 2}), edges({{1, 2}, {2, 1}}), stats(2, 2, 2.0, 0, 0, 0, {{2, 2}}), {{0, {1, 2}}}},
      // Chains of 5, 7 and 5 nodes, discovered in that order, sort to 7, 5, 5.
      {"three chains",
       rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}),
       edges({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 12}, {13, 14},
              {14, 15}, {15, 16}, {16, 17}}),
       stats(17, 14, 28.0 / 17.0, 0, 6, 0, {{1, 6}, {2, 11}}),
       {{1, {6, 7, 8, 9, 10, 11, 12}}, {0, {1, 2, 3, 4, 5}}, {2, {13, 14, 15, 16, 17}}}},
      // 99 is no node row but joins 10's component; the self-loop counts twice; 30 has no edge.
      {"edge end outside the rows, self-loop, isolated row",
       rows({10, 20, 30}),
       edges({{10, 99}, {20, 20}}),
       stats(3, 2, 4.0 / 3.0, 1, 2, 0, {{0, 1}, {1, 2}, {2, 1}}),
       {{0, {10, 99}}, {1, {20}}, {2, {30}}}},
      // Neighbour lists in edge order: 1 → [3, 4, 6, 6, 6], 3 → [1, 2], 4 → [1, 5]; breadth first.
      {"visiting order and a hub",
       rows({1, 2, 3, 4, 5, 6}),
       edges({{1, 3}, {4, 1}, {3, 2}, {5, 4}, {1, 6}, {6, 1}, {1, 6}}),
       stats(6, 7, 14.0 / 6.0, 0, 2, 1, {{1, 2}, {2, 2}, {3, 1}, {5, 1}}),
       {{0, {1, 3, 4, 6, 2, 5}}}},
      // Every row counts, also a repeated one; a repeated id is still one node of one component.
      {"repeated rows",
       rows({1, 1, 2, 5, 5}),
       edges({{1, 2}}),
       stats(5, 1, 0.4, 2, 2, 0, {{0, 2}, {1, 2}}),
       {{0, {1, 2}}, {1, {5}}}},
  };
  // SCOPED_TRACE tags every failure with the case name. The ASSERT ends the test before the loop
  // indexes past the shorter list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnalysisGraph graph = build_analysis_graph(c.nodes, c.edges);
    EXPECT_EQ(calculate_graph_statistics(graph), c.stats);
    const std::vector<ExpectedComponent> got = listed(find_connected_components(graph));
    ASSERT_EQ(got.size(), c.components.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].id, c.components[i].id) << "position " << i;
      EXPECT_EQ(got[i].node_ids, c.components[i].node_ids) << "position " << i;
    }
  }
}

// The ids i·7919 − 5000 run from −5000 to about 79 million, so negative and positive ids share the
// index. A new id's insert returns the index it was given.
TEST(Analysis, NodeIdIndexKeepsEveryIdAcrossGrowth) {
  NodeIdIndex index(1);
  for (std::uint32_t i = 0; i < 10'000; ++i) EXPECT_EQ(index.insert(std::int64_t{i} * 7919 - 5'000, i), i);
  for (std::uint32_t i = 0; i < 10'000; ++i) EXPECT_EQ(index.find(std::int64_t{i} * 7919 - 5'000), i);
  EXPECT_EQ(index.insert(-5'000, 123), 0u);  // an id keeps its first index
  // 3 is not equal to any i·7919 − 5000, so the lookup finds nothing.
  EXPECT_EQ(index.find(3), std::nullopt);
}

TEST(Analysis, CoordinateNodesAgainstTheSortedComponents) {
  // Components of 4, 3, 2 and 1 nodes in discovery order, so positions equal discovery ids.
  const auto nodes = rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  const auto graph = build_analysis_graph(nodes, edges({{1, 2}, {2, 3}, {3, 4}, {5, 6}, {6, 7}, {8, 9}}));
  const Components components = find_connected_components(graph);

  struct Case {
    std::vector<vr::NodeRow> start;
    std::vector<vr::NodeRow> end;
    CoordinateAnalysis expected;
  };
  // Fields are start component, end component, same component, start row count and end row count.
  // The counts include rows absent from the graph, such as 999. same_component is true in the
  // first case even though the reported ids are 0 and 3, because the start also touches component
  // 3.
  const Case cases[] = {
      // Start near components 0 and 3 (and a node the graph lacks), end in 3 only.
      {rows({10, 999, 1}), rows({10}), {0, 3, true, 3, 1}},
      {{}, rows({5}), {std::nullopt, 1, false, 0, 1}},
      {rows({5, 6}), rows({8}), {1, 2, false, 2, 1}},
      {rows({999}), {}, {std::nullopt, std::nullopt, false, 1, 0}},
  };
  // The case index serves as the trace label, since these cases have no names.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(analyze_coordinate_nodes(graph, components, cases[i].start, cases[i].end), cases[i].expected);
  }
}

// Degrees 1, 1 and 2 (with a self-loop) over three rows; components of 2, 1 and 1 nodes.
AnalysisResult small_result() {
  const auto nodes = rows({10, 20, 30});
  const auto graph = build_analysis_graph(nodes, edges({{10, 99}, {20, 20}}));
  AnalysisResult r;
  r.graph_stats = calculate_graph_statistics(graph);
  r.components = find_connected_components(graph);
  // Way and one-way figures are set by hand, because the graph does not compute them. One one-way
  // edge out of four total prints as 25.0% in the report, and three bidirectional edges as 75.0%.
  r.way_stats = {4, 4, 2.5, 0};
  r.oneway_stats = {1, 3, 4};
  r.intersection_count = 2;
  // No start component, end in component 0, not connected, 0 start rows and 2 end rows. These
  // values drive the report's "DIFFERENT components" line and its matching issue and
  // recommendation.
  r.coordinate_analysis = CoordinateAnalysis{std::nullopt, 0, false, 0, 2};
  return r;
}

// Zero counts print as 0.0% rather than dividing by zero. With no components the largest-component
// and top-5 lines are left out, and an empty coordinate analysis omits that whole section.
TEST(AnalysisReport, EmptyNetworkHasNoComponentLinesAndNoIssues) {
  AnalysisResult r;
  EXPECT_EQ(analysis_report(r),
            "\n=== Graph Analysis Results ===\n\n"
            "Graph Statistics:\n"
            "  Total nodes: 0\n"
            "  Total edges: 0\n"
            "  Average node degree: 0.00\n"
            "  Isolated nodes (degree 0): 0 (0.0%)\n"
            "  Dead ends (degree 1): 0 (0.0%)\n"
            "  Highly connected nodes (degree > 4): 0 (0.0%)\n"
            "\nConnected Components:\n"
            "  Total components: 0\n"
            "  Isolated components (< 10 nodes): 0\n"
            "\nWay Connectivity:\n"
            "  Total ways/road segments: 0\n"
            "  Average nodes per way: 0.0\n"
            "  Ways with no connections: 0 (0.0%)\n"
            "\nOne-way Roads:\n"
            "\nIntersections:\n"
            "  Nodes shared by multiple ways: 0\n"
            "\nIssues Found:\n"
            "  No major issues detected\n"
            "\nRecommendations:\n");
}

// Percentages are against total nodes: 1 of 3 prints as 33.3%, 2 of 3 as 66.7%. The top list
// numbers components from 1, while the coordinate section uses the stored id 0.
TEST(AnalysisReport, StartWithoutNodesAndDisconnectedComponents) {
  EXPECT_EQ(analysis_report(small_result()),
            "\n=== Graph Analysis Results ===\n\n"
            "Graph Statistics:\n"
            "  Total nodes: 3\n"
            "  Total edges: 2\n"
            "  Average node degree: 1.33\n"
            "  Isolated nodes (degree 0): 1 (33.3%)\n"
            "  Dead ends (degree 1): 2 (66.7%)\n"
            "  Highly connected nodes (degree > 4): 0 (0.0%)\n"
            "\nConnected Components:\n"
            "  Total components: 3\n"
            "  Largest component: 2 nodes (66.7%)\n"
            "  Isolated components (< 10 nodes): 3\n"
            "\n  Top 5 largest components:\n"
            "    Component 1: 2 nodes (66.7%)\n"
            "    Component 2: 1 nodes (33.3%)\n"
            "    Component 3: 1 nodes (33.3%)\n"
            "\nWay Connectivity:\n"
            "  Total ways/road segments: 4\n"
            "  Average nodes per way: 2.5\n"
            "  Ways with no connections: 0 (0.0%)\n"
            "\nOne-way Roads:\n"
            "  One-way edges: 1 (25.0%)\n"
            "  Bidirectional edges: 3 (75.0%)\n"
            "\nIntersections:\n"
            "  Nodes shared by multiple ways: 2\n"
            "\nCoordinate Analysis:\n"
            "  Start point nodes found: 0\n"
            "  End point nodes found: 2\n"
            "  Start point component: Not found in any component\n"
            "  End point component: Component 0 (2 nodes)\n"
            "  Start and end points are in DIFFERENT components (route NOT possible)\n"
            "\nIssues Found:\n"
            "  Graph has 3 disconnected components\n"
            "  1 isolated nodes (degree 0)\n"
            "  Start and end points are in different components - route calculation will fail\n"
            "\nRecommendations:\n"
            "  - Check for missing road segments that should connect components\n"
            "  - Verify OSM data completeness in the area\n"
            "  - Start and end points are disconnected - try different coordinates or check data coverage\n");
}

// 1200 single-node components: the summary prints 1,200 while the issue line prints 1200. The top
// list stops at Component 5, right before the way section, and 1/1200 rounds to 0.1%.
TEST(AnalysisReport, ComponentCountIsGroupedInTheSummaryButPlainInTheIssue) {
  AnalysisResult r;
  r.graph_stats.total_nodes = 1200;
  for (std::uint64_t i = 0; i < 1200; ++i) r.components.list.push_back({i, 1, i});
  const std::string report = analysis_report(r);
  EXPECT_NE(report.find("  Total components: 1,200\n"), std::string::npos);
  EXPECT_NE(report.find("  Isolated components (< 10 nodes): 1,200\n"), std::string::npos);
  EXPECT_NE(report.find("    Component 5: 1 nodes (0.1%)\n\nWay"), std::string::npos);
  EXPECT_NE(report.find("  Graph has 1200 disconnected components\n"), std::string::npos);
}

// The document as a general JSON writer lays it out, members in the documented order.
nlohmann::ordered_json reference_document(const AnalysisResult& r) {
  using J = nlohmann::ordered_json;
  const GraphStatistics& g = r.graph_stats;
  J distribution = J::object();
  // JSON object keys must be strings, so each degree becomes a decimal key such as "2".
  for (const auto& [degree, count] : g.degree_distribution) distribution[std::to_string(degree)] = count;
  J components = J::array();
  for (const Component& c : r.components.list) {
    const auto ids = r.components.node_ids_of(c);
    components.push_back(J{{"id", c.id}, {"size", c.size}, {"node_ids", std::vector<std::int64_t>(ids.begin(), ids.end())}});
  }
  // An absent coordinate analysis becomes JSON null, not an empty object.
  J coordinates = nullptr;
  if (const auto& c = r.coordinate_analysis) {
    const auto optional = [](const std::optional<std::uint64_t>& v) { return v ? J(*v) : J(nullptr); };
    coordinates = J{{"start_component_id", optional(c->start_component_id)},
                    {"end_component_id", optional(c->end_component_id)},
                    {"same_component", c->same_component},
                    {"start_node_count", c->start_node_count},
                    {"end_node_count", c->end_node_count}};
  }
  return J{{"graph_stats",
            {{"total_nodes", g.total_nodes},
             {"total_edges", g.total_edges},
             {"avg_node_degree", g.avg_node_degree},
             {"isolated_nodes", g.isolated_nodes},
             {"dead_ends", g.dead_ends},
             {"highly_connected_nodes", g.highly_connected_nodes},
             {"degree_distribution", distribution}}},
           {"components", components},
           {"way_stats",
            {{"total_ways", r.way_stats.total_ways},
             {"total_road_segments", r.way_stats.total_road_segments},
             {"avg_nodes_per_way", r.way_stats.avg_nodes_per_way},
             {"ways_with_no_connections", r.way_stats.ways_with_no_connections}}},
           {"oneway_stats",
            {{"oneway_edges", r.oneway_stats.oneway_edges},
             {"bidirectional_edges", r.oneway_stats.bidirectional_edges},
             {"total_edges", r.oneway_stats.total_edges}}},
           {"intersection_count", r.intersection_count},
           {"coordinate_analysis", coordinates}};
}

TEST(AnalysisJson, SmallAndEmptyResultsMatchAPrettyPrintedDocument) {
  const AnalysisResult small = small_result();
  // Equality with dump(2) pins the indentation, the member order and the number formatting byte
  // for byte.
  EXPECT_EQ(analysis_json(small), reference_document(small).dump(2));
  const AnalysisResult empty;
  const std::string json = analysis_json(empty);
  EXPECT_EQ(json, reference_document(empty).dump(2));
  EXPECT_NE(json.find("\"degree_distribution\": {}"), std::string::npos);
  EXPECT_NE(json.find("\"components\": []"), std::string::npos);
  // The trailing "\n}" confirms that coordinate_analysis is the last member and that there is no
  // final newline.
  EXPECT_NE(json.find("\"coordinate_analysis\": null\n}"), std::string::npos);
}

TEST(AnalysisJson, LargeDocumentArrivesInPiecesWithTheSameBytes) {
  // A 300,000-node path: about 5 MB of node ids.
  std::vector<vr::NodeRow> nodes;
  std::vector<vr::EdgeData> path;
  // Multiplying by 1,000,003 gives 12-digit ids near the end of the path. Chaining consecutive ids
  // forms one component that holds all 300,000 nodes.
  for (std::int64_t id = 1; id <= 300'000; ++id) {
    nodes.push_back({id * 1'000'003, 0.0, 0.0});
    if (id > 1) path.push_back(edges({{(id - 1) * 1'000'003, id * 1'000'003}}).front());
  }
  const auto graph = build_analysis_graph(nodes, path);
  AnalysisResult r;
  r.graph_stats = calculate_graph_statistics(graph);
  r.components = find_connected_components(graph);

  std::string streamed;
  std::size_t pieces = 0;
  std::size_t largest_piece = 0;
  // The sink is called once per piece, and concatenating the pieces must rebuild the whole
  // document.
  write_analysis_json(r, [&](std::string_view piece) {
    streamed += piece;
    ++pieces;
    largest_piece = std::max(largest_piece, piece.size());
  });
  EXPECT_EQ(streamed, reference_document(r).dump(2));
  EXPECT_GT(pieces, 3u);
  // 2 << 20 is 2,097,152 bytes. Since the document is about 5 MB, this check together with the
  // piece count shows the output is flushed in chunks rather than handed over as one string.
  EXPECT_LT(largest_piece, std::size_t{2} << 20);
}

}  // namespace
}  // namespace voltaro_routing::analysis
