#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "voltaro_routing/database/charging.h"
#include "voltaro_routing/ev/battery_sim.h"
#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/ev/leg_router.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/spatial.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/search/router.h"

// Placing charging stops along a path of the graph file: which station to divert to, from which
// path position, and the plan of stops for a whole path. Logs to voltaro_routing::ev_routing_fast.
namespace voltaro_routing {

// What the placement and the planner read: the graph, the energy model, the charging values, the
// usable stations (already filtered by plug) and the router for legs and detours. All borrowed.
struct EvPlanningContext {
  const MappedGraph& graph;
  const EvProfile& ev;
  const EvChargeParams& params;
  std::span<const ChargingStation> stations;
  LegRouter& router;
};

// One entry of a charge plan; the last entry of a plan is the destination (no station).
struct Waypoint {
  std::optional<ChargingStation> station;
  double energy_to_next_kwh = 0.0;  // along the planned path from this stop's position to the next one
  NodeIndex node = 0;               // the station's snapped node, or the destination
};

// A station to divert to, and the path position to leave the path at. The station is borrowed
// from the context's station list.
struct ChargePoint {
  std::size_t position = 0;
  const ChargingStation* station = nullptr;
};

// The graph node a station is reached at: the nearest routable node with local access within
// 5000 m, else the nearest routable node within 5000 m; nullopt when there is none.
std::optional<NodeDistance> snap_station(const MappedGraph& graph, const ChargingStation& station);

// The latest position before the charge of `sim` (a simulation of `path`) falls below the
// minimum from which a ranked station nearby (10 km, then 20 km) is reachable by a routed and
// simulated detour; stations in `excluded_ids` are never chosen. nullopt when none is.
std::optional<ChargePoint> find_best_charge_point(const EvPlanningContext& ctx, std::span<const NodeIndex> path,
                                                  const BatterySim& sim, std::span<const std::int64_t> excluded_ids);

// Walks `path` from `start_charge_kwh`, placing a stop wherever the charge would fall below the
// minimum and continuing from the charge target after it, up to max_charge_stops. Returns the
// stops in path order followed by the destination waypoint (never empty).
std::vector<Waypoint> build_charge_plan(const EvPlanningContext& ctx, std::span<const NodeIndex> path,
                                        NodeIndex destination, double start_charge_kwh);

}  // namespace voltaro_routing
