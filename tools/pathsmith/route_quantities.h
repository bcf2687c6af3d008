#pragma once

#include <string>
#include <vector>

#include "route_document.h"
#include "voltaro_routing/graph/graph.h"

namespace pathsmith {

// What a report and a route document show of a node path: its positions with the elevations of
// the edges used, the distance along the nodes, and the climb.
struct RouteQuantities {
  std::vector<RoutePosition> positions;
  double distance_m = 0.0;
  double ascent_m = 0.0;
  double descent_m = 0.0;
  bool elevation_seen = false;
  float min_elevation_m = 0.0f;  // meaningful only when elevation_seen
  float max_elevation_m = 0.0f;

  std::optional<ElevationTotals> elevation_totals() const;
  // Widens the elevation range by `elevation_m`; the first elevation seen sets it.
  void see_elevation(float elevation_m);
  // Adds the climb of an edge from `from_m` to `to_m` and widens the range by `to_m`.
  void add_edge_elevation(float from_m, float to_m);
};

// The report's "--- Elevation Profile ---" block (ascent, descent, lowest and highest elevation in
// whole metres); empty when no elevation was seen.
std::string elevation_profile_text(const RouteQuantities& q);

// Walks `path` (node indices, start first). The distance is the great-circle distance between
// consecutive nodes; the elevation of a position comes from the first edge u → v of u's out-edges,
// when that edge carries elevations. Borrows `graph` for the duration of the call.
RouteQuantities route_quantities(const voltaro_routing::MappedGraph& graph,
                                 const std::vector<voltaro_routing::NodeIndex>& path);

}  // namespace pathsmith
