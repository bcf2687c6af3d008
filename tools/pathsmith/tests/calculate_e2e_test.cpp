// `pathsmith calculate` against the test database that scripts/test starts (PGHOST, PGPORT,
// PGUSER, PGPASSWORD, PGDATABASE). Every test fills the network tables with its own rows.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/drawn_route.h"
#include "support/fixture.h"
#include "support/process.h"
#include "voltaro_routing/database/database.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
using testing::ProcessResult;

// One directed edge row; the defaults make a 100 m primary road at 36 km/h with no toll and no
// elevation.
struct Road {
  double distance_m = 100.0;
  const char* highway = "primary";
  int speed_limit_kmh = 36;  // 10 m/s: a car-fast edge takes distance / 10 seconds
  bool is_toll = false;
  // Unset elevations are written as SQL NULL.
  std::optional<float> from_elevation_m;
  std::optional<float> to_elevation_m;
};

Road road(double distance_m, const char* highway = "primary", int speed_limit_kmh = 36, bool is_toll = false,
          std::optional<float> from_elevation_m = std::nullopt, std::optional<float> to_elevation_m = std::nullopt) {
  // Positional so the tests can give just the first few values.
  return Road{distance_m, highway, speed_limit_kmh, is_toll, from_elevation_m, to_elevation_m};
}

// A set value is printed with fmt's shortest form, for example 503.5 as "503.5"; an unset one
// becomes the literal NULL.
std::string sql_or_null(const std::optional<float>& value) { return value ? fmt::format("{}", *value) : "NULL"; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CalculateDbE2e : public ::testing::Test {
 protected:
  // Also empties the charging stations and address points. The configuration holds (0, 0) as start
  // and end; every run gives its own points on the command line.
  void SetUp() override {
    const auto db = testing::test_database();
    // Held in an optional so the connection can be made here in SetUp.
    conn_.emplace(vr::connect(db));
    conn_->query("TRUNCATE nodes, routing_edges, road_segments, way_nodes, charging_stations, address_points");
    testing::write_config_dir(dir_.path() / "config", {0.0, 0.0}, {0.0, 0.0});
    // database.yaml points at the test database, which the runs select with -t local.
    testing::write_database_yaml(dir_.path() / "config", db);
  }

  void node(std::int64_t id, double lat, double lon) {
    conn_->query(fmt::format("INSERT INTO nodes (id, lat, lon, geometry) "
                             "VALUES ({0}, {1}, {2}, ST_SetSRID(ST_MakePoint({2}, {1}), 4326))",
                             id, lat, lon));
  }
  void one_way(std::int64_t from, std::int64_t to, const Road& r) {
    // Every edge is given country code CH, which is what --avoid-tolls ch matches; fmt prints
    // is_toll as true or false.
    conn_->query(fmt::format(
        "INSERT INTO routing_edges (from_node, to_node, distance_m, highway_type, speed_limit_kmh, is_toll, "
        "country_code, from_elevation_m, to_elevation_m) VALUES ({}, {}, {}, '{}', {}, {}, 'CH', {}, {})",
        from, to, r.distance_m, r.highway, r.speed_limit_kmh, r.is_toll, sql_or_null(r.from_elevation_m),
        sql_or_null(r.to_elevation_m)));
  }
  // Taken by value so the swap does not touch the caller's road.
  void two_way(std::int64_t a, std::int64_t b, Road r) {
    one_way(a, b, r);
    // The reverse edge runs the other way, so its start and end elevations trade places.
    std::swap(r.from_elevation_m, r.to_elevation_m);
    one_way(b, a, r);
  }
  // Nodes first_id, first_id + 1, … due east along `lat`, 0.001° apart (75.8 m at 47°), joined
  // two-way by `road`.
  void line(std::int64_t first_id, std::size_t count, double lat, Road road) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto id = first_id + static_cast<std::int64_t>(i);
      // Longitudes 9.0, 9.001, …; the first node of every line lies at longitude 9.0, where the
      // runs start.
      node(id, lat, 9.0 + 0.001 * static_cast<double>(i));
      if (i > 0) two_way(id - 1, id, road);
    }
  }

  // fmt's {} writes 47.0 as "47", which is why the logged points read "(47, 9.001)". The log
  // filter sends the command's and the EV planner's info lines to standard output, where the tests
  // look for them.
  ProcessResult run(double start_lat, double start_lon, double end_lat, double end_lon,
                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"calculate", "--config-dir", dir_.file("config"), "-t", "local",
                                     "--start-lat", fmt::format("{}", start_lat), "--start-lon",
                                     fmt::format("{}", start_lon), "--end-lat", fmt::format("{}", end_lat),
                                     "--end-lon", fmt::format("{}", end_lon)};
    args.insert(args.end(), extra.begin(), extra.end());
    testing::ProcessOptions options;
    options.env["SPDLOG_LEVEL"] = "pathsmith=info,voltaro_routing::ev_routing=info";
    return testing::run_pathsmith(args, options);
  }

  // A 50 kW CCS station of "Teststrom" beside node 8007 of the road at 46.5°N.
  void teststrom_beside_8007() {
    // Node 8007 is at (46.5, 9.006); the station lies 0.0001° north of it, about 11 m.
    conn_->query("INSERT INTO charging_stations (id, source, lat, lon, power_kw, operator, plug_types, geometry) "
                 "VALUES (42, 'test', 46.5001, 9.006, 50, 'Teststrom', 'ccs', "
                 "ST_SetSRID(ST_MakePoint(9.006, 46.5001), 4326))");
  }

  // 8001 … 8021 along 46.5°N as in line() with 1 km primary edges at 80 km/h; the first three
  // edges climb from 400 m to 410 m and 420 m and fall to 415 m, the others carry no elevation.
  void road_with_a_hill_and_teststrom() {
    const float hill[] = {400.0f, 410.0f, 420.0f, 415.0f};
    for (int i = 0; i < 21; ++i) {
      node(8001 + i, 46.5, 9.0 + 0.001 * i);
      if (i == 0) continue;
      Road r = road(1000.0, "primary", 80);
      // Edges 1–3 get elevations: 8001 → 8002 from 400 to 410 m, 8002 → 8003 from 410 to 420 m,
      // 8003 → 8004 from 420 to 415 m.
      if (i < 4) r.from_elevation_m = hill[i - 1], r.to_elevation_m = hill[i];
      two_way(8000 + i, 8001 + i, r);
    }
    teststrom_beside_8007();
  }

  // Reads the output file at the one path every test that writes a document passes.
  nlohmann::json document() { return nlohmann::json::parse(testing::read_text_file(dir_.file("route.geojson"))); }

  testing::TempDir dir_;
  std::optional<vr::PgConnection> conn_;
};

