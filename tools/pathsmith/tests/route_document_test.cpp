#include "route_document.h"

#include <gtest/gtest.h>

#include "voltaro_routing/output/json_output.h"

namespace {

pathsmith::CarRouteSummary graph_file_summary() {
  pathsmith::CarRouteSummary summary;
  summary.profile = "car-fast";
  summary.cost_unit = "time (seconds)";
  summary.distance_m = 1234.5678;
  summary.route_nodes = 2;
  summary.start = {47.1, 9.5};
  summary.end = {47.2, 9.6};
  summary.total_cost = 88.25;
  summary.nodes_explored = 17;
  summary.route_time_ms = 0.45;
  return summary;
}

}  // namespace

TEST(CarGeoJson, GraphFileRouteWithoutElevationHasTwoElementPositionsAndNoElevationMembers) {
  const std::vector<pathsmith::RoutePosition> positions = {{9.5f, 47.1f, std::nullopt}, {9.6f, 47.2f, std::nullopt}};
  const std::string expected = R"json({
  "features": [
    {
      "geometry": {
        "coordinates": [
          [
            9.5,
            47.099998474121094
          ],
          [
            9.600000381469727,
            47.20000076293945
          ]
        ],
        "type": "LineString"
      },
      "properties": {
        "cost_unit": "time (seconds)",
        "distance_km": 1.23,
        "end": [
          9.6,
          47.2
        ],
        "nodes_explored": 17,
        "profile": "car-fast",
        "route_nodes": 2,
        "route_time_ms": 0.5,
        "start": [
          9.5,
          47.1
        ],
        "total_cost": 88.3
      },
      "type": "Feature"
    }
  ],
  "type": "FeatureCollection"
})json";
  EXPECT_EQ(voltaro_routing::to_pretty_json(pathsmith::build_car_geojson(positions, graph_file_summary())), expected);
}

TEST(CarGeoJson, ElevationMembersAreRoundedAndFloatExtremesWidened) {
  auto summary = graph_file_summary();
  summary.elevation = pathsmith::ElevationTotals{12.25, 3.04, 431.26f, 512.34f};
  const auto doc = pathsmith::build_car_geojson({{9.5f, 47.1f, 431.3f}}, summary);
  const auto& properties = doc["features"][0]["properties"];
  EXPECT_EQ(properties["total_ascent_m"].get<double>(), 12.3);  // half away from zero
  EXPECT_EQ(properties["total_descent_m"].get<double>(), 3.0);
  EXPECT_EQ(properties["min_elevation_m"].get<double>(), static_cast<double>(431.3f));
  EXPECT_EQ(properties["max_elevation_m"].get<double>(), static_cast<double>(512.3f));
  EXPECT_EQ(doc["features"][0]["geometry"]["coordinates"][0].size(), 3u);
}

TEST(CarGeoJson, DatabaseRouteCarriesEstimatedTimeInsteadOfSearchFigures) {
  pathsmith::CarRouteSummary summary;
  summary.profile = "car-short";
  summary.cost_unit = "distance (meters)";
  summary.distance_m = 999.994;
  summary.estimated_time_s = 75.5;
  const auto properties = pathsmith::build_car_geojson({}, summary)["features"][0]["properties"];
  EXPECT_EQ(properties["estimated_time_s"].get<double>(), 76.0);
  EXPECT_EQ(properties["distance_km"].get<double>(), 1.0);
  EXPECT_FALSE(properties.contains("total_cost"));
  EXPECT_FALSE(properties.contains("nodes_explored"));
  EXPECT_FALSE(properties.contains("route_time_ms"));
}
