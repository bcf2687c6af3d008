// `pathsmith calculate-fast` with an EV profile, run as a user would: a corridor graph written by
// the graph writer and charging stations inserted into the test database that scripts/test starts
// (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE).
//
// The corridor: nodes 0 … 250 on a straight road along 10° N, both ways, every edge 100 m, OSM id
// 1000 + position; one more node beyond each end so that the ends are through nodes when snapping.
// The vehicle uses exactly 1 Wh per metre (flat roads, no air drag): one edge is 0.1 kWh, so every
// expected charge below follows from counting edges. Battery 10 kWh; the reserve is 1.23 kWh (one
// test sets its own), so no expected charge lies on a rounding boundary of the comparisons.
// Placement facts used below:
// starting a stretch with C kWh, the charge first falls below the reserve 10 × (C − 1.2) + 1 edges
// on; stops are tried 1 and 11 edges before that, the first too low for a detour (a detour needs
// more than 1.73 kWh), and refined forward to the last node with more than 1.73 kWh, i.e. 6 edges
// short of where the charge runs out.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixture.h"
#include "support/process.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/graph/graph_writer.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
using testing::ProcessResult;
using Args = std::vector<std::string>;

constexpr double kLat = 10.0;
constexpr double kLon = 10.0;
constexpr double kStepDeg = 0.0009;
constexpr vr::NodeIndex kCorridorEdges = 250;
constexpr vr::NodeIndex kTrapNode = 253;  // 100 m north of node 75: in by an open road, out only by a closed one

double lon_at(double position) { return kLon + position * kStepDeg; }

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void add_edge(vr::GraphFileContent& g, vr::NodeIndex from, vr::NodeIndex to, std::uint8_t access = 0) {
  vr::GraphWriterEdge e;
  e.from = from;
  e.to = to;
  e.length_m = 100.0f;
  e.road_class_code = 11;  // residential
  e.access = access;
  g.edges.push_back(e);
}

vr::GraphFileContent corridor() {
  vr::GraphFileContent g;
  for (vr::NodeIndex i = 0; i <= kCorridorEdges; ++i) g.nodes.push_back({1000 + i, kLat, lon_at(i)});
  g.nodes.push_back({999, kLat, lon_at(-1)});                   // 251, before node 0
  g.nodes.push_back({1000 + kCorridorEdges + 1, kLat, lon_at(kCorridorEdges + 1)});  // 252, after the end
  g.nodes.push_back({5000, kLat + 0.0009, lon_at(75)});         // the trap
  const auto two_way = [&](vr::NodeIndex a, vr::NodeIndex b) {
    add_edge(g, a, b);
    add_edge(g, b, a);
  };
  for (vr::NodeIndex i = 0; i < kCorridorEdges; ++i) two_way(i, i + 1);
  two_way(251, 0);
  two_way(kCorridorEdges, 252);
  add_edge(g, 75, kTrapNode);
  add_edge(g, kTrapNode, 75, 7);  // closed
  return g;
}

struct Station {
  std::int64_t id;
  double lat;
  double lon;
  float power_kw;
  std::string operator_name;
  std::string plug_types = "type2,ccs";
};

Station at_node(std::int64_t id, double position, float power_kw, std::string name,
                std::string plug_types = "type2,ccs") {
  return {id, kLat, lon_at(position), power_kw, std::move(name), std::move(plug_types)};
}

// What a leg of the document must show, worked out by hand from the corridor rules above.
struct ExpectedLeg {
  int nodes;
  double km;
  double start_kwh;
  double end_kwh;
  std::optional<std::int64_t> station_id;
  double added_kwh = 0.0;
  double after_kwh = 0.0;
  double minutes = 0.0;
};

// The document rounds charges to one decimal.
constexpr double kOneDecimal = 0.05 + 1e-9;

