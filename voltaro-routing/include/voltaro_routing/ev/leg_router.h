#pragma once

#include <chrono>
#include <cstdint>
#include <unordered_map>

#include "voltaro_routing/ev/detour_bounds.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/search/router.h"

// The route searches of one EV plan: its legs, the detours to stations and the tests of candidate
// stations. Logs nothing of its own.
namespace voltaro_routing {

// All searches of one plan share one RouteQuery (its memory sized once to the graph), are counted,
// and are bounded together: whatever the input, planning ends. A pair of nodes is searched once;
// the placement and the repairs ask for the same detours again and get the stored outcome.
// Borrows the graph and both profiles.
class LegRouter {
 public:
  // All searches of one plan together may take this many times the step budget of one search.
  static constexpr std::uint64_t plan_step_factor = 4;

  // Every search uses `routing` and at most `step_budget` steps; `ev` estimates the energy of the
  // roads that may_reach looks at.
  LegRouter(const MappedGraph& graph, const RoutingProfile& routing, const EvProfile& ev, std::uint64_t step_budget);

  // The route from `from` to `to` without approach. Once the plan's steps are spent, a pair not
  // searched before fails at once with the StepBudget error and budget_exhausted() is true. A
  // search counts its steps; one that finds no route counts as if it had searched the whole graph
  // (it may have), within the step budget.
  RouteOutcome route(NodeIndex from, NodeIndex to);

  // False when every road from `from` to `to` takes more than `energy_wh` (DetourEnergyBounds):
  // no detour there fits that much charge, and no search needs to show it.
  bool may_reach(NodeIndex from, NodeIndex to, double energy_wh) { return bounds_.may_reach(from, to, energy_wh); }

  bool budget_exhausted() const { return exhausted_; }
  // The searches made (stored outcomes served again do not count) and their wall time (two
  // clock reads a search).
  std::uint64_t searches() const { return searches_; }
  std::chrono::nanoseconds search_time() const { return search_time_; }

 private:
  const MappedGraph& graph_;
  RouteQuery query_;
  DetourEnergyBounds bounds_;
  std::uint64_t step_budget_;
  std::uint64_t steps_left_;
  bool exhausted_ = false;
  std::unordered_map<std::uint64_t, RouteOutcome> outcomes_;  // by from << 32 | to
  std::uint64_t searches_ = 0;
  std::chrono::nanoseconds search_time_{0};
};

}  // namespace voltaro_routing
