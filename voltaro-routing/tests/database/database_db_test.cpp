// The connection and the network loaders against the live cluster.

#include "voltaro_routing/database/database.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "database_fixture.h"
#include "test_support/log_capture.h"
#include "voltaro_routing/error.h"

namespace vr = voltaro_routing;

namespace {

using test_support::LogCapture;

// A box from lon 7.5 to 8.25 and lat 46.5 to 47.0, shared by the loader tests below.
const vr::BoundingBox box{7.5, 46.5, 8.25, 47.0};

}  // namespace

// A plain TEST, not the fixture, so it reads the cluster settings and sets the log level itself.
TEST(ConnectDb, ConnectsAndReportsFailuresWithoutThePassword) {
  spdlog::set_level(spdlog::level::err);
  const auto db = test_database();
  ASSERT_TRUE(db.has_value()) << "no test database: start one with eval \"$(scripts/pg start DIR)\"";
  EXPECT_NO_THROW(vr::connect(*db));

  // A copy of the working settings with only the password changed, so the failure can only come
  // from authentication.
  vr::DatabaseConnection wrong = *db;
  wrong.password = "not the 'right' one";
  const std::string refused = error_chain([&] { vr::connect(wrong); });
  // `rfind(prefix, 0) == 0` checks that the text starts with the prefix: host and port first, then
  // the server's reason.
  EXPECT_EQ(refused.rfind(fmt::format("Failed to connect to database at {}:{} | ", db->host, db->port), 0), 0u)
      << refused;
  EXPECT_NE(refused.find("password authentication failed"), std::string::npos) << refused;
  // "right" appears only in the wrong password, so finding it would mean the password was echoed
  // in the error.
  EXPECT_EQ(refused.find("right"), std::string::npos) << refused;

  vr::DatabaseConnection nobody = *db;
  nobody.port = 5433;  // no socket of that port in the cluster's directory
  const std::string unreachable = error_chain([&] { vr::connect(nobody); });
  EXPECT_EQ(unreachable.rfind(fmt::format("Failed to connect to database at {}:5433 | ", db->host), 0), 0u)
      << unreachable;
}

TEST(ConnectDb, AServerThatNeverAnswersFailsAfterTheConnectTimeout) {
  spdlog::set_level(spdlog::level::err);
  // A listening socket that never accepts: the kernel completes the handshake, then nothing
  // answers the start-up message.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // A zero-initialized address leaves port 0, so bind picks a free port, and getsockname reads
  // that port back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The socket listens with a backlog of 1 but is never accepted from, so the start-up message
  // gets no answer.
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  // The fields are in host, port, user, password, database order, matching how test_database
  // builds them.
  vr::DatabaseConnection silent{"127.0.0.1", ntohs(address.sin_port), "nobody", "secret", "none"};
  // A 2-second limit keeps the test short while the connect waits for an answer that never comes.
  silent.connect_timeout_s = 2;
  const std::string error = error_chain([&] { vr::connect(silent); });
  ::close(listener);
  EXPECT_EQ(error.rfind(fmt::format("Failed to connect to database at 127.0.0.1:{} | ", silent.port), 0), 0u) << error;
  EXPECT_NE(error.find("timeout"), std::string::npos) << error;
}

TEST(ConnectDb, LazyConnectionOpensAtTheFirstUseAndKeepsThatConnection) {
  spdlog::set_level(spdlog::level::err);
  const auto db = test_database();
  ASSERT_TRUE(db.has_value()) << "no test database: start one with eval \"$(scripts/pg start DIR)\"";
  vr::DatabaseConfig config;
  config.local = *db;
  // Building the LazyConnection opens nothing; the "local" target picks `config.local` on the
  // first `get()`.
  vr::LazyConnection lazy(config, "local");
  // A temporary table lives as long as its session: the second use must see it.
  lazy.get().query("CREATE TEMPORARY TABLE lazy_probe (x integer)");
  // error_chain returns "(no error)" when the call throws nothing.
  EXPECT_EQ(error_chain([&] { lazy.get().query("SELECT x FROM lazy_probe"); }), "(no error)");

  // A target that is not configured fails where the connection is first needed, not before.
  vr::LazyConnection absent(config, "master");
  // `config.master` was never set, so the first `get()` throws the same message that
  // get_database_connection gives.
  EXPECT_EQ(error_chain([&] { absent.get(); }), "'master' database not configured");
}

// The password holds a blank, a single quote and a backslash, the characters that the connection
// string must quote or escape.
TEST_F(DbTest, PasswordWithBlankQuoteAndBackslashConnects) {
  const std::string password = "a b'c\\d";
  // Dropping the role first clears one left behind by an earlier run that stopped before its last
  // line.
  exec("DROP ROLE IF EXISTS pathsmith_quoted");
  // The SQL literal doubles the single quote to hold one quote; the C++ "\\" is one backslash.
  exec("CREATE ROLE pathsmith_quoted LOGIN PASSWORD 'a b''c\\d'");
  vr::DatabaseConnection quoted = *test_database();
  quoted.user = "pathsmith_quoted";
  quoted.password = password;
  EXPECT_EQ(error_chain([&] { vr::connect(quoted).query("SELECT 1"); }), "(no error)");
  exec("DROP ROLE pathsmith_quoted");
}

