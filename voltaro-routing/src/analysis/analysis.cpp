#include "voltaro_routing/analysis/analysis.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>

#include "voltaro_routing/database/address.h"

namespace voltaro_routing::analysis {

namespace {

constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

}  // namespace

AnalysisGraph build_analysis_graph(NetworkRows rows) {
  AnalysisGraph g{std::move(rows.index), std::move(rows.ids), std::move(rows.row_index), {}, {}, rows.edges.size()};
  const std::vector<EdgeEnds> ends = std::move(rows.ends);
  rows = NetworkRows();  // the edge records are the largest thing held; the graph has what it needs
  const auto n = static_cast<std::uint32_t>(g.ids.size());

  // Compressed adjacency in two passes: count the ends per node, then fill in edge order, which
  // keeps every neighbour list in the order the edges came.
  g.offsets.assign(std::size_t{n} + 1, 0);
  for (const EdgeEnds& e : ends) {
    if (e.from == e.to) continue;  // a node is not its own neighbour
    ++g.offsets[e.from + 1];
    ++g.offsets[e.to + 1];
  }
  std::partial_sum(g.offsets.begin(), g.offsets.end(), g.offsets.begin());
  g.neighbours.resize(g.offsets[n]);
  std::vector<std::uint64_t> fill(g.offsets.begin(), g.offsets.end() - 1);
  for (const EdgeEnds& e : ends) {
    if (e.from == e.to) continue;
    g.neighbours[fill[e.from]++] = e.to;
    g.neighbours[fill[e.to]++] = e.from;
  }

  // Each neighbour once, at its first place: both directions of a road, and repeated rows, join
  // the same two nodes once.
  std::vector<std::uint32_t> seen_at(n, kEmpty);
  std::uint64_t write = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    const std::uint64_t begin = g.offsets[v];
    const std::uint64_t end = g.offsets[v + 1];
    g.offsets[v] = write;
    for (std::uint64_t read = begin; read < end; ++read) {
      const std::uint32_t neighbour = g.neighbours[read];
      if (seen_at[neighbour] == v) continue;
      seen_at[neighbour] = v;
      g.neighbours[write++] = neighbour;
    }
  }
  g.offsets[n] = write;
  g.neighbours.resize(write);
  g.neighbours.shrink_to_fit();
  return g;
}

AnalysisGraph build_analysis_graph(std::span<const NodeRow> nodes, std::span<const EdgeData> edges) {
  NetworkRows rows;
  rows.nodes.assign(nodes.begin(), nodes.end());
  rows.edges.reserve(edges.size());
  for (const EdgeData& e : edges) {
    EdgeRow row;
    row.from_node = e.from_node;
    row.to_node = e.to_node;
    rows.edges.push_back(row);
  }
  rows.number_ids();
  return build_analysis_graph(std::move(rows));
}

GraphStatistics calculate_graph_statistics(const AnalysisGraph& graph) {
  GraphStatistics s;
  s.total_nodes = graph.row_index.size();
  s.total_edges = graph.edge_count;

  // Node rows without a neighbour count once per row, every id with neighbours once.
  std::vector<std::uint64_t> ids_by_degree(1, 0);
  for (std::uint32_t node = 0; node < graph.ids.size(); ++node) {
    const std::uint64_t degree = graph.degree(node);
    if (degree == 0) continue;
    if (degree >= ids_by_degree.size()) ids_by_degree.resize(degree + 1, 0);
    ++ids_by_degree[degree];
    if (degree == 1) ++s.dead_ends;
    if (degree > 4) ++s.highly_connected_nodes;
  }
  for (const std::uint32_t node : graph.row_index) {
    if (graph.degree(node) == 0) ++s.isolated_nodes;
  }
  ids_by_degree[0] = s.isolated_nodes;
  std::uint64_t counted = 0;
  std::uint64_t degree_sum = 0;
  for (std::uint64_t degree = 0; degree < ids_by_degree.size(); ++degree) {
    if (ids_by_degree[degree] == 0) continue;
    s.degree_distribution.emplace(degree, ids_by_degree[degree]);
    counted += ids_by_degree[degree];
    degree_sum += degree * ids_by_degree[degree];
  }
  s.avg_node_degree = counted == 0 ? 0.0 : static_cast<double>(degree_sum) / static_cast<double>(counted);
  return s;
}

