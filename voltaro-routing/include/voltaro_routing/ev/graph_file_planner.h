#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "voltaro_routing/database/charging.h"
#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/search/router.h"

// EV route planning on the graph file: the route split into legs with charging stops, every leg
// routed and simulated, infeasible legs repaired. Logs to voltaro_routing::ev_routing_fast.
namespace voltaro_routing {

// A leg the planner could not route; planning stopped before it.
struct UnroutableLeg {
  NodeIndex from = 0;
  NodeIndex to = 0;
  RouteFindError error;
};

struct EvPlan {
  EvRouteFastResult route;
  // Set when a leg could not be routed: `route` then holds only the legs before it, and the car
  // does not arrive. Callers must not present such a plan as a route to the destination.
  std::optional<UnroutableLeg> unroutable_leg;
  std::uint64_t route_searches = 0;  // every search made, legs, detours and acceptance tests
  std::chrono::nanoseconds route_search_time{0};  // their total wall time
};

// The plan, or the error of the first search start → end. Every search uses `routing` and
// `step_budget`; every energy estimate uses `ev`; `stations` are already filtered by plug.
// Failures after the first search degrade the plan (logged) instead of failing. Borrows all.
std::variant<EvPlan, RouteFindError> plan_ev_route(const MappedGraph& graph, NodeIndex start, NodeIndex end,
                                                   const RoutingProfile& routing, const EvProfile& ev,
                                                   const EvChargeParams& params,
                                                   std::span<const ChargingStation> stations,
                                                   std::uint64_t step_budget);

}  // namespace voltaro_routing
