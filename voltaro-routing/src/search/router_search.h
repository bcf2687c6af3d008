#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "voltaro_routing/geo.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"  // impassable_cost
#include "voltaro_routing/search/landmarks.h"
#include "voltaro_routing/search/router.h"
#include "landmark_bound.h"

// The three route searches as templates over a cost policy, so that the edge cost and the lower
// bound are inlined into the hot loops. `find_route_with_approach` (router.h) chooses the policy
// once from the profile and calls `search_with_policy`; tests and benchmarks may call the
// templates directly with policies of their own.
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

// Min-heap on a caller-owned vector, so a reused workspace keeps its capacity.
struct HeapLess {
  bool operator()(const SearchWorkspace::HeapEntry& a,
                  const SearchWorkspace::HeapEntry& b) const {
    return a.key > b.key;
  }
};

inline void heap_push(std::vector<SearchWorkspace::HeapEntry>& heap, double key, NodeIndex node) {
  heap.push_back({key, node});
  std::push_heap(heap.begin(), heap.end(), HeapLess{});
}

inline SearchWorkspace::HeapEntry heap_pop(std::vector<SearchWorkspace::HeapEntry>& heap) {
  std::pop_heap(heap.begin(), heap.end(), HeapLess{});
  const auto top = heap.back();
  heap.pop_back();
  return top;
}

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

}  // namespace detail

