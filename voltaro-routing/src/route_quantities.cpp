/*
 * Accumulates a route's quantities along a node path: great-circle distance, total ascent and
 * descent, the elevation range, and one position per node with an optional elevation.
 * route_quantities walks consecutive node pairs, adds their haversine distance and looks up the
 * first edge between them. Only edges that carry elevation feed the elevation totals and give
 * their end node an elevation. elevation_totals reports nothing until some elevation has been
 * seen.
 */
#include "voltaro_routing/route_quantities.h"

#include "voltaro_routing/geo.h"
#include "voltaro_routing/output/format.h"

namespace voltaro_routing {

void RouteQuantities::see_elevation(float elevation_m) {
  // The first elevation seen sets both min and max.
  if (!elevation_seen) {
    min_elevation_m = elevation_m;
    max_elevation_m = elevation_m;
    elevation_seen = true;
    return;
  }
  // Comparisons with NaN are false, so a NaN never replaces a number.
  if (elevation_m < min_elevation_m) min_elevation_m = elevation_m;
  if (elevation_m > max_elevation_m) max_elevation_m = elevation_m;
}

void RouteQuantities::add_edge_elevation(float from_m, float to_m) {
  const float rise_m = to_m - from_m;
  if (rise_m > 0.0f) {
    ascent_m += rise_m;
  } else {
    // A zero or negative rise adds its magnitude: going from 120 to 115 gives a rise of -5, so
    // descent grows by 5.
    descent_m -= rise_m;
  }
  see_elevation(to_m);
}

void RouteQuantities::add_position(float lon, float lat) { positions.push_back({lon, lat, std::nullopt}); }

void RouteQuantities::add_position(float lon, float lat, float elevation_m) {
  // The position keeps the elevation rounded by format::round_half_away_32, while the totals use
  // the unrounded value.
  positions.push_back({lon, lat, format::round_half_away_32(elevation_m, 1)});
}

std::optional<ElevationTotals> RouteQuantities::elevation_totals() const {
  if (!elevation_seen) return std::nullopt;
  return ElevationTotals{ascent_m, descent_m, min_elevation_m, max_elevation_m};
}

RouteQuantities route_quantities(const MappedGraph& graph, const std::vector<NodeIndex>& path) {
  RouteQuantities q;
  if (path.empty()) return q;
  q.positions.reserve(path.size());
  const auto first = graph.node_coord(path.front());
  // The first node has no incoming edge, so its position has no elevation.
  q.add_position(first.lon, first.lat);

  for (std::size_t i = 1; i < path.size(); ++i) {
    const auto from = graph.node_coord(path[i - 1]);
    const auto to = graph.node_coord(path[i]);
    q.distance_m += haversine_m(from.lat, from.lon, to.lat, to.lon);

    const auto edge = first_edge_between(graph, path[i - 1], path[i]);
    // The distance is already counted; only the elevation is left out.
    if (!edge || !edge->has_elevation) {
      q.add_position(to.lon, to.lat);
      continue;
    }
    q.add_edge_elevation(edge->ele_from_m, edge->ele_to_m);
    q.add_position(to.lon, to.lat, edge->ele_to_m);
  }
  return q;
}

}  // namespace voltaro_routing
