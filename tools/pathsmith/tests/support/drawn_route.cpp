/*
 * Runs the route page in headless Chromium and the GPX file through ogrinfo, then pulls what the
 * tests check out of their text output with regexes and substring counts. draw_in_browser dumps
 * the DOM after the page's scripts ran and fills a DrawnPage from the root tag, the route-leg and
 * route-cursor SVG paths, the marker icons, the chart sections and the canvases. ogr_layer lists
 * one layer, which feature_count and elevations split on each feature's header. A failed tool run
 * is reported through EXPECT but still returns what was read.
 */
#include "support/drawn_route.h"

#include <regex>

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/process.h"

namespace pathsmith::testing {
namespace {

// Collects capture group 1 of every non-overlapping match, in order.
std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.push_back((*it)[1]);
  return found;
}

}  // namespace

std::string DrawnPage::attribute(const std::string& name) const {
  std::smatch m;
  // `name` becomes part of the pattern as is; the match needs a space before the name and a
  // double-quoted value.
  if (!std::regex_search(root_tag, m, std::regex(" " + name + "=\"([^\"]*)\""))) return "<absent>";
  return m[1];
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Searching again from at + 1 counts overlapping occurrences: "aa" occurs twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

DrawnPage draw_in_browser(const std::string& html) {
  // A fresh profile directory for each run, so runs share no browser state.
  const TempDir profile;
  const ProcessResult r = run_process(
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
    // Counts the "M" and "L" commands in the path data: "M10 20L30 40L50 60" gives 3 vertices.
    page.leg_vertices.push_back(count_of(d, "M") + count_of(d, "L"));
    for (const std::string& xy : all_matches(d, std::regex("[ML]([-0-9.]+ [-0-9.]+)"))) page.vertices.push_back(xy);
  }
  // A circle marker is drawn as "M(x - r),y a…" with radius 7.
  std::smatch cursor;
  if (std::regex_search(r.out, cursor, std::regex("<path class=\"route-cursor[^\"]*\"[^>]* d=\"M([-0-9]+),([-0-9]+)a7"))) {
    // Adds the radius back to the x of the move point to get the centre, so "M93,40a7…" becomes
    // "100 40", comparable with the vertex strings.
    page.cursor = std::to_string(std::stoi(cursor[1]) + 7) + " " + cursor[2].str();
  }
  page.markers = count_of(r.out, "class=\"leaflet-marker-icon route-marker ");
  // Only lowercase letters are captured, as in "elevation" and "battery".
  page.charts = all_matches(r.out, std::regex("<section class=\"chart\" data-chart=\"([a-z]+)\""));
  page.canvases = count_of(r.out, "<canvas");
  return page;
}

std::string ogr_layer(const std::string& gpx, const std::string& layer) {
  // -ro opens the file read-only and -q trims ogrinfo's extra output, leaving the features of the
  // named layer.
  const ProcessResult r = run_process("/usr/bin/ogrinfo", {"-ro", "-q", gpx, layer});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::size_t feature_count(const std::string& listing, const std::string& layer) {
  return count_of(listing, "OGRFeature(" + layer + "):");
}

std::vector<std::string> elevations(const std::string& listing, const std::string& layer) {
  std::vector<std::string> result;
  const std::string head = "OGRFeature(" + layer + "):";
  // Splits the listing at each feature header; each slice runs to the next header or to the end of
  // the listing.
  for (auto at = listing.find(head); at != std::string::npos;) {
    const auto next = listing.find(head, at + 1);
    const std::string feature = listing.substr(at, next == std::string::npos ? std::string::npos : next - at);
    std::smatch m;
    // A feature without an "ele (Real)" field gives "-".
    result.push_back(std::regex_search(feature, m, std::regex("ele \\(Real\\) = ([0-9.]+)")) ? m[1].str() : "-");
    at = next;
  }
  return result;
}

}  // namespace pathsmith::testing
