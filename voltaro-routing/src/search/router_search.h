#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "voltaro_routing/geo.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"  // impassable_cost
#include "voltaro_routing/search/landmarks.h"
#include "voltaro_routing/search/router.h"
#include "landmark_bound.h"
#include "search_workspace.h"

// The three route searches as templates over a cost policy, so that the edge cost and the lower
// bound are inlined into the hot loops. RouteQuery (router.h) chooses the policy once per run from
// the profile and calls `run_search`; tests may call it directly with policies of their own.
//
// Each search follows one life cycle on the query's workspace: reset (restore the states the last
// run touched), add the source (and, searching both ways, the target), run.
//
// A cost policy is any type with
//   float cost(const EdgeView& edge) const;          // impassable: >= impassable_cost (or NaN, < 0)
//   double lower_bound(double distance_m) const;     // never above the cost of `distance_m` of road
namespace voltaro_routing {

// Initial distance of unreached nodes and initial best cost.
inline constexpr double unreached_cost = std::numeric_limits<double>::max();
inline constexpr NodeIndex no_node = std::numeric_limits<NodeIndex>::max();
inline constexpr EdgeIndex no_edge = std::numeric_limits<EdgeIndex>::max();
// Once the two directions have met, a path is known; proving it optimal on a large graph can take
// long when the bound is weak, so the bidirectional search gives up proving after this many more
// heap pops and returns the best path found.
inline constexpr std::uint64_t post_meeting_step_cap = 1'200'000;
// Turns sharper than this (degrees between the arriving and the leaving bearing) at a junction
// of three or more exits cost sharp_turn_penalty_cost in cost units: it keeps routes from U-turning
// on a carriageway to save a few metres.
inline constexpr double sharp_turn_threshold_deg = 150.0;
inline constexpr double sharp_turn_penalty_cost = 500.0;
// Discouraged roads (access 1 to 3) cost this many times their cost on top of it.
inline constexpr double access_penalty_factor = 9.0;

namespace detail {

// A cost the searches may add: finite, not negative, below the impassable value (NaN fails).
inline bool is_usable_cost(float cost) { return cost >= 0.0f && cost < impassable_cost; }

// Haversine distance from any node to one fixed goal, with the goal's trigonometry done once.
class DistanceTo {
 public:
  explicit DistanceTo(LatLon32 goal)
      : phi_goal_(static_cast<double>(goal.lat) * kRadiansPerDegree),
        lambda_goal_(static_cast<double>(goal.lon) * kRadiansPerDegree),
        cos_phi_goal_(std::cos(phi_goal_)) {}

  double operator()(LatLon32 from) const {
    const double phi = static_cast<double>(from.lat) * kRadiansPerDegree;
    return haversine_radians_m(phi, static_cast<double>(from.lon) * kRadiansPerDegree, std::cos(phi), phi_goal_,
                               lambda_goal_, cos_phi_goal_);
  }

 private:
  double phi_goal_;
  double lambda_goal_;
  double cos_phi_goal_;
};

// Lower bound of the cost between any node and one fixed node: the policy's bound on the straight
// distance, raised to the landmark bound when the query may use a landmark table. The bound is
// towards the fixed node (a goal) or from it (the source, for a backward search).
template <class Policy>
class NodeBound {
 public:
  using Toward = LandmarkBound::Toward;

  NodeBound(const MappedGraph& graph, const Policy& policy, NodeIndex fixed, const LandmarkTable* landmarks,
            Toward toward)
      : graph_(graph), policy_(policy), distance_to_fixed_(graph.node_coord(fixed)) {
    if (landmarks != nullptr) landmarks_.emplace(*landmarks, fixed, toward);
  }

  double operator()(NodeIndex node) const {
    const double by_distance = policy_.lower_bound(distance_to_fixed_(graph_.node_coord(node)));
    return landmarks_ ? std::max(by_distance, (*landmarks_)(node)) : by_distance;
  }
  void prefetch(NodeIndex node) const {
    if (landmarks_) landmarks_->prefetch(node);
  }

