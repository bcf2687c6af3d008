#include "route_gpx.h"

#include <fmt/format.h>

#include "route_report.h"
#include "voltaro_routing/output/format.h"

namespace pathsmith {
namespace {

namespace fmtn = voltaro_routing::format;

std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // XML 1.0 has no form for the other control characters.
      default: out += (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') ? ' ' : c;
    }
  }
  return out;
}

// `<tag lat=".." lon="..">` with the position's elevation inside, left open for more children.
void open_point(std::string& out, const char* tag, const RoutePosition& p) {
  out += fmt::format("<{} lat=\"{}\" lon=\"{}\">", tag, fmtn::shortest(p.lat), fmtn::shortest(p.lon));
  if (p.elevation_m) out += fmt::format("<ele>{}</ele>", fmtn::fixed(*p.elevation_m, 1));
}

}  // namespace

std::string route_gpx(const RouteView& view) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"pathsmith\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  out += fmt::format("  <metadata><name>{}</name>", xml_text(view.title));
  if (view.estimated_time_s) out += fmt::format("<desc>Estimated time: {}</desc>", duration_text(*view.estimated_time_s));
  out += "</metadata>\n";
  for (const MarkerView& marker : view.markers) {
    out += "  ";
    open_point(out, "wpt", view.positions[marker.position]);
    out += fmt::format("<name>{}</name><desc>{}</desc></wpt>\n", xml_text(marker.name), xml_text(marker.description));
  }
  out += fmt::format("  <trk>\n    <name>{}</name>\n", xml_text(view.title));
  for (const LegView& leg : view.legs) {
    out += "    <trkseg>\n";
    for (std::size_t i = leg.first; i < leg.first + leg.count; ++i) {
      out += "      ";
      open_point(out, "trkpt", view.positions[i]);
      out += "</trkpt>\n";
    }
    out += "    </trkseg>\n";
  }
  out += "  </trk>\n</gpx>\n";
  return out;
}

}  // namespace pathsmith
