/*
 * Turns a node path of the mapped graph into the positions, distance and climb that reports and
 * route documents show, and formats the report's elevation block. route_quantities walks
 * consecutive node pairs and sums their great-circle distances. It hands each edge's elevations to
 * add_edge_elevation, which keeps ascent and descent and widens the elevation range through
 * see_elevation.
 */
#include "route_quantities.h"

#include <cmath>

#include <fmt/format.h>

#include "voltaro_routing/geo.h"
#include "voltaro_routing/output/format.h"

namespace pathsmith {
namespace {

namespace fmtn = voltaro_routing::format;

using voltaro_routing::MappedGraph;
using voltaro_routing::NodeIndex;

}  // namespace

void RouteQuantities::see_elevation(float elevation_m) {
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
  // A zero rise takes the else branch and leaves descent unchanged. Going from 100 m to 90 m gives
  // a rise of -10, which adds 10 to descent.
  if (rise_m > 0.0f) {
    ascent_m += rise_m;
  } else {
    descent_m -= rise_m;
  }
  // Only the edge's end elevation widens the range.
  see_elevation(to_m);
}

std::optional<ElevationTotals> RouteQuantities::elevation_totals() const {
  if (!elevation_seen) return std::nullopt;
  return ElevationTotals{ascent_m, descent_m, min_elevation_m, max_elevation_m};
}

std::string elevation_profile_text(const RouteQuantities& q) {
  if (!q.elevation_seen) return {};
  std::string out = "\n--- Elevation Profile ---\n";
  out += fmt::format("Total ascent:    {} m\n", fmtn::fixed(q.ascent_m, 0));
  out += fmt::format("Total descent:   {} m\n", fmtn::fixed(q.descent_m, 0));
  out += fmt::format("Min elevation:   {} m\n", fmtn::fixed(q.min_elevation_m, 0));
  out += fmt::format("Max elevation:   {} m\n", fmtn::fixed(q.max_elevation_m, 0));
  return out;
}

RouteQuantities route_quantities(const MappedGraph& graph, const std::vector<NodeIndex>& path) {
  RouteQuantities q;
  // An empty path yields no positions, zero distance and no elevation.
  if (path.empty()) return q;
  q.positions.reserve(path.size());
  const auto first = graph.node_coord(path.front());
  // The first node has no edge leading into it, so its position carries no elevation.
  q.positions.push_back({first.lon, first.lat, std::nullopt});

  for (std::size_t i = 1; i < path.size(); ++i) {
    const auto from = graph.node_coord(path[i - 1]);
    const auto to = graph.node_coord(path[i]);
    q.distance_m += voltaro_routing::haversine_m(from.lat, from.lon, to.lat, to.lon);

    const auto edge = voltaro_routing::first_edge_between(graph, path[i - 1], path[i]);
    if (!edge || !edge->has_elevation) {
      q.positions.push_back({to.lon, to.lat, std::nullopt});
      continue;
    }
    q.add_edge_elevation(edge->ele_from_m, edge->ele_to_m);
    // The elevation is rounded to 0.1 m: 123.46 gives 123.5.
    q.positions.push_back({to.lon, to.lat, std::round(edge->ele_to_m * 10.0f) / 10.0f});
  }
  return q;
}

}  // namespace pathsmith
