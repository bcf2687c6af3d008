#pragma once

// Fixture of the tests against the live PostGIS cluster. The connection comes from the variables
// that `scripts/pg start DIR` prints (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE); without them
// every test fails and says how to start a cluster. Each test starts on empty tables.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voltaro_routing/profile/config.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/error.h"

// The test cluster's connection, or nullopt when the variables are missing.
std::optional<voltaro_routing::DatabaseConnection> test_database();

// The message of the Error that `call` throws, followed by its causes joined with " | ".
template <typename Call>
std::string error_chain(Call&& call) {
  try {
    call();
  } catch (const voltaro_routing::Error& e) {
    std::string out = e.message();
    for (const std::string& cause : e.causes()) out += " | " + cause;
    return out;
  }
  return "(no error)";
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;

  voltaro_routing::PgConnection& conn() { return *conn_; }
  void exec(const std::string& sql);
  std::int64_t count(const std::string& sql);

  void add_node(std::int64_t id, double lat, double lon);
  void add_edge(std::int64_t from, std::int64_t to);
  // A way through `nodes` (which must exist): its line geometry and its way_nodes rows.
  void add_way(std::int64_t id, const std::vector<std::int64_t>& nodes);

  std::optional<voltaro_routing::PgConnection> conn_;
};
