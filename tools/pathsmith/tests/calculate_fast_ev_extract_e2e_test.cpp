// EV routing on a real extract: Andorra imported once with its charging stations into the test
// database, then trips between Sant Julià de Lòria and Pas de la Casa on both route commands.

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixture.h"
#include "support/process.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/geo.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
using testing::ProcessResult;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The extracts live beside the repository; PATHSMITH_OSM_DATA points elsewhere (a worktree).
std::string osm_data_dir() {
  const std::string configured = env("PATHSMITH_OSM_DATA");
  return configured.empty() ? PATHSMITH_OSM_DATA : configured;
}

struct Trip {
  const char* start_lat;
  const char* start_lon;
  const char* end_lat;
  const char* end_lon;
};

constexpr Trip kUpToPasDeLaCasa{"42.4640", "1.4910", "42.5425", "1.7330"};
constexpr Trip kDownToSantJulia{"42.5425", "1.7330", "42.4640", "1.4910"};

// A small, thirsty car: 40 kWh, 600 Wh/km; the reserve is the default tenth (4 kWh).
constexpr const char* kVehicle = "battery_capacity_kwh: 40\nbase_consumption_wh_per_km: 600\n";

double number(const std::string& text, const std::regex& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, pattern)) return std::numeric_limits<double>::quiet_NaN();
  return std::stod(match[1]);
}

double total_energy_kwh(const std::string& summary) {
  return number(summary, std::regex("\nTotal energy: ([0-9.]+) kWh\n"));
}

class EvAndorraDbE2e : public ::testing::Test {
 protected:
  // One import for the suite: it takes far longer than any of the trips.
  static void SetUpTestSuite() {
    if (env("PGHOST").empty()) return;
    dir_ = std::make_unique<testing::TempDir>();
    const ProcessResult import = testing::run_process(
        GRIDNAV_IMPORT_BIN, {osm_data_dir() + "/andorra-latest.osm.pbf", "--graph", dir_->file("andorra.bin"),
                             "--database", conninfo()});
    import_error_ = import.status == 0 ? "" : import.err;
    // Fresh tables have no planner statistics; without them the loaders' plans are far slower.
    if (import_error_.empty()) vr::connect(testing::test_database()).query("ANALYZE");
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    ASSERT_NE(dir_, nullptr) << "no test database: start one with\n"
                                "  eval \"$(scripts/pg start \"$(mktemp -d)\")\"";
    ASSERT_EQ(import_error_, "");
    write_vehicle(kVehicle);
  }

  static std::string conninfo() {
    return fmt::format("host='{}' port={} user='{}' password='{}' dbname='{}'", env("PGHOST"), env("PGPORT"),
                       env("PGUSER"), env("PGPASSWORD"), env("PGDATABASE"));
  }

  static void write_vehicle(const std::string& vehicle_yaml) {
    testing::write_config_dir(dir_->path() / "config", {0.0, 0.0}, {0.0, 0.0}, vehicle_yaml);
    testing::write_database_yaml(dir_->path() / "config", testing::test_database());
  }

  // `command` (calculate or calculate-fast) with the EV profile on `trip`, then `extra`.
  static ProcessResult run(const std::string& command, const Trip& trip, const std::vector<std::string>& extra) {
    std::vector<std::string> args{command, "--config-dir", dir_->file("config"), "-t", "local", "--profile",
                                  "ev-default", "--start-lat", trip.start_lat, "--start-lon", trip.start_lon,
                                  "--end-lat", trip.end_lat, "--end-lon", trip.end_lon};
    if (command == "calculate-fast") args.insert(args.end(), {"--graph-file", dir_->file("andorra.bin")});
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::run_pathsmith(args);
  }

  nlohmann::json plan(const std::string& initial_kwh, const std::string& name) {
    const std::string output = dir_->file(name);
    const ProcessResult r = run("calculate-fast", kUpToPasDeLaCasa, {"--initial-charge", initial_kwh, "--output", output});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return nlohmann::json::parse(testing::read_text_file(output));
  }

