/*
 * Tests the database output: copy escaping on its own, then full imports read back through a live
 * connection. The fixture creates one database per test process and loads the schema into it in
 * SetUpTestSuite. It drops that database in TearDownTestSuite and opens a fresh connection per
 * test in SetUp. import runs run_import silently against that database, and value reads a single
 * cell for comparison.
 */
#include "database_output.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <voltaro_routing/error.h>

#include "import_test_support.h"
#include "importer.h"
#include "test_support/text_file.h"

// The sample town loaded into the live test cluster (scripts/pg; PATHSMITH_TEST_DB holds the
// connection text) and read back with plain SQL.
namespace gridnav_import {
namespace {

// Tab, newline, carriage return and backslash each gain a backslash; quotes and non-ASCII letters
// pass through unchanged.
TEST(CopyEscape, EscapesTheCopyTextSpecials) {
  EXPECT_EQ(copy_escape("plain"), "plain");
  EXPECT_EQ(copy_escape("a\tb\nc\rd\\e"), "a\\tb\\nc\\rd\\\\e");
  EXPECT_EQ(copy_escape("Mühlegasse 'x'"), "Mühlegasse 'x'");
}

// Returns an empty string when the variable is unset; SetUp turns that into a failure for each
// test.
std::string test_db() {
  const char* conninfo = std::getenv("PATHSMITH_TEST_DB");
  return conninfo == nullptr ? std::string() : std::string(conninfo);
}

PGconn* connect_or_fail(const std::string& conninfo) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  // Uses EXPECT rather than ASSERT, so the test continues. The connection is returned even on
  // failure and must still be finished by the caller.
  EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  return conn;
}

void exec_or_fail(PGconn* conn, const std::string& sql) {
  // The unique_ptr frees the result with PQclear on every path, including after a failed check.
  std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn, sql.c_str()), &PQclear);
  EXPECT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn);
}

// Each test process gets a database of its own with the schema loaded, because an import
// replaces the tables' contents and other tests share the cluster.
class DatabaseImport : public ::testing::Test {
 protected:
  // When the variable is unset, this returns without creating anything. own_database_ then stays
  // empty, which makes TearDownTestSuite do nothing.
  static void SetUpTestSuite() {
    const std::string base = test_db();
    if (base.empty()) return;
    // The process id keeps names apart when several test processes share one cluster.
    own_database_ = "gridnav_import_test_" + std::to_string(::getpid());
    std::unique_ptr<PGconn, decltype(&PQfinish)> admin(connect_or_fail(base), &PQfinish);
    // Drops any leftover database with the same name before creating a fresh one.
    exec_or_fail(admin.get(), "DROP DATABASE IF EXISTS " + own_database_);
    exec_or_fail(admin.get(), "CREATE DATABASE " + own_database_);
    // Later keywords of a connection text override earlier ones.
    conninfo_ = base + " dbname=" + own_database_;
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(connect_or_fail(conninfo_), &PQfinish);
    // The whole schema file is sent in one PQexec, which runs several semicolon-separated
    // statements.
    std::ifstream schema(testing::source_dir() / "sql" / "schema.sql");
    const std::string sql((std::istreambuf_iterator<char>(schema)), std::istreambuf_iterator<char>());
    // An empty text means the schema file could not be read.
    ASSERT_FALSE(sql.empty());
    exec_or_fail(conn.get(), sql);
  }
  static void TearDownTestSuite() {
    if (own_database_.empty()) return;
    // Connects to the base database, because PostgreSQL cannot drop the database a session is
    // connected to.
    std::unique_ptr<PGconn, decltype(&PQfinish)> admin(connect_or_fail(test_db()), &PQfinish);
    exec_or_fail(admin.get(), "DROP DATABASE IF EXISTS " + own_database_);
  }

  void SetUp() override {
    // Failing in SetUp reports the missing environment variable in every test, not just once for
    // the suite.
    ASSERT_FALSE(test_db().empty()) << "PATHSMITH_TEST_DB is not set: start the test database with scripts/pg";
    conn_.reset(connect_or_fail(conninfo_));
    ASSERT_EQ(PQstatus(conn_.get()), CONNECTION_OK);
  }
  void TearDown() override { conn_.reset(); }

