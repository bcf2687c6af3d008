/*
 * Plans an EV trip over the mapped graph. It loads charging stations around the two points from
 * the database, keeps those matching the vehicle's plug types, and hands them with the checked
 * charge values to plan_ev_route. The outcome is a search error, a plan with an unroutable leg, a
 * stranded plan or a complete plan. Only a complete plan gets its timings printed and its GeoJSON,
 * map and GPX written.
 */
#include "calculate_fast_ev.h"

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ev_checks.h"
#include "ev_summary.h"
#include "route_views.h"
#include "voltaro_routing/database/charging.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/ev/graph_file_planner.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/format.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
namespace fmtn = voltaro_routing::format;
using Clock = std::chrono::steady_clock;

// Stations within a degree around the two points, fast enough to be worth a stop on a trip.
constexpr double kStationMarginDeg = 1.0;
// Stations below 22 kW are not loaded. The search box spans both points, widened by
// kStationMarginDeg.
constexpr float kMinStationPowerKw = 22.0f;

spdlog::logger& log() { return vr::log::logger("pathsmith"); }

std::vector<vr::ChargingStation> load_usable_stations(const EvTrip& trip) {
  log().info("Loading charging stations from database for EV routing...");
  const vr::BoundingBox box =
      vr::bounding_box_around(trip.start.lat, trip.start.lon, trip.end.lat, trip.end.lon, kStationMarginDeg);
  // The shared connection opens here unless address resolution already opened it.
  auto stations = vr::load_charging_stations(trip.database.get(), box, kMinStationPowerKw);
  return vr::filter_by_plug_types(std::move(stations), trip.config.vehicle_config.plug_types);
}

void print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

void run_ev_route(const EvTrip& trip) {
  // Dereferenced without a check: run_calculate_fast calls this only when profile.ev() is
  // non-null.
  const vr::EvProfile ev = *trip.profile.ev();
  const vr::EvChargeParams& params = trip.params;
  log().info("EV params: battery={} kWh, initial={} kWh, min={} kWh, charge_target={} kWh",
             fmtn::fixed(params.battery_capacity_kwh, 0), fmtn::fixed(params.initial_charge_kwh, 0),
             fmtn::fixed(params.min_charge_kwh, 1), fmtn::fixed(params.charge_target_kwh, 0));
  const auto stations = load_usable_stations(trip);

  log().info("Computing EV route (bidirectional A* + battery sim)...");
  const auto route_timer = Clock::now();
  auto outcome = vr::plan_ev_route(trip.graph, trip.start_node, trip.end_node, trip.profile, ev, params, stations,
                                   trip.options.max_steps);
  const double route_ms = fmtn::to_ms(Clock::now() - route_timer);
  // A RouteFindError means there is no route at all, so nothing is displayed before the throw.
  if (const auto* error = std::get_if<vr::RouteFindError>(&outcome)) {
    throw vr::Error(fmt::format("No EV route between OSM nodes {} and {}: {}", trip.graph.osm_id(trip.start_node),
                                trip.graph.osm_id(trip.end_node), error->message()));
  }
  const vr::EvPlan& plan = std::get<vr::EvPlan>(outcome);
  if (const auto& leg = plan.unroutable_leg) {
    // The car would not arrive: show how far the plan got, but write no route document.
    display_ev_route(plan.route);
    throw vr::Error(fmt::format("EV route incomplete: cannot route the leg from graph node {} to graph node {}: {}",
                                leg->from, leg->to, leg->error.message()));
  }
  // Checked only after the unroutable-leg case, so an incomplete plan reports the leg rather than
  // the battery.
  if (plan.route.stranded) {
    display_ev_route(plan.route);
    throw stranded_error(plan.route, params);
  }

  const std::string route_ms_text = fmtn::fixed(route_ms, 1);
  log().info("EV route computed in {}ms", route_ms_text);
  display_ev_route(plan.route);
  // Printed only for a complete plan, after its summary.
  print(fmt::format("\nRoute time: {} ms\n", route_ms_text));
  print(fmt::format("Total time: {} ms\n", fmtn::duration_ms(Clock::now() - trip.total_timer)));

  if (const auto& path = trip.options.output) {
    const auto document = build_ev_geojson(trip.graph, plan.route, trip.profile, params, trip.start, trip.end, route_ms);
    write_route_document(*path, document, trip.inputs);
  }
  if (trip.options.map || trip.options.gpx) {
    write_route_views(ev_route_view(trip.graph, plan.route, trip.profile.name(), params), trip.options.map,
                      trip.options.gpx, trip.inputs);
  }
}

}  // namespace pathsmith