// The bidirectional node search, for graphs without turn restrictions. Both directions keep their
// state in the workspace's flat array; the islands decide which edges are terminus edges.
template <class Policy>
RouteOutcome search_bidirectional(const MappedGraph& graph, NodeIndex start, NodeIndex end, const Policy& policy,
                                  std::uint64_t step_budget, const PrivateIsland& start_island,
                                  const PrivateIsland& end_island, const LandmarkTable* landmarks,
                                  SearchWorkspace& workspace) {
  constexpr int fwd = 0;
  constexpr int bwd = 1;
  using Workspace = SearchWorkspace;
  constexpr std::uint64_t settled_bit = std::uint64_t{1} << 63;
  workspace.prepare(graph.node_count());
  Workspace::NodeState* const nodes = workspace.nodes();
  std::vector<NodeIndex>& touched = workspace.touched();
  std::vector<SearchWorkspace::HeapEntry>& fwd_heap = workspace.heap(fwd);
  std::vector<SearchWorkspace::HeapEntry>& bwd_heap = workspace.heap(bwd);
  using Bound = detail::NodeBound<Policy>;
  const Bound to_end(graph, policy, end, landmarks, Bound::Toward::goal);
  const Bound from_start(graph, policy, start, landmarks, Bound::Toward::from_source);

  // Distances carry the settled flag in their sign bit; zero codes are unreached (see
  // SearchWorkspace::NodeState).
  const auto distance = [&](NodeIndex node, int dir) {
    return std::fabs(Workspace::decode_cost(nodes[node].distance_code[dir]));
  };
  const auto is_settled = [&](NodeIndex node, int dir) { return (nodes[node].distance_code[dir] & settled_bit) != 0; };
  const auto reach = [&](NodeIndex node, int dir, double cost, NodeIndex predecessor) {
    Workspace::NodeState& state = nodes[node];
    if (state.distance_code[fwd] == 0 && state.distance_code[bwd] == 0) touched.push_back(node);
    // A cheaper way to a settled node re-opens it: the rounded landmark bound is admissible but
    // not always consistent, so a node may be settled before its cheapest way is known.
    state.distance_code[dir] = Workspace::encode_cost(cost);
    state.predecessor_code[dir] = Workspace::encode_index(predecessor);
  };

  reach(start, fwd, 0.0, no_node);
  detail::heap_push(fwd_heap, to_end(start), start);
  reach(end, bwd, 0.0, no_node);
  detail::heap_push(bwd_heap, from_start(end), end);

  double best = unreached_cost;
  NodeIndex meeting = no_node;
  std::uint64_t steps = 0;
  std::uint64_t first_meeting_step = 0;
  bool met = false;
  bool budget_ran_out = false;

  // Settles `u` in `dir` and records a meeting when the other direction has reached it too.
  const auto settle = [&](NodeIndex u, int dir) {
    Workspace::NodeState& state = nodes[u];
    state.distance_code[dir] ^= settled_bit;
    const double here = distance(u, dir);
    const double other = distance(u, 1 - dir);
    if (other == unreached_cost || here == unreached_cost) return;
    const double sum = here + other;
    if (sum < best) {
      if (best == unreached_cost) {
        first_meeting_step = steps;
        met = true;
      }
      best = sum;
      meeting = u;
    }
  };

  // Relaxes the edge tail → head towards `next` (head going forward, tail going backward), reached
  // from the expanded node `from` at cost `base`, in direction `dir`.
  const auto relax = [&](const EdgeView& edge, NodeIndex tail, NodeIndex head, NodeIndex next, NodeIndex from,
                         int dir, double base, auto& heap, const Bound& bound) {
    const float cost = policy.cost(edge);
    if (!detail::is_usable_cost(cost)) return;
    double penalty = 0.0;
    if (edge.access != 0 &&
        !detail::access_allows(edge.access, cost, [&] { return edge_is_terminus(start_island, end_island, tail, head); },
                               penalty)) {
      return;
    }
    const double candidate = base + static_cast<double>(cost) + penalty;
    if (candidate < distance(next, dir)) {
      reach(next, dir, candidate, from);
      detail::heap_push(heap, candidate + bound(next), next);
    }
  };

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

    if (forward) {
      const NodeIndex u = detail::heap_pop(fwd_heap).node;
      if (is_settled(u, fwd)) continue;
      settle(u, fwd);
      const double base = distance(u, fwd);
      const EdgeRange range = graph.out_edges(u);
      // The targets' state and records are scattered over large arrays: touch all of them
      // before the relaxations need them, so the cache misses overlap instead of queueing.
      {
        float touched_sum = 0.0f;
        for (EdgeIndex e = range.begin; e < range.end; ++e) {
          const NodeIndex v = graph.edge_target(e);
          __builtin_prefetch(&nodes[v]);
          touched_sum += graph.node_coord(v).lat;
        }
        detail::keep(touched_sum);
      }
      for (EdgeIndex e = range.begin; e < range.end; ++e) {
        const EdgeView edge = graph.edge(e);
        relax(edge, u, edge.target, edge.target, u, fwd, base, fwd_heap, to_end);
      }
    } else {
      const NodeIndex u = detail::heap_pop(bwd_heap).node;
      if (is_settled(u, bwd)) continue;
      settle(u, bwd);
      const double base = distance(u, bwd);
      const EdgeRange positions = graph.in_edge_positions(u);
      // Incoming edges are records of other nodes, far apart in the file: fetch them (and the
      // sources' state) together before relaxing.
      {
        float touched_sum = 0.0f;
        for (std::uint32_t p = positions.begin; p < positions.end; ++p) {
          const InEdge in = graph.in_edge_at(p);
          __builtin_prefetch(&nodes[in.source]);
          touched_sum += static_cast<float>(graph.edge_target(in.edge)) + graph.node_coord(in.source).lat;
        }
        detail::keep(touched_sum);
      }
      for (std::uint32_t p = positions.begin; p < positions.end; ++p) {
        const InEdge in = graph.in_edge_at(p);
        relax(graph.edge(in.edge), in.source, u, in.source, u, bwd, base, bwd_heap, from_start);
      }
    }

    // The node expanded next is known now (the top of the heap that will be chosen): start
    // loading its edge records or incoming entries, so they arrive while the heap pops.
    const bool next_forward = bwd_heap.empty() || (!fwd_heap.empty() && bwd_heap.front().key >= fwd_heap.front().key);
    if (next_forward) {
      if (!fwd_heap.empty()) graph.prefetch_edges(graph.out_edges(fwd_heap.front().node));
    } else {
      graph.prefetch_in_entries(graph.in_edge_positions(bwd_heap.front().node));
    }
  }

  if (meeting != no_node && best < unreached_cost) {
    RouteResult result;
    if (!detail::append_chain(nodes, graph.node_count(), fwd, meeting, result.path)) return RouteFindError::no_route();
    std::reverse(result.path.begin(), result.path.end());
    const NodeIndex after_meeting = Workspace::decode_index(nodes[meeting].predecessor_code[bwd]);
    if (after_meeting != no_node && !detail::append_chain(nodes, graph.node_count(), bwd, after_meeting, result.path)) {
      return RouteFindError::no_route();
    }
    if (result.path.front() != start || result.path.back() != end) return RouteFindError::no_route();
    result.total_cost = best;
    result.steps = steps;
    return result;
  }

  const double forward_cost = distance(end, fwd);
  if (forward_cost < unreached_cost) {
    detail::log_forward_only(forward_cost);
    RouteResult result;
    if (!detail::append_chain(nodes, graph.node_count(), fwd, end, result.path)) return RouteFindError::no_route();
    std::reverse(result.path.begin(), result.path.end());
    if (result.path.front() != start) return RouteFindError::no_route();
    result.total_cost = forward_cost;
    result.steps = steps;
    return result;
  }
  if (budget_ran_out) return RouteFindError::step_budget(step_budget);
  return RouteFindError::no_route();
}

