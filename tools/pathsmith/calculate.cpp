/*
 * Runs the database-backed route command. It loads the configuration and lets command-line
 * coordinates and addresses replace the configured points. It then resolves any address over the
 * chosen database connection, builds the routing profile and asks the database route search for a
 * path. The text report is printed first. For a profile with an EV part, charging stops are then
 * planned over the same connection and displayed. Output files are written last, and a stranded EV
 * plan gets no GeoJSON, map or GPX but an error.
 */
#include "calculate.h"

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ev_checks.h"
#include "ev_summary.h"
#include "route_document.h"
#include "route_report.h"
#include "route_views.h"
#include "voltaro_routing/database/address.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/dbroute/database_route.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/profile/config.h"
#include "voltaro_routing/profile/profile.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
namespace fmtn = voltaro_routing::format;

spdlog::logger& log() { return vr::log::logger("pathsmith"); }

// Command-line coordinates replace the configured ones one by one; an address given on the
// command line replaces the configured point and marks it for resolving with (0, 0).
void apply_overrides(const Calculate& options, vr::RouteConfig& route) {
  // Each coordinate is replaced on its own, so giving only --start-lat keeps the configured start
  // longitude.
  if (options.start_lat) route.start.latitude = *options.start_lat;
  if (options.start_lon) route.start.longitude = *options.start_lon;
  if (options.end_lat) route.end.latitude = *options.end_lat;
  if (options.end_lon) route.end.longitude = *options.end_lon;
  const auto take_address = [](const std::optional<std::string>& address, vr::Coordinate& point) {
    if (!address) return;
    // This runs after the coordinate overrides, so an address discards any coordinates given with
    // it and sets the (0, 0) marker that resolve_if_needed checks.
    point = vr::Coordinate{0.0, 0.0, *address};
  };
  take_address(options.start_address, route.start);
  take_address(options.end_address, route.end);
}

// A configured address counts only while its coordinates are (0, 0).
void resolve_if_needed(vr::PgConnection& conn, vr::Coordinate& point, const char* which) {
  // The point is left as it is when it has no address or when either coordinate is non-zero. For
  // example, a configured address with latitude 47.3 is never looked up.
  if (!point.address || point.latitude != 0.0 || point.longitude != 0.0) return;
  const auto resolved = vr::resolve_address(conn, *point.address);
  log().info("Resolved {}: \"{}\" -> ({}, {}) '{}'", which, *point.address, fmtn::shortest(resolved.lat),
             fmtn::shortest(resolved.lon), resolved.label);
  point.latitude = resolved.lat;
  point.longitude = resolved.lon;
}

vr::RoutingProfile build_profile(const Calculate& options, const vr::Config& config) {
  // --profile wins over the configured route profile.
  const std::string& name = options.profile ? *options.profile : config.navigation.route.profile;
  auto profile = vr::RoutingProfile::by_name_with_config(name, config.vehicle_config);
  // Configured toll avoidance is seeded first, so the command-line toll lists and
  // --allow-all-tolls are applied on top of it.
  profile.seed_toll_avoidance(config.navigation.route.avoid_tolls);
  return std::move(profile).with_toll_overrides(options.avoid_tolls, options.allow_tolls, options.allow_all_tolls);
}

void log_profile(const vr::RoutingProfile& profile) {
  log().info("Using routing profile: {} (cost unit: {})", profile.name(), profile.cost_unit());
  std::vector<std::string> avoided;
  // Only countries marked as avoided are collected, each quoted. When there are none, no line is
  // logged.
  for (const auto& [code, avoid] : profile.toll_avoidance().entries()) {
    if (avoid) avoided.push_back(fmt::format("\"{}\"", code));
  }
  if (!avoided.empty()) log().info("Avoiding tolls in: [{}]", fmt::join(avoided, ", "));
}

std::string id_list(std::span<const std::int64_t> ids) { return fmt::format("[{}]", fmt::join(ids, ", ")); }