  static std::unique_ptr<testing::TempDir> dir_;
  static std::string import_error_;
};

std::unique_ptr<testing::TempDir> EvAndorraDbE2e::dir_;
std::string EvAndorraDbE2e::import_error_;

TEST_F(EvAndorraDbE2e, ATripTheChargeDoesNotCoverGetsOneStopOnTheWayAndArrivesAboveTheReserve) {
  // With a full battery the trip is one leg; its line is the direct route.
  const auto direct = plan("40", "direct.geojson");
  ASSERT_EQ(direct["features"].size(), 1u);
  const double direct_km = direct["properties"]["total_distance_km"].get<double>();
  const double needed_kwh = direct["properties"]["total_energy_kwh"].get<double>();

  // 25.6 kWh cannot cover it with the 4 kWh reserve left; one stop can.
  ASSERT_LT(25.6 - needed_kwh, 4.0);
  const auto doc = plan("25.6", "stop.geojson");
  const auto& properties = doc["properties"];
  EXPECT_EQ(properties["charge_stops"], 1u);
  EXPECT_EQ(properties["legs"], 2u);
  EXPECT_GE(properties["final_charge_kwh"].get<double>(), 4.0);
  for (const auto& feature : doc["features"]) {
    if (feature["properties"]["type"] != "route_leg") continue;
    EXPECT_GE(feature["properties"]["battery_end_kwh"].get<double>(), 4.0);
  }
  // On the way: the stop lies near the direct route, and the detour adds little.
  EXPECT_LT(properties["total_distance_km"].get<double>(), 1.5 * direct_km);
  const auto& stop = doc["features"][1];
  ASSERT_EQ(stop["properties"]["type"], "charge_stop");
  const double stop_lon = stop["geometry"]["coordinates"][0].get<double>();
  const double stop_lat = stop["geometry"]["coordinates"][1].get<double>();
  double nearest_m = std::numeric_limits<double>::infinity();
  for (const auto& position : direct["features"][0]["geometry"]["coordinates"]) {
    nearest_m = std::min(nearest_m, voltaro_routing::haversine_m(stop_lat, stop_lon, position[1].get<double>(),
                                                                 position[0].get<double>()));
  }
  EXPECT_LT(nearest_m, 3000.0);
}

// Runs `sql`; a statement that raises fails the test with its message.
void expect_data(const std::string& sql) {
  EXPECT_NO_THROW(vr::connect(testing::test_database()).query("DO $$ BEGIN " + sql + " END $$"));
}