TEST_F(CalculateDbE2e, RouteWithReportElevationAndDocument) {
  // 1001 … 1012 along 47°N, climbing 10 m per edge to 1007, then falling 5 m per edge.
  for (int i = 0; i < 12; ++i) node(1001 + i, 47.0, 9.001 + 0.001 * i);
  for (int i = 0; i < 11; ++i) {
    // Edges 0–5 climb from 400 to 460 m in 10 m steps; edges 6–10 fall from 460 to 435 m in 5 m
    // steps: 60 m of ascent and 25 m of descent.
    const float from = i < 6 ? 400.0f + 10.0f * static_cast<float>(i) : 460.0f - 5.0f * static_cast<float>(i - 6);
    const float to = i < 6 ? from + 10.0f : from - 5.0f;
    two_way(1001 + i, 1002 + i, road(2250.0, "primary", 36, false, from, to));
  }
  // The start and end points lie exactly on nodes 1001 and 1012.
  const ProcessResult r = run(47.0, 9.001, 47.0, 9.012, {"--output", dir_.file("route.geojson")});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // Nodes are 75.8 m apart, so 0–6 steps (up to 455 m) fall within 500 m of each end: 7 candidates
  // each way.
  for (const char* line : {
           "INFO pathsmith: Route: (47, 9.001) -> (47, 9.012)\n",
           "INFO pathsmith: Graph built with 12 nodes (0 edges skipped due to profile restrictions)\n",
           "INFO pathsmith: Spatial grid built. 12 of 12 nodes are routable\n",
           "INFO pathsmith: Found 7 routable nodes near start, 7 near end (within 500m)\n",
           "INFO pathsmith: Trying to find route (testing up to 7 node pairs)...\n",
           "INFO pathsmith:   Attempt 1: Node 1001 -> Node 1012\n",
           "INFO pathsmith:   Route found on attempt 1: start node 1001 (0.0m away), end node 1012 (0.0m away)\n",
           "INFO pathsmith: Using start node: 1001 at (47, 9.001)\n",
           "INFO pathsmith: Route found with 12 nodes\n",
       }) {
    EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
  }
  // 11 edges of 0.001° of longitude at 47°: 11 × 75.83 m; 11 × 2250 m at 10 m/s = 2475 s.
  EXPECT_TRUE(contains(r.out,
                       "\n=== Route Calculation Results ===\n"
                       "Profile: car-fast (time (seconds))\n"
                       "Start: (47, 9.001)\n"
                       "End: (47, 9.012)\n"
                       "Route nodes: 12\n"
                       "Total distance: 0.83 km\n"
                       "Estimated time: 41 min\n"
                       "\n--- Elevation Profile ---\n"
                       "Total ascent:    60 m\n"
                       "Total descent:   25 m\n"
                       "Min elevation:   400 m\n"
                       "Max elevation:   460 m\n"
                       "\nRoute node IDs (first 10): [1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010]\n"
                       "\nRoute saved to " +
                           dir_.file("route.geojson") + "\n"))
      << r.out;

  // The route's properties are those of the first feature of the document.
  const auto doc = document();
  const auto& properties = doc["features"][0]["properties"];
  EXPECT_EQ(properties["profile"], "car-fast");
  // The 834 m measured along the coordinates, rounded to 0.83 km.
  EXPECT_EQ(properties["distance_km"], 0.83);
  // 24,750 m at 10 m/s.
  EXPECT_EQ(properties["estimated_time_s"], 2475.0);
  EXPECT_EQ(properties["route_nodes"], 12);
  EXPECT_EQ(properties["total_ascent_m"], 60.0);
  EXPECT_EQ(properties["total_descent_m"], 25.0);
  EXPECT_EQ(properties["min_elevation_m"], 400.0);
  EXPECT_EQ(properties["max_elevation_m"], 460.0);
  // The cost of the search is not part of the document.
  EXPECT_FALSE(properties.contains("total_cost"));
  const auto& coordinates = doc["features"][0]["geometry"]["coordinates"];
  ASSERT_EQ(coordinates.size(), 12u);
  // The third coordinate is the elevation: node 1001 at 400 m, 1007 at the top with 460 m, 1012 at
  // 435 m.
  EXPECT_EQ(coordinates[0][2], 400.0);
  EXPECT_EQ(coordinates[6][2], 460.0);
  EXPECT_EQ(coordinates[11][2], 435.0);
}

