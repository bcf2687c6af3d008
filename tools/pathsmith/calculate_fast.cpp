/*
 * Runs the graph-file route command. It opens the memory-mapped graph and, if it can be opened,
 * its landmark file. It picks each end point from the command line or the configuration, resolves
 * addresses through a database connection that opens only when first used, and snaps both points
 * to graph nodes. EV profiles are then handed to run_ev_route with everything settled so far;
 * other profiles are searched here with find_route, timed, printed and summarised. Every writer
 * receives the input file list, including the graph and landmark paths, so no output replaces
 * them.
 */
#include "calculate_fast.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "calculate_fast_ev.h"
#include "configuration.h"
#include "ev_checks.h"
#include "route_document.h"
#include "route_outputs.h"
#include "route_report.h"
#include "route_views.h"
#include "voltaro_routing/database/address.h"
#include "voltaro_routing/profile/config.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/extent.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/output/text.h"
#include "voltaro_routing/geo.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/snapping.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/route_quantities.h"
#include "voltaro_routing/search/router.h"
#include "voltaro_routing/search/landmarks.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
namespace fmtn = voltaro_routing::format;
using Clock = std::chrono::steady_clock;

spdlog::logger& log() { return vr::log::logger("pathsmith"); }

// Milliseconds from `since` to now, as text from duration_ms.
std::string elapsed_ms(Clock::time_point since) { return fmtn::duration_ms(Clock::now() - since); }

// Whether a point comes from navigation.yaml: a point given on the command line at (0, 0) stands
// for "not given", and then the configured point is used unless an address will replace it.
bool from_config(std::optional<double> lat, std::optional<double> lon, bool has_address) {
  // An unset coordinate counts as 0, so "--start-lat 0 --start-lon 0" is the same as giving
  // neither.
  return lat.value_or(0.0) == 0.0 && lon.value_or(0.0) == 0.0 && !has_address;
}

LatLon choose_point(std::optional<double> lat, std::optional<double> lon, bool has_address,
                    const vr::Coordinate& configured) {
  if (from_config(lat, lon, has_address)) return {configured.latitude, configured.longitude};
  // Once any command-line coordinate is non-zero, a missing one becomes 0: --end-lat 48.1 alone
  // routes to (48.1, 0). With an address, resolve_addresses later overwrites the value returned
  // here.
  return {lat.value_or(0.0), lon.value_or(0.0)};
}

// Where the two points of the run come from.
struct PointSources {
  // True when the point was taken from the configuration, by the from_config test.
  bool start_configured = false;
  bool end_configured = false;
};

// Repeats, on the raw options, the same test choose_point used, so the notes agree with how each
// point was chosen.
PointSources point_sources(const CalculateFast& options) {
  return {from_config(options.start_lat, options.start_lon, options.start_address.has_value()),
          from_config(options.end_lat, options.end_lon, options.end_address.has_value())};
}

void resolve_addresses(const CalculateFast& options, vr::LazyConnection& database, LatLon& start, LatLon& end) {
  const auto resolve = [&](const std::string& address, const char* which, LatLon& point) {
    // database.get() opens the shared connection on first use, so a run without addresses connects
    // here only if EV stations need it later.
    const auto resolved = vr::resolve_address(database.get(), address);
    log().info("Resolved {}: \"{}\" -> ({}, {}) '{}'", which, address, fmtn::shortest(resolved.lat),
               fmtn::shortest(resolved.lon), vr::text::terminal_text(resolved.label));
    // The resolved point replaces whatever choose_point gave, whether configured or typed.
    point = {resolved.lat, resolved.lon};
  };
  if (options.start_address) resolve(*options.start_address, "start", start);
  if (options.end_address) resolve(*options.end_address, "end", end);
}

// `note` (may be empty) follows the explanation: where the point came from.
vr::NodeIndex snap_or_fail(const vr::MappedGraph& graph, const LatLon& point, const char* which,
                           const std::string& note) {
  // A point too far from every routable node yields no node. The error then adds the graph's
  // extent, the snap radius explanation and the source note.
  const auto node = vr::snap_to_best_node(graph, point.lat, point.lon);
  if (!node) {
    std::string message = fmt::format("No routable node near {} ({}, {}). ", which, fmtn::shortest(point.lat),
                                      fmtn::shortest(point.lon));
    message += vr::no_node_near_explanation(vr::extent_of(graph), "graph", point.lat, point.lon, vr::snap_radius_m);
    if (!note.empty()) message += " " + note;
    throw vr::Error(message);
  }
  return *node;
}

