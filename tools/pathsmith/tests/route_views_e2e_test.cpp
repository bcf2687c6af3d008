// The --map page drawn by a real browser (headless Chromium, offline, from a file) and the --gpx
// track read by a real consumer (GDAL's ogrinfo): a car page written by the pathsmith binary and
// an EV page written through the same writer from a hand-made EV route.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "route_views.h"
#include "support/drawn_route.h"
#include "support/fixture.h"
#include "support/process.h"
#include "support/route_fixture.h"
#include "voltaro_routing/graph/graph_writer.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
using testing::DrawnPage;
using testing::ProcessResult;
using testing::count_of;
using testing::draw_in_browser;
using testing::elevations;
using testing::feature_count;
using testing::ogr_layer;
using Args = std::vector<std::string>;

// Each test gets its own temporary directory holding a configuration directory and a graph file
// written from the hill_road fixture; run() starts the pathsmith binary against both.
class RouteViewsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writes the configured route into navigation.yaml, from (47.0, 9.0) to (47.02, 9.02); the
    // hand-made EV route in the other tests starts and ends at these same points.
    testing::write_config_dir(dir_.path() / "config", {47.0, 9.0}, {47.02, 9.02});
    graph_ = dir_.file("hill.bin");
    // The EV tests below reopen this same file with MappedGraph::open, so car and EV pages are
    // drawn over one graph.
    vr::write_graph_file(graph_, testing::hill_road(), vr::GraphWriteOptions{});
  }

  // Extra arguments go after the fixed ones, so each test passes only its output flags; the result
  // carries exit status, stdout and stderr.
  ProcessResult run(Args extra) {
    Args args = {"calculate-fast", "--graph-file", graph_, "--config-dir", dir_.file("config")};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::run_pathsmith(args);
  }

  testing::TempDir dir_;
  std::string graph_;
};

TEST_F(RouteViewsE2e, CarPageDrawsOfflineWithEveryPositionTwoMarkersAndTheElevationChart) {
  const std::string map = dir_.file("route.html");
  const std::string gpx = dir_.file("route.gpx");
  const ProcessResult r = run({"--map", map, "--gpx", gpx});
  ASSERT_EQ(r.status, 0) << r.err;
  // ends_with pins the order: the map line comes before the GPX line, each after a blank line, and
  // nothing is printed after the GPX line.
  EXPECT_TRUE(r.out.ends_with("\nMap saved to " + map + "\n\nGPX saved to " + gpx + "\n")) << r.out;

  // The only way from node 0 to node 4 passes all five nodes.
  const DrawnPage page = draw_in_browser(map);
  // On failure the whole root tag is printed, which shows which attributes the page's script did
  // set.
  EXPECT_EQ(page.attribute("data-drawn"), "true") << page.root_tag;
  EXPECT_EQ(page.attribute("data-leg-vertices"), "5");
  EXPECT_EQ(page.attribute("data-markers"), "2");
  EXPECT_EQ(page.attribute("data-charts"), "1");
  // The page's own attributes and what the dumped DOM shows are checked separately, so a page that
  // reports a leg it did not draw still fails.
  EXPECT_EQ(page.leg_vertices, std::vector<std::size_t>{5});
  EXPECT_EQ(page.markers, 2u);
  EXPECT_EQ(page.charts, std::vector<std::string>{"elevation"});
  // One canvas, because a car route has only the elevation chart.
  EXPECT_EQ(page.canvases, 1u);
}

TEST_F(RouteViewsE2e, CarGpxReadsBackAsOneTrackWithElevationsAndTwoWaypoints) {
  const std::string gpx = dir_.file("route.gpx");
  const ProcessResult r = run({"--gpx", gpx});
  ASSERT_EQ(r.status, 0) << r.err;

  // Without a layer name ogrinfo lists one summary line per layer, of the form "N: layer (type)";
  // the search looks for ": layer (" in that listing.
  const ProcessResult layers = testing::run_process("/usr/bin/ogrinfo", {"-ro", gpx});
  ASSERT_EQ(layers.status, 0) << layers.err;
  for (const char* layer : {"waypoints", "tracks", "track_points"}) {
    EXPECT_NE(layers.out.find(std::string(": ") + layer + " ("), std::string::npos) << layer << "\n" << layers.out;
  }
  EXPECT_EQ(feature_count(ogr_layer(gpx, "tracks"), "tracks"), 1u);
  const std::string points = ogr_layer(gpx, "track_points");
  // Five track points, one per route node; "-" is what elevations() reports for a point that has
  // no ele field.
  EXPECT_EQ(elevations(points, "track_points"), (std::vector<std::string>{"-", "410", "420", "415", "-"}));
  const std::string waypoints = ogr_layer(gpx, "waypoints");
  EXPECT_EQ(feature_count(waypoints, "waypoints"), 2u);
  EXPECT_NE(waypoints.find("name (String) = Start"), std::string::npos) << waypoints;
  EXPECT_NE(waypoints.find("name (String) = End"), std::string::npos) << waypoints;
}

