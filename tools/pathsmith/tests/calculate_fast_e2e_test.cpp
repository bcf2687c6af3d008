// `pathsmith calculate-fast` with a car profile, run as a user would: graph files written by the
// graph writer, a configuration directory in a temporary directory, no database.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixture.h"
#include "support/process.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/geo.h"
#include "voltaro_routing/graph/graph_writer.h"
#include "voltaro_routing/search/landmarks.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
using testing::ProcessResult;
using testing::TempDir;
using Args = std::vector<std::string>;

// Road class codes written into the test edges; kAustria is the country code given to tolled
// edges, which `--avoid-tolls AT` refers to.
constexpr std::uint8_t kMotorway = 0;
constexpr std::uint8_t kSecondary = 6;
constexpr std::uint8_t kResidential = 11;
constexpr std::uint8_t kAustria = 1;

// Writes a road in both directions, with a length taken as the haversine distance between its
// nodes. For example, 0.01 degrees of longitude at latitude 47 is 758.4 m. The reverse copy swaps
// both ends and the elevations, so a climb one way is a descent the other. Only tolled edges get a
// country.
void add_two_way(vr::GraphFileContent& g, vr::NodeIndex a, vr::NodeIndex b, std::uint8_t road_class,
                 bool toll = false, std::optional<std::pair<float, float>> elevations = std::nullopt) {
  const auto& na = g.nodes[a];
  const auto& nb = g.nodes[b];
  vr::GraphWriterEdge e;
  e.length_m = static_cast<float>(vr::haversine_m(na.lat, na.lon, nb.lat, nb.lon));
  e.road_class_code = road_class;
  e.toll = toll;
  e.country_code = toll ? kAustria : 0;
  e.from = a;
  e.to = b;
  if (elevations) {
    e.ele_from_m = elevations->first;
    e.ele_to_m = elevations->second;
  }
  g.edges.push_back(e);
  std::swap(e.from, e.to);
  if (elevations) std::swap(e.ele_from_m, e.ele_to_m);
  g.edges.push_back(e);
}

//        3
//      /   \          0-1 residential, 1=2 tolled motorway (AT), 0-3 and 3-2 secondary
//     0 --- 1 === 2
vr::GraphFileContent toll_or_detour_network(bool with_elevation) {
  // The first field of each node is the id printed in errors ("nodes 100 and 102"); edges use the
  // list positions 0 to 3.
  vr::GraphFileContent g;
  g.nodes = {{100, 47.0, 9.0}, {101, 47.0, 9.01}, {102, 47.0, 9.02}, {103, 47.009, 9.01}};
  using Ele = std::optional<std::pair<float, float>>;
  // Node 1 has the elevation 412.5 on both of its edges, so the profile has no jump there.
  add_two_way(g, 0, 1, kResidential, false, with_elevation ? Ele({400.0f, 412.5f}) : std::nullopt);
  add_two_way(g, 1, 2, kMotorway, true, with_elevation ? Ele({412.5f, 405.2f}) : std::nullopt);
  add_two_way(g, 0, 3, kSecondary);
  add_two_way(g, 3, 2, kSecondary);
  return g;
}

class CalculateFastE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default trip runs from node 0 at (47, 9) to node 2 at (47, 9.02); tests move either end
    // with command-line options.
    testing::write_config_dir(dir_.path() / "config", {47.0, 9.0}, {47.0, 9.02});
  }

  // Tests that need two graphs pass different names, so the files do not overwrite each other.
  std::string write_graph(const vr::GraphFileContent& g, const std::string& name = "graph.bin") {
    const std::string path = dir_.file(name);
    vr::write_graph_file(path, g, vr::GraphWriteOptions{});
    return path;
  }

  // Adds the extra options after the graph and configuration ones; options such as --end-lat then
  // take the place of the values from navigation.yaml.
  ProcessResult run(const std::string& graph, Args extra, testing::ProcessOptions options = {}) {
    Args args = {"calculate-fast", "--graph-file", graph, "--config-dir", dir_.file("config")};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::run_pathsmith(args, options);
  }

  TempDir dir_;
};

