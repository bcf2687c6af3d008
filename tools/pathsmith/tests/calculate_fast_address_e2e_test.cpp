// `pathsmith calculate-fast` between addresses resolved through the test database that
// scripts/test starts (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE).

#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/process.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/graph/graph_writer.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
using testing::ProcessResult;

// Before each test, the address table is emptied and refilled with two rows, and a configuration
// directory aimed at the test database and a three-node graph file are written.
class CalculateFastAddressDbE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = vr::connect(testing::test_database());
    conn.query("TRUNCATE address_points");
    // The text arguments go into the SQL as written, so callers pass quoted literals or the bare
    // word NULL. ST_MakePoint takes longitude first, hence {1}, {0}.
    const auto add = [&](double lat, double lon, const char* name, const char* street, const char* number) {
      conn.query(fmt::format(
          "INSERT INTO address_points (lat, lon, name, street, housenumber, city, geometry) "
          "VALUES ({0}, {1}, {2}, {3}, {4}, 'Testdorf', ST_SetSRID(ST_MakePoint({1}, {0}), 4326))",
          lat, lon, name, street, number));
    };
    // This row has a street and house number but no name; the passing run expects it labelled
    // 'Hauptstrasse 1, Testdorf'.
    add(47.0001, 9.0, "NULL", "'Hauptstrasse'", "'1'");
    // This row has only a name; its point lies 0.0001 degrees of longitude west of node 2 at 9.02.
    add(47.0, 9.0199, "'Bahnhof Testdorf'", "NULL", "NULL");

    // Placeholder start and end, which the resolved addresses replace in the passing run.
    testing::write_config_dir(dir_.path() / "config", {0.0, 0.0}, {0.0, 0.0});
    testing::write_test_database_target(dir_.path() / "config");

    //   0 --- 1 --- 2   residential, both ways
    vr::GraphFileContent g;
    // Three nodes on latitude 47, each 0.01 degrees of longitude apart; the street address lies
    // near node 0 and the station near node 2.
    g.nodes = {{100, 47.0, 9.0}, {101, 47.0, 9.01}, {102, 47.0, 9.02}};
    testing::add_two_way(g, 0, 1);
    testing::add_two_way(g, 1, 2);
    graph_ = dir_.file("graph.bin");
    vr::write_graph_file(graph_, g, vr::GraphWriteOptions{});
  }

  // The info filter for pathsmith makes the "Resolved start/end" lines appear on standard output,
  // where the test looks for them.
  ProcessResult run(std::vector<std::string> extra) {
    std::vector<std::string> args = {"calculate-fast", "--graph-file", graph_, "--config-dir", dir_.file("config")};
    args.insert(args.end(), extra.begin(), extra.end());
    testing::ProcessOptions options;
    options.env["SPDLOG_LEVEL"] = "pathsmith=info";
    return testing::run_pathsmith(args, options);
  }

  testing::TempDir dir_;
  std::string graph_;
};

// One test, because every test process refills the shared address table.
TEST_F(CalculateFastAddressDbE2e, ResolvedAddressesReplaceTheCoordinatesAndFailuresEndTheRun) {
  // Start coordinates of (10, 10) are also given, but the expected start is the address point, so
  // a resolved address wins over the coordinates. The lowercase "bahnhof" must still find 'Bahnhof
  // Testdorf'.
  const ProcessResult r = run({"-t", "local", "--start-address", "Hauptstrasse 1", "--start-lat", "10",
                               "--start-lon", "10", "--end-address", "bahnhof"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("INFO pathsmith: Resolved start: \"Hauptstrasse 1\" -> (47.0001, 9) 'Hauptstrasse 1, Testdorf'\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("INFO pathsmith: Resolved end: \"bahnhof\" -> (47, 9.0199) 'Bahnhof Testdorf"), std::string::npos)
      << r.out;
  // Three route nodes: the start snaps to node 0 and the end to node 2.
  EXPECT_NE(r.out.find("Start: (47.0001, 9)\nEnd: (47, 9.0199)\nRoute nodes: 3\n"), std::string::npos) << r.out;

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-t", "local", "--end-address", "Nowhere Road 99"}, "Error: No match found for address: 'Nowhere Road 99'\n"},
      // No word matches: neither optional words alone nor unmatched optional words making up for an
      // unmatched required one may pick a row.
      {{"-t", "local", "--start-address", "xyzzy"}, "Error: No match found for address: 'xyzzy'\n"},
      {{"-t", "local", "--start-address", "Nirgendweg Genf Basel"},
       "Error: No match found for address: 'Nirgendweg Genf Basel'\n"},
      {{"-t", "master", "--start-address", "Hauptstrasse"}, "Error: 'master' database not configured\n"},
      {{"-t", "staging", "--start-address", "Hauptstrasse"},
       "Error: Invalid target 'staging'. Use 'master', 'production', or 'local'\n"},
  };
  // Each failure must exit with status 1, write exactly its message to standard error and print no
  // report.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const ProcessResult failed = run(cases[i].args);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, cases[i].error);
    EXPECT_EQ(failed.out.find("Route Calculation Results"), std::string::npos);
  }
}

}  // namespace
}  // namespace pathsmith