// Builds the view in the test process from the graph file the fixture wrote, then writes both
// files through write_route_views.
TEST_F(RouteViewsE2e, EvPageDrawsEachLegAStopMarkerAndBothCharts) {
  const auto graph = vr::MappedGraph::open(graph_);
  const RouteView view =
      ev_route_view(graph, testing::two_leg_ev_route(), "ev-default", testing::two_leg_ev_params());
  const std::string map = dir_.file("ev.html");
  const std::string gpx = dir_.file("ev.gpx");
  write_route_views(view, map, gpx);

  const DrawnPage page = draw_in_browser(map);
  EXPECT_EQ(page.attribute("data-drawn"), "true") << page.root_tag;
  // "3,3": two legs of three vertices each; the station closes the first leg and opens the second,
  // so six positions in all.
  EXPECT_EQ(page.attribute("data-leg-vertices"), "3,3");
  // Three markers: start, the single charging stop, and end.
  EXPECT_EQ(page.attribute("data-markers"), "3");
  EXPECT_EQ(page.leg_vertices, (std::vector<std::size_t>{3, 3}));
  EXPECT_EQ(page.markers, 3u);
  EXPECT_EQ(page.charts, (std::vector<std::string>{"elevation", "battery"}));
  EXPECT_EQ(page.canvases, 2u);

  const std::string waypoints = ogr_layer(gpx, "waypoints");
  EXPECT_EQ(feature_count(waypoints, "waypoints"), 3u);
  // ogrinfo reports the name unescaped, so this checks that the XML escaping of <, > and &
  // round-trips.
  EXPECT_NE(waypoints.find("name (String) = Ladepark <Süd> & Co"), std::string::npos) << waypoints;
  EXPECT_NE(waypoints.find("Charge on departure: 45.0 kWh"), std::string::npos) << waypoints;
  // Only the station waypoint carries an elevation, the one of the edge arriving at it.
  EXPECT_EQ(elevations(waypoints, "waypoints"), (std::vector<std::string>{"-", "420", "-"}));
  const std::string points = ogr_layer(gpx, "track_points");
  // Six track points, one per position across both legs; the station appears twice and only its
  // arriving copy has an elevation.
  EXPECT_EQ(elevations(points, "track_points"), (std::vector<std::string>{"-", "410", "420", "-", "415", "-"}));
  EXPECT_EQ(feature_count(ogr_layer(gpx, "tracks"), "tracks"), 1u);
}

// Hovering a chart: mouse events on the middle of each chart's plot area must put the following
// marker on a vertex of the route.
TEST_F(RouteViewsE2e, HoveringAChartPutsAMarkerOnTheRoute) {
  const auto graph = vr::MappedGraph::open(graph_);
  const RouteView view =
      ev_route_view(graph, testing::two_leg_ev_route(), "ev-default", testing::two_leg_ev_params());
  for (const char* chart : {"elevation", "battery"}) {
    SCOPED_TRACE(chart);
    const std::string map = dir_.file(std::string(chart) + ".html");
    // std::nullopt skips the GPX file; only the page is needed here.
    write_route_views(view, map, std::nullopt);
    std::string html = testing::read_text_file(map);
    // The injected script runs 100 ms after load, inside the browser's virtual time budget, and
    // moves the mouse over the horizontal middle of the chart's .u-over overlay, 10 pixels below
    // its top.
    const std::string hover = std::string("<script>\nsetTimeout(function () {\n") +
                              "  var over = document.querySelector('section[data-chart=\"" + chart + "\"] .u-over');\n"
                              "  var box = over.getBoundingClientRect();\n"
                              "  var at = {clientX: box.left + box.width / 2, clientY: box.top + 10, bubbles: true};\n"
                              "  over.dispatchEvent(new MouseEvent('mouseenter', at));\n"
                              "  over.dispatchEvent(new MouseEvent('mousemove', at));\n"
                              "}, 100);\n</script>\n";
    // Inserted before the last </body>, so the hover script becomes part of the page body and its
    // timer fires after the page has loaded.
    html.insert(html.rfind("</body>"), hover);
    testing::write_text_file(map, html);

    const DrawnPage page = draw_in_browser(map);
    // An empty cursor means no route-cursor path was found in the dumped DOM.
    ASSERT_FALSE(page.cursor.empty()) << "no marker followed the cursor";
    // The cursor centre must equal, as text, one of the "x y" vertices parsed from the route
    // lines, so the marker has to sit exactly on a vertex, not merely near the line.
    EXPECT_NE(std::find(page.vertices.begin(), page.vertices.end(), page.cursor), page.vertices.end())
        << page.cursor;
  }
}

// Each case writes into a directory that does not exist.
TEST_F(RouteViewsE2e, UnwritablePathsFailAfterTheReportAndLeaveNoPartialFile) {
  const std::string missing = dir_.file("missing-dir/route");
  const std::string map = dir_.file("written.html");
  struct Case {
    Args args;
    std::string saved;   // what the run says it wrote before failing
    std::string failed;  // the path the error names
  };
  // In the third case the map is written first, so its "saved" line is printed before the GPX
  // write fails.
  const Case cases[] = {
      {{"--map", missing + ".html"}, "", missing + ".html"},
      {{"--gpx", missing + ".gpx"}, "", missing + ".gpx"},
      {{"--map", map, "--gpx", missing + ".gpx"}, "\nMap saved to " + map + "\n", missing + ".gpx"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const ProcessResult r = run(cases[i].args);
    // Exit status 1 while the report header is still printed: the route is calculated and reported
    // before any file is written.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("=== Route Calculation Results (Fast) ==="), std::string::npos) << r.out;
    // Exactly one "saved to" line when the map was written, none otherwise.
    EXPECT_EQ(count_of(r.out, " saved to "), cases[i].saved.empty() ? 0u : 1u) << r.out;
    EXPECT_TRUE(r.out.ends_with(cases[i].saved)) << r.out;
    // The error names the failing path, followed by the OS error in a "Caused by" block.
    EXPECT_EQ(r.err, "Error: Failed to write " + cases[i].failed +
                         "\n\nCaused by:\n    No such file or directory (os error 2)\n");
    // A failed write must not create the missing directory.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing-dir"));
  }
  // The map written before the GPX failure is complete, ending in its closing html tag.
  EXPECT_TRUE(testing::read_text_file(map).ends_with("</html>\n"));
}

}  // namespace
}  // namespace pathsmith