  // Imports `input` (the sample town) into the test database and, when given, a graph file.
  ImportSummary import(const std::string& input = testing::sample_town().string(),
                       const std::optional<std::string>& graph = std::nullopt) {
    ImportOptions options;
    options.input = input;
    options.graph = graph;
    options.database = conninfo_;
    // A null stream silences progress output.
    Progress quiet(nullptr, false);
    return run_import(options, quiet);
  }

  // The single value of a one-row, one-column query ("" for NULL).
  std::string value(const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn_.get(), sql.c_str()), &PQclear);
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn_.get());
    // Zero or several rows record a failure and return a sentinel that matches no expected value.
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) {
      ADD_FAILURE() << sql << " gave " << PQntuples(r.get()) << " rows";
      return "<no row>";
    }
    // NULL and an empty string both come back as "", so a check on "" cannot tell them apart.
    return PQgetisnull(r.get(), 0, 0) ? std::string() : std::string(PQgetvalue(r.get(), 0, 0));
  }

  static inline std::string own_database_;
  static inline std::string conninfo_;
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn_{nullptr, &PQfinish};
};

TEST_F(DatabaseImport, NetworkTablesMatchTheGraph) {
  const ImportSummary s = import();
  // The table row counts must equal the counts in the import summary.
  EXPECT_EQ(value("SELECT count(*) FROM nodes"), std::to_string(s.nodes));
  EXPECT_EQ(value("SELECT count(*) FROM routing_edges"), std::to_string(s.edges));
  // database_rows must equal the sum of all six filled tables.
  EXPECT_EQ(value("SELECT (SELECT count(*) FROM nodes) + (SELECT count(*) FROM routing_edges) + "
                  "(SELECT count(*) FROM road_segments) + (SELECT count(*) FROM way_nodes) + "
                  "(SELECT count(*) FROM charging_stations) + (SELECT count(*) FROM address_points)"),
            std::to_string(s.database_rows));
  // Every edge end is a node, every way of an edge has a segment and its nodes.
  EXPECT_EQ(value("SELECT count(*) FROM routing_edges e WHERE NOT EXISTS (SELECT 1 FROM nodes n WHERE n.id = e.from_node)"
                  " OR NOT EXISTS (SELECT 1 FROM nodes n WHERE n.id = e.to_node)"),
            "0");
  // Each way that appears in routing_edges has exactly one row in road_segments.
  EXPECT_EQ(value("SELECT count(DISTINCT way_id) FROM routing_edges"), value("SELECT count(*) FROM road_segments"));
  EXPECT_EQ(value("SELECT count(*) FROM way_nodes w WHERE NOT EXISTS (SELECT 1 FROM nodes n WHERE n.id = w.node_id)"),
            "0");
  // The geometry must use SRID 4326, with x holding the longitude and y holding the latitude.
  EXPECT_EQ(value("SELECT count(*) FROM nodes WHERE ST_SRID(geometry) <> 4326 OR ST_X(geometry) <> lon "
                  "OR ST_Y(geometry) <> lat"),
            "0");
  // Exact coordinates as read from the file.
  EXPECT_EQ(value("SELECT count(*) FROM nodes WHERE lat = 47.196 AND lon = 9.512"), "1");

  // Importing again replaces the contents instead of adding to them, and says so.
  const ImportSummary again = import();
  // The same count after a second import shows the tables were replaced, not appended to.
  EXPECT_EQ(value("SELECT count(*) FROM routing_edges"), std::to_string(s.edges));
  // replaced_nodes reports how many nodes the earlier import had left.
  EXPECT_EQ(again.replaced_nodes, s.nodes);
  ImportOptions options;
  options.input = "feldau.osm";
  options.database = conninfo_;
  // The input name here only labels the summary. 256 is the sample town's node count, which equals
  // again.replaced_nodes.
  const std::string summary = format_summary(options, again);
  EXPECT_NE(summary.find("  database:           " + std::to_string(again.database_rows) +
                         " rows loaded, replacing an earlier import of 256 nodes\n"),
            std::string::npos)
      << summary;
}

