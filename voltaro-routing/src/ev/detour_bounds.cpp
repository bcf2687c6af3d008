#include "voltaro_routing/ev/detour_bounds.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

namespace voltaro_routing {
namespace {

// The labels are sums of the per-edge estimates in another order than a simulation adds them; a
// bound must exceed the budget by more than such rounding before it rules a detour out.
constexpr double kRoundingWh = 1e-3;

// A Dijkstra search backwards from one target over energies, resumable: it stops as soon as the
// query it serves is answered and continues from there for the next one.
class TargetSearch {
 public:
  explicit TargetSearch(NodeIndex target) {
    labels_[target] = Label{0.0, false};
    heap_.push_back({0.0, target});
  }

  bool may_reach(const MappedGraph& graph, const EvProfile& ev, std::size_t settle_limit, NodeIndex from,
                 double energy_wh) {
    const double budget_wh = energy_wh + kRoundingWh;
    if (const auto found = labels_.find(from); found != labels_.end() && found->second.settled) {
      return found->second.energy_wh <= budget_wh;
    }
    while (!heap_.empty() && heap_.front().energy_wh <= budget_wh) {
      if (settled_ >= settle_limit) return true;
      std::pop_heap(heap_.begin(), heap_.end(), std::greater<>{});
      const Entry entry = heap_.back();
      heap_.pop_back();
      Label& label = labels_[entry.node];
      if (label.settled) continue;
      label.settled = true;
      ++settled_;
      relax_into(graph, ev, entry);
      if (entry.node == from) return true;
    }
    // Every node within the budget is settled, and `from` is not among them.
    return false;
  }

 private:
  struct Label {
    double energy_wh = 0.0;
    bool settled = false;
  };
  struct Entry {
    double energy_wh = 0.0;
    NodeIndex node = 0;
    bool operator>(const Entry& other) const { return energy_wh > other.energy_wh; }
  };

  // Labels the sources of the edges into the settled node `entry.node`.
  void relax_into(const MappedGraph& graph, const EvProfile& ev, const Entry& entry) {
    const EdgeRange positions = graph.in_edge_positions(entry.node);
    for (std::uint32_t p = positions.begin; p < positions.end; ++p) {
      const InEdge in = graph.in_edge_at(p);
      const double candidate = entry.energy_wh + static_cast<double>(ev.compute_energy_inline(graph.edge(in.edge)));
      const auto [it, inserted] = labels_.try_emplace(in.source, Label{candidate, false});
      if (!inserted) {
        if (it->second.settled || candidate >= it->second.energy_wh) continue;
        it->second.energy_wh = candidate;
      }
      heap_.push_back({candidate, in.source});
      std::push_heap(heap_.begin(), heap_.end(), std::greater<>{});
    }
  }

  absl::flat_hash_map<NodeIndex, Label> labels_;
  std::vector<Entry> heap_;
  std::size_t settled_ = 0;
};

}  // namespace

struct DetourEnergyBounds::Searches {
  absl::flat_hash_map<NodeIndex, TargetSearch> by_target;
};

DetourEnergyBounds::DetourEnergyBounds(const MappedGraph& graph, const EvProfile& ev, std::size_t settle_limit)
    : graph_(graph), ev_(ev), settle_limit_(settle_limit), searches_(std::make_unique<Searches>()) {}

DetourEnergyBounds::DetourEnergyBounds(DetourEnergyBounds&&) noexcept = default;
DetourEnergyBounds::~DetourEnergyBounds() = default;

bool DetourEnergyBounds::may_reach(NodeIndex from, NodeIndex to, double energy_wh) {
  auto [it, inserted] = searches_->by_target.try_emplace(to, to);
  return it->second.may_reach(graph_, ev_, settle_limit_, from, energy_wh);
}

}  // namespace voltaro_routing
