#include "route_gpx.h"

#include <fmt/format.h>

#include "route_report.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/output/text.h"

namespace pathsmith {
namespace {

namespace fmtn = voltaro_routing::format;

// XML 1.0 allows tab, line feed, carriage return, U+0020–U+D7FF, U+E000–U+FFFD and the planes
// above; nothing else can be written, not even as a character reference.
bool xml_allows(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// `text` as XML character data. Control characters become a blank; other characters XML does
// not allow, and bytes that are not UTF-8, become U+FFFD, so the file stays well-formed.
std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const std::size_t length = voltaro_routing::text::decode_utf8(text, pos, c);
    if (length == 0) {
      out += "\uFFFD";
      ++pos;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c < 0x20 && c != '\n' && c != '\t') {
          out += ' ';
        } else if (xml_allows(c)) {
          out.append(text, pos, length);
        } else {
          out += "\uFFFD";
        }
    }
    pos += length;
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