// The import leaves the planner statistics of the tables it filled: without them the first route
// queries on a freshly loaded network are planned as if the tables were nearly empty.
TEST_F(DatabaseImport, LeavesPlannerStatisticsForEveryTableItFills) {
  // clock_timestamp gives the real current time, not the transaction start, so it is a true lower
  // bound for the analyze times.
  const std::string before = value("SELECT clock_timestamp()");
  import();
  // All six table names must appear, which shows each table was analyzed after the import began.
  EXPECT_EQ(value("SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_stat_user_tables WHERE relname IN "
                  "('nodes', 'routing_edges', 'road_segments', 'way_nodes', 'charging_stations', 'address_points') "
                  "AND last_analyze >= '" + before + "'"),
            "address_points,charging_stations,nodes,road_segments,routing_edges,way_nodes");
}

TEST_F(DatabaseImport, LoadingShowsTheRowsSentAsProgress) {
  // The temporary file stands in for a stream that is not a terminal, so progress arrives as plain
  // lines.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ImportOptions options;
    options.input = testing::sample_town().string();
    options.database = conninfo_;
    Progress progress(file, false);
    run_import(options, progress);
  }
  std::rewind(file);
  // Reads at most 64 KiB of progress text.
  std::string text(1 << 16, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  const std::size_t start = text.find("loading the database...\n");
  // The "done" line also starts with this text. If no percentage line was printed, step lands on
  // done, and the check below fails.
  const std::size_t step = text.find("loading the database: ", start);
  const std::size_t done = text.find("loading the database: done\n");
  ASSERT_NE(start, std::string::npos) << text;
  ASSERT_NE(done, std::string::npos) << text;
  EXPECT_LT(step, done) << "no progress between the start and the end:\n" << text;
}

TEST_F(DatabaseImport, EdgeAttributes) {
  import();
  // Motorway edges must carry both country codes, listed distinct and sorted.
  EXPECT_EQ(value("SELECT string_agg(DISTINCT country_code, ',' ORDER BY country_code) FROM routing_edges "
                  "WHERE highway_type = 'motorway'"),
            "CH,LI");
  EXPECT_EQ(value("SELECT bool_and(is_toll) FROM routing_edges WHERE highway_type = 'motorway'"), "t");
  EXPECT_EQ(value("SELECT bool_or(is_toll) FROM routing_edges WHERE highway_type = 'residential'"), "f");
  // value fails if several distinct limits exist, so this also checks that all motorway edges
  // agree on 120.
  EXPECT_EQ(value("SELECT DISTINCT speed_limit_kmh FROM routing_edges WHERE highway_type = 'motorway'"), "120");
  // No living-street edge in the sample may carry a stored limit.
  EXPECT_EQ(value("SELECT count(*) FROM routing_edges WHERE highway_type = 'living_street' "
                  "AND speed_limit_kmh IS NOT NULL"),
            "0");
  EXPECT_EQ(value("SELECT DISTINCT surface FROM routing_edges WHERE surface IS NOT NULL AND highway_type = 'unclassified'"),
            "gravel");
  // No --srtm directory is given, so no edge gets an elevation.
  EXPECT_EQ(value("SELECT count(*) FROM routing_edges WHERE from_elevation_m IS NOT NULL"), "0");
  // Lengths agree with the node positions.
  EXPECT_EQ(value("SELECT count(*) FROM routing_edges e JOIN nodes a ON a.id = e.from_node JOIN nodes b ON b.id = e.to_node "
                  "WHERE abs(e.distance_m - ST_Distance(a.geometry::geography, b.geometry::geography, false)) > 0.5"),
            "0");
  // One-way streets have one row per segment, two-way streets two.
  EXPECT_EQ(value("SELECT count(*) FROM routing_edges e JOIN nodes a ON a.id = e.from_node JOIN nodes b ON b.id = e.to_node "
                  "WHERE a.lat = 47.193 AND b.lat = 47.193 AND b.lon < a.lon"),
            "0");
}

