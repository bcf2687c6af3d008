#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "gridnav/graph.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/ev/database_route_planner.h"
#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/profile/config.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/route_quantities.h"

// The route of `pathsmith calculate`, straight from the database: the network inside a rectangle
// around start and end becomes an in-memory gridnav graph with the profile's edge costs, the
// spatial grid finds routable nodes near both points, and pairs of them are searched until one
// gives a route. Its progress lines are those of the command and log to the `pathsmith` target.
namespace voltaro_routing::dbroute {

// The part of the network around start and end that the route works on.
struct LoadedNetwork {
  BoundingBox bbox;
  std::vector<NodeRow> nodes;
  std::vector<EdgeData> edges;
};

// The loaded edge (its position in LoadedNetwork::edges) of every consecutive node pair of the
// route; of duplicate rows the later one.
using RouteEdges = std::unordered_map<EdgeKey, std::size_t, EdgeKeyHash>;

struct DatabaseRoute {
  LoadedNetwork network;
  gridnav::Graph graph;
  std::vector<std::int64_t> nodes;  // OSM node ids, start first; never empty
  RouteEdges edges;
  RouteQuantities quantities;
  // Car profiles: the travel time along the route in seconds ("car-short" is timed like
  // "car-fast", since its costs are metres).
  std::optional<double> estimated_time_s;
};

// Loads the nodes and edges inside the rectangle around `start` and `end` widened by
// `bbox_margin_deg`, builds the graph and finds the route: the first of at most 100 pairs of
// routable nodes within 500 m of the points, tried row by row, that the search (at most 10
// million steps each, never turning straight back) connects. Throws Error when the rectangle has
// no node or no edge, when no routable node lies near a point, and when no pair gives a route;
// the errors of the loaders pass through. Borrows everything for the call.
DatabaseRoute find_database_route(PgConnection& conn, const RoutingProfile& profile, const Coordinate& start,
                                  const Coordinate& end, double bbox_margin_deg);

// The charging stops along the route: the stations inside the route's rectangle that offer one of
// `plug_types` (any station when it is empty), with the battery run on the EV profile's energy
// estimate. Throws the Error of the station loader; planning itself never fails (a route that
// strands the car says so in `stranded`). Requires: `profile` is an EV profile.
EvRouteResult plan_ev_stops(PgConnection& conn, const DatabaseRoute& route, const RoutingProfile& profile,
                            const EvChargeParams& params, std::span<const std::string> plug_types);

// The positions of every leg of `ev`, planned on `route`, read like the route's own.
std::vector<std::vector<RoutePosition>> leg_positions(const DatabaseRoute& route, const EvRouteResult& ev);

}  // namespace voltaro_routing::dbroute
