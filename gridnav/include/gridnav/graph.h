#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

// The in-memory road graph of the `calculate` command, in flat arrays: the nodes sorted by id and
// the outgoing edges of all nodes in one array, each node's edges in insertion order. A graph is
// built in one go from a node list and an edge list (or through GraphBuilder, one node and one
// edge at a time) and does not change afterwards.
//
// Node id 0 is reserved, node ids are unique, and so are OSM ids, which are never 0 either;
// anything else throws std::invalid_argument (a caller bug, not bad data).
//
// Thread safety: a built graph may be read and searched concurrently.
namespace gridnav {

using NodeIndex = std::uint32_t;

struct Node {
  std::int64_t id = 0;
  std::int64_t osm_id = 0;  // the search compares it for the target and for turn-arounds
  float lat = 0.0f;
  float lon = 0.0f;

  bool operator==(const Node&) const = default;
};

// An outgoing edge: the index of its target node and its cost.
struct Edge {
  NodeIndex to = 0;
  float cost = 0.0f;  // in the profile's cost unit

  bool operator==(const Edge&) const = default;
};

// An edge to add: its ends as positions in the node list the graph is built from.
struct EdgeInput {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  float cost = 0.0f;
};

class Graph {
 public:
  Graph() = default;

  // The graph of `nodes` (any order) and `edges` (in insertion order). Of several edges between
  // the same two nodes the first keeps its place in the list and the last gives the cost; an edge
  // whose end is not a position of `nodes` is left out.
  Graph(std::vector<Node> nodes, std::span<const EdgeInput> edges);

  std::size_t node_count() const { return nodes_.size(); }
  std::size_t edge_count() const { return edges_.size(); }

  // The index of the node `id`; indices count the nodes by ascending id.
  std::optional<NodeIndex> index_of(std::int64_t id) const;
  const Node& node(NodeIndex index) const { return nodes_[index]; }
  // The outgoing edges of a node, in insertion order.
  std::span<const Edge> edges(NodeIndex index) const {
    return std::span(edges_).subspan(first_edge_[index], first_edge_[index + 1] - first_edge_[index]);
  }
  // The position in the whole edge array of the first edge of a node: edges(index)[k] is
  // edge_at(first_edge(index) + k).
  std::uint32_t first_edge(NodeIndex index) const { return first_edge_[index]; }
  const Edge& edge_at(std::uint32_t position) const { return edges_[position]; }

  // A copy of the node `id`, or nullopt.
  std::optional<Node> get_node(std::int64_t id) const;
  // The outgoing edges of `id`; empty for an unknown id.
  std::span<const Edge> get_edges(std::int64_t id) const;

 private:
  std::vector<Node> nodes_;                // by ascending id
  std::vector<std::uint32_t> first_edge_;  // edges of node i: [first_edge_[i], first_edge_[i + 1])
  std::vector<Edge> edges_;
};

// Collects a graph one node and one edge at a time, with the replacing rules of a map.
class GraphBuilder {
 public:
  // Adds `node` and returns false, or replaces the data of the node with the same id (keeping its
  // edges) and returns true.
  bool set_node(const Node& node);
  // Adds the edge from → to and returns false, or replaces the cost of the existing one (keeping
  // its place) and returns true. Returns false and changes nothing when either node is missing.
  bool set_edge(std::int64_t from, std::int64_t to, float cost);

  Graph build() const;

 private:
  std::vector<Node> nodes_;
  absl::flat_hash_map<std::int64_t, std::uint32_t> position_of_;
  std::vector<EdgeInput> edges_;
  absl::flat_hash_set<std::pair<std::uint32_t, std::uint32_t>> pairs_;
};

// Why a search gave no answer. `debug_text` is "InvalidReference({id})" or "StepLimitExceeded".
struct AStarError {
  enum class Kind { invalid_reference, step_limit_exceeded };
  Kind kind = Kind::invalid_reference;
  std::int64_t node_id = 0;  // the offending id of an invalid reference

  std::string debug_text() const;
  bool operator==(const AStarError&) const = default;
};

// The node ids from start to target (both included; empty when no route exists), or the error.
using RouteOrError = std::variant<std::vector<std::int64_t>, AStarError>;

// The cheapest route from `from` to `to` that never goes straight back to the node it came from
// (A → B → A is never taken; A → B → C → A is allowed). A* over states (node, previous node) with
// 32-bit costs and earth_distance in kilometres as the lower bound; ends with StepLimitExceeded
// after expanding more than `max_steps` states. Of equally cheap routes the one whose last step
// was found last wins; each state is expanded once per cost improvement. An unknown target (or one
// whose OSM id differs from its id) or an unknown start is an InvalidReference, the target checked
// first. The state of the search lives in flat arrays indexed by edge.
RouteOrError find_route_without_turn_around(const Graph& graph, std::int64_t from, std::int64_t to,
                                            std::uint64_t max_steps);

}  // namespace gridnav
