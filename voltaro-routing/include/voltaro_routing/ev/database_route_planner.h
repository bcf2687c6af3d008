#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "voltaro_routing/database/charging.h"
#include "voltaro_routing/edge_data.h"
#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/profile/profile.h"

// Charge stops on a route found over the network loaded from the database. There is no graph to
// route detours on, so each stop is the station nearest to a route node by straight line, and the
// route is split at that node. The battery runs on the EV profile's energy estimate, the same per
// edge as on the graph file.
// Logs to voltaro_routing::ev_routing.
namespace voltaro_routing {

// A directed edge by the OSM ids of its ends.
struct EdgeKey {
  std::int64_t from_node = 0;
  std::int64_t to_node = 0;

  bool operator==(const EdgeKey&) const = default;
};

struct EdgeKeyHash {
  std::size_t operator()(const EdgeKey& key) const noexcept {
    return std::hash<std::int64_t>{}(key.from_node) * 0x9E3779B97F4A7C15ull ^ std::hash<std::int64_t>{}(key.to_node);
  }
};

// The per-edge values the planner reads: energy in Wh and length in metres. Edges the route may
// not use are absent; of two edges with the same ends the later one counts.
struct EdgeMaps {
  std::unordered_map<EdgeKey, float, EdgeKeyHash> energy_wh;
  std::unordered_map<EdgeKey, float, EdgeKeyHash> distance_m;
};

struct NodeLatLon {
  double lat = 0.0;
  double lon = 0.0;
};
using NodeCoordinates = std::unordered_map<std::int64_t, NodeLatLon>;

// The energy estimate of `ev` (no time term, no road-class factor) for every edge that `routing`
// can use (its cost below impassable_cost). Borrows all for the call.
EdgeMaps build_edge_maps(std::span<const EdgeData> edges, const RoutingProfile& routing, const EvProfile& ev);

// Splits `route` (OSM node ids, start first) into legs at charging stops so that the simulated
// charge stays at or above params.min_charge_kwh, with at most params.max_charge_stops stops; a
// route that cannot be covered ends in a final leg below the reserve, a logged warning and
// `stranded` set (too many stops, or no reachable station). Each
// stop charges to params.charge_target_kwh at the station's power (50 kW when unknown, capped by
// params.max_charge_power_kw). Route nodes missing from `coordinates` are never split at; edges
// missing from `maps` cost nothing. Never fails.
EvRouteResult plan_charge_stops(std::span<const std::int64_t> route, const EdgeMaps& maps,
                                const NodeCoordinates& coordinates, std::span<const ChargingStation> stations,
                                const EvChargeParams& params);

}  // namespace voltaro_routing
