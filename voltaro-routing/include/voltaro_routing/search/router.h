#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "voltaro_routing/graph/graph.h"

// Route searches on the mapped graph file. `find_route_with_approach` picks one of three searches
// from the turn restrictions the graph carries:
//   - no restriction pairs and no OSM triples: a bidirectional A* over nodes;
//   - at least one restriction pair: a unidirectional A* over (node, incoming edge) states that
//     applies pairs, triples and a sharp-turn penalty;
//   - triples only: a unidirectional A* over (previous OSM node, node) states.
// All three share the edge cost of the profile, the access rule with private islands, the
// distance-based lower bound and the step budget. Log lines go to voltaro_routing::router.
//
// Thread safety: a search only reads the graph and the profile; any number of searches may run
// at once on shared data, each with its own SearchWorkspace (or none).
namespace voltaro_routing {

class LandmarkFile;
class RoutingProfile;

// A failed search. It is a normal outcome that planners degrade on, so it is returned as a value.
struct RouteFindError {
  // No usable path: the heaps ran dry, or the path could not be rebuilt.
  struct NoRoute {
    bool operator==(const NoRoute&) const = default;
  };
  // The step budget ran out before any path was found.
  struct StepBudget {
    std::uint64_t budget = 0;
    bool operator==(const StepBudget&) const = default;
  };

  std::variant<NoRoute, StepBudget> kind;

  static RouteFindError no_route() { return RouteFindError{NoRoute{}}; }
  static RouteFindError step_budget(std::uint64_t budget) { return RouteFindError{StepBudget{budget}}; }
  bool is_no_route() const { return std::holds_alternative<NoRoute>(kind); }
  bool is_step_budget() const { return std::holds_alternative<StepBudget>(kind); }

  // The text shown to the user (see the two display texts in router.cpp).
  std::string message() const;

  bool operator==(const RouteFindError&) const = default;
};

// A found route: the node path from start to end (both included), its total cost in the
// profile's unit and the number of heap pops the search made.
struct RouteResult {
  std::vector<NodeIndex> path;
  double total_cost = 0.0;
  std::uint64_t steps = 0;

  bool operator==(const RouteResult&) const = default;
};

// Either a RouteResult or a RouteFindError, shaped like std::expected (which GCC 12 lacks).
class RouteOutcome {
 public:
  RouteOutcome(RouteResult result) : value_(std::move(result)) {}    // NOLINT: implicit by design
  RouteOutcome(RouteFindError error) : value_(std::move(error)) {}  // NOLINT: implicit by design

  bool has_value() const { return std::holds_alternative<RouteResult>(value_); }
  explicit operator bool() const { return has_value(); }
  // Requires: has_value().
  const RouteResult& value() const& { return std::get<RouteResult>(value_); }
  RouteResult& value() & { return std::get<RouteResult>(value_); }
  RouteResult&& value() && { return std::get<RouteResult>(std::move(value_)); }
  // Requires: !has_value().
  const RouteFindError& error() const { return std::get<RouteFindError>(value_); }

 private:
  std::variant<RouteResult, RouteFindError> value_;
};

// The nodes joined to a route's start or end by discouraged or end-only roads (access classes 1
// to 4), cut off at 10000 nodes. Edges touching the start's or the end's island are "terminus" edges:
// they are usable without the access penalty, so a route may begin or end on a private drive.
class PrivateIsland {
 public:
  PrivateIsland() = default;
  // `nodes` in any order, duplicates allowed.
  explicit PrivateIsland(std::vector<NodeIndex> nodes);

  bool contains(NodeIndex node) const { return std::binary_search(nodes_.begin(), nodes_.end(), node); }
  std::size_t size() const { return nodes_.size(); }
  // Sorted ascending, without duplicates.
  const std::vector<NodeIndex>& nodes() const { return nodes_; }

 private:
  std::vector<NodeIndex> nodes_;  // sorted: membership is a binary search, no hashing per edge
};

// Upper bound of a private island; the walk stops as soon as it holds this many nodes.
inline constexpr std::size_t private_island_limit = 10000;

// The start's island: depth-first walk from `node` over outgoing edges of access class 1 to 4,
// in edge order. Requires: node < graph.node_count().
PrivateIsland private_island_from(const MappedGraph& graph, NodeIndex node);

// The end's island: the same walk against the direction of travel, over incoming edges, so that
// it holds the nodes from which a private drive leads to `node` (a one-way entrance drive to a
// destination belongs to it; the walk over outgoing edges would only find the exit).
PrivateIsland private_island_into(const MappedGraph& graph, NodeIndex node);

// True when u or v lies in the start island or in the end island.
inline bool edge_is_terminus(const PrivateIsland& start_island, const PrivateIsland& end_island, NodeIndex u,
                             NodeIndex v) {
  return start_island.contains(u) || start_island.contains(v) || end_island.contains(u) || end_island.contains(v);
}

// Zero-filled memory mapped lazily by the system: a page costs nothing until it is first written,
// so an array of one entry per node or edge costs what the search touches, not what the graph
// holds. Move-only; the mapping is released with the object.
class ZeroedPages {
 public:
  ZeroedPages() = default;
  ZeroedPages(ZeroedPages&& other) noexcept;
  ZeroedPages& operator=(ZeroedPages&& other) noexcept;
  ZeroedPages(const ZeroedPages&) = delete;
  ZeroedPages& operator=(const ZeroedPages&) = delete;
  ~ZeroedPages();