// The summary shows where the charge runs out; the run fails and writes nothing.
TEST_F(EvAndorraDbE2e, APlanThatStrandsTheCarFailsOnBothCommandsAfterItsSummaryAndWritesNothing) {
  // Up from Sant Julià, 6 kWh leave 2 kWh above the reserve: under 4 km of road at 600 Wh/km. Only
  // stations of 22 kW and more serve calculate-fast, and none lies within 10 km of the start.
  // Down from Pas de la Casa, 4.1 kWh leave 0.1 kWh: well under a kilometre, and no station of
  // any power lies within 2.5 km of the start.
  expect_data("IF EXISTS (SELECT 1 FROM charging_stations WHERE power_kw >= 22 AND ST_DWithin(geometry::geography, "
              "ST_SetSRID(ST_MakePoint(1.4910, 42.4640), 4326)::geography, 10000)) THEN RAISE EXCEPTION 'a fast "
              "station lies within 10 km of Sant Julià'; END IF;");
  expect_data("IF EXISTS (SELECT 1 FROM charging_stations WHERE ST_DWithin(geometry::geography, "
              "ST_SetSRID(ST_MakePoint(1.7330, 42.5425), 4326)::geography, 2500)) THEN RAISE EXCEPTION 'a station "
              "lies within 2.5 km of Pas de la Casa'; END IF;");
  struct Case {
    const char* command;
    Trip trip;
    const char* initial_kwh;
  };
  const Case cases[] = {
      {"calculate-fast", kUpToPasDeLaCasa, "6"},
      {"calculate-fast", kDownToSantJulia, "4.1"},
      {"calculate", kDownToSantJulia, "4.1"},
  };
  const std::regex error(
      "^Error: The trip cannot be made: leg ([0-9]+) would arrive with (-?[0-9]+\\.[0-9]) kWh, below the 4\\.0 kWh "
      "reserve \\(no reachable charging station\\)\\. Start with more charge \\(--initial-charge\\) or keep a "
      "smaller reserve \\(--min-charge\\)\\.\n$");
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} from {},{} with {} kWh", c.command, c.trip.start_lat, c.trip.start_lon, c.initial_kwh));
    const std::vector<std::string> outputs{dir_->file("route.geojson"), dir_->file("route.html"),
                                           dir_->file("route.gpx")};
    for (const std::string& file : outputs) testing::write_text_file(file, "kept\n");
    const ProcessResult r = run(c.command, c.trip,
                                {"--initial-charge", c.initial_kwh, "-o", outputs[0], "--map", outputs[1], "--gpx",
                                 outputs[2]});
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(r.err, match, error)) << r.err;
    const std::string arrival = match[2];
    EXPECT_LT(std::stod(arrival), 4.0);
    // The leg the error names is in the summary, arriving with the same charge.
    const std::string leg_header = fmt::format("\nLeg {}: ", match[1].str());
    const auto leg_at = r.out.find(leg_header);
    ASSERT_NE(leg_at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(fmt::format(" kWh -> {} kWh\n", arrival), leg_at), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(fmt::format("\nArriving with: {} kWh\n", arrival)), std::string::npos) << r.out;
    for (const std::string& file : outputs) EXPECT_EQ(testing::read_text_file(file), "kept\n") << file;
  }
}

// Both commands simulate the battery with the same per-edge energy, whatever routing cost found
// the route: on the same trip their energies differ by no more than their routes do.
TEST_F(EvAndorraDbE2e, BothCommandsReportTheSameEnergyForTheSameTrip) {
  for (const Trip& trip : {kUpToPasDeLaCasa, kDownToSantJulia}) {
    SCOPED_TRACE(fmt::format("{},{} -> {},{}", trip.start_lat, trip.start_lon, trip.end_lat, trip.end_lon));
    const ProcessResult fast = run("calculate-fast", trip, {"--initial-charge", "40"});
    const ProcessResult database = run("calculate", trip, {"--initial-charge", "40"});
    ASSERT_EQ(fast.status, 0) << fast.err << fast.out;
    ASSERT_EQ(database.status, 0) << database.err << database.out;
    const double fast_kwh = total_energy_kwh(fast.out);
    ASSERT_GT(fast_kwh, 1.0) << fast.out;
    EXPECT_NEAR(total_energy_kwh(database.out), fast_kwh, 0.05 * fast_kwh) << database.out << fast.out;
  }
}

