/*
 * Turns node rows and edges into an undirected graph with dense indices, then derives degree
 * statistics, connected components and a coordinate check from it. NodeIdIndex, an open-addressing
 * hash table with linear probing, gives each OSM id a dense index in first-seen order.
 * build_analysis_graph uses that index to lay out a compressed adjacency in which every edge is
 * listed at both of its ends. Components are found by a breadth-first search from each node row,
 * kept as one flat visiting order and then sorted largest first. Coordinate analysis needs both
 * the graph and those components, so build_analysis_graph runs first, then
 * find_connected_components.
 */
#include "voltaro_routing/analysis/analysis.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>

#include "voltaro_routing/database/address.h"
#include "voltaro_routing/error.h"

namespace voltaro_routing::analysis {

namespace {

// Marks an unused slot in values_ and an unvisited node, so no real dense index may ever take this
// value.
constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

// A well-mixing hash (splitmix64 finaliser): OSM ids are dense runs, which linear probing with
// the identity hash would pile up.
std::uint64_t mix(std::int64_t id) {
  auto x = static_cast<std::uint64_t>(id);
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// The next index equals the count of ids so far; a count that reaches kEmpty would collide with
// the empty marker, so it throws instead.
std::uint32_t checked_index(std::size_t count) {
  if (count >= kEmpty) throw Error("The network has too many nodes for the analysis");
  return static_cast<std::uint32_t>(count);
}

}  // namespace

NodeIdIndex::NodeIdIndex(std::size_t expected_ids) {
  // The capacity is twice the expected count, rounded up to a power of two, with a minimum of 16,
  // so that slot_of can wrap with a mask: 100 expected ids give 200, then 256 slots, and 0
  // expected ids give 16.
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, expected_ids * 2));
  keys_.assign(capacity, 0);
  values_.assign(capacity, kEmpty);
}

// Returns the slot that holds `id`, or else the first empty slot of its probe run. The loop always
// ends because insert keeps at least half of the slots empty.
std::size_t NodeIdIndex::slot_of(std::int64_t id) const {
  const std::size_t mask = keys_.size() - 1;
  std::size_t slot = mix(id) & mask;
  while (values_[slot] != kEmpty && keys_[slot] != id) slot = (slot + 1) & mask;
  return slot;
}

std::uint32_t NodeIdIndex::insert(std::int64_t id, std::uint32_t next) {
  std::size_t slot = slot_of(id);
  // An id that is already present keeps its old index and `next` is ignored; callers tell a new id
  // by comparing the result with `next`.
  if (values_[slot] != kEmpty) return values_[slot];
  // Keep the table at most half full so that probe runs stay short.
  if ((size_ + 1) * 2 > keys_.size()) {
    grow();
    // Growing changes the mask, so the slot found before the growth is stale and must be looked up
    // again. With 16 slots, the 9th id gives (8 + 1) * 2 = 18 > 16, so the table grows to 32
    // slots.
    slot = slot_of(id);
  }
  keys_[slot] = id;
  values_[slot] = next;
  ++size_;
  return next;
}

std::optional<std::uint32_t> NodeIdIndex::find(std::int64_t id) const {
  const std::size_t slot = slot_of(id);
  // An empty slot ends the probe run, so the id is absent.
  if (values_[slot] == kEmpty) return std::nullopt;
  return values_[slot];
}

// Doubles the table and re-probes every entry into it; indices and size_ stay the same, only the
// slots move.
void NodeIdIndex::grow() {
  std::vector<std::int64_t> keys = std::move(keys_);
  std::vector<std::uint32_t> values = std::move(values_);
  keys_.assign(keys.size() * 2, 0);
  values_.assign(keys.size() * 2, kEmpty);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (values[i] == kEmpty) continue;
    const std::size_t slot = slot_of(keys[i]);
    keys_[slot] = keys[i];
    values_[slot] = values[i];
  }
}