  // Replaces the memory with `bytes` fresh zero bytes. Throws std::bad_alloc when the system
  // refuses the mapping.
  void reset(std::size_t bytes);
  void* data() const { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  void release();

  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// Search state of the route searches, reset in O(states touched) between searches. Its arrays
// (one entry per node, and one per edge for the turn-restricted search) live in lazily mapped
// zero pages laid out so that all-zero bytes mean "unreached": creating a workspace and running
// a short search touches only the pages of the states it reaches. Reusing one per thread also
// saves the page faults; the overload of find_route_with_approach without a workspace reuses one
// per thread. Move-only.
class SearchWorkspace {
 public:
  SearchWorkspace() = default;
  SearchWorkspace(SearchWorkspace&&) noexcept = default;
  SearchWorkspace& operator=(SearchWorkspace&&) noexcept = default;
  SearchWorkspace(const SearchWorkspace&) = delete;
  SearchWorkspace& operator=(const SearchWorkspace&) = delete;
  ~SearchWorkspace() = default;

  // Bytes of address space held by the workspace (the pages actually resident are those touched).
  std::size_t memory_bytes() const;

  // Used by the search templates (router_search.h); not part of the stable interface.
  //
  // A distance is stored as its bits XOR the bits of the largest finite double, so zero bytes
  // decode to "unreached" (the largest finite double), and a predecessor as its index plus one
  // (wrapping), so zero decodes to "none". Both directions of a node share one 24-byte record
  // (12 bytes per node and direction), so the meeting test of one direction finds the other's
  // distance in the same cache line. A distance is never negative, so its sign bit (kept by the
  // XOR) serves as the node's settled flag in that direction.
  struct NodeState {
    std::uint64_t distance_code[2];  // [0] forward, [1] backward
    NodeIndex predecessor_code[2];
  };
  static constexpr std::uint64_t unreached_bits = 0x7FEFFFFFFFFFFFFFull;  // the largest finite double
  static std::uint64_t encode_cost(double cost) { return std::bit_cast<std::uint64_t>(cost) ^ unreached_bits; }
  static double decode_cost(std::uint64_t code) { return std::bit_cast<double>(code ^ unreached_bits); }
  static NodeIndex encode_index(NodeIndex index) { return index + 1; }
  static NodeIndex decode_index(NodeIndex code) { return code - 1; }

  struct HeapEntry {
    double key;
    NodeIndex node;
  };
  // Sizes the state to `node_count` and restores the initial state of every touched node.
  void prepare(std::uint32_t node_count);
  NodeState* nodes() { return static_cast<NodeState*>(nodes_.data()); }
  std::vector<NodeIndex>& touched() { return touched_; }  // nodes whose state differs from initial
  std::vector<HeapEntry>& heap(int direction) { return heaps_[direction]; }

  // The edge-state search's states, one slot per edge (the state reached over that edge) plus
  // one for the start without incoming edge: cost code and predecessor slot code, encoded as above.
  using StateSlot = std::uint32_t;
  static constexpr StateSlot no_state_slot = std::numeric_limits<StateSlot>::max();
  struct EdgeState {
    std::uint64_t cost_code;
    StateSlot predecessor_code;
  };
  // Sizes the state array to `edge_count` + 1 slots and restores every touched slot.
  void prepare_edge_states(std::uint32_t edge_count);
  EdgeState* edge_states() { return static_cast<EdgeState*>(edge_states_.data()); }
  std::vector<StateSlot>& touched_states() { return touched_states_; }

 private:
  ZeroedPages nodes_;
  std::size_t node_slots_ = 0;
  std::vector<NodeIndex> touched_;
  std::vector<HeapEntry> heaps_[2];
  ZeroedPages edge_states_;
  std::size_t edge_slots_ = 0;
  std::vector<StateSlot> touched_states_;
};

// find_route_with_approach without an approach.
RouteOutcome find_route(const MappedGraph& graph, NodeIndex start, NodeIndex end, const RoutingProfile& profile,
                        std::uint64_t step_budget, const LandmarkFile* landmarks = nullptr);

// The cheapest path from `start` to `end` under `profile`, or NoRoute / StepBudget. `step_budget`
// is the maximum number of heap pops. `approach` is the OSM id of the node the vehicle comes from
// when it reaches `start`: the turn-restricted searches restrict and penalise the first manoeuvre
// with it; the bidirectional search ignores it. Requires: start, end < graph.node_count().
// The overload without a workspace reuses one per thread; the other uses the caller's.
//
// `landmarks` (the landmark file of `graph`, see landmarks.h) raises the car profiles' lower bound
// to the landmark bound when the profile costs every edge at least as much as the file's metric
// (otherwise an info line says so and the distance bound is used alone); it changes how many
// steps a search takes, not the route's cost. EV profiles always use their own bound.
RouteOutcome find_route_with_approach(const MappedGraph& graph, NodeIndex start, NodeIndex end,
                                      const RoutingProfile& profile, std::uint64_t step_budget,
                                      std::optional<std::int64_t> approach, const LandmarkFile* landmarks = nullptr);
RouteOutcome find_route_with_approach(const MappedGraph& graph, NodeIndex start, NodeIndex end,
                                      const RoutingProfile& profile, std::uint64_t step_budget,
                                      std::optional<std::int64_t> approach, SearchWorkspace& workspace,
                                      const LandmarkFile* landmarks = nullptr);

}  // namespace voltaro_routing
