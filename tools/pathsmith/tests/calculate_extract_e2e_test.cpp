// `pathsmith calculate` and `pathsmith calculate-fast` on real extracts imported into the test
// database and a graph file by gridnav-import: both read the same imported network, so the same
// trip must come out about equally long.

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/process.h"
#include "voltaro_routing/database/database.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;

// Returns an empty string for an unset variable, so callers test for emptiness instead of null; an
// unset PATHSMITH_TEST_DB reaches gridnav-import as an empty argument.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The extracts live beside the repository; PATHSMITH_OSM_DATA points elsewhere when needed.
std::filesystem::path osm_data_dir() {
  const std::string configured = env("PATHSMITH_OSM_DATA");
  return configured.empty() ? std::filesystem::path(PATHSMITH_SOURCE_DIR) / ".." / "shared" / "data" / "osm"
                            : std::filesystem::path(configured);
}

// Takes the number from the first "Total distance: N km" line, so "Total distance: 12.34 km" gives
// 12.34. A report without that line gives -1, which fails the checks in the test below.
double total_distance_km(const std::string& report) {
  std::smatch match;
  if (!std::regex_search(report, match, std::regex("Total distance: ([0-9.]+) km"))) return -1.0;
  return std::stod(match[1]);
}

// The extract name becomes the file "<extract>-latest.osm.pbf" in the data directory; the
// coordinates are start and end in degrees of latitude and longitude.
struct Trip {
  const char* extract;
  double start_lat, start_lon, end_lat, end_lon;
};

class CalculateExtractDbE2e : public ::testing::TestWithParam<Trip> {};

TEST_P(CalculateExtractDbE2e, RouteLengthMatchesTheGraphFileRoute) {
  const Trip trip = GetParam();
  const auto db = testing::test_database();
  const auto input = osm_data_dir() / (std::string(trip.extract) + "-latest.osm.pbf");
  ASSERT_TRUE(std::filesystem::exists(input)) << input << " missing; set PATHSMITH_OSM_DATA";

  testing::TempDir dir;
  const std::string graph = dir.file("extract.bin");
  // One import fills both the graph file and the test database, so both commands below route on
  // the same network.
  const auto imported = testing::run_process(GRIDNAV_IMPORT_BIN, {input.string(), "--graph", graph, "--database",
                                                                  env("PATHSMITH_TEST_DB")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // Fresh tables have no planner statistics; without them the loaders' plans are far slower.
  vr::connect(db).query("ANALYZE");

  // Both commands share one configuration directory: navigation.yaml holds the trip, and the
  // database file is what `calculate -t local` connects to.
  testing::write_config_dir(dir.path() / "config", {trip.start_lat, trip.start_lon}, {trip.end_lat, trip.end_lon});
  testing::write_database_yaml(dir.path() / "config", db);
  const auto database = testing::run_pathsmith({"calculate", "--config-dir", dir.file("config"), "-t", "local"});
  ASSERT_EQ(database.status, 0) << database.err;
  const auto file = testing::run_pathsmith({"calculate-fast", "--config-dir", dir.file("config"), "-g", graph});
  ASSERT_EQ(file.status, 0) << file.err;

  const double database_km = total_distance_km(database.out);
  const double file_km = total_distance_km(file.out);
  // A missing line (-1) or a route under 1 km fails here, before the comparison.
  ASSERT_GT(file_km, 1.0) << file.out;
  // Allows 10% of the graph-file route either way: for 20 km, the database route may be 18 to 22
  // km.
  EXPECT_NEAR(database_km, file_km, 0.1 * file_km) << database.out << file.out;
}

INSTANTIATE_TEST_SUITE_P(RealData, CalculateExtractDbE2e,
                         ::testing::Values(Trip{"liechtenstein", 47.066, 9.503, 47.211, 9.522},
                                           Trip{"liechtenstein", 47.141, 9.521, 47.165, 9.510},
                                           Trip{"andorra", 42.463, 1.491, 42.535, 1.583},
                                           Trip{"andorra", 42.507, 1.521, 42.567, 1.598}),
                         [](const ::testing::TestParamInfo<Trip>& info) {
                           // Names each case by extract and its position in the list, so the
                           // Andorra trips become andorra2 and andorra3.
                           return std::string(info.param.extract) + std::to_string(info.index);
                         });

}  // namespace
}  // namespace pathsmith