namespace detail {

// Cost of a state of the restricted searches and the state it was reached from.
template <class Key>
struct StateRecord {
  double cost = 0.0;
  Key predecessor{};
  bool has_predecessor = false;
};

// Accepts a new cost for a state: better than the stored one by more than 1e-12 (so rounding
// noise does not re-open states), or any finite cost for a new state.
template <class Map, class Key>
inline bool improve_state(Map& states, const Key& key, double cost, const Key& predecessor) {
  auto [it, inserted] = states.try_emplace(key);
  if (inserted) {
    if (!(cost < unreached_cost)) {
      states.erase(it);
      return false;
    }
  } else if (!(cost < it->second.cost - 1e-12)) {
    return false;
  }
  it->second.cost = cost;
  it->second.predecessor = predecessor;
  it->second.has_predecessor = true;
  return true;
}

// Rebuilds the node path from `end_key` back to the start state (the one state without a
// predecessor). Returns an empty path when the chain is broken or does not reach `start_key`.
template <class Map, class Key, class NodeOf>
std::vector<NodeIndex> rebuild_state_path(const Map& states, const Key& end_key, const Key& start_key, NodeOf node_of) {
  std::vector<NodeIndex> path;
  Key key = end_key;
  while (true) {
    path.push_back(node_of(key));
    if (path.size() > states.size()) return {};
    const auto it = states.find(key);
    if (it == states.end()) return {};
    if (!it->second.has_predecessor) break;
    key = it->second.predecessor;
  }
  if (!(key == start_key)) return {};
  std::reverse(path.begin(), path.end());
  return path;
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

// The edge-state search, for graphs with restriction pairs: a state is (node, incoming edge).
// Applies pairs, triples, the sharp-turn penalty and the approach to the first manoeuvre.
//
// The node of a state is the target of its incoming edge, so the edge alone names the state and
// the states' costs and predecessors live in the workspace's flat array indexed by edge (16 bytes
// per edge in lazily mapped zero pages, reset in time proportional to the states touched); the one
// state without incoming
// edge (the start without approach) takes the extra slot edge_count().
template <class Policy>
RouteOutcome search_edge_state(const MappedGraph& graph, NodeIndex start, NodeIndex end, const Policy& policy,
                               std::uint64_t step_budget, std::optional<std::int64_t> approach,
                               const PrivateIsland& start_island, const PrivateIsland& end_island,
                               const LandmarkTable* landmarks, SearchWorkspace& workspace) {
  using Slot = SearchWorkspace::StateSlot;
  constexpr Slot no_slot = SearchWorkspace::no_state_slot;
  struct Entry {
    double f;
    double g;
    NodeIndex node;
    EdgeIndex incoming;
    NodeIndex from;  // owner of `incoming`: the node whose state pushed this entry
  };
  struct EntryAfter {
    bool operator()(const Entry& a, const Entry& b) const { return a.f > b.f; }
  };

  const std::vector<RestrictionPair>& pairs = graph.restriction_pairs();
  const std::vector<OsmTriple>& triples = graph.osm_triples();
  const detail::NodeBound<Policy> to_end(graph, policy, end, landmarks, detail::LandmarkBound::Toward::goal);

  EdgeIndex start_edge = no_edge;
  NodeIndex start_from = no_node;
  if (approach) {
    if (const auto edge = graph.incoming_edge_idx_from_source_osm(start, *approach)) {
      start_edge = *edge;
      start_from = detail::edge_owner(graph, start_edge);
    }
  }
  const Slot start_free_slot = graph.edge_count();
  const auto slot_of = [&](EdgeIndex incoming) -> Slot { return incoming == no_edge ? start_free_slot : incoming; };
  const auto node_of = [&](Slot slot) { return slot == start_free_slot ? start : graph.edge_target(slot); };
  const Slot start_slot = slot_of(start_edge);

  using Workspace = SearchWorkspace;
  workspace.prepare_edge_states(graph.edge_count());
  Workspace::EdgeState* const states = workspace.edge_states();
  std::vector<Slot>& touched = workspace.touched_states();
  const auto cost_of = [&](Slot slot) { return Workspace::decode_cost(states[slot].cost_code); };
  const auto predecessor_of = [&](Slot slot) { return Workspace::decode_index(states[slot].predecessor_code); };
  // Accepts a new cost for a state: better than the stored one by more than 1e-12 (so rounding
  // noise does not re-open states), or any finite cost for a new state (unreached_cost less
  // 1e-12 is unreached_cost itself).
  const auto improve = [&](Slot slot, double cost, Slot predecessor) {
    if (!(cost < cost_of(slot) - 1e-12)) return false;
    if (states[slot].cost_code == 0) touched.push_back(slot);
    states[slot] = {Workspace::encode_cost(cost), Workspace::encode_index(predecessor)};
    return true;
  };

  std::priority_queue<Entry, std::vector<Entry>, EntryAfter> open;
  states[start_slot].cost_code = Workspace::encode_cost(0.0);
  touched.push_back(start_slot);
  open.push({to_end(start), 0.0, start, start_edge, start_from});

  std::uint64_t pops = 0;
  while (true) {
    if (open.empty()) return RouteFindError::no_route();
    if (pops >= step_budget) return RouteFindError::step_budget(step_budget);
    const Entry current = open.top();
    open.pop();
    ++pops;
    const Slot slot = slot_of(current.incoming);
    if (current.g > cost_of(slot) + 1e-9) continue;
    if (current.node == end) {
      // Back along the predecessors to the start state; a chain longer than the states touched
      // or ending elsewhere could only come from a corrupt state.
      std::vector<NodeIndex> path;
      Slot at = slot;
      while (true) {
        path.push_back(node_of(at));
        if (path.size() > touched.size()) return RouteFindError::no_route();
        if (predecessor_of(at) == no_slot) break;
        at = predecessor_of(at);
      }
      if (at != start_slot) return RouteFindError::no_route();
      std::reverse(path.begin(), path.end());
      return RouteResult{std::move(path), current.g, pops};
    }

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
    } else if (approach && v == start && !triples.empty()) {
      triple_run = detail::triples_from_via(triples, *approach, graph.osm_id(v));
    }
    const LatLon32 v_coord = graph.node_coord(v);

    for (EdgeIndex b = range.begin; b < range.end; ++b) {
      const EdgeView edge = graph.edge(b);
      const float cost = policy.cost(edge);
      if (!detail::is_usable_cost(cost)) continue;
      const NodeIndex w = edge.target;
      if (std::any_of(pair_run_begin, pair_run_end, [b](const RestrictionPair& p) { return p.to_edge == b; })) {
        continue;
      }
      if (triple_run.first != triple_run.second && detail::run_has_to(triple_run, graph.osm_id(w))) continue;
      double access_penalty = 0.0;
      if (edge.access != 0 &&
          !detail::access_allows(edge.access, cost, [&] { return edge_is_terminus(start_island, end_island, v, w); },
                                 access_penalty)) {
        continue;
      }
      double turn_penalty = 0.0;
      if (check_turns) {
        turn_penalty = detail::sharp_turn_penalty(
            detail::turn_angle_deg(arriving_bearing, detail::bearing_deg(v_coord, graph.node_coord(w))));
      }
      const double reached = ((current.g + static_cast<double>(cost)) + turn_penalty) + access_penalty;
      if (improve(b, reached, slot)) {
        open.push({reached + to_end(w), reached, w, b, v});
      }
    }
  }
}

// The previous-node search, for graphs with OSM triples but no pairs: a state is (OSM id of the
// previous node, node). `approach` is the previous node of the start state.
template <class Policy>
RouteOutcome search_previous_node(const MappedGraph& graph, NodeIndex start, NodeIndex end, const Policy& policy,
                                  std::uint64_t step_budget, std::optional<std::int64_t> approach,
                                  const PrivateIsland& start_island, const PrivateIsland& end_island,
                                  const LandmarkTable* landmarks) {
  using Key = std::pair<std::int64_t, NodeIndex>;
  // "No previous node" takes part in the triple lookup as this id, which no real node has.
  constexpr std::int64_t no_previous = std::numeric_limits<std::int64_t>::min();
  struct Entry {
    std::int64_t previous;
    NodeIndex node;
    double f;
    double g;
  };
  // Smallest f first; among equal f the larger node, then the larger previous id.
  struct EntryAfter {
    bool operator()(const Entry& a, const Entry& b) const {
      if (a.f != b.f) return a.f > b.f;
      if (a.node != b.node) return a.node < b.node;
      return a.previous < b.previous;
    }
  };

  const std::vector<OsmTriple>& triples = graph.osm_triples();
  const detail::NodeBound<Policy> to_end(graph, policy, end, landmarks, detail::LandmarkBound::Toward::goal);
  const Key start_key{approach.value_or(no_previous), start};

  absl::flat_hash_map<Key, detail::StateRecord<Key>> states;
  std::priority_queue<Entry, std::vector<Entry>, EntryAfter> open;
  states[start_key] = {0.0, Key{}, false};
  open.push({start_key.first, start, to_end(start), 0.0});

  std::uint64_t pops = 0;
  while (true) {
    if (open.empty()) return RouteFindError::no_route();
    if (pops >= step_budget) return RouteFindError::step_budget(step_budget);
    const Entry current = open.top();
    open.pop();
    ++pops;
    const Key key{current.previous, current.node};
    if (const auto found = states.find(key); found == states.end() || current.g > found->second.cost + 1e-9) {
      continue;
    }
    if (current.node == end) {
      std::vector<NodeIndex> path =
          detail::rebuild_state_path(states, key, start_key, [](const Key& k) { return k.second; });
      if (path.empty()) return RouteFindError::no_route();
      return RouteResult{std::move(path), current.g, pops};
    }

    const NodeIndex v = current.node;
    const std::int64_t v_osm = graph.osm_id(v);
    const auto triple_run = triples.empty() ? std::pair<const OsmTriple*, const OsmTriple*>{nullptr, nullptr}
                                            : detail::triples_from_via(triples, current.previous, v_osm);
    const EdgeRange range = graph.out_edges(v);
    for (EdgeIndex b = range.begin; b < range.end; ++b) {
      const EdgeView edge = graph.edge(b);
      const float cost = policy.cost(edge);
      if (!detail::is_usable_cost(cost)) continue;
      const NodeIndex w = edge.target;
      if (triple_run.first != triple_run.second && detail::run_has_to(triple_run, graph.osm_id(w))) continue;
      double access_penalty = 0.0;
      if (edge.access != 0 &&
          !detail::access_allows(edge.access, cost, [&] { return edge_is_terminus(start_island, end_island, v, w); },
                                 access_penalty)) {
        continue;
      }
      const double reached = (current.g + static_cast<double>(cost)) + access_penalty;
      if (detail::improve_state(states, Key{v_osm, w}, reached, key)) {
        open.push({v_osm, w, reached + to_end(w), reached});
      }
    }
  }
}

// Computes both private islands, then runs the search the graph's restrictions call for.
// `landmarks`, when given, must never exceed the policy's costs (landmark_table_for checks that).
template <class Policy>
RouteOutcome search_with_policy(const MappedGraph& graph, NodeIndex start, NodeIndex end, const Policy& policy,
                                std::uint64_t step_budget, std::optional<std::int64_t> approach,
                                SearchWorkspace& workspace, const LandmarkTable* landmarks = nullptr) {
  assert(start < graph.node_count() && end < graph.node_count());
  const PrivateIsland start_island = private_island_from(graph, start);
  const PrivateIsland end_island = private_island_into(graph, end);
  if (!graph.restriction_pairs().empty()) {
    return search_edge_state(graph, start, end, policy, step_budget, approach, start_island, end_island, landmarks,
                             workspace);
  }
  if (!graph.osm_triples().empty()) {
    return search_previous_node(graph, start, end, policy, step_budget, approach, start_island, end_island,
                                landmarks);
  }
  return search_bidirectional(graph, start, end, policy, step_budget, start_island, end_island, landmarks, workspace);
}

}  // namespace voltaro_routing