void expect_legs(const nlohmann::json& doc, const std::vector<ExpectedLeg>& expected) {
  std::vector<nlohmann::json> legs;
  for (const auto& feature : doc["features"]) {
    if (feature["properties"]["type"] == "route_leg") legs.push_back(feature["properties"]);
  }
  ASSERT_EQ(legs.size(), expected.size());
  std::size_t stops = 0;
  for (std::size_t i = 0; i < legs.size(); ++i) {
    SCOPED_TRACE(fmt::format("leg {}", i));
    const auto& leg = legs[i];
    const ExpectedLeg& want = expected[i];
    EXPECT_EQ(leg["route_nodes"].get<int>(), want.nodes);
    EXPECT_NEAR(leg["distance_km"].get<double>(), want.km, 1e-9);
    EXPECT_NEAR(leg["energy_kwh"].get<double>(), want.km, 1e-9);  // 1 kWh per km
    EXPECT_NEAR(leg["battery_start_kwh"].get<double>(), want.start_kwh, kOneDecimal);
    EXPECT_NEAR(leg["battery_end_kwh"].get<double>(), want.end_kwh, kOneDecimal);
    ASSERT_EQ(leg.contains("charge_stop"), want.station_id.has_value());
    if (!want.station_id) continue;
    ++stops;
    const auto& stop = leg["charge_stop"];
    EXPECT_EQ(stop["station_id"].get<std::int64_t>(), *want.station_id);
    EXPECT_NEAR(stop["energy_added_kwh"].get<double>(), want.added_kwh, kOneDecimal);
    EXPECT_NEAR(stop["battery_after_kwh"].get<double>(), want.after_kwh, kOneDecimal);
    EXPECT_NEAR(stop["charge_time_min"].get<double>(), want.minutes, kOneDecimal);
  }
  EXPECT_EQ(doc["properties"]["charge_stops"].get<std::size_t>(), stops);
  EXPECT_NEAR(doc["properties"]["final_charge_kwh"].get<double>(), expected.back().end_kwh, kOneDecimal);
}

