// The --map page drawn by a real browser (headless Chromium, offline, from a file) and the --gpx
// track read by a real consumer (GDAL's ogrinfo): a car page written by the pathsmith binary and
// an EV page written through the same writer from a hand-made EV route.

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "route_views.h"
#include "support/fixture.h"
#include "support/process.h"
#include "support/route_fixture.h"
#include "voltaro_routing/graph/graph_writer.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
using testing::ProcessResult;
using Args = std::vector<std::string>;

// What the browser shows of a page once its scripts ran.
struct DrawnPage {
  std::string root_tag;                      // the <html …> start tag with the page's attributes
  std::vector<std::size_t> leg_vertices;     // per route line: the vertices of its SVG path
  std::vector<std::string> vertices;         // "x y" of every vertex of every route line
  std::string cursor;                        // "x y": the centre of the chart-following marker, if shown
  std::size_t markers = 0;                   // start, stop and end markers on the map
  std::vector<std::string> charts;           // data-chart of each chart section, in order
  std::size_t canvases = 0;

  std::string attribute(const std::string& name) const {
    std::smatch m;
    if (!std::regex_search(root_tag, m, std::regex(" " + name + "=\"([^\"]*)\""))) return "<absent>";
    return m[1];
  }
};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.push_back((*it)[1]);
  return found;
}

// Loads `html` in headless Chromium without network access to anything but the file, lets its
// scripts run, and reads the DOM.
DrawnPage draw_in_browser(const std::string& html) {
  const testing::TempDir profile;
  const ProcessResult r = testing::run_process(
      "/usr/bin/chromium", {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                            "--disable-component-update", "--disable-sync", "--no-first-run",
                            "--user-data-dir=" + profile.path().string(), "--virtual-time-budget=10000",
                            "--dump-dom", "file://" + html});
  EXPECT_EQ(r.status, 0) << r.err;
  DrawnPage page;
  std::smatch root;
  if (std::regex_search(r.out, root, std::regex("<html[^>]*>"))) page.root_tag = root[0];
  // Leaflet writes a line as "M x y" then "L x y" for every further vertex.
  for (const std::string& d : all_matches(r.out, std::regex("<path class=\"route-leg[^\"]*\"[^>]* d=\"([^\"]*)\""))) {
    page.leg_vertices.push_back(count_of(d, "M") + count_of(d, "L"));
    for (const std::string& xy : all_matches(d, std::regex("[ML]([-0-9.]+ [-0-9.]+)"))) page.vertices.push_back(xy);
  }
  // A circle marker is drawn as "M(x - r),y a…" with radius 7.
  std::smatch cursor;
  if (std::regex_search(r.out, cursor, std::regex("<path class=\"route-cursor[^\"]*\"[^>]* d=\"M([-0-9]+),([-0-9]+)a7"))) {
    page.cursor = std::to_string(std::stoi(cursor[1]) + 7) + " " + cursor[2].str();
  }
  page.markers = count_of(r.out, "class=\"leaflet-marker-icon route-marker ");
  page.charts = all_matches(r.out, std::regex("<section class=\"chart\" data-chart=\"([a-z]+)\""));
  page.canvases = count_of(r.out, "<canvas");
  return page;
}

// ogrinfo's listing of one layer of a GPX file.
std::string ogr_layer(const std::string& gpx, const std::string& layer) {
  const ProcessResult r = testing::run_process("/usr/bin/ogrinfo", {"-ro", "-q", gpx, layer});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::size_t feature_count(const std::string& listing, const std::string& layer) {
  return count_of(listing, "OGRFeature(" + layer + "):");
}

// The elevation of each feature in order, "-" where a feature has none.
std::vector<std::string> elevations(const std::string& listing, const std::string& layer) {
  std::vector<std::string> result;
  const std::string head = "OGRFeature(" + layer + "):";
  for (auto at = listing.find(head); at != std::string::npos;) {
    const auto next = listing.find(head, at + 1);
    const std::string feature = listing.substr(at, next == std::string::npos ? std::string::npos : next - at);
    std::smatch m;
    result.push_back(std::regex_search(feature, m, std::regex("ele \\(Real\\) = ([0-9.]+)")) ? m[1].str() : "-");
    at = next;
  }
  return result;
}

class RouteViewsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_config_dir(dir_.path() / "config", {47.0, 9.0}, {47.02, 9.02});
    graph_ = dir_.file("hill.bin");
    vr::write_graph_file(graph_, testing::hill_road(), vr::GraphWriteOptions{});
  }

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
  EXPECT_TRUE(r.out.ends_with("\nMap saved to " + map + "\n\nGPX saved to " + gpx + "\n")) << r.out;

  // The only way from node 0 to node 4 passes all five nodes.
  const DrawnPage page = draw_in_browser(map);
  EXPECT_EQ(page.attribute("data-drawn"), "true") << page.root_tag;
  EXPECT_EQ(page.attribute("data-leg-vertices"), "5");
  EXPECT_EQ(page.attribute("data-markers"), "2");
  EXPECT_EQ(page.attribute("data-charts"), "1");
  EXPECT_EQ(page.leg_vertices, std::vector<std::size_t>{5});
  EXPECT_EQ(page.markers, 2u);
  EXPECT_EQ(page.charts, std::vector<std::string>{"elevation"});
  EXPECT_EQ(page.canvases, 1u);
}

