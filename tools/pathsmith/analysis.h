#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "voltaro_routing/database/database.h"
#include "voltaro_routing/database/statistics.h"
#include "voltaro_routing/edge_data.h"

// The connectivity analysis of `pathsmith analyse`: the network as an undirected graph, its
// degrees and connected components, and the report and JSON document of the results.
//
// Whole countries have millions of nodes, so everything runs on dense node indices in flat
// arrays; node ids are translated once, when the graph is built.
namespace pathsmith {

// Node id → dense index, open addressing with linear probing in two flat arrays.
class NodeIndex {
 public:
  explicit NodeIndex(std::size_t expected_ids = 0);

  // The index of `id`, giving it `next` when it has none yet.
  std::uint32_t insert(std::int64_t id, std::uint32_t next);
  std::optional<std::uint32_t> find(std::int64_t id) const;

 private:
  std::size_t slot_of(std::int64_t id) const;
  void grow();

  std::vector<std::int64_t> keys_;
  std::vector<std::uint32_t> values_;  // kEmpty marks a free slot
  std::size_t size_ = 0;
};

// The network with direction ignored. Node rows get the first indices in row order (a repeated id
// keeps its first index); edge ends missing from the rows follow. Every edge puts each end into
// the other's neighbour list, in edge order, so a two-way road lists each end twice.
struct AnalysisGraph {
  NodeIndex index;
  std::vector<std::int64_t> ids;          // dense index → node id
  std::vector<std::uint32_t> row_index;   // node row → dense index
  std::vector<std::uint64_t> offsets;     // neighbours of i: [offsets[i], offsets[i + 1])
  std::vector<std::uint32_t> neighbours;  // dense indices
  std::uint64_t edge_count = 0;

  std::uint64_t degree(std::uint32_t node) const { return offsets[node + 1] - offsets[node]; }
};

struct GraphStatistics {
  std::uint64_t total_nodes = 0;  // node rows
  std::uint64_t total_edges = 0;
  double avg_node_degree = 0.0;         // 2 × edges / nodes, 0.0 without nodes
  std::uint64_t isolated_nodes = 0;     // node rows at no edge end
  std::uint64_t dead_ends = 0;          // ids with degree 1
  std::uint64_t highly_connected_nodes = 0;  // ids with degree above 4
  std::map<std::uint64_t, std::uint64_t> degree_distribution;  // degree → number of ids

  bool operator==(const GraphStatistics&) const = default;
};

// One connected component. Its node ids are the slice [first, first + size) of
// `Components::node_ids`, in visiting order.
struct Component {
  std::uint64_t id = 0;  // order of discovery, from 0
  std::uint64_t size = 0;
  std::uint64_t first = 0;

  bool operator==(const Component&) const = default;
};

// The components sorted largest first (stable: equal sizes keep their order of discovery).
struct Components {
  std::vector<Component> list;
  std::vector<std::int64_t> node_ids;          // all components' nodes, in order of discovery
  std::vector<std::uint32_t> position_of_node;  // dense index → position of its component in `list`

  std::span<const std::int64_t> node_ids_of(const Component& c) const {
    return std::span(node_ids).subspan(c.first, c.size);
  }
};

struct CoordinateAnalysis {
  std::optional<std::uint64_t> start_component_id;  // position in the sorted component list
  std::optional<std::uint64_t> end_component_id;
  bool same_component = false;
  std::uint64_t start_node_count = 0;
  std::uint64_t end_node_count = 0;

  bool operator==(const CoordinateAnalysis&) const = default;
};

struct AnalysisResult {
  GraphStatistics graph_stats;
  Components components;
  voltaro_routing::WayStatistics way_stats;
  voltaro_routing::OneWayStatistics oneway_stats;
  std::uint64_t intersection_count = 0;
  std::optional<CoordinateAnalysis> coordinate_analysis;
};

AnalysisGraph build_analysis_graph(std::span<const voltaro_routing::NodeRow> nodes,
                                   std::span<const voltaro_routing::EdgeData> edges);

// The degrees are those of the graph: one per edge end, counted for every id at an edge end.
GraphStatistics calculate_graph_statistics(const AnalysisGraph& graph);

// Breadth-first search from every node row in row order.
Components find_connected_components(const AnalysisGraph& graph);

// The component check of the configured points, from the nodes found near each of them. Nodes
// that are not in the graph are skipped.
CoordinateAnalysis analyze_coordinate_nodes(const AnalysisGraph& graph, const Components& components,
                                            std::span<const voltaro_routing::NodeRow> start_nodes,
                                            std::span<const voltaro_routing::NodeRow> end_nodes);

// Looks up the routable nodes within 30 m of both points (inside `bbox`) and checks them against
// the components. Throws the Error of the nearby-node query.
CoordinateAnalysis analyze_coordinates(voltaro_routing::PgConnection& conn, const AnalysisGraph& graph,
                                       const Components& components, double start_lat, double start_lon,
                                       double end_lat, double end_lon,
                                       const std::optional<voltaro_routing::BoundingBox>& bbox);

// The text report, line by line as `analyse` prints it.
std::string analysis_report(const AnalysisResult& result);
void display_results(const AnalysisResult& result);

// The JSON document of `result` (two-space indentation, members in a fixed order), handed to
// `write` in pieces of about a megabyte so that it never has to be held in memory whole.
void write_analysis_json(const AnalysisResult& result, const std::function<void(std::string_view)>& write);
std::string analysis_json(const AnalysisResult& result);

// Writes the JSON document to `path`, replacing it only once complete. Throws Error
// "Failed to create output file: {path}" or "Failed to write to file: {path}" with the
// operating system's error as cause.
void save_results_to_file(const AnalysisResult& result, const std::string& path);

}  // namespace pathsmith