Components find_connected_components(const AnalysisGraph& graph) {
  Components result;
  // The queue of each search is its component's visiting order, so one array of dense indices
  // serves as every queue and, translated to ids, as every node list.
  std::vector<std::uint32_t> order;
  order.reserve(graph.ids.size());
  std::vector<std::uint32_t> discovery_of_node(graph.ids.size(), kEmpty);
  for (const std::uint32_t root : graph.row_index) {
    if (discovery_of_node[root] != kEmpty) continue;
    const auto discovery = static_cast<std::uint32_t>(result.list.size());
    const std::size_t first = order.size();
    discovery_of_node[root] = discovery;
    order.push_back(root);
    for (std::size_t head = first; head < order.size(); ++head) {
      const std::uint32_t node = order[head];
      for (std::uint64_t i = graph.offsets[node]; i < graph.offsets[node + 1]; ++i) {
        const std::uint32_t next = graph.neighbours[i];
        if (discovery_of_node[next] != kEmpty) continue;
        discovery_of_node[next] = discovery;
        order.push_back(next);
      }
    }
    result.list.push_back(Component{discovery, order.size() - first, first});
  }

  result.node_ids.resize(order.size());
  std::transform(order.begin(), order.end(), result.node_ids.begin(),
                 [&graph](std::uint32_t node) { return graph.ids[node]; });

  std::stable_sort(result.list.begin(), result.list.end(),
                   [](const Component& a, const Component& b) { return a.size > b.size; });
  std::vector<std::uint32_t> position_of_discovery(result.list.size());
  for (std::size_t position = 0; position < result.list.size(); ++position) {
    position_of_discovery[result.list[position].id] = static_cast<std::uint32_t>(position);
  }
  // Ids reachable from no node row stay outside every component.
  result.position_of_node.resize(graph.ids.size());
  for (std::size_t node = 0; node < graph.ids.size(); ++node) {
    const std::uint32_t discovery = discovery_of_node[node];
    result.position_of_node[node] = discovery == kEmpty ? kEmpty : position_of_discovery[discovery];
  }
  return result;
}

namespace {

// The position of the largest component among `nodes`, if any of them is in one.
std::optional<std::uint64_t> largest_component_of(const AnalysisGraph& graph, const Components& components,
                                                  std::span<const NodeRow> nodes,
                                                  std::vector<std::uint32_t>& positions) {
  positions.clear();
  for (const NodeRow& n : nodes) {
    const std::optional<std::uint32_t> node = graph.index.find(n.id);
    if (!node || components.position_of_node[*node] == kEmpty) continue;
    positions.push_back(components.position_of_node[*node]);
  }
  if (positions.empty()) return std::nullopt;
  // Sorted largest first, so the largest component has the smallest position.
  return *std::min_element(positions.begin(), positions.end());
}

}  // namespace

CoordinateAnalysis analyze_coordinate_nodes(const AnalysisGraph& graph, const Components& components,
                                            std::span<const NodeRow> start_nodes,
                                            std::span<const NodeRow> end_nodes) {
  CoordinateAnalysis a;
  a.start_node_count = start_nodes.size();
  a.end_node_count = end_nodes.size();
  std::vector<std::uint32_t> start_positions;
  std::vector<std::uint32_t> end_positions;
  a.start_component_id = largest_component_of(graph, components, start_nodes, start_positions);
  a.end_component_id = largest_component_of(graph, components, end_nodes, end_positions);
  std::sort(start_positions.begin(), start_positions.end());
  a.same_component = std::any_of(end_positions.begin(), end_positions.end(), [&](std::uint32_t p) {
    return std::binary_search(start_positions.begin(), start_positions.end(), p);
  });
  return a;
}

CoordinateAnalysis analyze_coordinates(PgConnection& conn, const AnalysisGraph& graph,
                                       const Components& components, double start_lat, double start_lon,
                                       double end_lat, double end_lon, const std::optional<BoundingBox>& bbox) {
  constexpr double kSearchRadiusM = 30.0;
  const std::vector<NodeRow> start_nodes =
      find_routable_nodes_near(conn, start_lat, start_lon, kSearchRadiusM, bbox);
  const std::vector<NodeRow> end_nodes = find_routable_nodes_near(conn, end_lat, end_lon, kSearchRadiusM, bbox);
  return analyze_coordinate_nodes(graph, components, start_nodes, end_nodes);
}

}  // namespace voltaro_routing::analysis
