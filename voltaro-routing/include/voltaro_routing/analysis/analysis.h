#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "voltaro_routing/database/database.h"
#include "voltaro_routing/database/statistics.h"
#include "voltaro_routing/edge_data.h"

// The connectivity analysis of `pathsmith analyse`: the network as an undirected graph, its
// degrees and connected components, and where the configured points fall among them. The report
// and the JSON document of the results are in analysis_report.h.
//
// Whole countries have millions of nodes, so everything runs on dense node indices in flat
// arrays; node ids are translated once, when the graph is built.
namespace voltaro_routing::analysis {

// Node id → dense index, open addressing with linear probing in two flat arrays.
class NodeIdIndex {
 public:
  explicit NodeIdIndex(std::size_t expected_ids = 0);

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
  NodeIdIndex index;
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
  WayStatistics way_stats;
  OneWayStatistics oneway_stats;
  std::uint64_t intersection_count = 0;
  std::optional<CoordinateAnalysis> coordinate_analysis;
};

AnalysisGraph build_analysis_graph(std::span<const NodeRow> nodes,
                                   std::span<const EdgeData> edges);

// The degrees are those of the graph: one per edge end, counted for every id at an edge end.
GraphStatistics calculate_graph_statistics(const AnalysisGraph& graph);

// Breadth-first search from every node row in row order.
Components find_connected_components(const AnalysisGraph& graph);

// The component check of the configured points, from the nodes found near each of them. Nodes
// that are not in the graph are skipped.
CoordinateAnalysis analyze_coordinate_nodes(const AnalysisGraph& graph, const Components& components,
                                            std::span<const NodeRow> start_nodes,
                                            std::span<const NodeRow> end_nodes);

// Looks up the routable nodes within 30 m of both points (inside `bbox`) and checks them against
// the components. Throws the Error of the nearby-node query.
CoordinateAnalysis analyze_coordinates(PgConnection& conn, const AnalysisGraph& graph,
                                       const Components& components, double start_lat, double start_lon,
                                       double end_lat, double end_lon,
                                       const std::optional<BoundingBox>& bbox);

}  // namespace voltaro_routing::analysis