TEST_F(RouteViewsE2e, CarGpxReadsBackAsOneTrackWithElevationsAndTwoWaypoints) {
  const std::string gpx = dir_.file("route.gpx");
  const ProcessResult r = run({"--gpx", gpx});
  ASSERT_EQ(r.status, 0) << r.err;

  const ProcessResult layers = testing::run_process("/usr/bin/ogrinfo", {"-ro", gpx});
  ASSERT_EQ(layers.status, 0) << layers.err;
  for (const char* layer : {"waypoints", "tracks", "track_points"}) {
    EXPECT_NE(layers.out.find(std::string(": ") + layer + " ("), std::string::npos) << layer << "\n" << layers.out;
  }
  EXPECT_EQ(feature_count(ogr_layer(gpx, "tracks"), "tracks"), 1u);
  const std::string points = ogr_layer(gpx, "track_points");
  EXPECT_EQ(elevations(points, "track_points"), (std::vector<std::string>{"-", "410", "420", "415", "-"}));
  const std::string waypoints = ogr_layer(gpx, "waypoints");
  EXPECT_EQ(feature_count(waypoints, "waypoints"), 2u);
  EXPECT_NE(waypoints.find("name (String) = Start"), std::string::npos) << waypoints;
  EXPECT_NE(waypoints.find("name (String) = End"), std::string::npos) << waypoints;
}

TEST_F(RouteViewsE2e, EvPageDrawsEachLegAStopMarkerAndBothCharts) {
  const auto graph = vr::MappedGraph::open(graph_);
  const RouteView view =
      ev_route_view(graph, testing::two_leg_ev_route(), "ev-default", testing::two_leg_ev_params());
  const std::string map = dir_.file("ev.html");
  const std::string gpx = dir_.file("ev.gpx");
  write_route_views(view, map, gpx);

  const DrawnPage page = draw_in_browser(map);
  EXPECT_EQ(page.attribute("data-drawn"), "true") << page.root_tag;
  EXPECT_EQ(page.attribute("data-leg-vertices"), "3,3");
  EXPECT_EQ(page.attribute("data-markers"), "3");
  EXPECT_EQ(page.leg_vertices, (std::vector<std::size_t>{3, 3}));
  EXPECT_EQ(page.markers, 3u);
  EXPECT_EQ(page.charts, (std::vector<std::string>{"elevation", "battery"}));
  EXPECT_EQ(page.canvases, 2u);

  const std::string waypoints = ogr_layer(gpx, "waypoints");
  EXPECT_EQ(feature_count(waypoints, "waypoints"), 3u);
  EXPECT_NE(waypoints.find("name (String) = Ladepark <Süd> & Co"), std::string::npos) << waypoints;
  EXPECT_NE(waypoints.find("Charge on departure: 45.0 kWh"), std::string::npos) << waypoints;
  EXPECT_EQ(elevations(waypoints, "waypoints"), (std::vector<std::string>{"-", "420", "-"}));
  const std::string points = ogr_layer(gpx, "track_points");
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
    write_route_views(view, map, std::nullopt);
    std::string html = testing::read_text_file(map);
    const std::string hover = std::string("<script>\nsetTimeout(function () {\n") +
                              "  var over = document.querySelector('section[data-chart=\"" + chart + "\"] .u-over');\n"
                              "  var box = over.getBoundingClientRect();\n"
                              "  var at = {clientX: box.left + box.width / 2, clientY: box.top + 10, bubbles: true};\n"
                              "  over.dispatchEvent(new MouseEvent('mouseenter', at));\n"
                              "  over.dispatchEvent(new MouseEvent('mousemove', at));\n"
                              "}, 100);\n</script>\n";
    html.insert(html.rfind("</body>"), hover);
    testing::write_text_file(map, html);

    const DrawnPage page = draw_in_browser(map);
    ASSERT_FALSE(page.cursor.empty()) << "no marker followed the cursor";
    EXPECT_NE(std::find(page.vertices.begin(), page.vertices.end(), page.cursor), page.vertices.end())
        << page.cursor;
  }
}

TEST_F(RouteViewsE2e, UnwritablePathsFailAfterTheReportAndLeaveNoPartialFile) {
  const std::string missing = dir_.file("missing-dir/route");
  const std::string map = dir_.file("written.html");
  struct Case {
    Args args;
    std::string saved;   // what the run says it wrote before failing
    std::string failed;  // the path the error names
  };
  const Case cases[] = {
      {{"--map", missing + ".html"}, "", missing + ".html"},
      {{"--gpx", missing + ".gpx"}, "", missing + ".gpx"},
      {{"--map", map, "--gpx", missing + ".gpx"}, "\nMap saved to " + map + "\n", missing + ".gpx"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const ProcessResult r = run(cases[i].args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("=== Route Calculation Results (Fast) ==="), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, " saved to "), cases[i].saved.empty() ? 0u : 1u) << r.out;
    EXPECT_TRUE(r.out.ends_with(cases[i].saved)) << r.out;
    EXPECT_EQ(r.err, "Error: Failed to write " + cases[i].failed +
                         "\n\nCaused by:\n    No such file or directory (os error 2)\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing-dir"));
  }
  EXPECT_TRUE(testing::read_text_file(map).ends_with("</html>\n"));
}

}  // namespace
}  // namespace pathsmith