TEST_F(DatabaseImport, ChargingStations) {
  import();
  // The sample town holds exactly three charging stations.
  EXPECT_EQ(value("SELECT count(*) FROM charging_stations"), "3");
  EXPECT_EQ(value("SELECT plug_types || ' ' || power_kw || ' ' || is_fast_ac || ' ' || is_fast_dc || ' ' || operator "
                  "FROM charging_stations WHERE network = 'Voltwerk HPC'"),
            "ccs,chademo 150 false true Voltwerk");
  EXPECT_EQ(value("SELECT plug_types || ' ' || power_kw || ' ' || is_fast_ac || ' ' || is_fast_dc "
                  "FROM charging_stations WHERE operator = 'Rheinwerk Energie'"),
            "type2 22 true false");
  // A station without a network shows true here because network is NULL.
  EXPECT_EQ(value("SELECT plug_types || ' ' || power_kw || ' ' || (network IS NULL) "
                  "FROM charging_stations WHERE operator = 'EW Unterried'"),
            "type2,ccs 50 true");
  // Every station must come from the OpenStreetMap source, with its geometry x equal to its
  // longitude.
  EXPECT_EQ(value("SELECT count(*) FROM charging_stations WHERE source <> 'osm' OR ST_X(geometry) <> lon"), "0");
}

TEST_F(DatabaseImport, AddressesViewHoldsHousesPlacesAndCentroids) {
  import();
  // The addresses view combines houses, named places and outline centroids.
  EXPECT_EQ(value("SELECT count(*) FROM addresses"), "92");
  EXPECT_EQ(value("SELECT street || ' ' || housenumber || ', ' || postcode || ' ' || city || ' ' || country || ' ' || "
                  "category || ' ' || operator FROM addresses WHERE name = 'Post Feldau'"),
            "Landstrasse 12, 9499 Feldau LI post_office Post AG");
  EXPECT_EQ(value("SELECT brand || ' ' || category FROM addresses WHERE name = 'Tankstelle Feldau'"), "Rheinoil fuel");
  // The restaurant has no street.
  EXPECT_EQ(value("SELECT category || ' ' || (street IS NULL) FROM addresses WHERE name = 'Gasthaus Krone'"),
            "restaurant true");
  // The school is an outline; its point is the centroid of the four corners.
  EXPECT_EQ(value("SELECT round(lat::numeric, 6) || ' ' || round(lon::numeric, 6) FROM addresses "
                  "WHERE name = 'Primarschule Feldau'"),
            "47.202500 9.513000");
  EXPECT_EQ(value("SELECT count(*) FROM addresses WHERE city = 'Unterried' AND street = 'Dorfstrasse'"), "5");
  // Two distinct entries share this street and house number, and both are kept.
  EXPECT_EQ(value("SELECT count(*) FROM addresses WHERE street = 'Mühlegasse' AND housenumber = '4'"), "2");
}

// A station mapped as node -1 and one mapped as way 1 are two stations, both kept.
TEST_F(DatabaseImport, StationsMappedAsNodesAndAsWaysKeepDistinctIds) {
  testing::TempDir dir;
  // Node -1 and closed way 1 are both tagged as charging stations; way 2 adds a road, so the
  // import has a network to build.
  test_support::write_text_file(dir.file("stations.osm"), R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version='0.6'>
  <node id='-1' lat='47.0' lon='9.0'><tag k='amenity' v='charging_station'/></node>
  <node id='1' lat='47.001' lon='9.001'/><node id='2' lat='47.001' lon='9.002'/>
  <node id='3' lat='47.002' lon='9.002'/><node id='4' lat='47.002' lon='9.001'/>
  <way id='1'><nd ref='1'/><nd ref='2'/><nd ref='3'/><nd ref='4'/><nd ref='1'/>
    <tag k='amenity' v='charging_station'/><tag k='capacity' v='4'/></way>
  <way id='2'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/></way>
</osm>
)");
  EXPECT_EQ(import(dir.file("stations.osm"), dir.file("stations.bin")).stations, 2u);
  // The way's station gets an id that differs from node 1's, so neither station replaces the
  // other.
  EXPECT_EQ(value("SELECT string_agg(id::text, ' ' ORDER BY id) FROM charging_stations"), "-1 1000000000000001");
  EXPECT_TRUE(std::filesystem::exists(dir.file("stations.bin")));
}

