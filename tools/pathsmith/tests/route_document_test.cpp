/*
 * Tests build_car_geojson and build_ev_geojson through the nlohmann JSON they return, and in
 * places through to_pretty_json's text. The car tests show which properties a search-based route
 * carries versus one with an estimated time, and how elevation adds a third coordinate. The EV
 * fixture writes a 25-node line graph to a temporary file, maps it, and hand-builds a two-leg plan
 * whose leg_paths index that graph. Those tests check the leg, stop, leg order, rounding, battery
 * sampling and climb totals taken from edge elevations.
 */
#include "route_document.h"

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "voltaro_routing/graph/graph_writer.h"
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
  // Positions are longitude, latitude and optional elevation as floats, so coordinates print
  // widened (47.1f as 47.099998474121094). Start and end come from the double summary instead.
  const std::vector<pathsmith::RoutePosition> positions = {{9.5f, 47.1f, std::nullopt}, {9.6f, 47.2f, std::nullopt}};
  // Keys appear in sorted order, and no elevation members are present when the summary has none.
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
  // The fields are ascent, descent, minimum and maximum. Ascent 12.25 rounds to 12.3, while the
  // float extremes round to one decimal and compare equal to 431.3f widened to double.
  summary.elevation = pathsmith::ElevationTotals{12.25, 3.04, 431.26f, 512.34f};
  const auto doc = pathsmith::build_car_geojson({{9.5f, 47.1f, 431.3f}}, summary);
  const auto& properties = doc["features"][0]["properties"];
  EXPECT_EQ(properties["total_ascent_m"].get<double>(), 12.3);  // half away from zero
  EXPECT_EQ(properties["total_descent_m"].get<double>(), 3.0);
  EXPECT_EQ(properties["min_elevation_m"].get<double>(), static_cast<double>(431.3f));
  EXPECT_EQ(properties["max_elevation_m"].get<double>(), static_cast<double>(512.3f));
  // A position carrying elevation yields a three-element coordinate.
  EXPECT_EQ(doc["features"][0]["geometry"]["coordinates"][0].size(), 3u);
}

// When estimated_time_s is set, the three search figures are left out. 75.5 s rounds to 76, and
// 999.994 m rounds to 1.0 km.
TEST(CarGeoJson, DatabaseRouteCarriesEstimatedTimeInsteadOfSearchFigures) {
  pathsmith::CarRouteSummary summary;
  summary.profile = "car-short";
  summary.cost_unit = "distance (meters)";
  summary.distance_m = 999.994;
  summary.estimated_time_s = 75.5;
  // An empty position list is still accepted.
  const auto properties = pathsmith::build_car_geojson({}, summary)["features"][0]["properties"];
  EXPECT_EQ(properties["estimated_time_s"].get<double>(), 76.0);
  EXPECT_EQ(properties["distance_km"].get<double>(), 1.0);
  EXPECT_FALSE(properties.contains("total_cost"));
  EXPECT_FALSE(properties.contains("nodes_explored"));
  EXPECT_FALSE(properties.contains("route_time_ms"));
}

namespace {

namespace vr = voltaro_routing;

// 0 - 1 - 2 - … - 24 eastwards; 0 → 1 climbs 100 → 110 m and 1 → 2 falls to 104 m, the other
// edges (and every edge back west) carry no elevation.
class EvGeoJson : public ::testing::Test {
 protected:
  void SetUp() override {
    vr::GraphFileContent g;
    for (int i = 0; i < 25; ++i) g.nodes.push_back({500 + i, 46.0, 7.0 + 0.001 * i});
    for (vr::NodeIndex i = 0; i < 24; ++i) pathsmith::testing::add_two_way(g, i, i + 1);
    // Indices 0 and 2 are taken as the eastward edges 0 → 1 and 1 → 2, so this depends on the
    // order in which add_two_way appends edges.
    g.edges[0].ele_from_m = 100.0f;
    g.edges[0].ele_to_m = 110.0f;
    g.edges[2].ele_from_m = 110.0f;
    g.edges[2].ele_to_m = 104.0f;
    const std::string path = dir_.file("line.bin");
    vr::write_graph_file(path, g, vr::GraphWriteOptions{});
    // The graph is an optional because MappedGraph can only be opened once the file has been
    // written.
    graph_.emplace(vr::MappedGraph::open(path));

    // route_nodes, charge_stop, distance_m, energy_wh, battery_start_kwh, battery_end_kwh
    plan_.legs = {vr::RouteLeg{std::vector<std::int64_t>(25), vr::ChargeStop{"Ionity", 7, 3.04, 3.65, 10.64, 47.1f},
                               1925.0, 2400.0, 10.0, 7.6},
                  vr::RouteLeg{std::vector<std::int64_t>(4), std::nullopt, 231.0, 300.0, 10.6, 10.3}};
    // Leg 0 runs over nodes 0 to 24 eastwards, and leg 1 runs 24 → 21 back west over edges without
    // elevation. The route_nodes vectors supply only counts.
    plan_.leg_paths = {{}, {24, 23, 22, 21}};
    for (vr::NodeIndex i = 0; i < 25; ++i) plan_.leg_paths[0].push_back(i);
    plan_.total_distance_m = 2156.0;
    plan_.total_energy_wh = 2700.0;
    plan_.total_charge_time_min = 3.65;
    plan_.charge_stops = 1;
    plan_.final_charge_kwh = 10.3;
    // A capacity of 20 kWh gives battery_end_pct = 7.6 / 20 × 100 = 38.
    params_.battery_capacity_kwh = 20.0;
    params_.initial_charge_kwh = 10.0;
    params_.min_charge_kwh = 2.05;
  }

