#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/route_quantities.h"

// GeoJSON documents of computed routes.
namespace pathsmith {

// The route records of the library, named here as the documents and views use them.
using voltaro_routing::ElevationTotals;
using voltaro_routing::RoutePosition;

struct LatLon {
  double lat = 0.0;
  double lon = 0.0;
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

// Writes `document` pretty-printed to `path` through the atomic writer and prints "Route saved to
// {path}" after the report. Throws Error when the file cannot be written or is one of `inputs`.
void write_route_document(const std::string& path, const nlohmann::json& document,
                          std::span<const std::string> inputs);

}  // namespace pathsmith