// A database that fails during the load leaves the graph file and its landmarks as they were:
// the new graph file waits for the database to commit.
TEST_F(DatabaseImport, AFailedLoadLeavesTheGraphFileAsItWas) {
  testing::TempDir dir;
  // Known contents let the test detect whether the graph file or its landmarks were overwritten.
  std::ofstream(dir.file("graph.bin")) << "previous contents";
  std::ofstream(dir.file("graph.bin.landmarks")) << "previous landmarks";
  // The constraint rejects the post office row, which forces the load to fail after it has
  // started.
  exec_or_fail(conn_.get(), "ALTER TABLE address_points ADD CONSTRAINT no_post CHECK (name <> 'Post Feldau')");
  try {
    import(testing::sample_town().string(), dir.file("graph.bin"));
    ADD_FAILURE() << "expected an error";
  } catch (const voltaro_routing::Error& e) {
    EXPECT_EQ(e.message(), "Failed to load the database");
  }
  // Removes the constraint so that later tests in this database can load the post office again.
  exec_or_fail(conn_.get(), "ALTER TABLE address_points DROP CONSTRAINT no_post");
  EXPECT_EQ(test_support::read_text_file(dir.file("graph.bin")), "previous contents");
  EXPECT_EQ(test_support::read_text_file(dir.file("graph.bin.landmarks")), "previous landmarks");
  // Exactly two entries remain, so no new or temporary file was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 2);
}

TEST_F(DatabaseImport, UnreachableDatabaseIsAClearErrorWithoutThePassword) {
  ImportOptions options;
  options.input = testing::sample_town().string();
  // The socket directory does not exist and the connection text contains a password that must not
  // leak.
  options.database = "host=/nonexistent-socket-dir port=1 user=u password=secret-word dbname=x connect_timeout=2";
  Progress quiet(nullptr, false);
  try {
    run_import(options, quiet);
    FAIL() << "expected an error";
  } catch (const voltaro_routing::Error& e) {
    // The message names only the host and port.
    EXPECT_EQ(e.message(), "Failed to connect to database at /nonexistent-socket-dir:1");
    const std::string report = voltaro_routing::error_report(e);
    // The full error report, including any nested causes, must not contain the password.
    EXPECT_EQ(report.find("secret-word"), std::string::npos) << report;
  }
}

// A database without the import's tables fails at the check before reading, not after: the
// input here does not exist and the graph file keeps its contents.
TEST_F(DatabaseImport, ADatabaseWithoutTheSchemaFailsBeforeTheInputIsRead) {
  testing::TempDir dir;
  std::ofstream(dir.file("graph.bin")) << "previous contents";
  ImportOptions options;
  // If the input were read first, the error would concern this missing file rather than the
  // schema.
  options.input = dir.file("missing.osm");
  options.graph = dir.file("graph.bin");
  // The later dbname overrides the one in the base text and selects the maintenance database.
  options.database = test_db() + " dbname=postgres";  // the maintenance database: no tables of ours
  Progress quiet(nullptr, false);
  try {
    run_import(options, quiet);
    FAIL() << "expected an error";
  } catch (const voltaro_routing::Error& e) {
    const std::string report = voltaro_routing::error_report(e);
    EXPECT_NE(report.find("The database lacks the import's table nodes (id, lat, lon, geometry)"), std::string::npos)
        << report;
    // The report also carries the server's own error text as a cause.
    EXPECT_NE(report.find("relation \"nodes\" does not exist"), std::string::npos) << report;
  }
  std::ifstream kept(dir.file("graph.bin"));
  // The graph file keeps its earlier contents because the failure happened before any output was
  // written.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "previous contents");
}

}  // namespace
}  // namespace gridnav_import