  pathsmith::testing::TempDir dir_;
  std::optional<vr::MappedGraph> graph_;
  vr::EvRouteFastResult plan_;
  vr::EvChargeParams params_;
  vr::RoutingProfile profile_ = vr::RoutingProfile::by_name_with_config("ev-default", vr::EvConfig{});
};

TEST_F(EvGeoJson, LegsAndStopsAlternateWithTheirClimbSamplesAndCharging) {
  // route_time_ms 12.345 prints as 12.3, and the estimated time 754.5 s as 755.
  const auto doc = pathsmith::build_ev_geojson(*graph_, plan_, profile_, params_, {46.0, 7.0}, {46.0, 7.021}, 12.345,
                                               754.5);
  EXPECT_EQ(doc["properties"]["estimated_time_s"].get<double>(), 755.0);  // whole seconds, half away from zero
  const auto& features = doc["features"];
  ASSERT_EQ(features.size(), 3u);
  EXPECT_EQ(features[0]["properties"]["type"], "route_leg");
  EXPECT_EQ(features[1]["properties"]["type"], "charge_stop");
  EXPECT_EQ(features[2]["properties"]["type"], "route_leg");

  const auto& leg = features[0]["properties"];
  EXPECT_EQ(leg["leg_index"], 0u);
  EXPECT_EQ(leg["leg_total"], 2u);
  EXPECT_EQ(leg["route_nodes"], 25u);
  EXPECT_EQ(leg["distance_km"].get<double>(), 1.93);  // 1.925 half away from zero
  EXPECT_EQ(leg["battery_end_pct"].get<double>(), 38.0);
  // Ascent is 110 − 100 = 10 and descent is 110 − 104 = 6.
  EXPECT_EQ(leg["ascent_m"].get<double>(), 10.0);
  EXPECT_EQ(leg["descent_m"].get<double>(), 6.0);
  // 25 samples from 10.0 down to 7.6 in steps of 0.1: ten kept, every second one (24 div 9 = 2).
  EXPECT_EQ(leg["battery_samples_kwh"],
            nlohmann::json::array({10.0, 9.8, 9.6, 9.4, 9.2, 9.0, 8.8, 8.6, 8.4, 8.2}));
  // Energy 3.04 becomes 3.0, minutes 3.65 become 3.7 and 10.64 becomes 10.6, while the float power
  // is only widened.
  EXPECT_EQ(leg["charge_stop"],
            (nlohmann::json{{"station_id", 7}, {"station_name", "Ionity"}, {"power_kw", static_cast<double>(47.1f)},
                            {"energy_added_kwh", 3.0}, {"charge_time_min", 3.7}, {"battery_after_kwh", 10.6}}));
  const auto& coordinates = features[0]["geometry"]["coordinates"];
  // Node 0 has two elements even though edge 0 starts at 100 m, so a node's elevation comes from
  // the edge arriving at it.
  EXPECT_EQ(coordinates[0].size(), 2u);
  EXPECT_EQ(coordinates[1][2].get<double>(), 110.0);
  EXPECT_EQ(coordinates[2][2].get<double>(), 104.0);
  EXPECT_EQ(coordinates[3].size(), 2u);

  const auto& stop = features[1];
  // The stop sits at node 24, the last node of leg 0, in longitude-then-latitude order.
  EXPECT_EQ(stop["geometry"]["coordinates"],
            nlohmann::json::array({static_cast<double>(7.024f), static_cast<double>(46.0f)}));
  // The battery before the stop is leg 0's end charge.
  EXPECT_EQ(stop["properties"]["battery_before_kwh"].get<double>(), 7.6);
  EXPECT_EQ(stop["properties"]["leg_index"], 0u);
  EXPECT_EQ(stop["properties"]["marker-symbol"], "fuel");

  const auto& back = features[2]["properties"];
  // Leg 1 has four path nodes, so all samples are kept.
  EXPECT_EQ(back["battery_samples_kwh"], nlohmann::json::array({10.6, 10.5, 10.4, 10.3}));
  EXPECT_EQ(back["ascent_m"].get<double>(), 0.0);
  EXPECT_FALSE(back.contains("charge_stop"));

  const auto& root = doc["properties"];
  EXPECT_EQ(root["total_ascent_m"].get<double>(), 10.0);
  EXPECT_EQ(root["total_descent_m"].get<double>(), 6.0);
  EXPECT_EQ(root["min_charge_kwh"].get<double>(), 2.05);  // not rounded
  EXPECT_EQ(root["total_charge_time_min"].get<double>(), 3.7);
  EXPECT_EQ(root["route_time_ms"].get<double>(), 12.3);
  EXPECT_EQ(root["legs"], 2u);
  EXPECT_EQ(root["profile"], "ev-default");
  // Keys are written in byte order: features, properties, type.
  EXPECT_EQ(vr::to_pretty_json(doc).rfind("{\n  \"features\": [", 0), 0u);
}

TEST_F(EvGeoJson, AOneLegPlanWithoutElevationHasOneFeatureAndZeroClimb) {
  plan_.legs.resize(1);
  plan_.legs[0].charge_stop.reset();
  // route_nodes still counts 25, yet only two samples appear, so sampling follows leg_paths.
  plan_.leg_paths = {{24, 23}};
  const auto doc = pathsmith::build_ev_geojson(*graph_, plan_, profile_, params_, {46.0, 7.0}, {46.0, 7.021}, 1.0, 0.0);
  ASSERT_EQ(doc["features"].size(), 1u);
  EXPECT_EQ(doc["properties"]["total_ascent_m"].get<double>(), 0.0);
  EXPECT_EQ(doc["properties"]["total_descent_m"].get<double>(), 0.0);
  EXPECT_EQ(doc["features"][0]["properties"]["battery_samples_kwh"], nlohmann::json::array({10.0, 7.6}));
}

}  // namespace