// Removes the two timing lines, whose values vary from run to run.
std::string without_timings(const std::string& out) {
  // Keeps the label through $1, so "Route time: 3.4 ms\n" becomes "Route time: <ms>\n"; only
  // values with exactly one decimal digit are replaced.
  return std::regex_replace(out, std::regex("(Route|Total) time: [0-9]+\\.[0-9] ms\n"), "$1 time: <ms>\n");
}

TEST_F(CalculateFastE2e, PrintsTheReportForTheConfiguredRouteAndNothingElse) {
  const ProcessResult r = run(write_graph(toll_or_detour_network(false)), {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The expected distance is that of the direct way 0→1→2, two edges of 758.4 m, printed with two
  // decimals as 1.52.
  const double km = (vr::haversine_m(47.0, 9.0, 47.0, 9.01) + vr::haversine_m(47.0, 9.01, 47.0, 9.02)) / 1000.0;
  const std::regex report(
      "\n=== Route Calculation Results \\(Fast\\) ===\n"
      "Profile: car-fast \\(time \\(seconds\\)\\)\n"
      "Start: \\(47, 9\\)\n"
      "End: \\(47, 9\\.02\\)\n"
      "Route nodes: 3\n"
      "Total distance: " + voltaro_routing::format::fixed(km, 2) + " km\n"
      "Estimated time: 2 min\n"  // 758.4 m residential at 30 km/h and 758.4 m motorway at 130 km/h: 112 s
      "Total cost: [0-9]+\\.[0-9] time \\(seconds\\)\n"
      "Nodes explored: [0-9]+\n"
      "Route time: <ms>\n"
      "Total time: <ms>\n");
  // regex_match must match the whole output, so any extra line fails the test.
  EXPECT_TRUE(std::regex_match(without_timings(r.out), report)) << r.out;
}

TEST_F(CalculateFastE2e, TollAvoidanceTakesTheDetourUnlessAllTollsAreAllowed) {
  const std::string graph = write_graph(toll_or_detour_network(false));
  struct Case {
    Args args;
    const char* route_nodes;
  };
  // The detour 0→3→2 also has three nodes, so the count cannot tell the ways apart. A lowercase
  // code and a list containing AT both avoid the toll, while --allow-all-tolls brings it back.
  const Case cases[] = {
      {{}, "Route nodes: 3\n"},
      {{"--avoid-tolls", "at"}, "Route nodes: 3\n"},  // via node 3, also three nodes; checked below
      {{"--avoid-tolls", "DE,AT"}, "Route nodes: 3\n"},
      {{"--avoid-tolls", "AT", "--allow-all-tolls"}, "Route nodes: 3\n"},
  };
  std::vector<std::string> documents;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const std::string output = dir_.file("route" + std::to_string(i) + ".geojson");
    Args args = cases[i].args;
    args.insert(args.end(), {"--output", output});
    const ProcessResult r = run(graph, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(cases[i].route_nodes), std::string::npos) << r.out;
    documents.push_back(testing::read_text_file(output));
  }
  // The second coordinate of the route tells which way it went: node 1 (toll) or node 3 (detour).
  const auto via_lat = [](const std::string& doc) {
    // GeoJSON stores points as [longitude, latitude], so [1][1] is the latitude of the second
    // point: 47.0 through node 1 or 47.009 through node 3. The expected values go through float,
    // as the node coordinates are written.
    return nlohmann::json::parse(doc)["features"][0]["geometry"]["coordinates"][1][1].get<double>();
  };
  EXPECT_EQ(via_lat(documents[0]), static_cast<double>(47.0f));
  EXPECT_EQ(via_lat(documents[1]), static_cast<double>(47.009f));
  EXPECT_EQ(via_lat(documents[2]), static_cast<double>(47.009f));
  EXPECT_EQ(via_lat(documents[3]), static_cast<double>(47.0f));
}

// The driving time of a car route, whatever the profile minimises: 0→1 is 758.4 m of residential
// road (30 km/h: 91.0 s), 1→2 758.4 m of motorway (130 km/h: 21.0 s); car-short takes the same
// way (1,517 m against 2,511 m round node 3) and is timed with car-fast's speeds, not its metres.
TEST_F(CalculateFastE2e, EveryCarProfileReportsTheDrivingTime) {
  const std::string graph = write_graph(toll_or_detour_network(false));
  // Both profiles must report 91.0 + 21.0 = 112 s, shown as 2 min, in the report, in the GeoJSON
  // properties and in the GPX description.
  for (const char* profile : {"car-fast", "car-short"}) {
    SCOPED_TRACE(profile);
    const std::string output = dir_.file(std::string(profile) + ".geojson");
    const std::string gpx = dir_.file(std::string(profile) + ".gpx");
    const ProcessResult r = run(graph, {"--profile", profile, "--output", output, "--gpx", gpx});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" km\nEstimated time: 2 min\n"), std::string::npos) << r.out;
    const auto document = nlohmann::json::parse(testing::read_text_file(output));
    EXPECT_EQ(document["features"][0]["properties"]["estimated_time_s"].get<double>(), 112.0);
    EXPECT_NE(testing::read_text_file(gpx).find("<desc>Estimated time: 2 min</desc></metadata>"), std::string::npos);
  }
}

