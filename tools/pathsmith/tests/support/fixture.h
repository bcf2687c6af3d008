#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <string>

#include "test_support/temp_dir.h"
#include "test_support/text_file.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/graph/graph_writer.h"

// Small on-disk fixtures for the flows: the shared temporary directory and a configuration directory.
namespace pathsmith::testing {

using test_support::TempDir;

struct ConfigPoint {
  double lat = 0.0;
  double lon = 0.0;
};

// Writes a configuration directory `dir` (created if needed) with a `local` database target
// that points nowhere, the given configured route, and an empty `vehicles/urban_ev.yaml`.
void write_config_dir(const std::filesystem::path& dir, ConfigPoint start, ConfigPoint end,
                      const std::string& vehicle_yaml = "{}\n");

// Adds a residential road between nodes `a` and `b` of `g`, one edge each way, as long as the
// great-circle distance between them, with the elevations (at a, at b) when given.
void add_two_way(voltaro_routing::GraphFileContent& g, voltaro_routing::NodeIndex a, voltaro_routing::NodeIndex b,
                 std::optional<std::pair<float, float>> elevations = std::nullopt);

// The test cluster that scripts/pg starts, from PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE;
// nullopt when PGHOST is unset.
std::optional<voltaro_routing::DatabaseConnection> test_database();

// Points the `local` target of the configuration directory `dir` at `db`.
void write_database_yaml(const std::filesystem::path& dir, const voltaro_routing::DatabaseConnection& db);

using test_support::read_text_file;
using test_support::write_text_file;

}  // namespace pathsmith::testing
