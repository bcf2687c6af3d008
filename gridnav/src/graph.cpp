/*
 * Builds a read-only graph whose nodes are sorted by id and whose edges are stored as one array
 * grouped by source, with first_edge_ holding each source's start offset. The Graph constructor
 * checks the ids, sorts the nodes, translates the edges' input positions to sorted indices, groups
 * them by source with a counting sort, and keeps one edge per node pair. GraphBuilder collects
 * nodes and edges by id and records each node's input position. build() hands these to that
 * constructor. Lookups by id binary-search the sorted nodes.
 */
#include "gridnav/graph.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace gridnav {
namespace {

// Serves as the "no source yet" marker below. The constructor keeps node and edge counts under it,
// so it never equals a real index.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Id 0 is rejected wherever an id enters, both in the constructor and in both builder setters.
void require_valid_id(std::int64_t id) {
  if (id == 0) throw std::invalid_argument("gridnav: node id 0 is reserved");
}

// The search tells nodes apart by OSM id, so two nodes must never share one.
void require_unique_osm_ids(const std::vector<Node>& nodes) {
  const bool osm_is_id = std::all_of(nodes.begin(), nodes.end(), [](const Node& n) { return n.osm_id == n.id; });
  if (osm_is_id) return;  // the ids are checked already
  std::vector<std::int64_t> osm_ids(nodes.size());
  std::transform(nodes.begin(), nodes.end(), osm_ids.begin(), [](const Node& n) { return n.osm_id; });
  // Sorting puts equal OSM ids next to each other, so one adjacent_find pass finds any duplicate.
  std::sort(osm_ids.begin(), osm_ids.end());
  if (!osm_ids.empty() && osm_ids.front() == 0) throw std::invalid_argument("gridnav: OSM id 0 is reserved");
  if (std::adjacent_find(osm_ids.begin(), osm_ids.end()) != osm_ids.end()) {
    throw std::invalid_argument("gridnav: two nodes share an OSM id");
  }
}

bool by_id(const Node& a, const Node& b) { return a.id < b.id; }

}  // namespace

// Edges name positions in `nodes` as given, not ids. An edge with either end out of range is
// silently dropped.
Graph::Graph(std::vector<Node> nodes, std::span<const EdgeInput> edges) {
  if (nodes.size() >= kNone || edges.size() >= kNone) throw std::invalid_argument("gridnav: graph too large");
  for (const Node& n : nodes) require_valid_id(n.id);

  // Nodes by ascending id; `index_of_position` translates the edges' positions.
  std::vector<std::uint32_t> index_of_position;
  // Already-sorted input skips the reordering and leaves index_of_position empty, so `index` maps
  // each position to itself. Example: ids 30, 10, 40, 20 give order [1, 3, 0, 2] and
  // index_of_position [2, 0, 3, 1].
  if (!std::is_sorted(nodes.begin(), nodes.end(), by_id)) {
    std::vector<std::uint32_t> order(nodes.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return nodes[a].id < nodes[b].id; });
    index_of_position.resize(nodes.size());
    std::vector<Node> sorted(nodes.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
      index_of_position[order[i]] = i;
      sorted[i] = nodes[order[i]];
    }
    nodes = std::move(sorted);
  }
  // Runs after sorting because equal ids are only guaranteed to be adjacent then.
  const auto same_id = [](const Node& a, const Node& b) { return a.id == b.id; };
  if (std::adjacent_find(nodes.begin(), nodes.end(), same_id) != nodes.end()) {
    throw std::invalid_argument("gridnav: two nodes share an id");
  }
  require_unique_osm_ids(nodes);
  nodes_ = std::move(nodes);
  const auto n = static_cast<std::uint32_t>(nodes_.size());
  const auto index = [&](std::uint32_t position) {
    return index_of_position.empty() ? position : index_of_position[position];
  };

  // Counting sort by source keeps every node's edges in insertion order.
  first_edge_.assign(std::size_t{n} + 1, 0);
  for (const EdgeInput& e : edges) {
    // Each source is counted in the slot after its own. The partial sum then turns slot v into the
    // start offset of v's edges, and slot n into the total.
    if (e.from < n && e.to < n) ++first_edge_[index(e.from) + 1];
  }
  std::partial_sum(first_edge_.begin(), first_edge_.end(), first_edge_.begin());
  edges_.resize(first_edge_[n]);
  // Holds one running write position per source, starting at each source's offset.
  std::vector<std::uint32_t> cursor(first_edge_.begin(), first_edge_.end() - 1);
  for (const EdgeInput& e : edges) {
    if (e.from < n && e.to < n) edges_[cursor[index(e.from)]++] = Edge{index(e.to), e.cost};
  }

  // One edge per pair of nodes: a repeated pair updates the cost of the first, in place.
  std::vector<std::uint32_t> seen_from(n, kNone);  // source whose list last held an edge to the node
  std::vector<std::uint32_t> kept_at(n);           // where that edge was kept
  std::uint32_t write = 0;
  // Compaction works in place because write never passes read. begin and end are read before
  // first_edge_[v] is overwritten with the new start. Since seen_from starts at kNone, no node
  // matches before its first edge. Example: position 0 with edges to 1 (cost 1), 3 (cost 2), 1
  // (cost 5) keeps [to 1 cost 5, to 3 cost 2].
  for (std::uint32_t v = 0; v < n; ++v) {
    const std::uint32_t begin = first_edge_[v];
    const std::uint32_t end = first_edge_[v + 1];
    first_edge_[v] = write;
    for (std::uint32_t read = begin; read < end; ++read) {
      const Edge edge = edges_[read];
      if (seen_from[edge.to] == v) {
        edges_[kept_at[edge.to]].cost = edge.cost;
        continue;
      }
      seen_from[edge.to] = v;
      kept_at[edge.to] = write;
      edges_[write++] = edge;
    }
  }
  // Closes the last node's range so that edges(v) can always read first_edge_[v + 1].
  first_edge_[n] = write;
  edges_.resize(write);
  edges_.shrink_to_fit();
}

