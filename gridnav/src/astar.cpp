#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gridnav/earth_distance.h"
#include "gridnav/graph.h"

namespace gridnav {
namespace {

// A state is a node together with the node the route came from. A graph holds at most one edge
// per pair of nodes, so the edge that entered a node names the state: state e is the target of
// edge e entered along it, and the one extra state after the last edge is the start, entered
// from nowhere.
using StateIndex = std::uint32_t;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct QueueItem {
  float score = 0.0f;
  float cost = 0.0f;
  StateIndex state = 0;
  NodeIndex node = 0;
  NodeIndex previous = kNone;  // the node the route came from; none at the start
};

// Orders a std::*_heap as a min-heap on the score.
bool later_score(const QueueItem& a, const QueueItem& b) { return a.score > b.score; }

float checked_score(float cost, float bound_km) {
  const float score = cost + bound_km;
  // Costs are finite by construction; a NaN score would silently corrupt the heap order.
  if (std::isnan(score)) throw std::logic_error("A* QueueItem's score must be comparable");
  return score;
}

// Cost and predecessor of every state, and the lower bound of every node, computed once.
class SearchState {
 public:
  SearchState(const Graph& graph, NodeIndex target)
      : graph_(graph),
        target_(graph.node(target)),
        cost_(std::make_unique_for_overwrite<float[]>(graph.edge_count() + 1)),
        predecessor_(graph.edge_count() + 1, kNone),
        bound_km_(graph.node_count(), std::numeric_limits<float>::quiet_NaN()) {}

  StateIndex start_state() const { return static_cast<StateIndex>(graph_.edge_count()); }
  bool reached(StateIndex s) const { return predecessor_[s] != kNone; }
  float cost(StateIndex s) const { return cost_[s]; }
  void record(StateIndex s, float cost, StateIndex predecessor) {
    cost_[s] = cost;
    predecessor_[s] = predecessor;
  }

  float bound_km(NodeIndex node) {
    float& bound = bound_km_[node];
    if (std::isnan(bound)) {
      const Node& n = graph_.node(node);
      bound = earth_distance(n.lat, n.lon, target_.lat, target_.lon);
    }
    return bound;
  }

  // The node ids from the start to the node of `last`.
  std::vector<std::int64_t> path_to(StateIndex last, NodeIndex last_node, NodeIndex start_node) const {
    std::vector<std::int64_t> path{graph_.node(last_node).id};
    for (StateIndex s = last; s != start_state(); s = predecessor_[s]) {
      // Equal costs replace stored predecessors, so a cycle of zero-cost edges could link them in
      // a ring; fail loudly instead of looping forever.
      if (path.size() > graph_.edge_count() + 1) throw std::logic_error("A* predecessor chain has a cycle");
      const StateIndex p = predecessor_[s];
      path.push_back(graph_.node(p == start_state() ? start_node : graph_.edge_at(p).to).id);
    }
    std::reverse(path.begin(), path.end());
    return path;
  }

 private:
  const Graph& graph_;
  const Node& target_;
  std::unique_ptr<float[]> cost_;        // valid where reached
  std::vector<StateIndex> predecessor_;  // kNone: not reached; the start state is its own marker
  std::vector<float> bound_km_;          // NaN until computed
};

}  // namespace

RouteOrError find_route_without_turn_around(const Graph& graph, std::int64_t from, std::int64_t to,
                                            std::uint64_t max_steps) {
  if (from == 0 || to == 0) throw std::invalid_argument("gridnav: node id 0 is reserved");
  const auto target = graph.index_of(to);
  if (!target || graph.node(*target).osm_id != to) return AStarError{AStarError::Kind::invalid_reference, to};
  const auto start = graph.index_of(from);
  if (!start) return AStarError{AStarError::Kind::invalid_reference, from};

  SearchState state(graph, *target);
  std::vector<QueueItem> heap;
  const StateIndex start_state = state.start_state();
  state.record(start_state, 0.0f, start_state);
  heap.push_back(QueueItem{checked_score(0.0f, state.bound_km(*start)), 0.0f, start_state, *start, kNone});

  std::uint64_t steps = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later_score);
    const QueueItem item = heap.back();
    heap.pop_back();
    // OSM ids are unique, so the target's is reached exactly at the target node.
    if (item.node == *target) return state.path_to(item.state, item.node, *start);
    if (item.cost > state.cost(item.state)) continue;  // stale: a cheaper entry was pushed later
    if (++steps > max_steps) return AStarError{AStarError::Kind::step_limit_exceeded, 0};

    const std::span<const Edge> edges = graph.edges(item.node);
    const StateIndex first = graph.first_edge(item.node);
    for (std::uint32_t k = 0; k < edges.size(); ++k) {
      const Edge& edge = edges[k];
      if (edge.to == item.previous) continue;  // never straight back
      const float cost = item.cost + edge.cost;
      const StateIndex next = first + k;
      const bool inserted = !state.reached(next);
      const bool improves = inserted || cost < state.cost(next);
      if (!improves && cost > state.cost(next)) continue;
      // An equal cost replaces the stored predecessor, so the later of two equal routes wins. It
      // is not queued again: its queued entry has the same cost and is expanded once, whereas
      // queueing every tie re-expands a state once per equal route to it, which on a grid of
      // equal edges grows exponentially.
      state.record(next, cost, item.state);
      if (!improves) continue;
      heap.push_back(QueueItem{checked_score(cost, state.bound_km(edge.to)), cost, next, edge.to, item.node});
      std::push_heap(heap.begin(), heap.end(), later_score);
    }
  }
  return std::vector<std::int64_t>{};
}

}  // namespace gridnav
