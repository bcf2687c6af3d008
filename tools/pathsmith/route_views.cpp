/*
 * Builds the RouteView that both the map page and the GPX track draw, from a car route summary or
 * an EV plan, and writes those two outputs. append_leg adds each leg's positions in turn and keeps
 * distance_m in step with positions. EV legs then add battery samples and a charging-stop marker.
 * Finally add_end_markers puts the start marker first and the end marker last. write_route_views
 * renders the finished view with route_page_html and route_gpx.
 */
#include "route_views.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "route_gpx.h"
#include "route_page.h"
#include "voltaro_routing/geo.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/output/output_file.h"
#include "voltaro_routing/route_quantities.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
namespace fmtn = voltaro_routing::format;

// Appends `positions` as one leg, with the distance along the route carried on from the legs before.
void append_leg(RouteView& view, const std::vector<RoutePosition>& positions) {
  // A leg starts at the current position count, so a first leg of 5 positions is {0,5} and a
  // second leg of 7 is {5,7}.
  view.legs.push_back({view.positions.size(), positions.size()});
  for (const RoutePosition& p : positions) {
    double along_m = 0.0;
    // Distance runs on across legs. A later leg's first position is measured from the previous
    // leg's last position, which gives 0 m when the two coincide at a stop.
    if (!view.positions.empty()) {
      const RoutePosition& last = view.positions.back();
      along_m = view.distance_m.back() + vr::haversine_m(last.lat, last.lon, p.lat, p.lon);
    }
    view.positions.push_back(p);
    view.distance_m.push_back(along_m);
  }
}

std::string coordinates_text(const RoutePosition& p) {
  return fmt::format("({}, {})", fmtn::shortest(p.lat), fmtn::shortest(p.lon));
}

// The start and end markers at the route's ends; nothing for a route without positions.
void add_end_markers(RouteView& view, std::string start_description, std::string end_description) {
  if (view.positions.empty()) return;
  // The start marker is inserted at the front because charging-stop markers have already been
  // pushed. The end marker takes the last position index, which exists because of the empty check
  // above.
  view.markers.insert(view.markers.begin(), {MarkerView::Kind::start, "Start", std::move(start_description), 0});
  view.markers.push_back({MarkerView::Kind::end, "End", std::move(end_description), view.positions.size() - 1});
}

std::string kwh(double value) { return fmtn::fixed(value, 1) + " kWh"; }

std::string charging_stop_description(const vr::ChargeStop& stop, double arrival_kwh) {
  return fmt::format(
      "Power: {} kW\nEnergy added: {}\nCharging time: {} min\nCharge on arrival: {}\nCharge on departure: {}",
      fmtn::fixed(stop.power_kw, 0), kwh(stop.energy_added_kwh), fmtn::fixed(stop.charge_time_min, 0),
      kwh(arrival_kwh), kwh(stop.battery_after_kwh));
}

std::vector<HeaderLine> car_header(const CarRouteSummary& s) {
  std::vector<HeaderLine> lines;
  lines.push_back({"Profile", fmt::format("{} ({})", s.profile, s.cost_unit)});
  lines.push_back({"Total distance", fmtn::fixed(s.distance_m / 1000.0, 2) + " km"});
  // Seconds are shown as whole minutes: 5400 s gives "90 min".
  if (s.estimated_time_s) lines.push_back({"Estimated time", fmtn::fixed(*s.estimated_time_s / 60.0, 0) + " min"});
  if (s.total_cost) lines.push_back({"Total cost", fmt::format("{} {}", fmtn::fixed(*s.total_cost, 1), s.cost_unit)});
  lines.push_back({"Route nodes", std::to_string(s.route_nodes)});
  if (s.elevation) {
    lines.push_back({"Total ascent", fmtn::fixed(s.elevation->ascent_m, 0) + " m"});
    lines.push_back({"Total descent", fmtn::fixed(s.elevation->descent_m, 0) + " m"});
  }
  return lines;
}

std::vector<HeaderLine> ev_header(const vr::EvRouteResult& route, const std::string& profile,
                                  const vr::EvChargeParams& params) {
  std::vector<HeaderLine> lines;
  lines.push_back({"Profile", profile});
  lines.push_back({"Total distance", fmtn::fixed(route.total_distance_m / 1000.0, 1) + " km"});
  lines.push_back({"Total energy", kwh(route.total_energy_wh / 1000.0)});
  lines.push_back({"Charge stops", std::to_string(route.charge_stops)});
  if (route.charge_stops > 0) {
    lines.push_back({"Total charging time", fmtn::fixed(route.total_charge_time_min, 0) + " min"});
  }
  lines.push_back({"Arriving with", kwh(route.final_charge_kwh)});
  lines.push_back({"Reserve", kwh(params.min_charge_kwh)});
  return lines;
}

