#pragma once

#include <optional>
#include <vector>

#include "voltaro_routing/graph/graph.h"

// What the reports and documents of a route show of its node path, the same for both route
// commands: the positions with the elevations of the edges used, the distance along the nodes and
// the climb. Distances and elevations in metres.
namespace voltaro_routing {

// One route position as stored: 32-bit coordinates and, where known, the elevation rounded to one
// decimal (half away from zero).
struct RoutePosition {
  float lon = 0.0f;
  float lat = 0.0f;
  std::optional<float> elevation_m;
};

// The elevation totals of a route; a document carries them only when an elevation was seen.
struct ElevationTotals {
  double ascent_m = 0.0;
  double descent_m = 0.0;
  std::optional<float> min_m;
  std::optional<float> max_m;
};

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
  // Appends a position, without elevation or with `elevation_m` rounded to one decimal.
  void add_position(float lon, float lat);
  void add_position(float lon, float lat, float elevation_m);
};

// Walks `path` of the graph file (node indices, start first). The distance is the great-circle
// distance between consecutive nodes; the elevation of a position comes from the first edge u → v
// of u's out-edges, when that edge carries elevations. Borrows `graph` for the call.
RouteQuantities route_quantities(const MappedGraph& graph, const std::vector<NodeIndex>& path);

}  // namespace voltaro_routing
