/*
 * Writes on-disk configuration for the pathsmith flows and locates the test database.
 * write_config_dir lays out database.yaml, navigation.yaml and vehicles/urban_ev.yaml, with a
 * database target nothing answers. write_test_database_target can later overwrite that
 * database.yaml with one built from the PG* environment variables, which test_database reads and
 * which must be set before it is called.
 */
#include "support/fixture.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace pathsmith::testing {

void write_config_dir(const std::filesystem::path& dir, ConfigPoint start, ConfigPoint end,
                      const std::string& vehicle_yaml) {
  // create_directories also creates dir itself and succeeds when the directories already exist.
  std::filesystem::create_directories(dir / "vehicles");
  // Port 1 on the loopback address: nothing listens there, so any database use fails fast.
  write_text_file(dir / "database.yaml",
                  "local:\n  host: 127.0.0.1\n  port: 1\n  user: nobody\n  password: secret\n  database: none\n");
  // Coordinates use fmt's default formatting, so 47.02 is written as "47.02".
  write_text_file(dir / "navigation.yaml",
                  fmt::format("route:\n  start:\n    latitude: {}\n    longitude: {}\n"
                              "  end:\n    latitude: {}\n    longitude: {}\n",
                              start.lat, start.lon, end.lat, end.lon));
  write_text_file(dir / "vehicles" / "urban_ev.yaml", vehicle_yaml);
}

voltaro_routing::DatabaseConnection test_database() {
  const auto env = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  // Only PGHOST is checked up front; with it set, std::stoi still throws if PGPORT is empty or not
  // a number, and the port is then narrowed to 16 bits.
  if (env("PGHOST").empty()) {
    throw std::runtime_error(
        "no test database: start one with\n  eval \"$(scripts/pg start \"$(mktemp -d)\")\"\n"
        "(scripts/test does this itself)");
  }
  return {env("PGHOST"), static_cast<std::uint16_t>(std::stoi(env("PGPORT"))), env("PGUSER"), env("PGPASSWORD"),
          env("PGDATABASE")};
}

void write_test_database_target(const std::filesystem::path& dir) { write_database_yaml(dir, test_database()); }

void write_database_yaml(const std::filesystem::path& dir, const voltaro_routing::DatabaseConnection& db) {
  // String fields are double-quoted so YAML reads them as strings; the port is written bare as a
  // number.
  write_text_file(dir / "database.yaml",
                  fmt::format("local:\n  host: \"{}\"\n  port: {}\n  user: \"{}\"\n  password: \"{}\"\n"
                              "  database: \"{}\"\n",
                              db.host, db.port, db.user, db.password, db.database));
}

}  // namespace pathsmith::testing
