#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <absl/container/btree_map.h>

// The in-memory road graph of the `calculate` command: nodes in an ordered map keyed by id, each
// with its outgoing edges in insertion order. Node id 0 is reserved and never stored; passing it
// to any operation throws std::invalid_argument (a caller bug, not bad data).
//
// Thread safety: const operations may run concurrently; mutation needs exclusive access.
namespace gridnav {

struct Node {
  std::int64_t id = 0;
  std::int64_t osm_id = 0;  // the search compares it for the target and for turn-arounds
  float lat = 0.0f;
  float lon = 0.0f;

  bool operator==(const Node&) const = default;
};

struct Edge {
  std::int64_t to = 0;
  float cost = 0.0f;  // in the profile's cost unit

  bool operator==(const Edge&) const = default;
};

class Graph {
 public:
  // A copy of the node `id`, or nullopt.
  std::optional<Node> get_node(std::int64_t id) const;
  // The outgoing edges of `id` in insertion order; empty for an unknown id. Valid until the next
  // mutation of the graph.
  std::span<const Edge> get_edges(std::int64_t id) const;
  // Inserts `node` without edges and returns false, or replaces the data of an existing node
  // (keeping its edges) and returns true.
  bool set_node(const Node& node);
  // Adds the edge from → to and returns false, or replaces the cost of the existing one and
  // returns true. Returns false and changes nothing when either node is missing.
  bool set_edge(std::int64_t from, std::int64_t to, float cost);

  std::size_t node_count() const { return entries_.size(); }

 private:
  struct Entry {
    Node node;
    std::vector<Edge> edges;
  };
  const Entry* find(std::int64_t id) const;

  absl::btree_map<std::int64_t, Entry> entries_;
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
// (A → B → A is never taken; A → B → C → A is allowed). A* over states (node, previous node's
// OSM id) with 32-bit costs and earth_distance in kilometres as the lower bound; ends with
// StepLimitExceeded after expanding more than `max_steps` states. Of equally cheap routes the one
// whose last step was found last wins; each state is expanded once per cost improvement. An unknown target (or one whose
// OSM id differs from its id) or an unknown start is an InvalidReference, the target checked first.
RouteOrError find_route_without_turn_around(const Graph& graph, std::int64_t from, std::int64_t to,
                                            std::uint64_t max_steps);

}  // namespace gridnav
