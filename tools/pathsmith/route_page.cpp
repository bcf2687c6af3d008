/*
 * Builds the self-contained HTML route page: the inlined CSS and scripts of the web assets around
 * one JSON data block. route_data_json joins the escaped texts (title, header lines, markers) with
 * flat per-position arrays of latitude, longitude and distance in km. When any position has an
 * elevation it adds an elevation array, and it also adds the leg ranges and the battery samples.
 * script_safe then keeps that block from closing its script element early.
 */
#include "route_page.h"

#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "voltaro_routing/output/format.h"
#include "web_assets.h"

namespace pathsmith {
namespace {

namespace fmtn = voltaro_routing::format;

const char* kind_name(MarkerView::Kind kind) {
  switch (kind) {
    case MarkerView::Kind::start: return "start";
    case MarkerView::Kind::charging_stop: return "stop";
    case MarkerView::Kind::end: return "end";
  }
  // Reached only for a value outside the three enumerators.
  return "start";
}

// The texts of the page; nlohmann escapes them, and bytes that are not UTF-8 become U+FFFD.
std::string texts_json(const RouteView& view) {
  nlohmann::json header = nlohmann::json::array();
  for (const HeaderLine& line : view.header) header.push_back({line.label, line.value});
  nlohmann::json markers = nlohmann::json::array();
  for (const MarkerView& m : view.markers) {
    markers.push_back({{"kind", kind_name(m.kind)}, {"name", m.name}, {"description", m.description},
                       {"position", m.position}});
  }
  const nlohmann::json texts = {{"title", view.title}, {"header", header}, {"markers", markers}};
  // Compact output (indent -1). The replace handler writes invalid UTF-8 as U+FFFD instead of
  // throwing.
  return texts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `"key":[v0,v1,…]` with each value written by `text(i)`: short decimal forms keep a long route's
// page small.
template <typename Text>
void append_array(std::string& out, std::string_view key, std::size_t count, Text text) {
  out += ",\"";
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += text(i);
  }
  out += ']';
}

// Kilometres to three decimals: 12345.6 m gives "12.346".
std::string km(double metres) { return fmtn::fixed(metres / 1000.0, 3); }

std::string route_data_json(const RouteView& view) {
  const auto& p = view.positions;
  std::string out = "{\"texts\":" + texts_json(view);
  append_array(out, "lat", p.size(), [&](std::size_t i) { return fmtn::shortest(p[i].lat); });
  append_array(out, "lon", p.size(), [&](std::size_t i) { return fmtn::shortest(p[i].lon); });
  append_array(out, "km", p.size(), [&](std::size_t i) { return km(view.distance_m[i]); });
  if (view.has_elevation()) {
    // Once any position has an elevation, the array covers every position, with null where one is
    // missing, so index i still lines up with lat[i].
    append_array(out, "ele", p.size(), [&](std::size_t i) {
      return p[i].elevation_m ? fmtn::fixed(*p[i].elevation_m, 1) : std::string("null");
    });
  }
  // Each leg is written as [first, count] into the position arrays: legs {0,5} and {5,7} give
  // [[0,5],[5,7]].
  append_array(out, "legs", view.legs.size(), [&](std::size_t i) {
    return fmt::format("[{},{}]", view.legs[i].first, view.legs[i].count);
  });
  // Distances and charges go in two parallel arrays of equal length. Both are left out when the
  // battery list is empty, as for car routes.
  if (!view.battery.empty()) {
    append_array(out, "batteryKm", view.battery.size(), [&](std::size_t i) { return km(view.battery[i].distance_m); });
    append_array(out, "batteryKwh", view.battery.size(),
                 [&](std::size_t i) { return fmtn::fixed(view.battery[i].charge_kwh, 2); });
  }
  if (view.reserve_kwh) out += ",\"reserveKwh\":" + fmtn::fixed(*view.reserve_kwh, 2);
  out += '}';
  return out;
}

// Inside a <script> element the text "</" could end the element early (a station named
// "</script>"); "<\/" reads the same to JSON.parse.
std::string script_safe(std::string json) {
  // The search restarts three characters on, past the "<\/" just written: "a</b" becomes "a<\/b",
  // and the next search begins at its "b".
  for (std::size_t at = json.find("</"); at != std::string::npos; at = json.find("</", at + 3)) {
    json.replace(at, 2, "<\\/");
  }
  return json;
}

void append_element(std::string& out, std::string_view open, std::string_view content, std::string_view close) {
  out += open;
  out += content;
  out += close;
}

}  // namespace

std::string route_page_html(const RouteView& view) {
  namespace assets = web_assets;
  std::string out;
  // Reserves room for the four inlined assets, about 64 bytes per position and 16 KiB for the
  // rest, which limits regrowth while appending.
  out.reserve(assets::leaflet_js().size() + assets::uplot_js().size() + assets::leaflet_css().size() +
              assets::uplot_css().size() + 64 * view.positions.size() + 16 * 1024);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Route</title>\n";
  // The page's own CSS comes after the libraries' CSS, so at equal specificity its rules win the
  // cascade.
  append_element(out, "<style>\n", assets::leaflet_css(), "\n</style>\n");
  append_element(out, "<style>\n", assets::uplot_css(), "\n</style>\n");
  append_element(out, "<style>\n", assets::route_page_css(), "\n</style>\n");
  out +=
      "</head>\n<body>\n<header><h1 id=\"title\"></h1><dl id=\"facts\"></dl></header>\n"
      "<main><div id=\"map\"></div><div id=\"charts\"></div></main>\n";
  // Scripts run in document order, so Leaflet and uPlot are defined before the page script runs.
  append_element(out, "<script>\n", assets::leaflet_js(), "\n</script>\n");
  append_element(out, "<script>\n", assets::uplot_js(), "\n</script>\n");
  // The type application/json keeps the browser from executing the data block.
  append_element(out, "<script id=\"route-data\" type=\"application/json\">", script_safe(route_data_json(view)),
                 "</script>\n");
  append_element(out, "<script>\n", assets::route_page_js(), "\n</script>\n");
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace pathsmith