TEST_F(EvAndorraDbE2e, ChargesAndVehicleValuesOutOfTheirRangeAreRefusedWithTheRange) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* vehicle;  // nullptr: the thirsty car
    int status;
    const char* message;
  };
  const char* const initial_range = "expected a charge from 0 to the battery capacity of 40 kWh";
  const char* const reserve_range = "expected a reserve from 0 to below the battery capacity of 40 kWh";
  const Case cases[] = {
      {"charge above the battery", {"--initial-charge", "500"}, nullptr, 2, initial_range},
      {"negative charge", {"--initial-charge", "-3"}, nullptr, 2, initial_range},
      {"charge not a number", {"--initial-charge", "nan"}, nullptr, 2, initial_range},
      {"infinite charge", {"--initial-charge", "inf"}, nullptr, 2, initial_range},
      {"reserve above the battery", {"--min-charge", "100"}, nullptr, 2, reserve_range},
      {"reserve not a number", {"--min-charge", "nan"}, nullptr, 2, reserve_range},
      // The target is 0.8 · 40 = 32 kWh.
      {"reserve above the target", {"--min-charge", "33"}, nullptr, 2, "expected a reserve not above the charge target of 32.0 kWh"},
      {"infinite battery", {}, "battery_capacity_kwh: .inf\n", 1, "battery_capacity_kwh: invalid value: `.inf`"},
      {"reserve not a number in the file", {}, "min_charge_kwh: .nan\n", 1, "min_charge_kwh: invalid value: `.nan`"},
      {"target above a full battery", {}, "charge_target_pct: 5\n", 1, "charge_target_pct: invalid value: `5`"},
      {"no charging power", {}, "max_charge_power_kw: 0\n", 1, "max_charge_power_kw: invalid value: `0`"},
      {"negative time weight", {}, "time_weight: -1000\n", 1, "time_weight: invalid value: `-1000`"},
      {"negative consumption", {}, "base_consumption_wh_per_km: -600\n", 1,
       "base_consumption_wh_per_km: invalid value: `-600`"},
      {"class factor not a number", {}, "road_class_factors: {primary: .nan}\n", 1,
       "road_class_factors.primary: invalid value: `.nan`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_vehicle(c.vehicle != nullptr ? c.vehicle : kVehicle);
    for (const std::string command : {"calculate-fast", "calculate"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> options = c.options;
      options.insert(options.end(), {"-o", dir_->file("refused.geojson")});
      const ProcessResult r = run(command, kUpToPasDeLaCasa, options);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("Battery:"), std::string::npos) << r.out;
    }
  }
}

// Every station of the extract gets the same power. One that is not a positive finite number is
// unknown: charged at 50 kW where any station serves (calculate), never a fast charger
// (calculate-fast admits 22 kW and more).
TEST_F(EvAndorraDbE2e, AStationPowerThatIsNoPositiveNumberIsUnknown) {
  auto db = vr::connect(testing::test_database());
  db.query("CREATE TEMP TABLE imported_power AS SELECT id, power_kw FROM charging_stations");
  struct Restore {
    vr::PgConnection& db;
    ~Restore() {
      db.query("UPDATE charging_stations s SET power_kw = i.power_kw FROM imported_power i WHERE s.id = i.id");
    }
  } restore{db};

  struct Case {
    const char* power;
    bool fast_charger;
  };
  const Case cases[] = {
      {"50", true}, {"0", false}, {"-50", false}, {"'-Infinity'", false}, {"'Infinity'", false}, {"'NaN'", false},
  };
  // Down to Sant Julià with 10 kWh: 6 kWh above the reserve, far from the 20 kWh the trip takes.
  const std::regex stop_line("\n  Charge at [^\n]*: \\+([0-9.]+) kWh \\(([0-9]+) min at ([0-9]+) kW\\) -> ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.power);
    db.query(fmt::format("UPDATE charging_stations SET power_kw = {}", c.power));

    const ProcessResult database = run("calculate", kDownToSantJulia, {"--initial-charge", "10"});
    EXPECT_EQ(database.status, 0) << database.err << database.out;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(database.out, match, stop_line)) << database.out;
    // 50 kW: a kWh takes 1.2 min; the added energy is printed rounded to 0.1 kWh.
    EXPECT_EQ(match[3], "50");
    EXPECT_NEAR(std::stod(match[2]), 1.2 * std::stod(match[1]), 0.5 + 1.2 * 0.05) << database.out;

    const ProcessResult fast = run("calculate-fast", kDownToSantJulia, {"--initial-charge", "10"});
    EXPECT_EQ(fast.status, c.fast_charger ? 0 : 1) << fast.err << fast.out;
    EXPECT_EQ(fast.out.find("NaN"), std::string::npos) << fast.out;
    EXPECT_EQ(fast.out.find("inf min"), std::string::npos) << fast.out;
    if (!c.fast_charger) {
      EXPECT_NE(fast.err.find("(no reachable charging station)"), std::string::npos) << fast.err;
    }
  }
}

}  // namespace
}  // namespace pathsmith