//   4 ---- 5           (outside, north)
//   |
//   1 ---- 2 ---- 3    2 lies exactly on the eastern border of the box, 3 outside it
//   6                  isolated: no edge
TEST_F(DbTest, BoundingBoxKeepsBorderNodesAndOnlyEdgesWithBothEndsInside) {
  // Node 2 at lon 8.25 lies exactly on the box's max lon; node 3 at 8.5 is east of it.
  add_node(1, 46.75, 8.0);
  add_node(2, 46.75, 8.25);
  add_node(3, 46.75, 8.5);
  add_node(4, 47.0, 8.0);   // on the northern border
  add_node(5, 47.5, 8.0);   // outside
  add_node(6, 46.6, 7.9);   // inside but isolated
  add_edge(1, 2);
  add_edge(2, 3);
  add_edge(4, 1);
  add_edge(4, 5);

  LogCapture log("voltaro_routing::database");
  // Nodes 1, 2 and 4 lie inside the box or on its border and have edges; 3 and 5 lie outside, and
  // 6 has no edge.
  const auto nodes = vr::load_nodes(conn(), box);
  EXPECT_EQ(nodes, (std::vector<vr::NodeRow>{{1, 46.75, 8.0}, {2, 46.75, 8.25}, {4, 47.0, 8.0}}));
  const auto edges = vr::load_edges(conn(), box);
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  for (const auto& e : edges) pairs.emplace_back(e.from_node, e.to_node);
  // The edges statement has no ORDER BY, so the pairs are sorted before comparison.
  std::sort(pairs.begin(), pairs.end());
  // (2, 3) and (4, 5) each have one end outside the box and are dropped, while (1, 2) and (4, 1)
  // are kept.
  EXPECT_EQ(pairs, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {4, 1}}));
  // The box is logged with shortest numbers, so 47.0 appears as "47".
  EXPECT_EQ(log.messages_from(spdlog::level::debug), (std::vector<std::string>{"Loading nodes from database...",
                                                   "Using bounding box: (7.5, 46.5) to (8.25, 47)", "Loaded 3 nodes",
                                                   "Loading edges from routing_edges table...", "Loaded 2 edges"}));

  // Without a rectangle: every node with an edge, by id, and every edge.
  const auto all_nodes = vr::load_nodes(conn(), std::nullopt);
  // Nodes 1 to 5 all have edges; isolated node 6 is excluded, and ORDER BY id puts node 5 last.
  ASSERT_EQ(all_nodes.size(), 5u);
  EXPECT_EQ(all_nodes.back().id, 5);
  EXPECT_EQ(vr::load_edges(conn(), std::nullopt).size(), 4u);
}

// Both nodes lie near lat 10, lon 10, far outside the box, so nothing within it qualifies.
TEST_F(DbTest, EmptyRectangleLoadsNothing) {
  add_node(1, 10.0, 10.0);
  add_node(2, 10.0, 10.1);
  add_edge(1, 2);
  LogCapture log("voltaro_routing::database");
  EXPECT_TRUE(vr::load_nodes(conn(), box).empty());
  EXPECT_TRUE(vr::load_edges(conn(), box).empty());
  const auto lines = log.messages_from(spdlog::level::debug);
  // Only these two lines are looked for; the full log also holds the box line and the loading
  // lines.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Loaded 0 nodes"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Loaded 0 edges"), lines.end());
}

