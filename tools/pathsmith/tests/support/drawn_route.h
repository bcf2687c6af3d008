#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The drawn forms of a route as real consumers see them: the --map page after headless Chromium
// ran its scripts (offline, from a file), and the --gpx track as GDAL's ogrinfo lists it.
namespace pathsmith::testing {

// What the browser shows of a page once its scripts ran.
struct DrawnPage {
  std::string root_tag;                   // the <html …> start tag with the page's attributes
  std::vector<std::size_t> leg_vertices;  // per route line: the vertices of its SVG path
  std::vector<std::string> vertices;      // "x y" of every vertex of every route line
  std::string cursor;                     // "x y": the centre of the chart-following marker, if shown
  std::size_t markers = 0;                // start, stop and end markers on the map
  std::vector<std::string> charts;        // data-chart of each chart section, in order
  std::size_t canvases = 0;

  // The value of the root element's attribute `name`, "<absent>" without one.
  std::string attribute(const std::string& name) const;
};

// Loads the page at `html` in headless Chromium without network access to anything but the file,
// lets its scripts run, and reads the DOM. A failing browser run fails the calling test.
DrawnPage draw_in_browser(const std::string& html);

// ogrinfo's listing of one layer of a GPX file; a failing run fails the calling test.
std::string ogr_layer(const std::string& gpx, const std::string& layer);

// The number of features of `layer` in an ogrinfo listing.
std::size_t feature_count(const std::string& listing, const std::string& layer);

// The elevation of each feature of `layer` in an ogrinfo listing, in order, "-" where a feature
// has none.
std::vector<std::string> elevations(const std::string& listing, const std::string& layer);

// How often `what` occurs in `text`, overlaps included.
std::size_t count_of(const std::string& text, const std::string& what);

}  // namespace pathsmith::testing