void print_report(const vr::RoutingProfile& profile, const vr::RouteConfig& points,
                  const vr::dbroute::DatabaseRoute& route) {
  const vr::RouteQuantities& q = route.quantities;
  std::string out = "\n=== Route Calculation Results ===\n";
  out += fmt::format("Profile: {} ({})\n", profile.name(), profile.cost_unit());
  out += fmt::format("Start: ({}, {})\n", fmtn::shortest(points.start.latitude), fmtn::shortest(points.start.longitude));
  out += fmt::format("End: ({}, {})\n", fmtn::shortest(points.end.latitude), fmtn::shortest(points.end.longitude));
  out += fmt::format("Route nodes: {}\n", route.nodes.size());
  out += fmt::format("Total distance: {} km\n", fmtn::fixed(q.distance_m / 1000.0, 2));
  // The time line appears only when the route search supplied an estimate.
  if (route.estimated_time_s) out += estimated_time_line(*route.estimated_time_s);
  out += elevation_profile_text(q);
  const std::span<const std::int64_t> ids(route.nodes);
  // A long route lists only its first ten node ids. For example, a 250-node route prints ten ids
  // under the "(first 10)" heading.
  if (ids.size() <= 10) {
    out += fmt::format("\nRoute node IDs: {}\n", id_list(ids));
  } else {
    out += fmt::format("\nRoute node IDs (first 10): {}\n", id_list(ids.first(10)));
  }
  // The report is built as one string and flushed at once, so it is out before EV planning starts.
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

// Gathers the values that both the GeoJSON document and the map/GPX views use. The estimated time
// stays optional, as the route search gives it.
CarRouteSummary car_summary(const vr::RoutingProfile& profile, const vr::RouteConfig& points,
                            const vr::dbroute::DatabaseRoute& route) {
  const vr::RouteQuantities& q = route.quantities;
  CarRouteSummary summary;
  summary.profile = profile.name();
  summary.cost_unit = std::string(profile.cost_unit());
  summary.distance_m = q.distance_m;
  summary.route_nodes = route.nodes.size();
  summary.start = {points.start.latitude, points.start.longitude};
  summary.end = {points.end.latitude, points.end.longitude};
  summary.estimated_time_s = route.estimated_time_s;
  summary.elevation = q.elevation_totals();
  return summary;
}

}  // namespace

// Rounds to whole minutes, half away from zero, before splitting into hours and minutes. For
// example, 3729 s is 62.15 min, rounded to 62, printed "1h 02min". 1770 s is 29.5 min, rounded to
// 30, printed "30 min".
std::string estimated_time_line(double time_s) {
  const auto total_min = static_cast<long long>(fmtn::round_half_away(time_s / 60.0, 0));
  const long long hours = total_min / 60;
  const long long minutes = total_min % 60;
  if (hours > 0) return fmt::format("Estimated time: {}h {:02}min\n", hours, minutes);
  return fmt::format("Estimated time: {} min\n", minutes);
}

void run_calculate(const Calculate& options) {
  log().info("Loading configuration from {}", options.config_dir);
  const auto config = vr::Config::load_from_dir(options.config_dir);
  // A copy, so the overrides and address resolution change only this run's points.
  vr::RouteConfig points = config.navigation.route;
  apply_overrides(options, points);

  log().info("Connecting to {} database...", options.target);
  auto conn = vr::connect_target(config.database, options.target);
  // Resolution needs the connection, so it comes after connecting and before the route is logged
  // and searched.
  resolve_if_needed(conn, points.start, "start");
  resolve_if_needed(conn, points.end, "end");
  log().info("Route: ({}, {}) -> ({}, {})", fmtn::shortest(points.start.latitude),
             fmtn::shortest(points.start.longitude), fmtn::shortest(points.end.latitude),
             fmtn::shortest(points.end.longitude));

  const auto profile = build_profile(options, config);
  log_profile(profile);
  const vr::EvConfig& vehicle = config.vehicle_config;
  // The charges of an EV trip are checked before any data is loaded.
  const auto ev_params = profile.ev() != nullptr ? std::optional(checked_charge_params(options, vehicle)) : std::nullopt;

  // bbox_margin, in degrees, limits the data loaded around the two points.
  const auto route = vr::dbroute::find_database_route(conn, profile, points.start, points.end, options.bbox_margin);
  print_report(profile, points, route);
  std::optional<vr::EvRouteResult> stops;
  if (ev_params) {
    log().info("EV mode: battery {} kWh, initial {} kWh, reserve {} kWh", fmtn::fixed(ev_params->battery_capacity_kwh, 0),
               fmtn::fixed(ev_params->initial_charge_kwh, 1), fmtn::fixed(ev_params->min_charge_kwh, 1));
    // Stops are planned over the route already found, using the same connection and the vehicle's
    // plug types.
    stops = vr::dbroute::plan_ev_stops(conn, route, profile, *ev_params, vehicle.plug_types);
  }
  // A route that strands the car is no route: nothing is written for it.
  const bool stranded = stops && stops->stranded;
  // The run read only the configuration files; no output may replace one of them.
  const std::vector<std::string>& inputs = config.files;
  const CarRouteSummary summary = car_summary(profile, points, route);
  if (options.output && !stranded) {
    write_route_document(*options.output, build_car_geojson(route.quantities.positions, summary), inputs);
  }

  const bool draw = options.map.has_value() || options.gpx.has_value();
  // Without an EV plan, the views show the car route and the run ends here.
  if (!stops) {
    if (draw) {
      write_route_views(car_route_view(route.quantities.positions, summary), options.map, options.gpx, inputs);
    }
    return;
  }
  // The stops are displayed even for a stranded plan, before the error is thrown, so the user sees
  // how far the plan got.
  display_ev_route(*stops);
  if (stranded) throw stranded_error(*stops, *ev_params);
  if (draw) {
    // The EV view is drawn from the planned stops together with the route positions for each leg.
    write_route_views(ev_route_view(*stops, vr::dbroute::leg_positions(route, *stops), profile.name(), *ev_params),
                      options.map, options.gpx, inputs);
  }
}

}  // namespace pathsmith
