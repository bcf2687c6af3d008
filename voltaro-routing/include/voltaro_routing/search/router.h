#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "voltaro_routing/graph/graph.h"

// Route searches on the mapped graph file. A RouteQuery picks one of three searches
// from the turn restrictions the graph carries:
//   - no restriction pairs and no OSM triples: a bidirectional A* over nodes;
//   - at least one restriction pair: a unidirectional A* over (node, incoming edge) states that
//     applies pairs, triples and a sharp-turn penalty;
//   - triples only: a unidirectional A* over (previous OSM node, node) states.
// All three share the edge cost of the profile, the access rule with private islands, the
// distance-based lower bound and the step budget. Log lines go to voltaro_routing::router.
//
// Thread safety: a search only reads the graph and the profile; any number of searches may run
// at once on shared data, each with its own RouteQuery.
namespace voltaro_routing {

class LandmarkFile;
class LandmarkTable;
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

// What one search asks for. `step_budget` is the maximum number of heap pops. `approach` is the
// OSM id of the node the vehicle comes from when it reaches `start`: the turn-restricted searches
// restrict and penalise the first manoeuvre with it; the bidirectional search ignores it.
// Requires: start, end < the graph's node_count().
struct RouteRequest {
  NodeIndex start = 0;
  NodeIndex end = 0;
  std::uint64_t step_budget = 0;
  std::optional<std::int64_t> approach;
};

class SearchWorkspace;

// Route searches on one graph under one profile. The query owns the memory of its searches and
// reuses it from run to run: a planner that routes many legs creates one query and runs it for
// every leg, so each run resets only the states the previous one touched. Move-only.
//
// Borrows `graph`, `profile` and `landmarks` for its lifetime. Thread safety: one query serves
// one thread at a time; any number of queries may share the graph and the profile.
class RouteQuery {
 public:
  // `landmarks` (the landmark file of `graph`, see landmarks.h) raises the car profiles' lower
  // bound to the landmark bound when the profile costs every edge at least as much as the file's
  // metric (otherwise an info line says so and the distance bound is used alone); it changes how
  // many steps a search takes, not the route's cost. EV profiles always use their own bound.
  RouteQuery(const MappedGraph& graph, const RoutingProfile& profile, const LandmarkFile* landmarks = nullptr);
  RouteQuery(RouteQuery&&) noexcept;
  RouteQuery& operator=(RouteQuery&&) noexcept;
  RouteQuery(const RouteQuery&) = delete;
  RouteQuery& operator=(const RouteQuery&) = delete;
  ~RouteQuery();

  // The cheapest path from request.start to request.end, or NoRoute / StepBudget. Computes both
  // private islands, then runs the search the graph's restrictions call for.
  RouteOutcome run(const RouteRequest& request);

  // Bytes of address space held by the search memory (the pages actually resident are those
  // the searches touched).
  std::size_t memory_bytes() const;

 private:
  const MappedGraph* graph_;
  const RoutingProfile* profile_;
  const LandmarkTable* landmarks_;  // nullptr: the distance bound alone
  std::unique_ptr<SearchWorkspace> workspace_;
};

// One search with a query of its own: RouteQuery(graph, profile, landmarks).run(request).
RouteOutcome find_route(const MappedGraph& graph, const RoutingProfile& profile, const RouteRequest& request,
                        const LandmarkFile* landmarks = nullptr);

}  // namespace voltaro_routing
