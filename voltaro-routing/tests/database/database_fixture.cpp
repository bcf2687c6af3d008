/*
 * Supports the live-database tests. `test_database` reads the connection from the PG* environment
 * variables. Each SetUp opens a new connection and truncates the six tables so every test starts
 * empty. `exec` turns a failed statement into a test failure that shows the SQL. The add_* helpers
 * insert rows whose point geometry is built with lon first.
 */
#include "database_fixture.h"

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <libpq-fe.h>
#include <spdlog/spdlog.h>

#include "voltaro_routing/error.h"
#include "voltaro_routing/output/format.h"

namespace vr = voltaro_routing;

std::optional<vr::DatabaseConnection> test_database() {
  const char* host = std::getenv("PGHOST");
  const char* port = std::getenv("PGPORT");
  const char* user = std::getenv("PGUSER");
  const char* password = std::getenv("PGPASSWORD");
  const char* database = std::getenv("PGDATABASE");
  // If any of the five variables is missing, the result is nullopt; a port that is not a number
  // becomes 0 through atoi.
  if (!host || !port || !user || !password || !database) return std::nullopt;
  return vr::DatabaseConnection{host, static_cast<std::uint16_t>(std::atoi(port)), user, password, database};
}

void DbTest::SetUp() {
  spdlog::set_level(spdlog::level::err);  // quiet unless a test captures a logger
  const auto db = test_database();
  ASSERT_TRUE(db.has_value()) << "no test database: start one with\n"
                                 "  eval \"$(scripts/pg start \"$(mktemp -d)\")\"\n"
                                 "which sets PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE "
                                 "(scripts/test does this itself)";
  try {
    // The connection is opened before any table work, and a failure is reported through the same
    // chain format the tests use.
    conn_.emplace(vr::connect(*db));
  } catch (const vr::Error& e) {
    // Throwing `e` again inside error_chain reuses its message-and-causes formatting.
    FAIL() << error_chain([&] { throw e; });
  }
  exec("TRUNCATE nodes, routing_edges, road_segments, way_nodes, charging_stations, address_points");
}

void DbTest::exec(const std::string& sql) {
  try {
    conn_->query(sql);
  } catch (const vr::Error& e) {
    // FAIL returns from exec only; the test that called it goes on running.
    FAIL() << "fixture statement failed: " << e.message() << "\n" << sql;
  }
}

std::int64_t DbTest::count(const std::string& sql) {
  const vr::PgResultPtr result = conn_->query(sql);
  // Binary int8.
  std::uint64_t raw = 0;
  // The first cell of the first row is read as 8 big-endian bytes; __builtin_bswap64 turns them
  // into the host value on a little-endian machine.
  std::memcpy(&raw, PQgetvalue(result.get(), 0, 0), sizeof raw);
  return static_cast<std::int64_t>(__builtin_bswap64(raw));
}

void DbTest::add_node(std::int64_t id, double lat, double lon) {
  // The coordinates are written as shortest text, so the stored values read back exactly as
  // passed.
  exec(fmt::format("INSERT INTO nodes VALUES ({0}, {1}, {2}, ST_SetSRID(ST_MakePoint({2}, {1}), 4326))", id,
                   vr::format::shortest(lat), vr::format::shortest(lon)));
}

void DbTest::add_edge(std::int64_t from, std::int64_t to) {
  // Only the required columns are set; every edge gets a distance of 10.
  exec(fmt::format("INSERT INTO routing_edges (from_node, to_node, distance_m) VALUES ({}, {}, 10)", from, to));
}

void DbTest::add_way(std::int64_t id, const std::vector<std::int64_t>& nodes) {
  const std::string list = fmt::format("{}", fmt::join(nodes, ","));
  // WITH ORDINALITY numbers the ids in list order, and ST_MakeLine follows that order, so the line
  // runs through the nodes in the order given.
  exec(fmt::format(
      "INSERT INTO road_segments (id, geometry) "
      "SELECT {0}, ST_MakeLine(n.geometry ORDER BY t.ord) "
      "FROM unnest(ARRAY[{1}]::bigint[]) WITH ORDINALITY t(node_id, ord) JOIN nodes n ON n.id = t.node_id",
      id, list));
  exec(fmt::format("INSERT INTO way_nodes (way_id, node_id) SELECT {}, unnest(ARRAY[{}]::bigint[])", id, list));
}