// Depends on nodes_ being sorted by id, which the constructor guarantees. The returned index is
// the node's place in that order, not its input position.
std::optional<NodeIndex> Graph::index_of(std::int64_t id) const {
  const auto found = std::lower_bound(nodes_.begin(), nodes_.end(), id, [](const Node& n, std::int64_t v) { return n.id < v; });
  if (found == nodes_.end() || found->id != id) return std::nullopt;
  return static_cast<NodeIndex>(found - nodes_.begin());
}

std::optional<Node> Graph::get_node(std::int64_t id) const {
  const auto index = index_of(id);
  if (!index) return std::nullopt;
  return nodes_[*index];
}

std::span<const Edge> Graph::get_edges(std::int64_t id) const {
  const auto index = index_of(id);
  if (!index) return {};
  return edges(*index);
}

// Returns true when the id already exists. The node is then overwritten at its original position,
// so edges recorded against that position stay attached.
bool GraphBuilder::set_node(const Node& node) {
  require_valid_id(node.id);
  const auto [it, inserted] = position_of_.try_emplace(node.id, static_cast<std::uint32_t>(nodes_.size()));
  if (!inserted) {
    nodes_[it->second] = node;
    return true;
  }
  nodes_.push_back(node);
  return false;
}

// Returns false and records nothing when either id is unknown. A repeated pair is still appended,
// and returns true. The Graph constructor then keeps the last cost at the first edge's place.
bool GraphBuilder::set_edge(std::int64_t from, std::int64_t to, float cost) {
  require_valid_id(from);
  require_valid_id(to);
  const auto from_position = position_of_.find(from);
  const auto to_position = position_of_.find(to);
  if (from_position == position_of_.end() || to_position == position_of_.end()) return false;
  edges_.push_back(EdgeInput{from_position->second, to_position->second, cost});
  return !pairs_.insert({from_position->second, to_position->second}).second;
}

// Passes nodes_ as a copy, so the builder stays usable after building.
Graph GraphBuilder::build() const { return Graph(nodes_, edges_); }

std::string AStarError::debug_text() const {
  if (kind == Kind::step_limit_exceeded) return "StepLimitExceeded";
  return "InvalidReference(" + std::to_string(node_id) + ")";
}

}  // namespace gridnav
