/*
 * Tests, without a database, the pieces of database.h that build text or choose settings: the
 * libpq connection string, the choice of target configuration, the box around two points, and the
 * exact SQL of the node and edge statements. `connection` fixes the user and database name so that
 * only host, port and password vary. `error_message` keeps only the top message of a thrown Error,
 * without its causes.
 */
#include "voltaro_routing/database/database.h"

#include <gtest/gtest.h>

#include "voltaro_routing/error.h"

namespace vr = voltaro_routing;

namespace {

// User "router" and database "osm" are fixed, so each expected string differs only in host, port
// and password.
vr::DatabaseConnection connection(std::string host, std::uint16_t port, std::string password) {
  return {std::move(host), port, "router", std::move(password), "osm"};
}

// It returns "(no error)" when the call throws nothing, so a missing throw shows up as a clear
// mismatch.
std::string error_message(const auto& call) {
  try {
    call();
  } catch (const vr::Error& e) {
    return e.message();
  }
  return "(no error)";
}

}  // namespace

// Every text value is single-quoted; a quote or backslash inside it gets a backslash before it,
// and the port stays unquoted. "it's" becomes 'it\'s', and the empty password becomes ''.
TEST(ConnectionString, QuotesEveryTextValueTheLibpqWay) {
  struct Case {
    std::string password;
    std::string expected;
  };
  const Case cases[] = {
      {"secret", "host='db.local' port=5433 user='router' password='secret' dbname='osm'"},
      {"two words", "host='db.local' port=5433 user='router' password='two words' dbname='osm'"},
      {"it's", "host='db.local' port=5433 user='router' password='it\\'s' dbname='osm'"},
      {"back\\slash", "host='db.local' port=5433 user='router' password='back\\\\slash' dbname='osm'"},
      {"", "host='db.local' port=5433 user='router' password='' dbname='osm'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(connection("db.local", 5433, c.password).connection_string(), c.expected);
  }
}

TEST(GetDatabaseConnection, SelectsTheNamedTargetOnly) {
  vr::DatabaseConfig config;
  config.local = connection("localhost", 5432, "pw");
  config.production = connection("prod.example", 5432, "pw");

  EXPECT_EQ(vr::get_database_connection(config, "local").host, "localhost");
  EXPECT_EQ(vr::get_database_connection(config, "production").host, "prod.example");
  EXPECT_EQ(error_message([&] { vr::get_database_connection(config, "master"); }),
            "'master' database not configured");
  // After the optional is reset, the same name fails as not configured, so the check is on the
  // stored value, not only on the name.
  config.production.reset();
  EXPECT_EQ(error_message([&] { vr::get_database_connection(config, "production"); }),
            "'production' database not configured");
  config.local.reset();
  EXPECT_EQ(error_message([&] { vr::get_database_connection(config, "local"); }), "'local' database not configured");
}

// Target names must match exactly: no case folding, no trimming, no abbreviations, and the empty
// name is invalid too.
TEST(GetDatabaseConnection, RejectsOtherSpellings) {
  vr::DatabaseConfig config;
  config.master = config.production = config.local = connection("h", 1, "p");
  for (const char* target : {"Local", "prod", "MASTER", "", " local", "local "}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(error_message([&] { vr::get_database_connection(config, target); }),
              std::string("Invalid target '") + target + "'. Use 'master', 'production', or 'local'");
  }
}

// Each bound is the min or max of the two points, widened by the margin. For case one, min lon =
// 9.5 − 0.5 = 9.0 and max lat = 47.25 + 0.5 = 47.75.
TEST(BoundingBoxAround, SpansBothPointsInEitherOrderPlusTheMargin) {
  struct Case {
    double lat_a, lon_a, lat_b, lon_b, margin;
    vr::BoundingBox expected;  // min lon, min lat, max lon, max lat
  };
  const Case cases[] = {
      {47.0, 9.5, 47.25, 9.75, 0.5, {9.0, 46.5, 10.25, 47.75}},
      {47.25, 9.75, 47.0, 9.5, 0.5, {9.0, 46.5, 10.25, 47.75}},   // end south-west of start
      {47.25, 9.5, 47.0, 9.75, 0.0, {9.5, 47.0, 9.75, 47.25}},    // end south-east, no margin
      {-33.5, -70.75, -33.5, -70.75, 0.25, {-71.0, -33.75, -70.5, -33.25}},  // one point
  };
  for (const Case& c : cases) {
    // `&c - cases` gives the case index for the trace.
    SCOPED_TRACE(&c - cases);
    const vr::BoundingBox box = vr::bounding_box_around(c.lat_a, c.lon_a, c.lat_b, c.lon_b, c.margin);
    // Exact equality holds because every input is a multiple of 0.25, so the sums are exact in
    // binary.
    EXPECT_EQ(box.min_lon, c.expected.min_lon);
    EXPECT_EQ(box.min_lat, c.expected.min_lat);
    EXPECT_EQ(box.max_lon, c.expected.max_lon);
    EXPECT_EQ(box.max_lat, c.expected.max_lat);
  }
}

// `&&` tests whether the node's geometry overlaps the envelope; only nodes at one end of some edge
// are kept.
TEST(NetworkStatements, NodesWithBoundingBox) {
  EXPECT_EQ(vr::nodes_statement(vr::BoundingBox{7.5, 46.5, 8.25, 47.0}),
            "\n"
            "            SELECT n.id, n.lat, n.lon\n"
            "            FROM nodes n\n"
            "            WHERE n.geometry && ST_MakeEnvelope(7.5, 46.5, 8.25, 47, 4326)\n"
            "              AND (\n"
            "                EXISTS (SELECT 1 FROM routing_edges re WHERE re.from_node = n.id)\n"
            "                OR EXISTS (SELECT 1 FROM routing_edges re WHERE re.to_node = n.id)\n"
            "              )\n"
            "            ORDER BY n.id\n"
            "            ");
}

TEST(NetworkStatements, NodesWithoutBoundingBox) {
  EXPECT_EQ(vr::nodes_statement(std::nullopt),
            "\n"
            "        SELECT n.id, n.lat, n.lon\n"
            "        FROM nodes n\n"
            "        WHERE EXISTS (SELECT 1 FROM routing_edges re WHERE re.from_node = n.id)\n"
            "           OR EXISTS (SELECT 1 FROM routing_edges re WHERE re.to_node = n.id)\n"
            "        ORDER BY n.id\n"
            "        ");
}

// An edge is kept only when both its ends are among the box's nodes; the rows come in no set
// order.
TEST(NetworkStatements, EdgesWithBoundingBox) {
  EXPECT_EQ(vr::edges_statement(vr::BoundingBox{-0.0001, 46.5, 8.25, 47.0}),
            "\n"
            "            WITH bbox_nodes AS (\n"
            "                SELECT id FROM nodes\n"
            "                WHERE geometry && ST_MakeEnvelope(-0.0001, 46.5, 8.25, 47, 4326)\n"
            "            )\n"
            "            SELECT re.from_node, re.to_node, re.way_id, re.distance_m,\n"
            "                   re.highway_type, re.speed_limit_kmh, re.is_toll, re.surface, re.country_code,\n"
            "                   re.from_elevation_m, re.to_elevation_m\n"
            "            FROM routing_edges re\n"
            "            WHERE re.from_node IN (SELECT id FROM bbox_nodes)\n"
            "              AND re.to_node IN (SELECT id FROM bbox_nodes)\n"
            "            ");
}

TEST(NetworkStatements, EdgesWithoutBoundingBox) {
  EXPECT_EQ(vr::edges_statement(std::nullopt),
            "\n"
            "        SELECT from_node, to_node, way_id, distance_m,\n"
            "               highway_type, speed_limit_kmh, is_toll, surface, country_code,\n"
            "               from_elevation_m, to_elevation_m\n"
            "        FROM routing_edges\n"
            "        ");
}

TEST(NetworkStatements, EnvelopeWritesShortestNumbersWithoutExponent) {
  // -1e-7 is written in fixed notation and the whole numbers without a decimal part.
  EXPECT_EQ(vr::envelope_sql({-1e-7, 0.1, 180.0, -90.0}), "ST_MakeEnvelope(-0.0000001, 0.1, 180, -90, 4326)");
}
