#include "route_quantities.h"

#include <cmath>

#include "voltaro_routing/geo.h"

namespace pathsmith {
namespace {

using voltaro_routing::MappedGraph;
using voltaro_routing::NodeIndex;

void track_extremes(RouteQuantities& q, float elevation_m) {
  if (!q.elevation_seen) {
    q.min_elevation_m = elevation_m;
    q.max_elevation_m = elevation_m;
    q.elevation_seen = true;
    return;
  }
  // Comparisons with NaN are false, so a NaN never replaces a number.
  if (elevation_m < q.min_elevation_m) q.min_elevation_m = elevation_m;
  if (elevation_m > q.max_elevation_m) q.max_elevation_m = elevation_m;
}

}  // namespace

std::optional<ElevationTotals> RouteQuantities::elevation_totals() const {
  if (!elevation_seen) return std::nullopt;
  return ElevationTotals{ascent_m, descent_m, min_elevation_m, max_elevation_m};
}

RouteQuantities route_quantities(const MappedGraph& graph, const std::vector<NodeIndex>& path) {
  RouteQuantities q;
  if (path.empty()) return q;
  q.positions.reserve(path.size());
  const auto first = graph.node_coord(path.front());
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
    const float rise_m = edge->ele_to_m - edge->ele_from_m;
    if (rise_m > 0.0f) {
      q.ascent_m += rise_m;
    } else {
      q.descent_m -= rise_m;
    }
    track_extremes(q, edge->ele_to_m);
    q.positions.push_back({to.lon, to.lat, std::round(edge->ele_to_m * 10.0f) / 10.0f});
  }
  return q;
}

}  // namespace pathsmith
