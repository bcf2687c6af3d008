#include "route_document.h"

#include <cmath>

#include "voltaro_routing/output/format.h"

namespace pathsmith {
namespace {

using voltaro_routing::format::round_half_away;

// Elevations are 32-bit values and are rounded in 32-bit arithmetic before being widened.
double round_float_1(float value) { return static_cast<double>(std::round(value * 10.0f) / 10.0f); }

nlohmann::json point_json(const LatLon& point) { return nlohmann::json::array({point.lon, point.lat}); }

}  // namespace

nlohmann::json position_json(const RoutePosition& position) {
  auto out = nlohmann::json::array({static_cast<double>(position.lon), static_cast<double>(position.lat)});
  if (position.elevation_m) out.push_back(static_cast<double>(*position.elevation_m));
  return out;
}

nlohmann::json build_car_geojson(const std::vector<RoutePosition>& positions, const CarRouteSummary& summary) {
  auto coordinates = nlohmann::json::array();
  for (const auto& position : positions) coordinates.push_back(position_json(position));

  nlohmann::json properties = {
      {"profile", summary.profile},
      {"cost_unit", summary.cost_unit},
      {"distance_km", round_half_away(summary.distance_m / 1000.0, 2)},
      {"route_nodes", static_cast<std::uint64_t>(summary.route_nodes)},
      {"start", point_json(summary.start)},
      {"end", point_json(summary.end)},
  };
  if (summary.total_cost) properties["total_cost"] = round_half_away(*summary.total_cost, 1);
  if (summary.nodes_explored) properties["nodes_explored"] = *summary.nodes_explored;
  if (summary.route_time_ms) properties["route_time_ms"] = round_half_away(*summary.route_time_ms, 1);
  if (summary.estimated_time_s) properties["estimated_time_s"] = round_half_away(*summary.estimated_time_s, 0);
  if (summary.elevation) {
    const auto& elevation = *summary.elevation;
    properties["total_ascent_m"] = round_half_away(elevation.ascent_m, 1);
    properties["total_descent_m"] = round_half_away(elevation.descent_m, 1);
    if (elevation.min_m) properties["min_elevation_m"] = round_float_1(*elevation.min_m);
    if (elevation.max_m) properties["max_elevation_m"] = round_float_1(*elevation.max_m);
  }

  nlohmann::json feature = {
      {"type", "Feature"},
      {"geometry", {{"type", "LineString"}, {"coordinates", std::move(coordinates)}}},
      {"properties", std::move(properties)},
  };
  return {{"type", "FeatureCollection"}, {"features", nlohmann::json::array({std::move(feature)})}};
}

}  // namespace pathsmith