TEST_F(CalculateDbE2e, EstimatedTimeFormsAndPartialOrAbsentElevation) {
  // Three separate roads 0.1° apart, timed at 10 m/s: 9 × 3000 m = 45 min; 75000 m = 2 h 05 min;
  // 2 × 35900 m = 1 h 59 min 40 s, which rounds to 2 h 00 min (not "1h 60min"). The last road
  // has elevations on its first edge only.
  line(2001, 10, 47.1, road(3000.0));
  // One edge of 75 km between two nodes.
  line(3001, 2, 47.2, road(75000.0));
  node(4001, 47.3, 9.0);
  node(4002, 47.3, 9.001);
  node(4003, 47.3, 9.002);
  // Only this edge carries elevations, so node 4003 has none.
  two_way(4001, 4002, road(35900.0, "primary", 36, false, 500.0f, 503.5f));
  two_way(4002, 4003, road(35900.0));

  struct Case {
    double lat;
    double end_lon;
    std::string profile;
    std::string expected;
  };
  const Case cases[] = {
      {47.1, 9.009, "car-fast",
       "Estimated time: 45 min\n\nRoute node IDs: [2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010]\n"},
      {47.2, 9.001, "car-fast", "Estimated time: 2h 05min\n\nRoute node IDs: [3001, 3002]\n"},
      {47.3, 9.002, "car-fast", "Estimated time: 2h 00min\n\n--- Elevation Profile ---\nTotal ascent:    4 m\n"},
      // Costs of car-short are metres; its time still comes from travel at road speeds.
      {47.3, 9.002, "car-short", "Profile: car-short (distance (meters))\n"},
      {47.3, 9.002, "car-short", "Estimated time: 2h 00min\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // All three roads begin at longitude 9.0; end_lon chooses how far along the route runs.
    const ProcessResult r = run(c.lat, 9.0, c.lat, c.end_lon, {"--profile", c.profile});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(contains(r.out, c.expected)) << r.out;
  }

  // Road 2001–2010 has no elevations: 9 × 3000 m at 10 m/s gives 2700 s.
  const ProcessResult absent = run(47.1, 9.0, 47.1, 9.009, {"--output", dir_.file("route.geojson")});
  ASSERT_EQ(absent.status, 0) << absent.err;
  EXPECT_FALSE(contains(absent.out, "Elevation Profile"));
  auto properties = document()["features"][0]["properties"];
  EXPECT_FALSE(properties.contains("total_ascent_m"));
  EXPECT_FALSE(properties.contains("min_elevation_m"));
  EXPECT_EQ(properties["estimated_time_s"], 2700.0);

  // 2 × 35,900 m at 10 m/s gives 7180 s; only the first edge carries elevations.
  const ProcessResult partial = run(47.3, 9.0, 47.3, 9.002, {"--output", dir_.file("route.geojson")});
  ASSERT_EQ(partial.status, 0) << partial.err;
  const auto doc = document();
  const auto& coordinates = doc["features"][0]["geometry"]["coordinates"];
  ASSERT_EQ(coordinates.size(), 3u);
  EXPECT_EQ(coordinates[0][2], 500.0);
  EXPECT_EQ(coordinates[1][2], 503.5);
  // Node 4003 has only longitude and latitude, without the third value.
  EXPECT_EQ(coordinates[2].size(), 2u);
  // 503.5 − 500 m of ascent, from the one edge with elevations.
  EXPECT_EQ(doc["features"][0]["properties"]["total_ascent_m"], 3.5);
  EXPECT_EQ(doc["features"][0]["properties"]["estimated_time_s"], 7180.0);
}

TEST_F(CalculateDbE2e, TriesCandidatePairsInOrderUntilOneRoutes) {
  //   5001 — 5002 — 5003        the road; the end point lies 11 m from 5011 on a separate stub
  //                  5011 — 5012
  line(5001, 3, 47.7, road(100.0));
  // The end point (47.7003, 9.002) lies 0.0001° (11 m) from 5011 and 0.0003° (33.4 m) from 5003,
  // so 5011 is the nearer end candidate.
  node(5011, 47.7004, 9.002);
  node(5012, 47.7008, 9.002);
  two_way(5011, 5012, road(100.0));
  const ProcessResult r = run(47.7, 9.0, 47.7003, 9.002);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // The nearer candidate comes first, although the stub is cut off from the start's road.
  EXPECT_TRUE(contains(r.out,
                       "INFO pathsmith:   Attempt 1: Node 5001 -> Node 5011\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "INFO pathsmith:     No route found (empty result)\n")) << r.out;
  // The second attempt keeps start node 5001 and moves to the next end candidate.
  EXPECT_TRUE(contains(r.out, "INFO pathsmith:   Attempt 2: Node 5001 -> Node 5003\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "INFO pathsmith:   Route found on attempt 2: start node 5001 (0.0m away), end node 5003 "
                              "(33.4m away)\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\nRoute node IDs: [5001, 5002, 5003]\n")) << r.out;
}

TEST_F(CalculateDbE2e, AvoidedTollsAreSkippedAndRoutedAround) {
  //   6001 ═toll═ 6002        direct, tolled
  //     └── 6003 ── 6004 ──┘   a detour north
  node(6001, 47.8, 9.0);
  node(6002, 47.8, 9.002);
  node(6003, 47.801, 9.0);
  node(6004, 47.801, 9.002);
  // The tolled direct edge is 200 m; the detour is 400 m, so it wins only when tolls are avoided.
  two_way(6001, 6002, road(200.0, "primary", 36, true));
  two_way(6001, 6003, road(100.0));
  two_way(6003, 6004, road(200.0));
  two_way(6004, 6002, road(100.0));

  const ProcessResult tolled = run(47.8, 9.0, 47.8, 9.002);
  ASSERT_EQ(tolled.status, 0) << tolled.err;
  EXPECT_TRUE(contains(tolled.out, "(0 edges skipped due to profile restrictions)")) << tolled.out;
  EXPECT_FALSE(contains(tolled.out, "Avoiding tolls in"));
  EXPECT_TRUE(contains(tolled.out, "Route node IDs: [6001, 6002]\n")) << tolled.out;

  // The country is given in lower case; the log shows it upper case, and both directions of the
  // tolled road are skipped.
  const ProcessResult avoided = run(47.8, 9.0, 47.8, 9.002, {"--avoid-tolls", "ch"});
  ASSERT_EQ(avoided.status, 0) << avoided.err;
  EXPECT_TRUE(contains(avoided.out, "INFO pathsmith: Avoiding tolls in: [\"CH\"]\n")) << avoided.out;
  EXPECT_TRUE(contains(avoided.out, "Graph built with 4 nodes (2 edges skipped due to profile restrictions)"))
      << avoided.out;
  EXPECT_TRUE(contains(avoided.out, "Route node IDs: [6001, 6003, 6004, 6002]\n")) << avoided.out;

  // --allow-all-tolls overrides --avoid-tolls: no toll avoidance is logged.
  const ProcessResult allowed = run(47.8, 9.0, 47.8, 9.002, {"--avoid-tolls", "ch", "--allow-all-tolls"});
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_FALSE(contains(allowed.out, "Avoiding tolls in"));
}

TEST_F(CalculateDbE2e, FailuresNameWhatIsMissing) {
  //   7001 — 7004  (1.1 km)  7005 — 7002   joined only through 7003, 0.05° north: a box with
  //          \_____ 7003 _____/            margin 0.01 around the road cuts the network in two.
  node(7001, 48.0, 9.0);
  node(7004, 48.0, 9.0005);
  node(7005, 48.0, 9.0145);
  node(7002, 48.0, 9.015);
  // About 5.5 km north of the road; every route between the two halves goes through it.
  node(7003, 48.05, 9.007);
  two_way(7001, 7004, road(100.0));
  two_way(7004, 7003, road(100.0));
  two_way(7003, 7005, road(100.0));
  two_way(7005, 7002, road(100.0));
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // A box of 0.01° around points at latitude 48 stops at 48.01 and leaves 7003 out. Longitude 8.98
  // lies 0.02° (about 1.5 km) west of 7001 and 9.03 lies 0.015° (about 1.1 km) east of 7002, both
  // beyond the 500 m search.
  const Case cases[] = {
      {{"--start-lat", "10", "--start-lon", "10", "--end-lat", "10", "--end-lon", "10.01"},
       "Error: No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.\n"},
      // 7003 is loaded with the box around it, but its edges lead out of the box.
      {{"--start-lat", "48.05", "--start-lon", "9.001", "--end-lat", "48.05", "--end-lon", "9.001", "--bbox-margin",
        "0.01"},
       "Error: No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges is "
       "populated (use gridnav-import).\n"},
      {{"--start-lat", "48", "--start-lon", "8.98", "--end-lat", "48", "--end-lon", "9.015", "--bbox-margin", "0.01"},
       "Error: No routable nodes found within 500m of start point (48, 8.98). Try increasing the search area.\n"},
      {{"--start-lat", "48", "--start-lon", "9", "--end-lat", "48", "--end-lon", "9.03", "--bbox-margin", "0.01"},
       "Error: No routable nodes found within 500m of end point (48, 9.03). Try increasing the search area.\n"},
      {{"--start-lat", "48", "--start-lon", "9", "--end-lat", "48", "--end-lon", "9.015", "--bbox-margin", "0.01"},
       "Error: No route found after trying up to 500m radius. The start and end areas may be in disconnected "
       "components of the graph.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args = {"calculate", "--config-dir", dir_.file("config"), "-t", "local"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // No log filter is set, so standard error holds only the error message.
    const ProcessResult r = testing::run_pathsmith(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_FALSE(contains(r.out, "Route Calculation Results"));
  }
  // Without --bbox-margin the area reaches 7003, and the route runs through it.
  const ProcessResult whole = run(48.0, 9.0, 48.0, 9.015);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(contains(whole.out, "Route node IDs: [7001, 7004, 7003, 7005, 7002]\n")) << whole.out;
}

TEST_F(CalculateDbE2e, EvProfilePlansChargeStopsOnTheRoute) {
  // 21 nodes with 1 km primary edges (0.26 kWh each: 180 Wh/km and the drag at 80 km/h); a
  // station beside node 8007. Starting with 3.5 kWh the charge falls below the 0.5 kWh reserve
  // 12 edges in.
  line(8001, 21, 46.5, road(1000.0, "primary", 80));
  teststrom_beside_8007();
  const ProcessResult r = run(
      46.5, 9.0, 46.5, 9.02,
      {"--profile", "ev-default", "--initial-charge", "3.5", "--min-charge", "0.5", "--output", dir_.file("route.geojson")});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // A battery of 75 kWh is used, since this run gives none.
  EXPECT_TRUE(contains(r.out, "INFO pathsmith: EV mode: battery 75 kWh, initial 3.5 kWh, reserve 0.5 kWh\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Profile: ev-default (energy (Wh))\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Estimated time"));
  EXPECT_TRUE(contains(r.out, "INFO voltaro_routing::ev_routing:   Charge stop 1: near node ")) << r.out;
  EXPECT_TRUE(contains(r.out, "\n=== EV Route Result ===\n\nLeg 1: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Charge at Teststrom: +")) << r.out;
  EXPECT_TRUE(contains(r.out, ") -> 60.0 kWh\n\nLeg 2: ")) << r.out;  // 80 % of 75 kWh
  EXPECT_TRUE(contains(r.out, "Total distance: 20.0 km\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Charge stops: 1\n")) << r.out;
  // The route document is written before the stops are planned, without an estimated time.
  EXPECT_LT(r.out.find("Route saved to"), r.out.find("=== EV Route Result ==="));
  EXPECT_FALSE(document()["features"][0]["properties"].contains("estimated_time_s"));
}

// The node count of each leg as the report prints it: "Leg n: {count} nodes" of the EV summary,
// else the route's "Route nodes: {count}".
std::vector<std::size_t> reported_leg_nodes(const std::string& out) {
  // Leg lines come from the EV summary; a car route has none.
  std::vector<std::size_t> counts;
  const std::regex leg("\nLeg [0-9]+: ([0-9]+) nodes");
  for (std::sregex_iterator it(out.begin(), out.end(), leg), end; it != end; ++it) counts.push_back(std::stoul((*it)[1]));
  std::smatch route;
  // Falls back to the single route count only when no leg line was found.
  if (counts.empty() && std::regex_search(out, route, std::regex("\nRoute nodes: ([0-9]+)\n"))) {
    counts.push_back(std::stoul(route[1]));
  }
  return counts;
}

TEST_F(CalculateDbE2e, MapAndGpxDrawTheCarRouteAndTheEvLegsWithTheirStop) {
  // The same network as EvProfilePlansChargeStopsOnTheRoute, with the hill added on the first
  // three edges.
  road_with_a_hill_and_teststrom();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::size_t legs;
    std::vector<std::string> charts;
    std::vector<std::string> waypoints;  // names, in route order
  };
  const Case cases[] = {
      {"car", {"--profile", "car-fast"}, 1, {"elevation"}, {"Start", "End"}},
      // As in EvProfilePlansChargeStopsOnTheRoute: 3.5 kWh do not reach the end, Teststrom is on the way.
      {"ev",
       {"--profile", "ev-default", "--initial-charge", "3.5", "--min-charge", "0.5"},
       2,
       {"elevation", "battery"},
       {"Start", "Teststrom", "End"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string map = dir_.file(c.name + ".html");
    const std::string gpx = dir_.file(c.name + ".gpx");
    std::vector<std::string> args = c.args;
    // Both output flags come after the profile arguments of the case.
    args.insert(args.end(), {"--map", map, "--gpx", gpx});
    const ProcessResult r = run(46.5, 9.0, 46.5, 9.02, args);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // The map is reported saved before the GPX file, and nothing follows them.
    EXPECT_TRUE(r.out.ends_with("\nMap saved to " + map + "\n\nGPX saved to " + gpx + "\n")) << r.out;

    // Every node of every leg is a vertex; consecutive legs share their stop's node.
    const std::vector<std::size_t> leg_nodes = reported_leg_nodes(r.out);
    // One leg for the car route, two for the EV route split at the station.
    ASSERT_EQ(leg_nodes.size(), c.legs) << r.out;
    std::size_t positions = 0;
    for (std::size_t n : leg_nodes) positions += n;
    // The stop's node belongs to both legs, so the EV route has 22 positions for its 21 nodes.
    EXPECT_EQ(positions, 21 + c.legs - 1);
    const std::size_t stops = c.legs - 1;

    // The page is drawn in a browser, and the counts it reports are compared to the route.
    const testing::DrawnPage page = testing::draw_in_browser(map);
    EXPECT_EQ(page.attribute("data-drawn"), "true") << page.root_tag;
    EXPECT_EQ(page.leg_vertices, leg_nodes);
    // One marker at the start, one at the end and one for each charge stop.
    EXPECT_EQ(page.markers, 2 + stops);
    EXPECT_EQ(page.attribute("data-markers"), std::to_string(2 + stops));
    EXPECT_EQ(page.charts, c.charts);
    EXPECT_EQ(page.canvases, c.charts.size());

    // All legs go into a single track.
    EXPECT_EQ(testing::feature_count(testing::ogr_layer(gpx, "tracks"), "tracks"), 1u);
    // The hill's four positions carry elevations; a leg starting after it has none at its start.
    std::vector<std::string> expected_elevations = {"400", "410", "420", "415"};
    // Positions after the fourth have no elevation and appear as "-".
    expected_elevations.resize(positions, "-");
    EXPECT_EQ(testing::elevations(testing::ogr_layer(gpx, "track_points"), "track_points"), expected_elevations);
    const std::string waypoints = testing::ogr_layer(gpx, "waypoints");
    EXPECT_EQ(testing::feature_count(waypoints, "waypoints"), c.waypoints.size()) << waypoints;
    std::size_t at = 0;
    for (const std::string& name : c.waypoints) {
      // The search starts from the previous match, so the names must appear in route order.
      at = waypoints.find("name (String) = " + name + "\n", at);
      EXPECT_NE(at, std::string::npos) << name << "\n" << waypoints;
    }
  }
}

std::set<std::string> file_names(const std::filesystem::path& dir) {
  // Names only, without paths, so sets from different runs can be compared.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST_F(CalculateDbE2e, MapAndGpxFailAfterTheReportWithoutPartialFilesOrReplacedInputs) {
  road_with_a_hill_and_teststrom();
  // The parent directory does not exist; the cases add .html or .gpx to this path.
  const std::string missing = dir_.file("missing-dir/route");
  const std::string navigation = dir_.file("config/navigation.yaml");
  const std::string navigation_text = testing::read_text_file(navigation);
  const std::set<std::string> config_files = file_names(dir_.path() / "config");
  const std::string no_such_dir = "\n\nCaused by:\n    No such file or directory (os error 2)\n";
  const std::string refused = ": it is the same file as the input " + navigation + "\n";
  const std::vector<std::string> car = {"--profile", "car-fast"};
  // 6 kWh instead of 3.5; the EV summary is still expected before the failure.
  const std::vector<std::string> ev = {"--profile", "ev-default", "--initial-charge", "6", "--min-charge", "0.5"};
  struct Case {
    std::vector<std::string> profile;
    std::vector<std::string> outputs;
    std::string error;
  };
  // Writes into the missing directory fail with the operating system's cause; outputs naming
  // navigation.yaml are refused.
  const Case cases[] = {
      {car, {"--map", missing + ".html"}, "Error: Failed to write " + missing + ".html" + no_such_dir},
      {ev, {"--map", missing + ".html"}, "Error: Failed to write " + missing + ".html" + no_such_dir},
      {ev, {"--gpx", missing + ".gpx"}, "Error: Failed to write " + missing + ".gpx" + no_such_dir},
      {car, {"--map", navigation}, "Error: Refusing to write " + navigation + refused},
      {ev, {"--gpx", navigation}, "Error: Refusing to write " + navigation + refused},
      {car, {"-o", navigation}, "Error: Refusing to write " + navigation + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args = c.profile;
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const ProcessResult r = run(46.5, 9.0, 46.5, 9.02, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
    // The whole report comes first, for EV routes the EV summary too.
    EXPECT_TRUE(contains(r.out, "=== Route Calculation Results ===")) << r.out;
    // For EV runs the EV summary is printed before the failing write too.
    if (c.profile == ev) {
      EXPECT_TRUE(contains(r.out, "\nArriving with: ")) << r.out;
    }
    // No output of the run is reported as saved.
    EXPECT_FALSE(contains(r.out, " saved to ")) << r.out;
    // The tool does not create the missing directory.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing-dir"));
  }
  // The refused runs left navigation.yaml as it was.
  EXPECT_EQ(testing::read_text_file(navigation), navigation_text);
  // Compared with the names taken before any run.
  EXPECT_EQ(file_names(dir_.path() / "config"), config_files);  // no temporary file left beside them
}

}  // namespace
}  // namespace pathsmith
