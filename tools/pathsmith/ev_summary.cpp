/*
 * Builds the console text of an EV route and prints it. ev_route_summary walks the legs in order.
 * For each it writes the node count, distance, energy, the battery before and after, and any
 * charge stop, then the route totals. display_ev_route writes that string to standard output.
 */
#include "ev_summary.h"

#include <cstdio>

#include <fmt/format.h>

#include "voltaro_routing/output/format.h"
#include "voltaro_routing/output/text.h"

namespace pathsmith {

namespace vr = voltaro_routing;
namespace fmtn = voltaro_routing::format;

std::string ev_route_summary(const vr::EvRouteResult& route) {
  std::string out = "\n=== EV Route Result ===\n";
  for (std::size_t i = 0; i < route.legs.size(); ++i) {
    const vr::RouteLeg& leg = route.legs[i];
    // Distances are held in metres and energy in watt-hours, so both are divided by 1000. For
    // example, 12345 m prints as 12.3 km.
    out += fmt::format("\nLeg {}: {} nodes, {} km, {} kWh consumed\n", i + 1, leg.route_nodes.size(),
                       fmtn::fixed(leg.distance_m / 1000.0, 1), fmtn::fixed(leg.energy_wh / 1000.0, 1));
    out += fmt::format("  Battery: {} kWh -> {} kWh\n", fmtn::fixed(leg.battery_start_kwh, 1),
                       fmtn::fixed(leg.battery_end_kwh, 1));
    if (const auto& stop = leg.charge_stop) {
      // The station name goes through terminal_text before printing. Time and power are shown with
      // no decimals, energies with one.
      out += fmt::format("  Charge at {}: +{} kWh ({} min at {} kW) -> {} kWh\n",
                         vr::text::terminal_text(stop->station_name),
                         fmtn::fixed(stop->energy_added_kwh, 1), fmtn::fixed(stop->charge_time_min, 0),
                         fmtn::fixed(stop->power_kw, 0), fmtn::fixed(stop->battery_after_kwh, 1));
    }
  }
  out += "\n--- Summary ---\n";
  out += fmt::format("Total distance: {} km\n", fmtn::fixed(route.total_distance_m / 1000.0, 1));
  out += fmt::format("Total energy: {} kWh\n", fmtn::fixed(route.total_energy_wh / 1000.0, 1));
  out += fmt::format("Charge stops: {}\n", route.charge_stops);
  // With no stops, the charging-time line is left out instead of printing 0 min.
  if (route.charge_stops > 0) {
    out += fmt::format("Total charging time: {} min\n", fmtn::fixed(route.total_charge_time_min, 0));
  }
  out += fmt::format("Arriving with: {} kWh\n", fmtn::fixed(route.final_charge_kwh, 1));
  return out;
}

void display_ev_route(const vr::EvRouteResult& route) {
  const std::string text = ev_route_summary(route);
  std::fputs(text.c_str(), stdout);
  // Flushes so the summary is written out at once rather than held in the buffer.
  std::fflush(stdout);
}

}  // namespace pathsmith
