#include "route_report.h"

#include <fmt/format.h>

#include "voltaro_routing/output/format.h"

namespace pathsmith {

namespace fmtn = voltaro_routing::format;

std::string elevation_profile_text(const voltaro_routing::RouteQuantities& q) {
  if (!q.elevation_seen) return {};
  std::string out = "\n--- Elevation Profile ---\n";
  out += fmt::format("Total ascent:    {} m\n", fmtn::fixed(q.ascent_m, 0));
  out += fmt::format("Total descent:   {} m\n", fmtn::fixed(q.descent_m, 0));
  out += fmt::format("Min elevation:   {} m\n", fmtn::fixed(q.min_elevation_m, 0));
  out += fmt::format("Max elevation:   {} m\n", fmtn::fixed(q.max_elevation_m, 0));
  return out;
}

std::string duration_text(double time_s) {
  const auto total_min = static_cast<long long>(fmtn::round_half_away(time_s / 60.0, 0));
  const long long hours = total_min / 60;
  const long long minutes = total_min % 60;
  if (hours > 0) return fmt::format("{}h {:02}min", hours, minutes);
  return fmt::format("{} min", minutes);
}

std::string estimated_time_line(double time_s) { return "Estimated time: " + duration_text(time_s) + "\n"; }

}  // namespace pathsmith
