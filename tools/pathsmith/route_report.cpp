/*
 * Formats the text report's elevation block from a library RouteQuantities, with each figure
 * rounded to whole metres.
 */
#include "route_report.h"

#include <fmt/format.h>

#include "voltaro_routing/output/format.h"

namespace pathsmith {

namespace fmtn = voltaro_routing::format;

std::string elevation_profile_text(const voltaro_routing::RouteQuantities& q) {
  // When no elevation was seen the result is an empty string, so the report prints no block at
  // all.
  if (!q.elevation_seen) return {};
  std::string out = "\n--- Elevation Profile ---\n";
  out += fmt::format("Total ascent:    {} m\n", fmtn::fixed(q.ascent_m, 0));
  out += fmt::format("Total descent:   {} m\n", fmtn::fixed(q.descent_m, 0));
  out += fmt::format("Min elevation:   {} m\n", fmtn::fixed(q.min_elevation_m, 0));
  out += fmt::format("Max elevation:   {} m\n", fmtn::fixed(q.max_elevation_m, 0));
  return out;
}

}  // namespace pathsmith