TEST_F(CalculateFastE2e, SearchFailuresNameTheSnappedNodes) {
  //   0 === 1   the only connection is a tolled motorway
  vr::GraphFileContent g;
  g.nodes = {{100, 47.0, 9.0}, {101, 47.0, 9.01}};
  // With its only edge tolled, avoiding AT leaves the two nodes unconnected.
  add_two_way(g, 0, 1, kMotorway, true);
  const std::string toll_only = write_graph(g, "toll_only.bin");
  const std::string network = write_graph(toll_or_detour_network(false));
  // The bounds come from the nodes: latitude from node 0 (47.0) to node 3 (47.009), longitude from
  // node 0 (9.0) to node 2 (9.02).
  const std::string covers = "The graph covers latitudes 47.0000 to 47.0090 and longitudes 9.0000 to 9.0200; ";

  struct Case {
    std::string graph;
    Args args;
    std::string error;
  };
  const Case cases[] = {
      {toll_only, {"--end-lat", "47.0", "--end-lon", "9.01", "--avoid-tolls", "AT"},
       "Error: No route between nodes 100 and 101: No drivable route found between these points on the loaded map "
       "(disconnected network or impassable roads).\n"},
      {network, {"--max-steps", "1"},
       "Error: No route between nodes 100 and 102: Route search hit the step budget (1). The trip may be too long for "
       "this limit\xE2\x80\x94try increasing MaxSteps or splitting into shorter legs.\n"},
      // Far from the network (4,115 km from its corner (47, 9.02); 94.5 degrees of latitude south of
      // its edge, 10,508 km); with latitude and longitude swapped the point lies inside it.
      {network, {"--start-lat", "10", "--start-lon", "10"},
       "Error: No routable node near start (10, 10). " + covers + "the point lies 4115 km outside.\n"},
      {network, {"--end-lat", "-47.5", "--end-lon", "9.01"},
       "Error: No routable node near end (-47.5, 9.01). " + covers + "the point lies 10508 km outside.\n"},
      {network, {"--start-lat", "9.005", "--start-lon", "47.0"},
       "Error: No routable node near start (9.005, 47). " + covers +
           "the point lies 5538 km outside. Latitude and longitude may be swapped: (47, 9.005) lies inside.\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const ProcessResult r = run(cases[i].graph, cases[i].args);
    EXPECT_EQ(r.status, 1);
    // A failed search prints nothing on standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, cases[i].error);
  }
}

// Only the end on the command line: the start comes from navigation.yaml, which the message says
// (its (46, 9) lies one degree of latitude, 111 km, south of the network).
TEST_F(CalculateFastE2e, APointFromTheConfigurationThatFindsNoRoadSaysWhereItCameFrom) {
  const std::filesystem::path far = dir_.path() / "far";
  // The start (46, 9) comes only from this configuration; the command line supplies just the end.
  testing::write_config_dir(far, {46.0, 9.0}, {47.0, 9.02});
  const ProcessResult r = testing::run_pathsmith({"calculate-fast", "--graph-file", write_graph(toll_or_detour_network(false)),
                                                  "--config-dir", far.string(), "--end-lat", "47", "--end-lon", "9.02"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: No routable node near start (46, 9). The graph covers latitudes 47.0000 to 47.0090 and "
                   "longitudes 9.0000 to 9.0200; the point lies 111 km outside. The start comes from " +
                       (far / "navigation.yaml").string() + " (no start was given on the command line).\n");
}

TEST_F(CalculateFastE2e, StartAndEndOnTheSameNodeGiveAOneNodeRoute) {
  // Both points lie 0.0001 degrees from node 0 and snap to it, giving a route of one node with no
  // distance and no cost. The graph has elevations, but the output must contain no elevation
  // section.
  const ProcessResult r = run(write_graph(toll_or_detour_network(true)),
                              {"--start-lat", "47.0001", "--start-lon", "9.0", "--end-lat", "47.0", "--end-lon", "9.0001"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Route nodes: 1\nTotal distance: 0.00 km\nEstimated time: 0 min\nTotal cost: 0.0 time (seconds)\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Elevation"), std::string::npos) << r.out;
}

TEST_F(CalculateFastE2e, ElevationProfileAndDocumentFollowTheEdgesUsed) {
  const std::string output = dir_.file("route.geojson");
  const ProcessResult r = run(write_graph(toll_or_detour_network(true)), {"--output", output});
  ASSERT_EQ(r.status, 0) << r.err;
  // 0→1 climbs 12.5 m, 1→2 descends 7.3 m; elevations seen are 412.5 and 405.2.
  EXPECT_NE(r.out.find("\n--- Elevation Profile ---\n"
                       "Total ascent:    12 m\n"
                       "Total descent:   7 m\n"
                       "Min elevation:   405 m\n"
                       "Max elevation:   412 m\n"),  // 412.5 rounds half to even
            std::string::npos)
      << r.out;
  // The save message comes last, after the report.
  EXPECT_TRUE(r.out.ends_with("\nRoute saved to " + output + "\n")) << r.out;

  const std::string text = testing::read_text_file(output);
  // The document is written without a trailing newline.
  EXPECT_FALSE(text.ends_with("\n"));
  const auto doc = nlohmann::json::parse(text);
  const auto& properties = doc["features"][0]["properties"];
  EXPECT_EQ(properties["profile"], "car-fast");
  EXPECT_EQ(properties["route_nodes"], 3);
  // The document keeps the unrounded values that the report rounds. The minimum comes from a float
  // elevation, so it is compared as one.
  EXPECT_EQ(properties["total_ascent_m"].get<double>(), 12.5);
  EXPECT_EQ(properties["total_descent_m"].get<double>(), 7.3);
  EXPECT_EQ(properties["min_elevation_m"].get<double>(), static_cast<double>(405.2f));
  EXPECT_EQ(properties["max_elevation_m"].get<double>(), 412.5);
  // The start is written longitude first, like the coordinates.
  EXPECT_EQ(properties["start"], nlohmann::json::parse("[9.0, 47.0]"));
  const auto& coordinates = doc["features"][0]["geometry"]["coordinates"];
  ASSERT_EQ(coordinates.size(), 3u);
  // The first point has no elevation. Each later point carries the end elevation of the edge used
  // to reach it: 412.5 at node 1 and 405.2 at node 2.
  EXPECT_EQ(coordinates[0].size(), 2u);
  EXPECT_EQ(coordinates[1][2].get<double>(), 412.5);
  EXPECT_EQ(coordinates[2][2].get<double>(), static_cast<double>(405.2f));
}

TEST_F(CalculateFastE2e, UnwritableOutputFailsAfterTheReportAndKeepsNoPartialFile) {
  // The parent directory does not exist, so the write fails only after routing. The report is
  // already printed, "Route saved" is not, and the run exits with status 1.
  const std::string output = dir_.file("missing-dir/route.geojson");
  const ProcessResult r = run(write_graph(toll_or_detour_network(false)), {"--output", output});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("=== Route Calculation Results (Fast) ==="), std::string::npos);
  EXPECT_EQ(r.out.find("Route saved"), std::string::npos);
  EXPECT_EQ(r.err, "Error: Failed to write " + output + "\n\nCaused by:\n    No such file or directory (os error 2)\n");
}

TEST_F(CalculateFastE2e, OutputsNeverReplaceInputsLinksOrDevices) {
  const std::string graph = write_graph(toll_or_detour_network(false));
  const std::string graph_bytes = testing::read_text_file(graph);
  const std::string navigation = dir_.file("config/navigation.yaml");
  const std::string landmarks = vr::landmark_path_for(graph);
  // Writes a landmark file at the path pathsmith reads beside the graph, so it becomes a third
  // input to protect.
  vr::write_landmark_file(vr::MappedGraph::open(graph), landmarks, 2);
  const std::string landmark_bytes = testing::read_text_file(landmarks);
  // Each input is named as an output: the graph, the configuration's navigation.yaml and the
  // landmark file, the last with each of the three output options.
  const std::pair<std::string, const char*> outputs[] = {
      {graph, "-o"}, {navigation, "-o"}, {landmarks, "-o"}, {landmarks, "--gpx"}, {landmarks, "--map"}};
  for (const auto& [input, option] : outputs) {
    SCOPED_TRACE(input + " " + option);
    const ProcessResult r = run(graph, {option, input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Refusing to write " + input + ": it is the same file as the input " + input + "\n");
  }
  // The refused runs must leave the inputs unchanged, byte for byte.
  EXPECT_EQ(testing::read_text_file(graph), graph_bytes);
  EXPECT_EQ(testing::read_text_file(landmarks), landmark_bytes);
  ASSERT_EQ(run(graph, {}).status, 0);  // configuration, graph and landmarks still load

  // A symbolic link keeps pointing at the document, which is written.
  std::filesystem::create_directory(dir_.path() / "documents");
  testing::write_text_file(dir_.path() / "documents" / "route.geojson", "old");
  // The link target is relative to the link's directory. The run must write through the link into
  // documents/route.geojson, replacing "old" with a JSON document, and leave the link in place.
  std::filesystem::create_symlink("documents/route.geojson", dir_.path() / "latest.geojson");
  ProcessResult r = run(graph, {"-o", dir_.file("latest.geojson")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / "latest.geojson"));
  EXPECT_TRUE(testing::read_text_file(dir_.path() / "documents" / "route.geojson").starts_with("{"));

  // A private copy of /dev/null stays a device.
  const std::string device = dir_.file("null");
  // Creates a character device with the numbers of /dev/null. This needs root, so without it the
  // test stops here. After the run, the path must still be a device and not a regular file.
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod needs root";
  r = run(graph, {"-o", device});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_character_file(device));
}

// Two outputs of one run naming one file would leave only the second while both were reported
// as saved: the run is refused before it routes, and nothing is written.
TEST_F(CalculateFastE2e, TwoOutputsNamingOneFileAreRefusedBeforeTheRoute) {
  const std::string graph = write_graph(toll_or_detour_network(false));
  std::filesystem::create_directory(dir_.path() / "out");
  const std::string kept = dir_.file("out/kept.json");
  testing::write_text_file(kept, "kept");
  std::filesystem::create_hard_link(kept, dir_.path() / "out" / "link.json");
  const std::string fresh = dir_.file("out/route");
  // This path reaches out/route through ".." and "."; the hard link gives kept a second name. Each
  // case names one file in a different way.
  const std::string spelled_apart = dir_.file("out/../out/./route");
  struct Case {
    Args outputs;
    std::string first;   // "{option} {path}" as the message names them
    std::string second;
  };
  // The message names the options in the order output, map, gpx, whatever their order on the
  // command line: case 3 gives --gpx first but expects --output first.
  const Case cases[] = {
      {{"--map", fresh, "--gpx", fresh}, "--map " + fresh, "--gpx " + fresh},
      {{"-o", fresh, "--map", spelled_apart}, "--output " + fresh, "--map " + spelled_apart},
      {{"--gpx", kept, "--output", dir_.file("out/link.json")}, "--output " + dir_.file("out/link.json"),
       "--gpx " + kept},
      {{"-o", dir_.file("out/other"), "--map", kept, "--gpx", kept}, "--map " + kept, "--gpx " + kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.second);
    const ProcessResult r = run(graph, c.outputs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + c.first + " and " + c.second + " name the same file: give each output a path of its own\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing::read_text_file(kept), "kept");
    // Even the output with a path of its own is never created, so the run is refused before
    // anything is written.
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out" / "other"));
  }

  // A device takes each output in turn: nothing is replaced, so it may be named twice.
  const ProcessResult r = run(graph, {"--map", "/dev/null", "--gpx", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(CalculateFastE2e, AFifoAsGraphFileFailsAtOnce) {
  const std::string fifo = dir_.file("graph.fifo");
  // Opening a FIFO for reading waits for a writer; the run must fail at once instead, naming the
  // file type.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ProcessResult r = run(fifo, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Failed to open graph file: " + fifo + "\n\nCaused by:\n    not a regular file (a FIFO)\n");
}

// A directory opens like a file; only the mapping fails, with a cause that does not say why.
TEST_F(CalculateFastE2e, ADirectoryAsGraphOrLandmarkFileIsNamedAsOne) {
  const std::string is_directory = "\n\nCaused by:\n    Is a directory (os error 21)\n";
  const std::string directory = dir_.file("graph.dir");
  std::filesystem::create_directory(directory);
  ProcessResult r = run(directory, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Failed to open graph file: " + directory + is_directory);

  const std::string graph = write_graph(toll_or_detour_network(false));
  // A directory at graph + ".landmarks" takes the place of the landmark file that pathsmith opens
  // beside the graph.
  std::filesystem::create_directory(graph + ".landmarks");
  r = run(graph, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Failed to open landmark file: " + graph + ".landmarks" + is_directory);
}

TEST_F(CalculateFastE2e, AReportThatCannotBeWrittenFailsTheRun) {
  // The shell sends standard output to a full device before starting pathsmith.
  const std::string graph = write_graph(toll_or_detour_network(false));
  // The shell passes the pathsmith binary as $0 and the rest as "$@", then exec replaces itself
  // with pathsmith, so the status is pathsmith's. Writes to /dev/full fail because the device is
  // always full.
  const ProcessResult r = testing::run_process(
      "/bin/sh", {"-c", "exec \"$0\" \"$@\" > /dev/full", testing::pathsmith_binary(), "calculate-fast",
                  "--graph-file", graph, "--config-dir", dir_.file("config")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: Failed to write the report to standard output\n")) << r.err;
}

// A mistyped profile must not route with the fallback while its warning is filtered out.
TEST_F(CalculateFastE2e, UnknownProfileIsAUsageErrorListingTheProfiles) {
  const ProcessResult r = run(write_graph(toll_or_detour_network(false)), {"--profile", "bicycle"});
  // Status 2 marks a usage error; failures of the run itself exit with 1.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("'bicycle': no such profile; the profiles are car-fast, car-short, ev-default, ev-efficient"),
            std::string::npos)
      << r.err;
}

TEST_F(CalculateFastE2e, ProgressLinesAppearWithTheInfoFilter) {
  testing::ProcessOptions options;
  // A plain "info" filter lets through every target, so the graph library's line appears too, not
  // only pathsmith's.
  options.env["SPDLOG_LEVEL"] = "info";
  const std::string graph = write_graph(toll_or_detour_network(false));
  const ProcessResult r = run(graph, {}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the prefix of the start node line is checked. The graph count follows from four two-way
  // roads, each adding two edges.
  const std::vector<std::string> lines = {
      "INFO pathsmith: Opening graph file: " + graph,
      "INFO pathsmith: Route: (47, 9) -> (47, 9.02)",
      "INFO pathsmith: Using profile: car-fast (time (seconds))",
      "INFO pathsmith:   Start node: idx=",
      "INFO pathsmith: Computing route (bidirectional A*, max 50000000 steps)...",
      "INFO voltaro_routing::graph: Opened graph: 4 nodes, 8 edges",
  };
  for (const std::string& line : lines) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST_F(CalculateFastE2e, CorruptGraphFileIsReportedAsSuch) {
  const std::string path = dir_.file("empty.bin");
  // A four-byte file is too short for a header, and the message gives its size.
  testing::write_text_file(path, "VLTR");
  const ProcessResult r = run(path, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Graph file too small for header (4 bytes)\n");
}

}  // namespace
}  // namespace pathsmith
