#pragma once

#include <filesystem>
#include <string>

#include "test_support/graph_file.h"
#include "test_support/temp_dir.h"
#include "test_support/text_file.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/graph/graph_writer.h"
#include "voltaro_routing/profile/config.h"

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

// The test database that `scripts/pg start` announces (PGHOST, PGPORT, PGUSER, PGPASSWORD,
// PGDATABASE); throws std::runtime_error when PGHOST is unset.
voltaro_routing::DatabaseConnection test_database();

// Points the `local` target of the configuration directory `dir` at the test database.
void write_test_database_target(const std::filesystem::path& dir);

// Points the `local` target of the configuration directory `dir` at `db`.
void write_database_yaml(const std::filesystem::path& dir, const voltaro_routing::DatabaseConnection& db);

using test_support::add_two_way;
using test_support::read_text_file;
using test_support::write_text_file;

}  // namespace pathsmith::testing
