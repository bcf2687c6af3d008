/*
 * Computes the lat/lon bounding box of a graph's nodes and turns it into an explanation of why no
 * node was found near a query point. extent_of widens an Extent node by node through add.
 * no_node_near_explanation then reports the box. It adds either the search radius, when the point
 * lies inside the box, or the point's distance to the box, when it lies outside. It also suggests
 * swapped coordinates when only the swapped pair falls inside.
 */
#include "voltaro_routing/extent.h"

#include <algorithm>

#include <fmt/format.h>

#include "voltaro_routing/geo.h"
#include "voltaro_routing/output/format.h"

namespace voltaro_routing {
namespace {

// Below 1000 m this prints whole metres. Otherwise it prints kilometres with one decimal below 100
// km and none above. For example, 999 gives "999 m", 12345 gives "12.3 km" and 150000 gives "150
// km".
std::string distance_text(double metres) {
  if (metres < 1000.0) return format::fixed(metres, 0) + " m";
  const double km = metres / 1000.0;
  return format::fixed(km, km < 100.0 ? 1 : 0) + " km";
}

std::string degrees(double value) { return format::fixed(value, 4); }

}  // namespace

void Extent::add(double lat, double lon) {
  min_lat = std::min(min_lat, lat);
  max_lat = std::max(max_lat, lat);
  min_lon = std::min(min_lon, lon);
  max_lon = std::max(max_lon, lon);
}

bool Extent::contains(double lat, double lon) const {
  return lat >= min_lat && lat <= max_lat && lon >= min_lon && lon <= max_lon;
}

// Clamping each coordinate into the box gives the box point used as the target. The result is the
// haversine distance to that point, so a point inside the box gives 0.
double Extent::distance_m(double lat, double lon) const {
  return haversine_m(lat, lon, std::clamp(lat, min_lat, max_lat), std::clamp(lon, min_lon, max_lon));
}

// Visits every node once, so the box is exactly as wide as the graph's coordinates.
Extent extent_of(const MappedGraph& graph) {
  Extent extent;
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    const auto coord = graph.node_coord(node);
    extent.add(coord.lat, coord.lon);
  }
  return extent;
}

std::string no_node_near_explanation(const Extent& extent, std::string_view network, double lat, double lon,
                                     double radius_m) {
  if (extent.empty()) return fmt::format("The {} has no nodes.", network);
  std::string text = fmt::format("The {} covers latitudes {} to {} and longitudes {} to {}", network,
                                 degrees(extent.min_lat), degrees(extent.max_lat), degrees(extent.min_lon),
                                 degrees(extent.max_lon));
  if (extent.contains(lat, lon)) {
    text += fmt::format("; the point lies inside, but no routable node is within {} of it.", distance_text(radius_m));
  } else {
    text += fmt::format("; the point lies {} outside.", distance_text(extent.distance_m(lat, lon)));
  }
  // The hint appears only when the point as given lies outside the box but (lon, lat) lies inside.
  // For example, with latitudes 52 to 53 and longitudes 13 to 14, the point (13.4, 52.5) is
  // outside, but (52.5, 13.4) is inside.
  if (!extent.contains(lat, lon) && extent.contains(lon, lat)) {
    text += fmt::format(" Latitude and longitude may be swapped: ({}, {}) lies inside.", format::shortest(lon),
                        format::shortest(lat));
  }
  return text;
}

}  // namespace voltaro_routing