class CalculateFastEvDbE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(env("PGHOST").empty()) << "no test database: start one with\n"
                                           "  eval \"$(scripts/pg start \"$(mktemp -d)\")\"\n"
                                           "(scripts/test does this itself)";
    conn_.emplace(vr::connect(vr::DatabaseConnection{env("PGHOST"),
                                                     static_cast<std::uint16_t>(std::stoi(env("PGPORT"))),
                                                     env("PGUSER"), env("PGPASSWORD"), env("PGDATABASE")}));
    conn_->query("TRUNCATE charging_stations");
    write_vehicle("charge_target_pct: 0.8\n");
    graph_ = dir_.file("corridor.bin");
    vr::write_graph_file(graph_, corridor(), vr::GraphWriteOptions{});
  }

  void write_vehicle(const std::string& extra) {
    testing::write_config_dir(dir_.path() / "config", {0.0, 0.0}, {0.0, 0.0},
                              "battery_capacity_kwh: 10\nbase_consumption_wh_per_km: 1000\naero_factor: 0\n" + extra);
    testing::write_text_file(dir_.path() / "config" / "database.yaml",
                             fmt::format("local:\n  host: \"{}\"\n  port: {}\n  user: \"{}\"\n  password: \"{}\"\n"
                                         "  database: \"{}\"\n",
                                         env("PGHOST"), env("PGPORT"), env("PGUSER"), env("PGPASSWORD"),
                                         env("PGDATABASE")));
  }

  void insert(const std::vector<Station>& stations) {
    for (const Station& s : stations) {
      conn_->query(fmt::format(
          "INSERT INTO charging_stations (id, source, lat, lon, power_kw, operator, plug_types, geometry) "
          "VALUES ({0}, 'test', {1}, {2}, {3}, {4}, {5}, ST_SetSRID(ST_MakePoint({2}, {1}), 4326))",
          s.id, s.lat, s.lon, s.power_kw, s.operator_name.empty() ? "NULL" : "'" + s.operator_name + "'",
          s.plug_types.empty() ? "NULL" : "'" + s.plug_types + "'"));
    }
  }

  // A trip from corridor node 0 to node `to` with the reserve `min_charge` (none: the default).
  ProcessResult run(vr::NodeIndex to, Args extra, std::optional<std::string> min_charge = "1.23") {
    Args args = {"calculate-fast", "--graph-file", graph_,    "--config-dir", dir_.file("config"),
                 "-t",             "local",        "--profile", profile_,      "--start-lat",
                 fmt::format("{}", kLat), "--start-lon", fmt::format("{}", lon_at(0)), "--end-lat",
                 fmt::format("{}", kLat), "--end-lon", fmt::format("{}", lon_at(to))};
    if (min_charge) args.insert(args.end(), {"--min-charge", *min_charge});
    args.insert(args.end(), extra.begin(), extra.end());
    testing::ProcessOptions options;
    options.env["SPDLOG_LEVEL"] = "off,pathsmith=info,voltaro_routing::ev_routing_fast=info,voltaro_routing::charging=info";
    return testing::run_pathsmith(args, options);
  }

  nlohmann::json document() { return nlohmann::json::parse(testing::read_text_file(output())); }
  std::string output() const { return dir_.file("route.geojson"); }

  testing::TempDir dir_;
  std::string graph_;
  std::string profile_ = "ev-default";
  std::optional<vr::PgConnection> conn_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CalculateFastEvDbE2e, ATripTheBatteryCoversIsOneLegWithTheDefaultReserve) {
  insert({at_node(1, 20, 50.0f, "Unused")});
  // No --min-charge and no vehicle reserve: a tenth of the 10 kWh battery.
  const ProcessResult r = run(40, {"--output", output()}, std::nullopt);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(contains(r.out, "EV params: battery=10 kWh, initial=10 kWh, min=1.0 kWh, charge_target=8 kWh\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "EV routing: start=0, end=40, battery=10.0/10.0 kWh, min=1.0 kWh\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Battery: 4.0 km, 4.0 kWh used, final=6.0 kWh, feasible=true\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Plan:"));
  EXPECT_TRUE(contains(r.out, "\nLeg 1: 41 nodes, 4.0 km, 4.0 kWh consumed\n  Battery: 10.0 kWh -> 6.0 kWh\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Charge stops: 0\nArriving with: 6.0 kWh\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nRoute time: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nRoute saved to " + output() + "\n")) << r.out;
  expect_legs(document(), {{41, 4.0, 10.0, 6.0, std::nullopt}});

  // "ev-efficient" uses 0.833 of the base consumption: 3.332 kWh for the 4 km.
  profile_ = "ev-efficient";
  const ProcessResult efficient = run(40, {}, std::nullopt);
  ASSERT_EQ(efficient.status, 0) << efficient.err << efficient.out;
  EXPECT_TRUE(contains(efficient.out, "Total energy: 3.3 kWh\nCharge stops: 0\nArriving with: 6.7 kWh\n"))
      << efficient.out;
}

TEST_F(CalculateFastEvDbE2e, OneStopAtTheMorePowerfulStationChargedForTheRestOfTheTrip) {
  // Stop 1 is placed at node 82 (see the top); from there 58 edges remain: target 1.23 + 5.8 + 1.
  insert({at_node(1, 80, 50.0f, "Slow"), at_node(2, 81, 150.0f, "Fast")});
  const ProcessResult r = run(140, {"--output", output()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(contains(r.out, "  Place stop #1: Fast (#2) near path[82], snap 0m\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Plan: 2 waypoints (including destination)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Leg: 8.1 km, 8.1 kWh, battery 10.0 -> 1.9, charge to 8.0 (+6.1, 2 min) at Fast\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "  Charge at Fast: +6.1 kWh (2 min at 150 kW) -> 8.0 kWh\n")) << r.out;
  expect_legs(document(), {{82, 8.1, 10.0, 1.9, 2, 6.13, 8.03, 6.13 / 150.0 * 60.0},
                           {60, 5.9, 8.03, 2.13, std::nullopt}});
}

TEST_F(CalculateFastEvDbE2e, TwoStopsEachChargedForItsNextStretch) {
  // Stop 1 at node 82 as above (station at 81); from there with the 8 kWh target the charge runs
  // out at node 150, so stop 2 is placed at node 144 (station at 145).
  insert({at_node(1, 80, 50.0f, "Slow"), at_node(2, 81, 150.0f, "Fast"), at_node(3, 145, 50.0f, "North")});
  const ProcessResult r = run(200, {"--output", output()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(contains(r.out, "  Place stop #2: North (#3) near path[144], snap 0m\n")) << r.out;
  expect_legs(document(), {{82, 8.1, 10.0, 1.9, 2, 6.53, 8.43, 6.53 / 150.0 * 60.0},
                           {65, 6.4, 8.43, 2.03, 3, 5.8, 7.83, 5.8 / 50.0 * 60.0},
                           {56, 5.5, 7.83, 2.33, std::nullopt}});
  const auto doc = document();
  // Leg, stop, leg, stop, leg; the stop Points sit on the stations' nodes.
  ASSERT_EQ(doc["features"].size(), 5u);
  EXPECT_EQ(doc["features"][1]["properties"]["type"], "charge_stop");
  EXPECT_EQ(doc["features"][1]["geometry"]["coordinates"][0].get<double>(), static_cast<double>(static_cast<float>(lon_at(81))));
  EXPECT_EQ(doc["features"][3]["properties"]["station_id"], 3);
  EXPECT_NEAR(doc["properties"]["total_charge_time_min"].get<double>(), 6.53 / 150.0 * 60.0 + 5.8 / 50.0 * 60.0,
              kOneDecimal);
  EXPECT_NEAR(doc["properties"]["total_distance_km"].get<double>(), 20.0, 1e-9);
  EXPECT_EQ(doc["properties"]["min_charge_kwh"].get<double>(), 1.23);
}

TEST_F(CalculateFastEvDbE2e, ALegShortOfTheReserveIsFixedByChargingMoreAtThePreviousStop) {
  // Reserve 1.01 kWh: the charge runs out at node 90, and a detour needs more than 1.51 kWh. The
  // only station is at node 64, behind the path: from node 79 (2.1 kWh) the way back is too long,
  // from node 69 (3.1 kWh) it is not; refined forward, the last node whose way back leaves the
  // reserve is 76 (2.4 - 1.2). Charged at node 64 for the 1.6 kWh from position 76 to the end at
  // 92 (to 1.01 + 1.6 + 1 = 3.61), the 2.8 kWh actually left arrive at 0.81: 0.2 short. Topping up
  // by exactly that shortfall arrives at the reserve, in floating point 2.2e-16 kWh below it,
  // which must still count as arriving.
  insert({at_node(4, 64, 50.0f, "Behind")});
  const ProcessResult r = run(92, {"--output", output()}, "1.01");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(contains(r.out, "  Place stop #1: Behind (#4) near path[76], snap 0m\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Leg 64 -> 92: infeasible (battery 3.6 -> 0.8 kWh, short 0.2 kWh)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    Fix: charge 0.2 kWh more at Behind (was 3.6, now 3.8, +0 min)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Leg (fixed, final): 2.8 km, battery 3.8 -> 1.0\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "still infeasible")) << r.out;
  expect_legs(document(), {{65, 6.4, 10.0, 3.6, 4, 0.21, 3.81, 0.21 / 50.0 * 60.0},
                           {29, 2.8, 3.81, 1.01, std::nullopt}});
}

TEST_F(CalculateFastEvDbE2e, AReplacementStopIsFollowedByAPlanFromTheChargeTheCarLeavesItWith) {
  // Start with 8 kWh, charge target 100 % (10 kWh). The plan: station 11 (node 52) for position
  // 59, station 12 (node 142) for position 141, station 14 (node 212) for position 220. Charged
  // full at node 52, the 9.0 kWh to node 142 leave 1.0: 0.23 short, and a full battery takes no
  // top-up. Along that leg, station 13 (node 130) replaces it: 7.8 kWh there, charge to 10. The
  // rest (120 edges, 12 kWh) is replanned from those 10 kWh: the charge runs out at node 218, so
  // the stop is station 14 for position 212, charged to 1.23 + 3.8 + 1. Replanned from the trip's
  // initial 8 kWh instead, the walk would run out at node 198 and stop again at station 12, only
  // 1.2 km after the full charge.
  write_vehicle("charge_target_pct: 1.0\n");
  insert({at_node(11, 52, 50.0f, "First"), at_node(12, 142, 50.0f, "Second"), at_node(13, 130, 50.0f, "Spare"),
          at_node(14, 212, 50.0f, "Third")});
  const ProcessResult r = run(250, {"--initial-charge", "8", "--output", output()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(contains(r.out, "  Plan: 4 waypoints (including destination)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Leg 52 -> 142: infeasible (battery 10.0 -> 1.0 kWh, short 0.2 kWh)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    Replaced with Spare (#13, snap 0m), 7.8 km, battery 10.0 -> 2.2, charge to 10.0 "
                              "(+7.8, 9 min)\n"))
      << r.out;
  const auto replaced = r.out.find("Replaced with Spare");
  const auto replanned_stop = r.out.find("  Place stop #1: Third (#14) near path[82], snap 0m\n");
  EXPECT_LT(replaced, replanned_stop) << r.out;
  EXPECT_NE(replanned_stop, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out, "    Replanned remainder: 2 waypoints from original path tail\n")) << r.out;
  expect_legs(document(), {{53, 5.2, 8.0, 2.8, 11, 7.2, 10.0, 7.2 / 50.0 * 60.0},
                           {79, 7.8, 10.0, 2.2, 13, 7.8, 10.0, 7.8 / 50.0 * 60.0},
                           {83, 8.2, 10.0, 1.8, 14, 4.23, 6.03, 4.23 / 50.0 * 60.0},
                           {39, 3.8, 6.03, 2.23, std::nullopt}});
}

TEST_F(CalculateFastEvDbE2e, WithoutAUsableStationTheTripFailsAfterShowingTheLegThatStrandsTheCar) {
  struct Case {
    std::string vehicle;
    std::vector<Station> stations;
    std::string log;
  };
  const Case cases[] = {
      // An 11 kW station on the road is not loaded; a 50 kW one 55 km away is out of every radius.
      {"",
       {at_node(31, 50, 11.0f, "Slow"), Station{32, kLat + 0.5, lon_at(50), 50.0f, "Far"}},
       "No reachable station found near path[0..88]; aborting"},
      // Usable stations, but none with a plug of the vehicle.
      {"plug_types: [CCS]\n",
       {at_node(33, 80, 50.0f, "AC only", "type2"), at_node(34, 81, 150.0f, "Unknown plugs", "")},
       "Plug filter: 2 -> 0 stations (vehicle supports: CCS)"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    conn_->query("TRUNCATE charging_stations");
    insert(cases[i].stations);
    write_vehicle("charge_target_pct: 0.8\n" + cases[i].vehicle);
    std::filesystem::remove(output());
    const ProcessResult r = run(95, {"--output", output()});
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    EXPECT_TRUE(contains(r.out, cases[i].log)) << r.out;
    EXPECT_TRUE(contains(r.out, "No reachable station found during forward placement\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "  Leg 0 -> 95: infeasible (battery 10.0 -> 0.5 kWh, short 0.7 kWh)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "    All fixes failed; emitting infeasible leg\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nLeg 1: 96 nodes, 9.5 km, 9.5 kWh consumed\n  Battery: 10.0 kWh -> 0.5 kWh\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Charge stops: 0\nArriving with: 0.5 kWh\n")) << r.out;
    EXPECT_EQ(r.err,
              "Error: The trip cannot be made: leg 1 would arrive with 0.5 kWh, below the 1.2 kWh reserve (no "
              "reachable charging station). Start with more charge (--initial-charge) or keep a smaller reserve "
              "(--min-charge).\n");
    EXPECT_FALSE(contains(r.out, "Route saved")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(output()));
  }
}

TEST_F(CalculateFastEvDbE2e, ALegThatCannotBeRoutedEndsWithTheLegsSoFarAnErrorAndNoDocument) {
  // The only station sits at the trap node, which a car can enter but not leave: the first leg
  // reaches it, the next one has no route.
  insert({Station{21, kLat + 0.0009, lon_at(75), 50.0f, "Trap"}});
  testing::write_text_file(output(), "previous document");
  const ProcessResult r = run(100, {"--output", output()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot route 253 -> 100: No drivable route found")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nLeg 1: 77 nodes, 7.6 km, 7.6 kWh consumed\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Route saved")) << r.out;
  EXPECT_EQ(r.err.rfind("Error: EV route incomplete: cannot route the leg from graph node 253 to graph node 100: "
                        "No drivable route found",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(testing::read_text_file(output()), "previous document");
}

TEST_F(CalculateFastEvDbE2e, TheDatabaseIsNeededForStationsEvenWithoutAddresses) {
  testing::write_text_file(dir_.path() / "config" / "database.yaml",
                           "local:\n  host: 127.0.0.1\n  port: 1\n  user: nobody\n  password: secret\n  database: none\n");
  const ProcessResult r = run(40, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: Failed to connect to database at 127.0.0.1:1", 0), 0u) << r.err;
}

}  // namespace
}  // namespace pathsmith