AnalysisGraph build_analysis_graph(std::span<const NodeRow> nodes, std::span<const EdgeData> edges) {
  AnalysisGraph g{NodeIdIndex(nodes.size()), {}, {}, {}, {}, edges.size()};
  // Offers ids.size() as the new index; getting that same value back means the id was new, so it
  // is appended and ids[index] stays its reverse lookup.
  const auto index_of = [&g](std::int64_t id) {
    const std::uint32_t index = g.index.insert(id, checked_index(g.ids.size()));
    if (index == g.ids.size()) g.ids.push_back(id);
    return index;
  };
  g.ids.reserve(nodes.size());
  g.row_index.reserve(nodes.size());
  // One entry per node row, in row order, so duplicate rows share an index but still count once
  // each; ids that only appear at edge ends get indices after all row ids.
  for (const NodeRow& row : nodes) g.row_index.push_back(index_of(row.id));

  // Compressed adjacency in two passes: count the ends per node, then fill in edge order, which
  // keeps every neighbour list in the order the edges came.
  std::vector<std::uint32_t> from(edges.size());
  std::vector<std::uint32_t> to(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    from[e] = index_of(edges[e].from_node);
    to[e] = index_of(edges[e].to_node);
  }
  // Counts go in at node + 1 so that the prefix sum turns them into start offsets: edges (0,1) and
  // (1,2) give counts [0,1,2,1] and offsets [0,1,3,4].
  g.offsets.assign(g.ids.size() + 1, 0);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    ++g.offsets[from[e] + 1];
    ++g.offsets[to[e] + 1];
  }
  std::partial_sum(g.offsets.begin(), g.offsets.end(), g.offsets.begin());
  g.neighbours.resize(2 * edges.size());
  // A write cursor per node, starting at its offset; a self-loop lists its node twice and so adds
  // 2 to that node's degree.
  std::vector<std::uint64_t> fill(g.offsets.begin(), g.offsets.end() - 1);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    g.neighbours[fill[from[e]]++] = to[e];
    g.neighbours[fill[to[e]]++] = from[e];
  }
  return g;
}

GraphStatistics calculate_graph_statistics(const AnalysisGraph& graph) {
  GraphStatistics s;
  // The node total counts rows, duplicates included, and the average degree is 2E/N: 10 edges over
  // 8 rows give 2.5.
  s.total_nodes = graph.row_index.size();
  s.total_edges = graph.edge_count;
  s.avg_node_degree =
      s.total_nodes == 0 ? 0.0 : 2.0 * static_cast<double>(s.total_edges) / static_cast<double>(s.total_nodes);

  // Ids at edge ends count once each; node rows without an edge count once per row.
  std::vector<std::uint64_t> ids_by_degree(1, 0);
  // Runs over every distinct id, including edge-only ones; degree-0 ids are skipped here because
  // isolated nodes are counted per row below.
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
  // Bucket 0 is filled from the per-row count, so a duplicated row that has no edge counts twice
  // in it.
  ids_by_degree[0] = s.isolated_nodes;
  for (std::uint64_t degree = 0; degree < ids_by_degree.size(); ++degree) {
    if (ids_by_degree[degree] != 0) s.degree_distribution.emplace(degree, ids_by_degree[degree]);
  }
  return s;
}

Components find_connected_components(const AnalysisGraph& graph) {
  Components result;
  // The queue of each search is its component's visiting order, so one array of dense indices
  // serves as every queue and, translated to ids, as every node list.
  std::vector<std::uint32_t> order;
  order.reserve(graph.ids.size());
  std::vector<std::uint32_t> discovery_of_node(graph.ids.size(), kEmpty);
  // Searches start only from node rows, in row order. An id reached only through edges joins the
  // component of a row that leads to it.
  for (const std::uint32_t root : graph.row_index) {
    if (discovery_of_node[root] != kEmpty) continue;
    // The discovery number is the component's place in discovery order; it becomes Component's id
    // and stays the same after sorting.
    const auto discovery = static_cast<std::uint32_t>(result.list.size());
    const std::size_t first = order.size();
    discovery_of_node[root] = discovery;
    order.push_back(root);
    // Breadth-first search: head walks the part of `order` that belongs to this component while
    // new nodes are appended behind it.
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

  // Each component's ids form one contiguous run of node_ids, starting at its `first` offset.
  result.node_ids.resize(order.size());
  std::transform(order.begin(), order.end(), result.node_ids.begin(),
                 [&graph](std::uint32_t node) { return graph.ids[node]; });

  // A stable sort keeps discovery order among components of equal size. After sorting, a
  // component's position no longer equals its id, so the map below translates between them.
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
  // `positions` is filled for the caller to reuse; ids missing from the graph or lying in no
  // component are skipped.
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
  // Only the start positions are sorted, so that each end position can be binary-searched. The
  // test is true when any end node shares a component with any start node, and false when either
  // list is empty.
  std::sort(start_positions.begin(), start_positions.end());
  a.same_component = std::any_of(end_positions.begin(), end_positions.end(), [&](std::uint32_t p) {
    return std::binary_search(start_positions.begin(), start_positions.end(), p);
  });
  return a;
}

CoordinateAnalysis analyze_coordinates(PgConnection& conn, const AnalysisGraph& graph,
                                       const Components& components, double start_lat, double start_lon,
                                       double end_lat, double end_lon, const std::optional<BoundingBox>& bbox) {
  // Both points use the same 30 m radius and the same optional bounding box.
  constexpr double kSearchRadiusM = 30.0;
  const std::vector<NodeRow> start_nodes =
      find_routable_nodes_near(conn, start_lat, start_lon, kSearchRadiusM, bbox);
  const std::vector<NodeRow> end_nodes = find_routable_nodes_near(conn, end_lat, end_lon, kSearchRadiusM, bbox);
  return analyze_coordinate_nodes(graph, components, start_nodes, end_nodes);
}

}  // namespace voltaro_routing::analysis