void add_battery_sample(RouteView& view, double distance_m, double charge_kwh) {
  // Skips a sample equal to the previous one in both distance and charge, such as a leg that
  // starts at the distance and charge its predecessor ended with.
  if (!view.battery.empty() && view.battery.back().distance_m == distance_m &&
      view.battery.back().charge_kwh == charge_kwh) {
    return;
  }
  view.battery.push_back({distance_m, charge_kwh});
}

}  // namespace

bool RouteView::has_elevation() const {
  return std::any_of(positions.begin(), positions.end(), [](const RoutePosition& p) { return p.elevation_m.has_value(); });
}

std::size_t RouteView::charging_stops() const {
  return static_cast<std::size_t>(std::count_if(markers.begin(), markers.end(), [](const MarkerView& m) {
    return m.kind == MarkerView::Kind::charging_stop;
  }));
}

RouteView car_route_view(const std::vector<RoutePosition>& positions, const CarRouteSummary& summary) {
  RouteView view;
  view.title = "Route: " + summary.profile;
  view.header = car_header(summary);
  append_leg(view, positions);
  if (!positions.empty()) add_end_markers(view, coordinates_text(positions.front()), coordinates_text(positions.back()));
  return view;
}

RouteView ev_route_view(const vr::EvRouteResult& route, const std::vector<std::vector<RoutePosition>>& leg_positions,
                        const std::string& profile, const vr::EvChargeParams& params) {
  RouteView view;
  view.title = "EV route: " + profile;
  view.header = ev_header(route, profile, params);
  view.reserve_kwh = params.min_charge_kwh;
  // Stops at the shorter of the two lists, so any extra legs or extra position lists are ignored.
  for (std::size_t i = 0; i < route.legs.size() && i < leg_positions.size(); ++i) {
    const vr::RouteLeg& leg = route.legs[i];
    append_leg(view, leg_positions[i]);
    if (view.positions.empty()) continue;
    // A leg without positions (none in practice) adds its samples and stop where the route stands.
    const LegView& drawn = view.legs.back();
    // For a leg with no positions, drawn.first equals the position count, and the min clamps it to
    // the last existing position.
    add_battery_sample(view, view.distance_m[std::min(drawn.first, view.positions.size() - 1)], leg.battery_start_kwh);
    add_battery_sample(view, view.distance_m.back(), leg.battery_end_kwh);
    if (!leg.charge_stop) continue;
    // A stop adds a second sample at the same distance, the charge on departure, so the battery
    // samples step up at one distance.
    add_battery_sample(view, view.distance_m.back(), leg.charge_stop->battery_after_kwh);
    // The stop marker sits on the leg's last position. Its description uses the leg's end charge
    // as the charge on arrival.
    view.markers.push_back({MarkerView::Kind::charging_stop, leg.charge_stop->station_name,
                            charging_stop_description(*leg.charge_stop, leg.battery_end_kwh),
                            view.positions.size() - 1});
  }
  // A route with no legs shows a departure charge of 0 kWh in the start marker.
  const double departure_kwh = route.legs.empty() ? 0.0 : route.legs.front().battery_start_kwh;
  add_end_markers(view, "Charge at departure: " + kwh(departure_kwh), "Arriving with: " + kwh(route.final_charge_kwh));
  return view;
}

RouteView ev_route_view(const vr::MappedGraph& graph, const vr::EvRouteFastResult& route, const std::string& profile,
                        const vr::EvChargeParams& params) {
  std::vector<std::vector<RoutePosition>> leg_positions;
  leg_positions.reserve(route.leg_paths.size());
  // Each leg path is converted on its own, giving one position list per leg in plan order.
  for (const auto& path : route.leg_paths) leg_positions.push_back(vr::route_quantities(graph, path).positions);
  return ev_route_view(route, leg_positions, profile, params);
}

void write_route_views(const RouteView& view, const std::optional<std::string>& map,
                       const std::optional<std::string>& gpx, std::span<const std::string> inputs) {
  // Each file is written whole before its message is printed, and stdout is flushed so the message
  // comes before any later output. The map is written before the GPX, so a failing GPX write
  // leaves the map in place.
  const auto write = [&](const std::string& path, const std::string& content, const char* what) {
    vr::write_file_atomically(path, content, inputs);
    std::fputs(fmt::format("\n{} saved to {}\n", what, path).c_str(), stdout);
    std::fflush(stdout);
  };
  if (map) write(*map, route_page_html(view), "Map");
  if (gpx) write(*gpx, route_gpx(view), "GPX");
}

}  // namespace pathsmith