// For a point from navigation.yaml while the other one was given on the command line, where it
// came from: the user may not know that the configured point was used.
std::string configured_note(const vr::Config& config, bool configured, bool other_configured, const char* which) {
  // For example, a configured start with an --end-address gives a note for the start only. When
  // both points come from the configuration, neither gets a note.
  return configured && !other_configured ? configured_point_note(config, which) : std::string();
}

void log_snapped(const vr::MappedGraph& graph, vr::NodeIndex node, const LatLon& point, const char* label) {
  // The OSM id lies in a section the route does not otherwise read: only touch it for the line.
  if (!log().should_log(spdlog::level::info)) return;
  const auto coord = graph.node_coord(node);
  // Great-circle distance between the requested point and the node it snapped to.
  const double distance_m = vr::haversine_m(point.lat, point.lon, coord.lat, coord.lon);
  const auto range = graph.out_edges(node);
  // The degree is the number of outgoing edges, taken from the node's edge range.
  log().info("  {} node: idx={} (OSM {}), {}m away, degree={}", label, node, graph.osm_id(node),
             fmtn::fixed(distance_m, 1), range.end - range.begin);
}

void print_report(const vr::RoutingProfile& profile, const LatLon& start, const LatLon& end,
                  const vr::RouteResult& route, const vr::RouteQuantities& q, double driving_time_s,
                  const std::string& route_ms, Clock::time_point total_timer) {
  const std::string unit(profile.cost_unit());
  std::string out = "\n=== Route Calculation Results (Fast) ===\n";
  out += fmt::format("Profile: {} ({})\n", profile.name(), unit);
  out += fmt::format("Start: ({}, {})\n", fmtn::shortest(start.lat), fmtn::shortest(start.lon));
  out += fmt::format("End: ({}, {})\n", fmtn::shortest(end.lat), fmtn::shortest(end.lon));
  out += fmt::format("Route nodes: {}\n", route.path.size());
  out += fmt::format("Total distance: {} km\n", fmtn::fixed(q.distance_m / 1000.0, 2));
  // Unlike the database report, the time line is always printed, because driving time is computed
  // for every found route.
  out += estimated_time_line(driving_time_s);
  out += fmt::format("Total cost: {} {}\n", fmtn::fixed(route.total_cost, 1), unit);
  out += fmt::format("Nodes explored: {}\n", route.steps);
  out += fmt::format("Route time: {} ms\n", route_ms);
  // Measured up to this print, from before the configuration was loaded.
  out += fmt::format("Total time: {} ms\n", elapsed_ms(total_timer));
  out += elevation_profile_text(q);
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

// The files the run read, which an output path must not replace.
std::vector<std::string> input_files(const CalculateFast& options, const vr::Config& config) {
  // Configuration files come first, then the graph file and its landmark path. The landmark path
  // is added whether or not that file could be opened.
  std::vector<std::string> inputs = config.files;
  inputs.push_back(options.graph_file);
  inputs.push_back(vr::landmark_path_for(options.graph_file));
  return inputs;
}

CarRouteSummary car_summary(const vr::RoutingProfile& profile, const LatLon& start, const LatLon& end,
                            const vr::RouteResult& route, const vr::RouteQuantities& q, double driving_time_s,
                            double route_ms) {
  CarRouteSummary summary;
  summary.profile = profile.name();
  summary.cost_unit = std::string(profile.cost_unit());
  summary.distance_m = q.distance_m;
  summary.route_nodes = route.path.size();
  summary.start = start;
  summary.end = end;
  summary.total_cost = route.total_cost;
  summary.nodes_explored = route.steps;
  // Raw milliseconds here, while the printed report uses the one-decimal text.
  summary.route_time_ms = route_ms;
  summary.estimated_time_s = driving_time_s;
  summary.elevation = q.elevation_totals();
  return summary;
}

}  // namespace