TEST_F(DbTest, EdgeColumnsDecodeWithNullsAsAbsentValues) {
  add_node(1, 46.75, 8.0);
  add_node(2, 46.75, 8.1);
  // way_id 9000000000 exceeds 2^31 − 1, so the expected equality needs a 64-bit field.
  exec("INSERT INTO routing_edges VALUES (1, 2, 9000000000, 12.5, 'motorway', 120, true, 'asphalt', 'CH', -3.25, 1500.5)");
  // Only the required columns are given; the NULLs in the other columns must decode as nullopt.
  exec("INSERT INTO routing_edges (from_node, to_node, distance_m, is_toll) VALUES (2, 1, 0.1, false)");
  auto edges = vr::load_edges(conn(), std::nullopt);
  // Sorted by from_node because load_edges promises no order.
  std::sort(edges.begin(), edges.end(), [](const auto& a, const auto& b) { return a.from_node < b.from_node; });
  ASSERT_EQ(edges.size(), 2u);
  vr::EdgeData full{1, 2, 9000000000, 12.5f, "motorway", 120, true, "asphalt", "CH", -3.25f, 1500.5f};
  EXPECT_EQ(edges[0], full);
  vr::EdgeData bare{2, 1, std::nullopt, 0.1f, std::nullopt, std::nullopt, false, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(edges[1], bare);
}

TEST_F(DbTest, WrongColumnTypeOrNullFailsNamingThePosition) {
  add_node(1, 46.75, 8.0);
  add_node(2, 46.75, 8.1);
  add_edge(1, 2);
  // Schema changes inside a transaction that is rolled back, so other tests see the real schema.
  exec("BEGIN");
  // In edge SELECT order from_node is 0, to_node 1, way_id 2 and distance_m 3; a double column is
  // rejected where real is expected.
  exec("ALTER TABLE routing_edges ALTER COLUMN distance_m TYPE double precision");
  EXPECT_EQ(error_chain([&] { vr::load_edges(conn(), std::nullopt); }),
            "Failed to decode routing edges | error decoding column 3 (distance_m): expected real, found double precision");
  exec("ROLLBACK");

  exec("BEGIN");
  // is_toll is column 6 (highway_type 4, speed_limit_kmh 5). Its field is a plain bool, not
  // optional, so a NULL there must fail.
  exec("ALTER TABLE routing_edges ALTER COLUMN is_toll DROP NOT NULL");
  exec("UPDATE routing_edges SET is_toll = NULL");
  EXPECT_EQ(error_chain([&] { vr::load_edges(conn(), std::nullopt); }),
            "Failed to decode routing edges | error decoding column 6 (is_toll): unexpected NULL");
  exec("ROLLBACK");
}

TEST_F(DbTest, FailedStatementCarriesTheServerError) {
  // The rename is rolled back, so the table is back under its own name for the next check and for
  // later tests.
  exec("BEGIN");
  exec("ALTER TABLE routing_edges RENAME TO routing_edges_elsewhere");
  EXPECT_EQ(error_chain([&] { vr::load_edges(conn(), std::nullopt); }),
            "Failed to query routing edges | ERROR: relation \"routing_edges\" does not exist");
  exec("ROLLBACK");
  exec("BEGIN");
  exec("ALTER TABLE nodes RENAME TO nodes_elsewhere");
  EXPECT_EQ(error_chain([&] { vr::load_nodes(conn(), box); }),
            "Failed to query nodes | ERROR: relation \"nodes\" does not exist");
  exec("ROLLBACK");
}

// Runs its own cluster, because it stops the server under an open connection.
TEST(ConnectionLossDb, StoppedServerReportsOnceOnStandardErrorAndFailsTheQueries) {
  spdlog::set_level(spdlog::level::err);
  // The test locates the pg script through this variable; without it the test cannot start its own
  // cluster.
  const char* source = std::getenv("PATHSMITH_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "PATHSMITH_SOURCE_DIR must name the source tree (set by CTest)";
  // mkdtemp replaces XXXXXX in place, so `dir_template` then holds the created directory.
  char dir_template[] = "/tmp/pathsmith-pg-loss.XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string script = std::string(source) + "/scripts/pg";
  // The script runs with these two variables removed from its environment and its port set to
  // 5432, so it starts a cluster of its own in `dir`.
  const std::string isolated = "env -u PATHSMITH_PG_SOCKET_DIR -u PATHSMITH_PG_LISTEN PATHSMITH_PG_PORT=5432 ";
  ASSERT_EQ(std::system((isolated + script + " start " + dir + " >/dev/null").c_str()), 0);

  // A host that is a directory path makes libpq connect through a Unix socket in that directory.
  const vr::DatabaseConnection db{dir, 5432, "pathsmith", "pathsmith", "pathsmith"};
  std::string first_failure;
  std::string second_failure;
  std::string stderr_text;
  {
    vr::PgConnection conn = vr::connect(db);
    // The new cluster holds no nodes, so the first load succeeds and returns an empty list.
    EXPECT_TRUE(vr::load_nodes(conn, std::nullopt).empty());
    EXPECT_EQ(std::system((script + " stop " + dir).c_str()), 0);

    // stderr is captured only around the failing calls, so the count below sees nothing but their
    // output.
    testing::internal::CaptureStderr();
    first_failure = error_chain([&] { vr::load_nodes(conn, std::nullopt); });
    second_failure = error_chain([&] { vr::load_edges(conn, std::nullopt); });
    stderr_text = testing::internal::GetCapturedStderr();
  }
  std::filesystem::remove_all(dir);

  EXPECT_EQ(first_failure.rfind("Failed to query nodes | ", 0), 0u) << first_failure;
  EXPECT_EQ(second_failure.rfind("Failed to query routing edges | ", 0), 0u) << second_failure;
  // One line for the lost connection, however many statements fail after it.
  ASSERT_EQ(stderr_text.rfind("Database connection error: ", 0), 0u) << stderr_text;
  // Exactly one newline means one report, although two statements fail after the loss.
  EXPECT_EQ(std::count(stderr_text.begin(), stderr_text.end(), '\n'), 1) << stderr_text;
  EXPECT_EQ(stderr_text.back(), '\n');
  // The cluster's password must not appear in the report.
  EXPECT_EQ(stderr_text.find("pathsmith password"), std::string::npos);
}
