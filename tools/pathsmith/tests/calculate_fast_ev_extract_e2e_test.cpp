// EV routing on a real extract: Andorra imported with its charging stations into the test
// database, then a trip from Sant Julià de Lòria up to Pas de la Casa.

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixture.h"
#include "support/process.h"
#include "voltaro_routing/geo.h"

namespace pathsmith {
namespace {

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

class EvAndorraDbE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(env("PGHOST").empty()) << "no test database: start one with\n"
                                           "  eval \"$(scripts/pg start \"$(mktemp -d)\")\"";
    const std::string conninfo = fmt::format("host='{}' port={} user='{}' password='{}' dbname='{}'", env("PGHOST"),
                                             env("PGPORT"), env("PGUSER"), env("PGPASSWORD"), env("PGDATABASE"));
    const ProcessResult import = testing::run_process(
        GRIDNAV_IMPORT_BIN, {osm_data_dir() + "/andorra-latest.osm.pbf", "--graph",
                             dir_.file("andorra.bin"), "--database", conninfo});
    ASSERT_EQ(import.status, 0) << import.err;
    // A small, thirsty car: 40 kWh, 600 Wh/km; the reserve is the default tenth (4 kWh).
    testing::write_config_dir(dir_.path() / "config", {0.0, 0.0}, {0.0, 0.0},
                              "battery_capacity_kwh: 40\nbase_consumption_wh_per_km: 600\n");
    testing::write_text_file(dir_.path() / "config" / "database.yaml",
                             fmt::format("local:\n  host: \"{}\"\n  port: {}\n  user: \"{}\"\n  password: \"{}\"\n"
                                         "  database: \"{}\"\n",
                                         env("PGHOST"), env("PGPORT"), env("PGUSER"), env("PGPASSWORD"),
                                         env("PGDATABASE")));
  }

  nlohmann::json plan(const std::string& initial_kwh, const std::string& name) {
    const std::string output = dir_.file(name);
    const ProcessResult r = testing::run_pathsmith(
        {"calculate-fast", "--graph-file", dir_.file("andorra.bin"), "--config-dir", dir_.file("config"), "-t", "local",
         "--profile", "ev-default", "--start-lat", "42.4640", "--start-lon", "1.4910", "--end-lat", "42.5425",
         "--end-lon", "1.7330", "--initial-charge", initial_kwh, "--output", output});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return nlohmann::json::parse(testing::read_text_file(output));
  }

  testing::TempDir dir_;
};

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

}  // namespace
}  // namespace pathsmith
