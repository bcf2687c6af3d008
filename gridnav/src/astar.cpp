#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include "gridnav/earth_distance.h"
#include "gridnav/graph.h"

namespace gridnav {
namespace {

// A node together with the OSM id of the node the route came from (0 at the start), so that
// the same node reached from different neighbours counts as different states.
struct State {
  std::int64_t node = 0;
  std::int64_t previous_osm_id = 0;

  bool operator==(const State&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const State& s) {
    return H::combine(std::move(h), s.node, s.previous_osm_id);
  }
};

struct StateRecord {
  float cost = 0.0f;
  State predecessor;
  bool has_predecessor = false;
};

struct QueueItem {
  State state;
  std::int64_t osm_id = 0;
  float cost = 0.0f;
  float score = 0.0f;
};

// Orders a std::*_heap as a min-heap on the score.
bool later_score(const QueueItem& a, const QueueItem& b) { return a.score > b.score; }

float checked_score(float cost, float bound_km) {
  const float score = cost + bound_km;
  // Costs are finite by construction; a NaN score would silently corrupt the heap order.
  if (std::isnan(score)) throw std::logic_error("A* QueueItem's score must be comparable");
  return score;
}

std::vector<std::int64_t> rebuild_path(const absl::flat_hash_map<State, StateRecord>& records, State last) {
  std::vector<std::int64_t> path{last.node};
  for (auto it = records.find(last); it != records.end() && it->second.has_predecessor;
       it = records.find(it->second.predecessor)) {
    // Equal costs replace stored ones, so a cycle of zero-cost edges could link predecessors
    // in a ring; fail loudly instead of looping forever.
    if (path.size() > records.size()) throw std::logic_error("A* predecessor chain has a cycle");
    path.push_back(it->second.predecessor.node);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace

RouteOrError find_route_without_turn_around(const Graph& graph, std::int64_t from, std::int64_t to,
                                            std::uint64_t max_steps) {
  if (from == 0 || to == 0) throw std::invalid_argument("gridnav: node id 0 is reserved");
  const auto target = graph.get_node(to);
  if (!target || target->osm_id != to) return AStarError{AStarError::Kind::invalid_reference, to};
  const auto start = graph.get_node(from);
  if (!start) return AStarError{AStarError::Kind::invalid_reference, from};

  const auto bound_km = [&](const Node& n) { return earth_distance(n.lat, n.lon, target->lat, target->lon); };
  absl::flat_hash_map<State, StateRecord> records;
  std::vector<QueueItem> heap;
  const State start_state{from, 0};
  records[start_state] = StateRecord{};
  heap.push_back(QueueItem{start_state, start->osm_id, 0.0f, checked_score(0.0f, bound_km(*start))});

  std::uint64_t steps = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later_score);
    const QueueItem item = heap.back();
    heap.pop_back();
    if (item.osm_id == to) return rebuild_path(records, item.state);
    if (item.cost > records.find(item.state)->second.cost) continue;  // stale: a cheaper entry was pushed later
    if (++steps > max_steps) return AStarError{AStarError::Kind::step_limit_exceeded, 0};

    for (const Edge& edge : graph.get_edges(item.state.node)) {
      const auto next = graph.get_node(edge.to);
      if (!next || next->osm_id == item.state.previous_osm_id) continue;  // never straight back
      const float cost = item.cost + edge.cost;
      const State next_state{edge.to, item.osm_id};
      const auto [record, inserted] = records.try_emplace(next_state);
      const bool improves = inserted || cost < record->second.cost;
      if (!improves && cost > record->second.cost) continue;
      // An equal cost replaces the stored predecessor, so the later of two equal routes wins. It
      // is not queued again: its queued entry has the same cost and is expanded once, whereas
      // queueing every tie re-expands a state once per equal route to it, which on a grid of
      // equal edges grows exponentially.
      record->second = StateRecord{cost, item.state, true};
      if (!improves) continue;
      heap.push_back(QueueItem{next_state, next->osm_id, cost, checked_score(cost, bound_km(*next))});
      std::push_heap(heap.begin(), heap.end(), later_score);
    }
  }
  return std::vector<std::int64_t>{};
}

}  // namespace gridnav