void run_calculate_fast(const CalculateFast& options) {
  // Runs before the timer and any loading, so a refusal here costs no graph or database work.
  refuse_shared_outputs(options);
  const auto total_timer = Clock::now();
  const auto config = load_config(options.config_dir);

  log().info("Opening graph file: {}", options.graph_file);
  const auto graph = vr::MappedGraph::open(options.graph_file);
  // Written by gridnav-import beside the graph file; without it the search is only slower.
  const auto landmarks = vr::LandmarkFile::open_for(graph, vr::landmark_path_for(options.graph_file));

  const auto& route_config = config.navigation.route;
  LatLon start = choose_point(options.start_lat, options.start_lon, options.start_address.has_value(), route_config.start);
  LatLon end = choose_point(options.end_lat, options.end_lon, options.end_address.has_value(), route_config.end);
  // Addresses and charging stations share one connection, opened when the first of them needs it.
  vr::LazyConnection database(config.database, options.target);
  // Only addresses connect at this point; otherwise the connection is left for EV stations.
  if (options.start_address || options.end_address) resolve_addresses(options, database, start, end);
  log().info("Route: ({}, {}) -> ({}, {})", fmtn::shortest(start.lat), fmtn::shortest(start.lon),
             fmtn::shortest(end.lat), fmtn::shortest(end.lon));

  // Unlike the database command, the profile comes only from --profile and seed_toll_avoidance is
  // not called. This command has no --allow-tolls, hence nullopt.
  const auto profile = vr::RoutingProfile::by_name_with_config(options.profile, config.vehicle_config)
                           .with_toll_overrides(options.avoid_tolls, std::nullopt, options.allow_all_tolls);
  log().info("Using profile: {} ({})", profile.name(), profile.cost_unit());
  // The charges of an EV trip are checked before any search.
  const auto ev_params = profile.ev() != nullptr ? std::optional(checked_charge_params(options, config.vehicle_config))
                                                 : std::nullopt;

  log().info("Finding nearest nodes...");
  const auto lookup_timer = Clock::now();
  // Computed from the raw options, because start and end may already hold resolved addresses.
  const PointSources sources = point_sources(options);
  const auto start_node =
      snap_or_fail(graph, start, "start", configured_note(config, sources.start_configured, sources.end_configured, "start"));
  const auto end_node =
      snap_or_fail(graph, end, "end", configured_note(config, sources.end_configured, sources.start_configured, "end"));
  // Logged only after both snaps succeed, so a failure at the end point leaves no start line.
  log_snapped(graph, start_node, start, "Start");
  log_snapped(graph, end_node, end, "End");
  log().info("  Nearest-node lookup: {}ms", elapsed_ms(lookup_timer));

  const auto inputs = input_files(options, config);
  // EV profiles branch off after snapping; run_ev_route does its own search, printing and writing.
  if (ev_params) {
    run_ev_route(EvTrip{options, config, graph, profile, database, start, end, start_node, end_node, total_timer,
                        inputs, *ev_params});
    return;
  }

  log().info("Computing route (bidirectional A*, max {} steps)...", options.max_steps);
  const auto route_timer = Clock::now();
  // max_steps bounds the search. Landmarks are passed only when their file was opened; otherwise
  // the pointer is null.
  const auto outcome = vr::find_route(graph, profile, vr::RouteRequest{start_node, end_node, options.max_steps, std::nullopt},
                                      landmarks ? &*landmarks : nullptr);
  // Taken before the outcome is checked, so it also covers a failed search.
  const double route_ms = fmtn::to_ms(Clock::now() - route_timer);
  if (!outcome) {
    // This error names both nodes by OSM id, while the EV leg error uses graph indices.
    throw vr::Error(fmt::format("No route between nodes {} and {}: {}", graph.osm_id(start_node),
                                graph.osm_id(end_node), outcome.error().message()));
  }
  const auto& route = outcome.value();
  const std::string route_ms_text = fmtn::fixed(route_ms, 1);
  log().info("Route found in {}ms ({} nodes explored)", route_ms_text, route.steps);

  const auto quantities = vr::route_quantities(graph, route.path);
  // Uses the profile's timing model over the same path. It does not depend on route.total_cost,
  // which is in the profile's cost unit.
  const double driving_time_s = vr::driving_time_s(graph, vr::timing_model(profile), route.path);
  print_report(profile, start, end, route, quantities, driving_time_s, route_ms_text, total_timer);
  const auto summary = car_summary(profile, start, end, route, quantities, driving_time_s, route_ms);
  // There is no stranded case here, so the document is written whenever --output is given.
  if (options.output) write_route_document(*options.output, build_car_geojson(quantities.positions, summary), inputs);
  if (options.map || options.gpx) {
    write_route_views(car_route_view(quantities.positions, summary), options.map, options.gpx, inputs);
  }
}

}  // namespace pathsmith
