/*
 * Wraps a route query with a cache keyed by node pair and two step limits. step_budget caps each
 * search, while a plan-wide allowance of plan_step_factor × step_budget, saturated at the uint64
 * maximum, shrinks with each search. Once the allowance is gone, route fails with a step-budget
 * error and marks the router exhausted.
 */
#include "voltaro_routing/ev/leg_router.h"

#include <algorithm>
#include <limits>

namespace voltaro_routing {
namespace {

std::uint64_t times_saturated(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

}  // namespace

LegRouter::LegRouter(const MappedGraph& graph, const RoutingProfile& routing, const EvProfile& ev,
                     std::uint64_t step_budget)
    : graph_(graph),
      query_(graph, routing),
      bounds_(graph, ev),
      step_budget_(step_budget),
      steps_left_(times_saturated(plan_step_factor, step_budget)) {}

RouteOutcome LegRouter::route(NodeIndex from, NodeIndex to) {
  // from fills the high 32 bits and to the low 32, giving one key per ordered pair. Cached pairs
  // cost no steps and are not counted as searches.
  const std::uint64_t key = (std::uint64_t{from} << 32) | to;
  if (const auto found = outcomes_.find(key); found != outcomes_.end()) return found->second;
  const std::uint64_t budget = std::min(step_budget_, steps_left_);
  if (budget == 0) {
    exhausted_ = true;
    return RouteFindError::step_budget(step_budget_);
  }

  ++searches_;
  const auto began = std::chrono::steady_clock::now();
  RouteOutcome outcome = query_.run(RouteRequest{from, to, budget, std::nullopt});
  search_time_ += std::chrono::steady_clock::now() - began;

  std::uint64_t spent = budget;
  if (outcome) {
    spent = outcome.value().steps;
  } else if (outcome.error().is_no_route()) {
    // A search that finds no route is charged at most one step per graph node; other errors are
    // charged the whole budget.
    spent = std::min<std::uint64_t>(graph_.node_count(), budget);
  }
  steps_left_ -= std::min(spent, steps_left_);
  // A search cut short by the plan's budget rather than its own says nothing about the pair.
  if (outcome || budget == step_budget_) outcomes_.emplace(key, outcome);
  return outcome;
}

}  // namespace voltaro_routing
