#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "import_test_support.h"
#include "test_support/log_capture.h"
#include "test_support/text_file.h"
#include "voltaro_routing/graph/spatial.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/search/landmarks.h"
#include "voltaro_routing/search/router.h"
#include "network.h"

// The gridnav-import binary run as a user runs it, and the real extracts.
namespace gridnav_import {
namespace {

using testing::run_importer;

using test_support::read_text_file;

TEST(EndToEndCli, ImportsTheSampleTownWithProgressAndSummary) {
  testing::TempDir dir;
  const auto r = run_importer({testing::sample_town().string(), "--graph", dir.file("town.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Not a terminal: plain progress lines, then the summary.
  EXPECT_NE(r.err.find("reading relations...\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("writing the graph file: done\n"), std::string::npos) << r.err;
  // Writing shows its progress, not only "done".
  EXPECT_NE(r.err.find("0%\nwriting the graph file: done\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  for (const char* line : {"  nodes:              256\n", "  edges:              484\n",
                           "  restrictions:       2 written (4 edge pairs, 4 OSM triples), 2 skipped (1 via way, 1 broken)\n",
                           "  charging stations:  3\n", "  addresses:          92\n", "  main component:     226 nodes (88.3%)\n"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
  EXPECT_NE(r.err.find("  time:  "), std::string::npos);
  const auto graph = testing::open_without_warnings(dir.file("town.bin"));
  EXPECT_TRUE(voltaro_routing::LandmarkFile::open_for(graph, dir.file("town.bin.landmarks")).has_value());
  // Only the finished graph file and its landmarks are left in the directory.
  const auto names = [&dir] {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) found.insert(entry.path().filename());
    return found;
  };
  EXPECT_EQ(names(), (std::set<std::string>{"town.bin", "town.bin.landmarks"}));
  // Without landmarks the old landmark file goes too.
  ASSERT_EQ(run_importer({testing::sample_town().string(), "--graph", dir.file("town.bin"), "--landmarks", "0"}).status, 0);
  EXPECT_EQ(names(), (std::set<std::string>{"town.bin"}));
}

TEST(EndToEndCli, TheInputNamedAsGraphOutputIsRefusedAndSurvives) {
  testing::TempDir dir;
  const std::string input = dir.file("town.osm");
  std::filesystem::copy_file(testing::sample_town(), input);
  const std::string before = read_text_file(input);
  std::filesystem::create_symlink("town.osm", dir.file("link.bin"));
  for (const std::string& output : {input, dir.file("link.bin")}) {
    SCOPED_TRACE(output);
    const auto r = run_importer({input, "--graph", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: Refusing to write " + output + ": it is the same file as the input " + input + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_text_file(input), before);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 2);
}

// A usage error is a short message and the usage line with status 2, as pathsmith reports it.
TEST(EndToEndCli, UsageErrorsEndWithTheUsageLineAndStatusTwo) {
  const std::string town = testing::sample_town().string();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{town, "--frobnicate"}, "error: The following argument was not expected: --frobnicate\n"},
      {{}, "error: input is required\n"},
      {{town}, "error: nothing to write: give a graph file (-g/--graph-file) and/or --database\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = run_importer(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nUsage: gridnav-import [OPTIONS] input\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Options:"), std::string::npos) << "the whole help instead of the usage line:\n" << r.err;
  }
}

TEST(EndToEndCli, VersionNamesTheToolAndTheProjectVersion) {
  const auto r = run_importer({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("gridnav-import ") + PATHSMITH_VERSION + "\n");
}

TEST(EndToEndCli, BadInputEndsWithAMessageAndStatusOne) {
  testing::TempDir dir;
  const std::string town = testing::sample_town().string();
  std::ofstream(dir.file("broken.osm")) << "<?xml version='1.0'?>\n<osm version='0.6'>\n<node id='1' lat='47' lon=";
  std::ofstream(dir.file("garbage.osm.pbf")) << "this is not a protocol buffer file at all";
  // The input is read twice (relations first): a FIFO would wait for a second writer for ever.
  ASSERT_EQ(::mkfifo(dir.file("pipe.osm").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.osm"));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{dir.file("missing.osm"), "--graph", dir.file("out.bin")}, "Error: Failed to read OSM file " + dir.file("missing.osm")},
      {{dir.file("broken.osm"), "--graph", dir.file("out.bin")}, "Error: Failed to read OSM file " + dir.file("broken.osm")},
      {{dir.file("garbage.osm.pbf"), "--graph", dir.file("out.bin")},
       "Error: Failed to read OSM file " + dir.file("garbage.osm.pbf")},
      {{dir.file("pipe.osm"), "--graph", dir.file("out.bin")},
       "Error: Cannot read OSM file " + dir.file("pipe.osm") + ": it is not a regular file"},
      {{dir.file("folder.osm"), "--graph", dir.file("out.bin")},
       "Error: Cannot read OSM file " + dir.file("folder.osm") + ": it is not a regular file"},
      {{town, "--graph", "/nonexistent-dir/out.bin"},
       "Error: Cannot write graph file /nonexistent-dir/out.bin: directory /nonexistent-dir is missing or not writable"},
      {{town, "--graph", dir.path().string()}, "Error: Cannot write graph file " + dir.path().string() + ": it is a directory"},
      {{town, "--graph", dir.file("out.bin"), "--format-version", "8"},
       "Error: Unsupported graph format version: 8 (expected 1–7)"},
      {{town, "--graph", dir.file("out.bin"), "--format-version", "0"},
       "Error: Unsupported graph format version: 0 (expected 1–7)"},
      {{town, "-g", dir.file("out.bin"), "--country", "Schweiz"}, "Error: Invalid country code 'Schweiz': expected two upper-case letters such as CH"},
      {{town, "-g", dir.file("out.bin"), "--srtm", dir.file("no-tiles")}, "Error: SRTM directory not found: " + dir.file("no-tiles")},
      {{town, "--database", "host=/nonexistent-socket-dir port=1 dbname=x password=hush connect_timeout=2"},
       "Error: Failed to connect to database at /nonexistent-socket-dir:1\n\nCaused by:\n    "},
      // A malformed connection text: the client library's complaint quotes it, password and all.
      {{town, "--database", "postgresql://user:hush@[bad"}, "Error: Invalid database connection text\n"},
      {{town, "--database", "postgresql://user:hush%zz@db.example/x"}, "Error: Invalid database connection text\n"},
      {{town, "--database", "host=db.example hush"}, "Error: Invalid database connection text\n"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const auto r = run_importer(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("hush"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
  }
}

// The database is checked before the input is read: a bad --database fails at once (here before
// the missing input is even noticed) and leaves the graph file as it was.
TEST(EndToEndCli, AnUnusableDatabaseFailsBeforeTheInputIsReadAndTouchesNoFile) {
  testing::TempDir dir;
  std::ofstream(dir.file("graph.bin")) << "previous contents";
  const auto r = run_importer({dir.file("missing.osm"), "--graph", dir.file("graph.bin"), "--database",
                               "host=/nonexistent-socket-dir port=1 dbname=x connect_timeout=2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: Failed to connect to database at /nonexistent-socket-dir:1\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("reading"), std::string::npos) << r.err;
  EXPECT_EQ(read_text_file(dir.file("graph.bin")), "previous contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 1);
}

// A server that accepts connections and never answers: the import gives up after the default
// connect timeout of 10 s, or the one the connection text sets.
TEST(EndToEndCli, ASilentDatabaseServerEndsTheImportAfterTheConnectTimeout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string town = testing::sample_town().string();
  const struct {
    std::string uri;
    double at_least_s;
    double below_s;
  } cases[] = {
      {"postgresql://nobody@127.0.0.1:" + port + "/x", 9.0, 60.0},
      {"postgresql://nobody@127.0.0.1:" + port + "/x?connect_timeout=2", 1.0, 8.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto started = std::chrono::steady_clock::now();
    const auto r = run_importer({town, "--database", c.uri});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.status, 1);
    // The URI carries user information, so the message names no server (it might be a piece of it).
    EXPECT_NE(r.err.find("Error: Failed to connect to database"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("timeout expired"), std::string::npos) << r.err;
    EXPECT_GE(seconds, c.at_least_s);
    EXPECT_LT(seconds, c.below_s);
  }
  ::close(listener);
}

TEST(EndToEndCli, FailedImportLeavesTheOldGraphFileAlone) {
  testing::TempDir dir;
  std::ofstream(dir.file("broken.osm")) << "<osm><way id='1'><nd ref=";
  std::ofstream(dir.file("graph.bin")) << "previous contents";
  const auto r = run_importer({dir.file("broken.osm"), "--graph", dir.file("graph.bin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_text_file(dir.file("graph.bin")), "previous contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 2);
}

// A two-way chain of five nodes and, 1.1 km to the north, a hub with four one-way spokes, one of
// them answered by a one-way road back. The hub has the most exits, yet its strongly connected
// component is only itself and that spoke (2 of 11 nodes); the chain (5 of 11) is the largest.
constexpr const char* kChainAndHub = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version='0.6'>
  <node id='1' lat='47.0' lon='9.000'/><node id='2' lat='47.0' lon='9.001'/><node id='3' lat='47.0' lon='9.002'/>
  <node id='4' lat='47.0' lon='9.003'/><node id='5' lat='47.0' lon='9.004'/>
  <node id='10' lat='47.01' lon='9.002'/><node id='11' lat='47.011' lon='9.002'/><node id='12' lat='47.009' lon='9.002'/>
  <node id='13' lat='47.01' lon='9.003'/><node id='14' lat='47.01' lon='9.004'/><node id='15' lat='47.01' lon='9.001'/>
  <way id='100'><nd ref='1'/><nd ref='2'/><nd ref='3'/><nd ref='4'/><nd ref='5'/><tag k='highway' v='residential'/></way>
  <way id='101'><nd ref='10'/><nd ref='11'/><tag k='highway' v='residential'/><tag k='oneway' v='yes'/></way>
  <way id='102'><nd ref='10'/><nd ref='12'/><tag k='highway' v='residential'/><tag k='oneway' v='yes'/></way>
  <way id='103'><nd ref='10'/><nd ref='13'/><nd ref='14'/><tag k='highway' v='residential'/><tag k='oneway' v='yes'/></way>
  <way id='104'><nd ref='10'/><nd ref='15'/><tag k='highway' v='residential'/><tag k='oneway' v='yes'/></way>
  <way id='105'><nd ref='15'/><nd ref='10'/><tag k='highway' v='residential'/><tag k='oneway' v='yes'/></way>
</osm>
)";

TEST(EndToEndCli, TheSummaryTheFileAndTheRouterAgreeOnTheLargestComponent) {
  testing::TempDir dir;
  test_support::write_text_file(dir.file("chain.osm"), kChainAndHub);
  const auto r = run_importer({dir.file("chain.osm"), "--graph", dir.file("chain.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("  nodes:              11\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  main component:     5 nodes (45.5%)\n"), std::string::npos) << r.err;

  test_support::LogCapture capture("voltaro_routing::graph");
  const auto g = voltaro_routing::MappedGraph::open(dir.file("chain.bin"));
  ASSERT_TRUE(g.has_mapped_main_component());
  std::string logged;
  for (const std::string& line : capture.messages(spdlog::level::info)) logged += line + "\n";
  EXPECT_NE(logged.find("\u2014 5 nodes (45.5%)\n"), std::string::npos) << logged;
  for (double lon = 9.000; lon < 9.0045; lon += 0.001) {
    EXPECT_TRUE(g.in_main_component(testing::nearest_node(g, 47.0, lon))) << lon;
  }
  std::uint32_t members = 0;
  for (voltaro_routing::NodeIndex v = 0; v < g.node_count(); ++v) members += g.in_main_component(v) ? 1 : 0;
  EXPECT_EQ(members, 5u);

  // A start in the middle of the chain snaps onto the chain, not to the hub 1.1 km away.
  const auto snapped = voltaro_routing::find_nearest(g, voltaro_routing::NodePredicate::routable, 47.0, 9.002, 5000.0);
  ASSERT_TRUE(snapped.has_value());
  EXPECT_LT(snapped->distance_m, 1.0);
}

// The real extracts: each imports, opens without warnings and is mostly one strongly connected
// component.
class EndToEndExtract : public ::testing::TestWithParam<const char*> {};

TEST_P(EndToEndExtract, ImportsAndOpensWithMostNodesInTheMainComponent) {
  testing::TempDir dir;
  const std::string input = (testing::osm_data_dir() / (std::string(GetParam()) + "-latest.osm.pbf")).string();
  ASSERT_TRUE(std::filesystem::exists(input)) << input;
  const auto r = run_importer({input, "--graph", dir.file("graph.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto g = testing::open_without_warnings(dir.file("graph.bin"));
  EXPECT_EQ(g.version(), 7u);
  EXPECT_GT(g.node_count(), 5000u);
  EXPECT_TRUE(g.has_mapped_reverse());
  EXPECT_TRUE(g.has_mapped_main_component());
  std::uint32_t members = 0;
  for (voltaro_routing::NodeIndex v = 0; v < g.node_count(); ++v) members += g.in_main_component(v) ? 1 : 0;
  EXPECT_GT(members, g.node_count() * 9 / 10) << members << " of " << g.node_count();
  EXPECT_GT(g.restriction_pairs().size(), 10u);
  // The grid holds every node exactly once.
  const auto grid = g.grid();
  std::uint64_t in_cells = 0;
  for (std::uint32_t c = 0; c < grid.rows * grid.cols; ++c) {
    const auto range = g.cell_range(c);
    in_cells += range.end - range.begin;
  }
  EXPECT_EQ(in_cells, g.node_count());
}

// No stored length is shorter than the great-circle distance between the stored coordinates of
// its ends, so the straight-line bound of the searches (and landmarks built on the lengths) never
// overestimates.
TEST_P(EndToEndExtract, NoStoredLengthIsShorterThanTheDistanceBetweenItsStoredEnds) {
  testing::TempDir dir;
  const std::string input = (testing::osm_data_dir() / (std::string(GetParam()) + "-latest.osm.pbf")).string();
  ASSERT_EQ(run_importer({input, "--graph", dir.file("graph.bin"), "--landmarks", "0"}).status, 0);
  const auto g = testing::open_without_warnings(dir.file("graph.bin"));
  std::uint32_t shorter = 0;
  double worst_shortfall_m = 0.0;
  for (voltaro_routing::NodeIndex u = 0; u < g.node_count(); ++u) {
    const auto a = g.node_coord(u);
    const auto edges = g.out_edges(u);
    for (voltaro_routing::EdgeIndex e = edges.begin; e < edges.end; ++e) {
      const auto view = g.edge(e);
      const auto b = g.node_coord(view.target);
      const double shortfall = haversine_m(a.lat, a.lon, b.lat, b.lon) - view.length_m;
      if (shortfall > 0.0) ++shorter;
      worst_shortfall_m = std::max(worst_shortfall_m, shortfall);
    }
  }
  EXPECT_GT(g.edge_count(), 5000u);
  EXPECT_EQ(shorter, 0u) << "worst by " << worst_shortfall_m << " m";
}

// The landmark file written with each extract only changes how far the searches look: between
// seeded pairs of main-component nodes every route costs the same with and without it, for
// "car-fast" with and without tolls avoided and for "car-short" (the restricted search, as the
// extracts carry turn restrictions).
TEST_P(EndToEndExtract, LandmarkBoundsLeaveRouteCostsUnchanged) {
  namespace vr = voltaro_routing;
  testing::TempDir dir;
  const std::string input = (testing::osm_data_dir() / (std::string(GetParam()) + "-latest.osm.pbf")).string();
  ASSERT_EQ(run_importer({input, "--graph", dir.file("graph.bin")}).status, 0);
  const auto g = testing::open_without_warnings(dir.file("graph.bin"));
  const auto landmarks = vr::LandmarkFile::open_for(g, vr::landmark_path_for(dir.file("graph.bin")));
  ASSERT_TRUE(landmarks.has_value());
  std::vector<vr::NodeIndex> main_nodes;
  for (vr::NodeIndex v = 0; v < g.node_count(); ++v) {
    if (g.in_main_component(v)) main_nodes.push_back(v);
  }
  const auto profile = [](const char* name) { return vr::RoutingProfile::by_name_with_config(name, vr::EvConfig{}); };
  const vr::RoutingProfile profiles[] = {
      profile("car-fast"), profile("car-short"),
      profile("car-fast").with_toll_overrides(std::vector<std::string>{"AD", "LI", "MC", "FR", "ES", "AT", "CH", "IT"},
                                              std::nullopt, false)};
  std::mt19937 rng(17);
  std::uint64_t steps_with = 0;
  std::uint64_t steps_without = 0;
  for (int query = 0; query < 12; ++query) {
    const vr::NodeIndex from = main_nodes[rng() % main_nodes.size()];
    const vr::NodeIndex to = main_nodes[rng() % main_nodes.size()];
    for (const vr::RoutingProfile& p : profiles) {
      SCOPED_TRACE(::testing::Message() << p.name() << " " << from << " -> " << to);
      const vr::RouteRequest request{from, to, 50'000'000, std::nullopt};
      const auto without = vr::find_route(g, p, request);
      const auto with = vr::find_route(g, p, request, &*landmarks);
      ASSERT_EQ(with.has_value(), without.has_value());
      if (!with.has_value()) continue;
      EXPECT_NEAR(with.value().total_cost, without.value().total_cost, 1e-9 * without.value().total_cost);
      steps_with += with.value().steps;
      steps_without += without.value().steps;
    }
  }
  EXPECT_LT(steps_with, steps_without);
}

INSTANTIATE_TEST_SUITE_P(RealData, EndToEndExtract, ::testing::Values("monaco", "liechtenstein", "andorra"));

// The main-component node nearest to a point.
voltaro_routing::NodeIndex nearest_main_node(const voltaro_routing::MappedGraph& g, double lat, double lon) {
  voltaro_routing::NodeIndex best = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (voltaro_routing::NodeIndex v = 0; v < g.node_count(); ++v) {
    if (!g.in_main_component(v)) continue;
    const auto c = g.node_coord(v);
    const double d = haversine_m(lat, lon, c.lat, c.lon);
    if (d < best_d) {
      best_d = d;
      best = v;
    }
  }
  return best;
}

struct Trip {
  const char* extract;
  double from_lat, from_lon, to_lat, to_lon;
};

class EndToEndTrip : public ::testing::TestWithParam<Trip> {};

// Two places far apart in the country are joined by the router's shortest car route (the graphs
// carry turn restrictions, so this is the restricted search), and its length lies between the
// straight-line distance and three times it.
TEST_P(EndToEndTrip, FarApartPlacesAreJoinedByAPlausibleRoadDistance) {
  const Trip& trip = GetParam();
  testing::TempDir dir;
  const std::string input = (testing::osm_data_dir() / (std::string(trip.extract) + "-latest.osm.pbf")).string();
  const auto r = run_importer({input, "--graph", dir.file("graph.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto g = testing::open_without_warnings(dir.file("graph.bin"));
  const auto from = nearest_main_node(g, trip.from_lat, trip.from_lon);
  const auto to = nearest_main_node(g, trip.to_lat, trip.to_lon);
  const auto a = g.node_coord(from);
  const auto b = g.node_coord(to);
  EXPECT_LT(haversine_m(trip.from_lat, trip.from_lon, a.lat, a.lon), 300.0);
  EXPECT_LT(haversine_m(trip.to_lat, trip.to_lon, b.lat, b.lon), 300.0);
  const double straight = haversine_m(a.lat, a.lon, b.lat, b.lon);
  const auto profile = voltaro_routing::RoutingProfile::by_name_with_config("car-short", voltaro_routing::EvConfig{});
  const auto outcome = voltaro_routing::find_route(g, profile, {from, to, 50'000'000, std::nullopt});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  const auto& path = outcome.value().path;
  ASSERT_GE(path.size(), 2u);
  EXPECT_EQ(path.front(), from);
  EXPECT_EQ(path.back(), to);
  double road = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    const auto u = g.node_coord(path[i - 1]);
    const auto v = g.node_coord(path[i]);
    road += haversine_m(u.lat, u.lon, v.lat, v.lon);
  }
  EXPECT_GT(road, straight);
  EXPECT_LT(road, 3.0 * straight);
}

INSTANTIATE_TEST_SUITE_P(
    RealData, EndToEndTrip,
    ::testing::Values(Trip{"monaco", 43.7247, 7.4155, 43.7470, 7.4330},           // Fontvieille to Larvotto
                      Trip{"liechtenstein", 47.0660, 9.5030, 47.2440, 9.5280},    // Balzers to Ruggell
                      Trip{"andorra", 42.4640, 1.4910, 42.5425, 1.7330}),         // Sant Julià to Pas de la Casa
    [](const ::testing::TestParamInfo<Trip>& info) { return std::string(info.param.extract); });

TEST(EndToEndExtractCountry, LiechtensteinRoadsLieInLiechtenstein) {
  testing::TempDir dir;
  const std::string input = (testing::osm_data_dir() / "liechtenstein-latest.osm.pbf").string();
  const auto r = run_importer({input, "--graph", dir.file("graph.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto g = testing::open_without_warnings(dir.file("graph.bin"));
  // Vaduz centre is inside the country's boundary.
  const auto v = testing::nearest_node(g, 47.1410, 9.5215);
  const auto range = g.out_edges(v);
  ASSERT_FALSE(range.empty());
  EXPECT_EQ(g.edge(range.begin).country(), "LI");
}

}  // namespace
}  // namespace gridnav_import