 private:
  const MappedGraph& graph_;
  const Policy& policy_;
  DistanceTo distance_to_fixed_;
  std::optional<LandmarkBound> landmarks_;
};

// Initial bearing from x to y in degrees, 0 to 360.
inline double bearing_deg(LatLon32 x, LatLon32 y) {
  return voltaro_routing::bearing_deg(static_cast<double>(x.lat), static_cast<double>(x.lon), static_cast<double>(y.lat),
                                      static_cast<double>(y.lon));
}

// Angle between an arriving and a leaving bearing, 0 (straight on) to 180 (U-turn).
inline double turn_angle_deg(double arriving_bearing_deg, double leaving_bearing_deg) {
  double angle = std::fmod(std::fabs(arriving_bearing_deg - leaving_bearing_deg), 360.0);
  if (angle > 180.0) angle = 360.0 - angle;
  return angle;
}

inline double sharp_turn_penalty(double turn_angle) {
  return turn_angle > sharp_turn_threshold_deg ? sharp_turn_penalty_cost : 0.0;
}

// The access rule. Returns false when the edge must not be used; otherwise sets `penalty`.
// `is_terminus` is only evaluated for the classes where it matters.
template <class IsTerminus>
inline bool access_allows(std::uint8_t access, float cost, IsTerminus&& is_terminus, double& penalty) {
  penalty = 0.0;
  if (access == 0) return true;
  if (access <= 3) {
    if (!is_terminus()) penalty = access_penalty_factor * static_cast<double>(cost);
    return true;
  }
  if (access == 4) return is_terminus();
  return false;
}

// The node whose out-edge range holds `edge`: the largest node whose first edge is not above it.
// Nodes without out-edges share the first edge of their successor and are passed over.
inline NodeIndex edge_owner(const MappedGraph& graph, EdgeIndex edge) {
  NodeIndex low = 0;
  NodeIndex high = graph.node_count();  // invariant: first_edge(low) <= edge, answer < high
  if (high == 0) return 0;
  while (high - low > 1) {
    const NodeIndex mid = low + (high - low) / 2;
    if (graph.out_edges(mid).begin <= edge) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

// Keeps the loads that produced `value` (used to pull scattered records into the cache ahead of
// their use) from being optimised away; costs one store.
inline void keep(float value) {
  volatile float sink = value;
  (void)sink;
}

// Log lines of the searches (router.cpp), kept out of line so the templates stay small.
void log_step_limit(std::uint64_t budget);
void log_post_meeting_stop(double best_cost);
void log_forward_only(double cost);

// Binary min-heaps on caller-owned vectors, so a reused workspace keeps their capacity. `after`
// is true when its first entry comes out after its second.
template <class Entry, class After>
inline void heap_push(std::vector<Entry>& heap, const Entry& entry, After after) {
  heap.push_back(entry);
  std::push_heap(heap.begin(), heap.end(), after);
}

template <class Entry, class After>
inline Entry heap_pop(std::vector<Entry>& heap, After after) {
  std::pop_heap(heap.begin(), heap.end(), after);
  const Entry top = heap.back();
  heap.pop_back();
  return top;
}

// Smallest key first.
struct KeyAfter {
  bool operator()(const SearchWorkspace::HeapEntry& a, const SearchWorkspace::HeapEntry& b) const {
    return a.key > b.key;
  }
};

// Follows the predecessor chain of `direction` from `from` (included) until a node without
// predecessor. Returns false if the chain is longer than the graph, which only a corrupt state
// could produce.
inline bool append_chain(const SearchWorkspace::NodeState* nodes, std::size_t limit, int direction, NodeIndex from,
                         std::vector<NodeIndex>& out) {
  for (NodeIndex node = from; node != no_node;
       node = SearchWorkspace::decode_index(nodes[node].predecessor_code[direction])) {
    if (out.size() > limit) return false;
    out.push_back(node);
  }
  return true;
}

// The restriction triples (from, via, *) as one contiguous run of the sorted list.
inline std::pair<const OsmTriple*, const OsmTriple*> triples_from_via(const std::vector<OsmTriple>& triples,
                                                                      std::int64_t from_osm, std::int64_t via_osm) {
  const auto by_from_via = [](const OsmTriple& t, const std::pair<std::int64_t, std::int64_t>& fv) {
    return std::pair(t.from_osm, t.via_osm) < fv;
  };
  const auto by_from_via_upper = [](const std::pair<std::int64_t, std::int64_t>& fv, const OsmTriple& t) {
    return fv < std::pair(t.from_osm, t.via_osm);
  };
  const auto key = std::pair(from_osm, via_osm);
  const auto lo = std::lower_bound(triples.begin(), triples.end(), key, by_from_via);
  const auto hi = std::upper_bound(lo, triples.end(), key, by_from_via_upper);
  return {triples.data() + (lo - triples.begin()), triples.data() + (hi - triples.begin())};
}

inline bool run_has_to(std::pair<const OsmTriple*, const OsmTriple*> run, std::int64_t to_osm) {
  for (const OsmTriple* t = run.first; t != run.second; ++t) {
    if (t->to_osm == to_osm) return true;
  }
  return false;
}

}  // namespace detail

// What every search reads: the graph, the cost policy, the request, the two private islands and
// the landmark table (nullptr: the distance bound alone). All borrowed for the search.
template <class Policy>
struct SearchInputs {
  const MappedGraph& graph;
  const Policy& policy;
  const RouteRequest& request;
  const PrivateIsland& start_island;
  const PrivateIsland& end_island;
  const LandmarkTable* landmarks;

  // The edge's cost from u to v and the access penalty on top of it; `usable` is false when the
  // edge is impassable for the policy or closed by the access rule.
  struct EdgeCost {
    bool usable;
    float cost;
    double penalty;
  };
  EdgeCost edge_cost(const EdgeView& edge, NodeIndex u, NodeIndex v) const {
    EdgeCost result{false, policy.cost(edge), 0.0};
    if (!detail::is_usable_cost(result.cost)) return result;
    result.usable = edge.access == 0 ||
                    detail::access_allows(edge.access, result.cost,
                                          [&] { return edge_is_terminus(start_island, end_island, u, v); },
                                          result.penalty);
    return result;
  }
};

namespace detail {

// The two directions of the bidirectional search: the forward one follows the out-edges of a
// node, the backward one its incoming edges. An arc is one edge as a direction meets it: `tail`
// and `head` are the edge's ends, `next` the end the direction moves to.
struct Arc {
  EdgeView edge;
  NodeIndex tail;
  NodeIndex head;
  NodeIndex next;
};

struct Forward {
  static constexpr int index = 0;
  static EdgeRange arcs(const MappedGraph& graph, NodeIndex node) { return graph.out_edges(node); }
  static Arc arc(const MappedGraph& graph, NodeIndex node, std::uint32_t position) {
    const EdgeView edge = graph.edge(position);
    return {edge, node, edge.target, edge.target};
  }
  // Loads what relaxing the arc at `position` will read (its target's state and coordinates) and
  // returns a value made from it (see keep).
  static float touch(const MappedGraph& graph, std::uint32_t position, const SearchWorkspace::NodeState* nodes) {
    const NodeIndex target = graph.edge_target(position);
    __builtin_prefetch(&nodes[target]);
    return graph.node_coord(target).lat;
  }
  static void prefetch_arcs(const MappedGraph& graph, NodeIndex node) { graph.prefetch_edges(graph.out_edges(node)); }
};

struct Backward {
  static constexpr int index = 1;
  static EdgeRange arcs(const MappedGraph& graph, NodeIndex node) { return graph.in_edge_positions(node); }
  static Arc arc(const MappedGraph& graph, NodeIndex node, std::uint32_t position) {
    const InEdge in = graph.in_edge_at(position);
    return {graph.edge(in.edge), in.source, node, in.source};
  }
  // Incoming edges are records of other nodes, far apart in the file: fetch them with the
  // sources' state.
  static float touch(const MappedGraph& graph, std::uint32_t position, const SearchWorkspace::NodeState* nodes) {
    const InEdge in = graph.in_edge_at(position);
    __builtin_prefetch(&nodes[in.source]);
    return static_cast<float>(graph.edge_target(in.edge)) + graph.node_coord(in.source).lat;
  }
  static void prefetch_arcs(const MappedGraph& graph, NodeIndex node) {
    graph.prefetch_in_entries(graph.in_edge_positions(node));
  }
};

// The arrival states of the restricted searches, in the workspace's flat array: each state is a
// slot (see SearchWorkspace::ArrivalState) holding its cost and its predecessor slot.
class ArrivalStates {
 public:
  using Slot = SearchWorkspace::StateSlot;

  // Restores the states of `workspace` (for a graph of `edge_count` edges) and reads them from
  // now on.
  void reset(SearchWorkspace& workspace, std::uint32_t edge_count) {
    workspace.reset_arrival_states(edge_count);
    states_ = workspace.arrival_states();
    touched_ = &workspace.touched_states();
  }

  double cost(Slot slot) const { return SearchWorkspace::decode_cost(states_[slot].cost_code); }
  Slot predecessor(Slot slot) const { return SearchWorkspace::decode_index(states_[slot].predecessor_code); }

  void add_start(Slot slot) {
    states_[slot].cost_code = SearchWorkspace::encode_cost(0.0);
    touched_->push_back(slot);
  }

  // Accepts a new cost for a state: better than the stored one by more than 1e-12 (so rounding
  // noise does not re-open states), or any finite cost for a new state (unreached_cost less
  // 1e-12 is unreached_cost itself).
  bool improve(Slot slot, double cost, Slot predecessor) {
    if (!(cost < this->cost(slot) - 1e-12)) return false;
    if (states_[slot].cost_code == 0) touched_->push_back(slot);
    states_[slot] = {SearchWorkspace::encode_cost(cost), SearchWorkspace::encode_index(predecessor)};
    return true;
  }

  // The node path from the start state to `end`, back along the predecessors; empty when the chain
  // is longer than the states touched or ends elsewhere than at `start`, which only a corrupt
  // state could produce.
  template <class NodeOf>
  std::vector<NodeIndex> path(Slot end, Slot start, NodeOf node_of) const {
    std::vector<NodeIndex> path;
    Slot at = end;
    while (true) {
      path.push_back(node_of(at));
      if (path.size() > touched_->size()) return {};
      if (predecessor(at) == SearchWorkspace::no_state_slot) break;
      at = predecessor(at);
    }
    if (at != start) return {};
    std::reverse(path.begin(), path.end());
    return path;
  }

 private:
  SearchWorkspace::ArrivalState* states_ = nullptr;
  std::vector<Slot>* touched_ = nullptr;
};

}  // namespace detail

// The bidirectional node search, for graphs without turn restrictions. Both directions keep their
// state in the workspace's node array and settle nodes through one direction-parameterised step.
template <class Policy>
class BidirectionalSearch {
 public:
  BidirectionalSearch(const SearchInputs<Policy>& inputs, SearchWorkspace& workspace)
      : in_(inputs),
        workspace_(workspace),
        to_end_(inputs.graph, inputs.policy, inputs.request.end, inputs.landmarks, Bound::Toward::goal),
        from_start_(inputs.graph, inputs.policy, inputs.request.start, inputs.landmarks, Bound::Toward::from_source) {}

  void reset() { workspace_.reset_nodes(in_.graph.node_count()); }
  // The forward search starts at `node` (the request's start), the backward one at `node` (its end).
  void add_source(NodeIndex node) { add<detail::Forward>(node, to_end_); }
  void add_target(NodeIndex node) { add<detail::Backward>(node, from_start_); }
  RouteOutcome run();

 private:
  using Bound = detail::NodeBound<Policy>;
  using NodeState = SearchWorkspace::NodeState;
  static constexpr std::uint64_t settled_bit = std::uint64_t{1} << 63;

  // Distances carry the settled flag in their sign bit; zero codes are unreached (see
  // SearchWorkspace::NodeState).
  static double distance(const NodeState& state, int dir) {
    return std::fabs(SearchWorkspace::decode_cost(state.distance_code[dir]));
  }
  static void reach(NodeState* nodes, std::vector<NodeIndex>& touched, NodeIndex node, int dir, double cost,
                    NodeIndex predecessor) {
    NodeState& state = nodes[node];
    if (state.distance_code[0] == 0 && state.distance_code[1] == 0) touched.push_back(node);
    // A cheaper way to a settled node re-opens it: the rounded landmark bound is admissible but
    // not always consistent, so a node may be settled before its cheapest way is known.
    state.distance_code[dir] = SearchWorkspace::encode_cost(cost);
    state.predecessor_code[dir] = SearchWorkspace::encode_index(predecessor);
  }
  template <class Dir>
  void add(NodeIndex node, const Bound& bound) {
    reach(workspace_.nodes(), workspace_.touched_nodes(), node, Dir::index, 0.0, no_node);
    detail::heap_push(workspace_.heap(Dir::index), {bound(node), node}, detail::KeyAfter{});
  }
  RouteOutcome path(NodeIndex meeting, double best, std::uint64_t steps) const;

  const SearchInputs<Policy>& in_;
  SearchWorkspace& workspace_;
  const Bound to_end_;
  const Bound from_start_;
};

template <class Policy>
RouteOutcome BidirectionalSearch<Policy>::run() {
  // Locals, so that the loop keeps them in registers rather than reloading them through `this`.
  const SearchInputs<Policy> in = in_;
  const MappedGraph& graph = in.graph;
  const std::uint64_t step_budget = in.request.step_budget;
  NodeState* const nodes = workspace_.nodes();
  std::vector<NodeIndex>& touched = workspace_.touched_nodes();
  std::vector<SearchWorkspace::HeapEntry>* const heaps[2] = {&workspace_.heap(0), &workspace_.heap(1)};
  const Bound to_end = to_end_;
  const Bound from_start = from_start_;
  const Bound* const bounds[2] = {&to_end, &from_start};

  double best = unreached_cost;
  NodeIndex meeting = no_node;
  std::uint64_t steps = 0;
  std::uint64_t first_meeting_step = 0;
  bool met = false;
  bool budget_ran_out = false;

  // Relaxes one arc of the node `from` settled at cost `base` in direction `dir`. Kept apart from
  // the step: with the relaxation inlined into it, the loop ran 10 to 20 % slower although it
  // executed fewer instructions (bench/README.md, "The query object").
  const auto relax = [&](const detail::Arc& arc, NodeIndex from, int dir, double base,
                         std::vector<SearchWorkspace::HeapEntry>& heap, const Bound& bound) {
    const auto charge = in.edge_cost(arc.edge, arc.tail, arc.head);
    if (!charge.usable) return;
    const double candidate = base + static_cast<double>(charge.cost) + charge.penalty;
    if (candidate < distance(nodes[arc.next], dir)) {
      reach(nodes, touched, arc.next, dir, candidate, from);
      detail::heap_push(heap, {candidate + bound(arc.next), arc.next}, detail::KeyAfter{});
    }
  };

  // The one step of either direction: pops the direction's next node and, unless it was settled
  // already, settles it (recording a meeting when the other direction has reached it too) and
  // relaxes its arcs. Returns whether it settled a node.
  const auto settle_next = [&](auto direction) {
    using Dir = decltype(direction);
    constexpr int dir = Dir::index;
    std::vector<SearchWorkspace::HeapEntry>& heap = *heaps[dir];
    const Bound& bound = *bounds[dir];
    const NodeIndex u = detail::heap_pop(heap, detail::KeyAfter{}).node;
    NodeState& state = nodes[u];
    if ((state.distance_code[dir] & settled_bit) != 0) return false;
    state.distance_code[dir] ^= settled_bit;
    const double base = distance(state, dir);
    const double other = distance(state, 1 - dir);
    if (other != unreached_cost && base != unreached_cost && base + other < best) {
      if (best == unreached_cost) {
        first_meeting_step = steps;
        met = true;
      }
      best = base + other;
      meeting = u;
    }

    const EdgeRange arcs = Dir::arcs(graph, u);
    // The neighbours' state and records are scattered over large arrays: touch all of them
    // before the relaxations need them, so the cache misses overlap instead of queueing.
    float touched_sum = 0.0f;
    for (std::uint32_t at = arcs.begin; at < arcs.end; ++at) touched_sum += Dir::touch(graph, at, nodes);
    detail::keep(touched_sum);

    for (std::uint32_t at = arcs.begin; at < arcs.end; ++at) relax(Dir::arc(graph, u, at), u, dir, base, heap, bound);
    return true;
  };

  std::vector<SearchWorkspace::HeapEntry>& fwd_heap = *heaps[0];
  std::vector<SearchWorkspace::HeapEntry>& bwd_heap = *heaps[1];
  while (true) {
    if (fwd_heap.empty() && bwd_heap.empty()) break;
    if (steps >= step_budget) {
      detail::log_step_limit(step_budget);
      budget_ran_out = true;
      break;
    }
    const double top_fwd = fwd_heap.empty() ? unreached_cost : fwd_heap.front().key;
    const double top_bwd = bwd_heap.empty() ? unreached_cost : bwd_heap.front().key;
    if (best <= top_bwd && best < unreached_cost && best <= top_fwd) break;
    const std::uint64_t cap = first_meeting_step > std::numeric_limits<std::uint64_t>::max() - post_meeting_step_cap
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : first_meeting_step + post_meeting_step_cap;
    if (met && steps > cap) {
      detail::log_post_meeting_stop(best);
      break;
    }
    const bool forward = bwd_heap.empty() || top_bwd >= top_fwd;
    ++steps;
    if (!(forward ? settle_next(detail::Forward{}) : settle_next(detail::Backward{}))) continue;

    // The node expanded next is known now (the top of the heap that will be chosen): start
    // loading its edge records or incoming entries, so they arrive while the heap pops.
    const bool next_forward = bwd_heap.empty() || (!fwd_heap.empty() && bwd_heap.front().key >= fwd_heap.front().key);
    if (next_forward) {
      if (!fwd_heap.empty()) detail::Forward::prefetch_arcs(graph, fwd_heap.front().node);
    } else {
      detail::Backward::prefetch_arcs(graph, bwd_heap.front().node);
    }
  }

  if (meeting != no_node && best < unreached_cost) return path(meeting, best, steps);
  const double forward_cost = distance(nodes[in.request.end], 0);
  if (forward_cost < unreached_cost) {
    detail::log_forward_only(forward_cost);
    return path(in.request.end, forward_cost, steps);
  }
  if (budget_ran_out) return RouteFindError::step_budget(step_budget);
  return RouteFindError::no_route();
}

// The forward chain from the start to `meeting`, then the backward chain from `meeting` on (none
// when `meeting` is the end reached by the forward search alone).
template <class Policy>
RouteOutcome BidirectionalSearch<Policy>::path(NodeIndex meeting, double best, std::uint64_t steps) const {
  const NodeState* const nodes = workspace_.nodes();
  const std::size_t limit = in_.graph.node_count();
  RouteResult result;
  if (!detail::append_chain(nodes, limit, detail::Forward::index, meeting, result.path)) {
    return RouteFindError::no_route();
  }
  std::reverse(result.path.begin(), result.path.end());
  const NodeIndex after_meeting = SearchWorkspace::decode_index(nodes[meeting].predecessor_code[detail::Backward::index]);
  if (after_meeting != no_node &&
      !detail::append_chain(nodes, limit, detail::Backward::index, after_meeting, result.path)) {
    return RouteFindError::no_route();
  }
  if (result.path.front() != in_.request.start || result.path.back() != in_.request.end) {
    return RouteFindError::no_route();
  }
  result.total_cost = best;
  result.steps = steps;
  return result;
}

namespace detail {

// What the two searches over arrival states share: their inputs, the workspace's states, the
// bound towards the end, and the start state's slot (the extra slot edge_count() stands for the
// start reached over no edge).
template <class Policy>
struct ArrivalSearch {
  using Slot = SearchWorkspace::StateSlot;

  ArrivalSearch(const SearchInputs<Policy>& inputs, SearchWorkspace& workspace_in)
      : in(inputs),
        workspace(workspace_in),
        to_end(inputs.graph, inputs.policy, inputs.request.end, inputs.landmarks, LandmarkBound::Toward::goal),
        free_slot(inputs.graph.edge_count()) {}

  void reset() { states.reset(workspace, in.graph.edge_count()); }
  NodeIndex node_of(Slot slot) const { return slot == free_slot ? in.request.start : in.graph.edge_target(slot); }
  // The route found on popping the end's state `end` at cost `cost`.
  RouteOutcome route_to(Slot end, double cost, std::uint64_t pops) const {
    std::vector<NodeIndex> path = states.path(end, start_slot, [this](Slot slot) { return node_of(slot); });
    if (path.empty()) return RouteFindError::no_route();
    return RouteResult{std::move(path), cost, pops};
  }

  const SearchInputs<Policy>& in;
  SearchWorkspace& workspace;
  ArrivalStates states;
  const NodeBound<Policy> to_end;
  const Slot free_slot;
  Slot start_slot = 0;
};

}  // namespace detail

// The edge-state search, for graphs with restriction pairs: a state is (node, incoming edge).
// Applies pairs, triples, the sharp-turn penalty and the approach to the first manoeuvre.
//
// The node of a state is the target of its incoming edge, so the edge alone names the state: its
// slot in the workspace's arrival states is the edge index, and the one state without incoming
// edge (the start without approach) takes the extra slot edge_count().
template <class Policy>
class EdgeStateSearch {
 public:
  EdgeStateSearch(const SearchInputs<Policy>& inputs, SearchWorkspace& workspace) : search_(inputs, workspace) {}

  void reset() { search_.reset(); }
  // The start state: `node` entered over the edge from the node whose OSM id is `approach`, when
  // one of its incoming edges comes from there; otherwise over no edge.
  void add_source(NodeIndex node, std::optional<std::int64_t> approach);
  RouteOutcome run();

 private:
  using Slot = SearchWorkspace::StateSlot;
  using Entry = SearchWorkspace::EdgeStateEntry;
  struct EntryAfter {
    bool operator()(const Entry& a, const Entry& b) const { return a.f > b.f; }
  };

  Slot slot_of(EdgeIndex incoming) const { return incoming == no_edge ? search_.free_slot : incoming; }

  detail::ArrivalSearch<Policy> search_;
};

template <class Policy>
void EdgeStateSearch<Policy>::add_source(NodeIndex node, std::optional<std::int64_t> approach) {
  const MappedGraph& graph = search_.in.graph;
  EdgeIndex start_edge = no_edge;
  NodeIndex start_from = no_node;
  if (approach) {
    if (const auto edge = graph.incoming_edge_idx_from_source_osm(node, *approach)) {
      start_edge = *edge;
      start_from = detail::edge_owner(graph, start_edge);
    }
  }
  search_.start_slot = slot_of(start_edge);
  search_.states.add_start(search_.start_slot);
  detail::heap_push(search_.workspace.edge_state_open(),
                    Entry{search_.to_end(node), 0.0, node, start_edge, start_from}, EntryAfter{});
}

template <class Policy>
RouteOutcome EdgeStateSearch<Policy>::run() {
  // Locals, so that the loop keeps them in registers rather than reloading them through `this`.
  const SearchInputs<Policy> in = search_.in;
  detail::ArrivalStates states = search_.states;
  const detail::NodeBound<Policy> to_end = search_.to_end;
  const MappedGraph& graph = in.graph;
  const std::vector<RestrictionPair>& pairs = graph.restriction_pairs();
  const std::vector<OsmTriple>& triples = graph.osm_triples();
  const std::optional<std::int64_t>& approach = in.request.approach;
  std::vector<Entry>& open = search_.workspace.edge_state_open();

  std::uint64_t pops = 0;
  while (true) {
    if (open.empty()) return RouteFindError::no_route();
    if (pops >= in.request.step_budget) return RouteFindError::step_budget(in.request.step_budget);
    const Entry current = detail::heap_pop(open, EntryAfter{});
    ++pops;
    const Slot slot = slot_of(current.incoming);
    if (current.g > states.cost(slot) + 1e-9) continue;
    if (current.node == in.request.end) return search_.route_to(slot, current.g, pops);

    const NodeIndex v = current.node;
    const bool has_incoming = current.incoming != no_edge;
    const EdgeRange range = graph.out_edges(v);
    // Restrictions that can apply here, looked up once per state instead of once per edge.
    const RestrictionPair* pair_run_begin = nullptr;
    const RestrictionPair* pair_run_end = nullptr;
    std::pair<const OsmTriple*, const OsmTriple*> triple_run{nullptr, nullptr};
    double arriving_bearing = 0.0;
    const bool check_turns = has_incoming && range.end - range.begin >= 3;
    if (has_incoming) {
      const auto [lo, hi] = std::equal_range(pairs.begin(), pairs.end(), RestrictionPair{current.incoming, 0},
                                             [](const RestrictionPair& a, const RestrictionPair& b) {
                                               return a.from_edge < b.from_edge;
                                             });
      pair_run_begin = pairs.data() + (lo - pairs.begin());
      pair_run_end = pairs.data() + (hi - pairs.begin());
      if (!triples.empty()) {
        triple_run = detail::triples_from_via(triples, graph.osm_id(current.from), graph.osm_id(v));
      }
      if (check_turns) arriving_bearing = detail::bearing_deg(graph.node_coord(current.from), graph.node_coord(v));
    } else if (approach && v == in.request.start && !triples.empty()) {
      triple_run = detail::triples_from_via(triples, *approach, graph.osm_id(v));
    }
    const LatLon32 v_coord = graph.node_coord(v);

    for (EdgeIndex b = range.begin; b < range.end; ++b) {
      const EdgeView edge = graph.edge(b);
      const NodeIndex w = edge.target;
      const auto charge = in.edge_cost(edge, v, w);
      if (!charge.usable) continue;
      if (std::any_of(pair_run_begin, pair_run_end, [b](const RestrictionPair& p) { return p.to_edge == b; })) {
        continue;
      }
      if (triple_run.first != triple_run.second && detail::run_has_to(triple_run, graph.osm_id(w))) continue;
      double turn_penalty = 0.0;
      if (check_turns) {
        turn_penalty = detail::sharp_turn_penalty(
            detail::turn_angle_deg(arriving_bearing, detail::bearing_deg(v_coord, graph.node_coord(w))));
      }
      const double reached = ((current.g + static_cast<double>(charge.cost)) + turn_penalty) + charge.penalty;
      if (states.improve(b, reached, slot)) {
        detail::heap_push(open, Entry{reached + to_end(w), reached, w, b, v}, EntryAfter{});
      }
    }
  }
}

// The previous-node search, for graphs with OSM triples but no pairs: a state is (previous node,
// node), and its previous node's OSM id is what the triples and the approach name.
//
// A state is reached over an edge from its previous node, so it takes the slot of the first such
// edge (parallel edges lead to the same state). The start takes the slot of the edge from the node
// whose OSM id is the approach, when there is one, and the extra slot edge_count() otherwise, which
// no other state can take. Nodes sharing one OSM id, which no imported graph has, count as
// different previous nodes.
template <class Policy>
class PreviousNodeSearch {
 public:
  PreviousNodeSearch(const SearchInputs<Policy>& inputs, SearchWorkspace& workspace) : search_(inputs, workspace) {}

  void reset() { search_.reset(); }
  // The start state: `node` with the previous node `approach` (none: no previous node).
  void add_source(NodeIndex node, std::optional<std::int64_t> approach);
  RouteOutcome run();

 private:
  using Slot = SearchWorkspace::StateSlot;
  using Entry = SearchWorkspace::PreviousNodeEntry;
  // "No previous node" takes part in the triple lookup as this id, which no real node has.
  static constexpr std::int64_t no_previous = std::numeric_limits<std::int64_t>::min();
  // Smallest f first; among equal f the larger node, then the larger previous id.
  struct EntryAfter {
    bool operator()(const Entry& a, const Entry& b) const {
      if (a.f != b.f) return a.f > b.f;
      if (a.node != b.node) return a.node < b.node;
      return a.previous_osm < b.previous_osm;
    }
  };

  // The slot of the state (from, target of `edge`): the first of `from`'s out-edges in `range`
  // up to `edge` that leads to the same node.
  Slot slot_of(EdgeRange range, EdgeIndex edge, NodeIndex target) const {
    for (EdgeIndex e = range.begin; e < edge; ++e) {
      if (search_.in.graph.edge_target(e) == target) return e;
    }
    return edge;
  }

  detail::ArrivalSearch<Policy> search_;
};

template <class Policy>
void PreviousNodeSearch<Policy>::add_source(NodeIndex node, std::optional<std::int64_t> approach) {
  const MappedGraph& graph = search_.in.graph;
  search_.start_slot = search_.free_slot;
  if (approach) {
    if (const auto edge = graph.incoming_edge_idx_from_source_osm(node, *approach)) {
      search_.start_slot = slot_of(graph.out_edges(detail::edge_owner(graph, *edge)), *edge, node);
    }
  }
  search_.states.add_start(search_.start_slot);
  detail::heap_push(search_.workspace.previous_node_open(),
                    Entry{approach.value_or(no_previous), node, search_.start_slot, search_.to_end(node), 0.0},
                    EntryAfter{});
}

template <class Policy>
RouteOutcome PreviousNodeSearch<Policy>::run() {
  // Locals, so that the loop keeps them in registers rather than reloading them through `this`.
  const SearchInputs<Policy> in = search_.in;
  detail::ArrivalStates states = search_.states;
  const detail::NodeBound<Policy> to_end = search_.to_end;
  const MappedGraph& graph = in.graph;
  const std::vector<OsmTriple>& triples = graph.osm_triples();
  std::vector<Entry>& open = search_.workspace.previous_node_open();

  std::uint64_t pops = 0;
  while (true) {
    if (open.empty()) return RouteFindError::no_route();
    if (pops >= in.request.step_budget) return RouteFindError::step_budget(in.request.step_budget);
    const Entry current = detail::heap_pop(open, EntryAfter{});
    ++pops;
    if (current.g > states.cost(current.slot) + 1e-9) continue;
    if (current.node == in.request.end) return search_.route_to(current.slot, current.g, pops);

    const NodeIndex v = current.node;
    const std::int64_t v_osm = graph.osm_id(v);
    const auto triple_run = triples.empty() ? std::pair<const OsmTriple*, const OsmTriple*>{nullptr, nullptr}
                                            : detail::triples_from_via(triples, current.previous_osm, v_osm);
    const EdgeRange range = graph.out_edges(v);
    for (EdgeIndex b = range.begin; b < range.end; ++b) {
      const EdgeView edge = graph.edge(b);
      const NodeIndex w = edge.target;
      const auto charge = in.edge_cost(edge, v, w);
      if (!charge.usable) continue;
      if (triple_run.first != triple_run.second && detail::run_has_to(triple_run, graph.osm_id(w))) continue;
      const double reached = (current.g + static_cast<double>(charge.cost)) + charge.penalty;
      const Slot next = slot_of(range, b, w);
      if (states.improve(next, reached, current.slot)) {
        detail::heap_push(open, Entry{v_osm, w, next, reached + to_end(w), reached}, EntryAfter{});
      }
    }
  }
}

// Computes both private islands, then resets, starts and runs the search the graph's
// restrictions call for. `landmarks`, when given, must never exceed the policy's costs
// (landmark_table_for checks that).
template <class Policy>
RouteOutcome run_search(const MappedGraph& graph, const Policy& policy, const RouteRequest& request,
                        const LandmarkTable* landmarks, SearchWorkspace& workspace) {
  assert(request.start < graph.node_count() && request.end < graph.node_count());
  const PrivateIsland start_island = private_island_from(graph, request.start);
  const PrivateIsland end_island = private_island_into(graph, request.end);
  const SearchInputs<Policy> inputs{graph, policy, request, start_island, end_island, landmarks};
  const auto start_and_run = [&](auto&& search) {
    search.reset();
    search.add_source(request.start, request.approach);
    return search.run();
  };
  if (!graph.restriction_pairs().empty()) return start_and_run(EdgeStateSearch<Policy>(inputs, workspace));
  if (!graph.osm_triples().empty()) return start_and_run(PreviousNodeSearch<Policy>(inputs, workspace));
  BidirectionalSearch<Policy> search(inputs, workspace);
  search.reset();
  search.add_source(request.start);
  search.add_target(request.end);
  return search.run();
}

}  // namespace voltaro_routing
