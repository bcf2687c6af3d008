#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"

// GeoJSON documents of computed routes.
namespace pathsmith {

// One route position as stored: 32-bit coordinates and, where known, the elevation in metres
// (already rounded to one decimal by the flow).
struct RoutePosition {
  float lon = 0.0f;
  float lat = 0.0f;
  std::optional<float> elevation_m;
};

struct LatLon {
  double lat = 0.0;
  double lon = 0.0;
};

// The elevation totals of a route; present in a document only when an elevation was seen.
struct ElevationTotals {
  double ascent_m = 0.0;
  double descent_m = 0.0;
  std::optional<float> min_m;
  std::optional<float> max_m;
};

// The properties of a car route. The graph-file route carries its search figures
// (`total_cost`, `nodes_explored`, `route_time_ms`); the database route instead carries
// `estimated_time_s` for car profiles. Absent values are left out of the document.
struct CarRouteSummary {
  std::string profile;
  std::string cost_unit;
  double distance_m = 0.0;
  std::size_t route_nodes = 0;
  LatLon start;
  LatLon end;
  std::optional<double> total_cost;
  std::optional<std::uint64_t> nodes_explored;
  std::optional<double> route_time_ms;
  std::optional<double> estimated_time_s;
  std::optional<ElevationTotals> elevation;
};

// A FeatureCollection with one LineString Feature through `positions`, carrying `summary` as its
// properties (distances and costs rounded as users read them: km to 2 decimals, costs and
// elevations to 1, estimated time to whole seconds).
nlohmann::json build_car_geojson(const std::vector<RoutePosition>& positions, const CarRouteSummary& summary);

// A FeatureCollection of an EV route: for each leg its LineString Feature (battery at start and end,
// climb, at most ten evenly spaced battery samples, the charging at its end), followed by a Point
// Feature of its charging stop when it has one; the route totals and the charging values as root
// properties. Reads coordinates and elevations of the leg paths from `graph`. Never fails.
nlohmann::json build_ev_geojson(const voltaro_routing::MappedGraph& graph, const voltaro_routing::EvRouteFastResult& plan,
                                const voltaro_routing::RoutingProfile& profile,
                                const voltaro_routing::EvChargeParams& params, const LatLon& start, const LatLon& end,
                                double route_time_ms);

// The [longitude, latitude(, elevation)] array of a stored position, widened to 64-bit.
nlohmann::json position_json(const RoutePosition& position);

}  // namespace pathsmith
