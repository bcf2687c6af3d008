#include "calculate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ev_summary.h"
#include "gridnav/earth_distance.h"
#include "gridnav/graph.h"
#include "route_document.h"
#include "route_quantities.h"
#include "route_views.h"
#include "spatial_grid.h"
#include "voltaro_routing/database/address.h"
#include "voltaro_routing/database/charging.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/ev/charging.h"
#include "voltaro_routing/ev/database_route_planner.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/output/json_output.h"
#include "voltaro_routing/output/output_file.h"
#include "voltaro_routing/profile/config.h"
#include "voltaro_routing/profile/profile.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
namespace fmtn = voltaro_routing::format;

spdlog::logger& log() { return vr::log::logger("pathsmith"); }

constexpr double grid_cell_size_deg = 0.001;
constexpr double candidate_radius_m = 500.0;
constexpr std::size_t max_pair_attempts = 100;
constexpr std::size_t logged_attempts = 5;
constexpr std::uint64_t search_step_limit = 10'000'000;

using EdgeIndexMap = std::unordered_map<vr::EdgeKey, const vr::EdgeData*, vr::EdgeKeyHash>;

// The part of the network around start and end that the run works on.
struct LoadedNetwork {
  vr::BoundingBox bbox;
  std::vector<vr::NodeRow> nodes;
  std::vector<vr::EdgeData> edges;
};

// Command-line coordinates replace the configured ones one by one; an address given on the
// command line replaces the configured point and marks it for resolving with (0, 0).
void apply_overrides(const Calculate& options, vr::RouteConfig& route) {
  if (options.start_lat) route.start.latitude = *options.start_lat;
  if (options.start_lon) route.start.longitude = *options.start_lon;
  if (options.end_lat) route.end.latitude = *options.end_lat;
  if (options.end_lon) route.end.longitude = *options.end_lon;
  const auto take_address = [](const std::optional<std::string>& address, vr::Coordinate& point) {
    if (!address) return;
    point = vr::Coordinate{0.0, 0.0, *address};
  };
  take_address(options.start_address, route.start);
  take_address(options.end_address, route.end);
}

// A configured address counts only while its coordinates are (0, 0).
void resolve_if_needed(vr::PgConnection& conn, vr::Coordinate& point, const char* which) {
  if (!point.address || point.latitude != 0.0 || point.longitude != 0.0) return;
  const auto resolved = vr::resolve_address(conn, *point.address);
  log().info("Resolved {}: \"{}\" -> ({}, {}) '{}'", which, *point.address, fmtn::shortest(resolved.lat),
             fmtn::shortest(resolved.lon), resolved.label);
  point.latitude = resolved.lat;
  point.longitude = resolved.lon;
}

vr::RoutingProfile build_profile(const Calculate& options, const vr::Config& config) {
  const std::string& name = options.profile ? *options.profile : config.navigation.route.profile;
  auto profile = vr::RoutingProfile::by_name_with_config(name, config.vehicle_config);
  profile.seed_toll_avoidance(config.navigation.route.avoid_tolls);
  return std::move(profile).with_toll_overrides(options.avoid_tolls, options.allow_tolls, options.allow_all_tolls);
}

void log_profile(const vr::RoutingProfile& profile) {
  log().info("Using routing profile: {} (cost unit: {})", profile.name(), profile.cost_unit());
  std::vector<std::string> avoided;
  for (const auto& [code, avoid] : profile.toll_avoidance().entries()) {
    if (avoid) avoided.push_back(fmt::format("\"{}\"", code));
  }
  if (!avoided.empty()) log().info("Avoiding tolls in: [{}]", fmt::join(avoided, ", "));
}

LoadedNetwork load_network(vr::PgConnection& conn, const vr::BoundingBox& bbox) {
  LoadedNetwork network{bbox, vr::load_nodes(conn, bbox), vr::load_edges(conn, bbox)};
  if (network.nodes.empty()) {
    throw vr::Error("No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.");
  }
  if (network.edges.empty()) {
    throw vr::Error("No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges is "
                    "populated (use gridnav-import).");
  }
  return network;
}

gridnav::Graph build_graph(const std::vector<vr::NodeRow>& nodes, const std::vector<vr::EdgeData>& edges,
                           const vr::RoutingProfile& profile) {
  log().info("Building gridnav graph from {} nodes and {} edges...", nodes.size(), edges.size());
  gridnav::Graph graph;
  for (const vr::NodeRow& node : nodes) {
    graph.set_node(gridnav::Node{node.id, node.id, static_cast<float>(node.lat), static_cast<float>(node.lon)});
  }
  std::size_t skipped = 0;
  for (const vr::EdgeData& edge : edges) {
    const float cost = profile.compute_cost(edge);
    if (cost < vr::impassable_cost) {
      graph.set_edge(edge.from_node, edge.to_node, cost);
    } else {
      ++skipped;
    }
  }
  log().info("Graph built with {} nodes ({} edges skipped due to profile restrictions)", graph.node_count(), skipped);
  return graph;
}

struct Candidates {
  std::vector<NearNode> start;
  std::vector<NearNode> end;
};

Candidates find_candidates(const gridnav::Graph& graph, const std::vector<vr::NodeRow>& nodes,
                           const vr::Coordinate& start, const vr::Coordinate& end) {
  log().info("Building spatial grid index...");
  const SpatialGrid grid = SpatialGrid::build(nodes, grid_cell_size_deg);
  std::vector<bool> routable(nodes.size());
  std::size_t routable_count = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    routable[i] = !graph.get_edges(nodes[i].id).empty();
    routable_count += routable[i] ? 1 : 0;
  }
  log().info("Spatial grid built. {} of {} nodes are routable", routable_count, nodes.size());

  Candidates c{grid.find_within(nodes, routable, start.latitude, start.longitude, candidate_radius_m),
               grid.find_within(nodes, routable, end.latitude, end.longitude, candidate_radius_m)};
  log().info("Found {} routable nodes near start, {} near end (within {}m)", c.start.size(), c.end.size(),
             fmtn::fixed(candidate_radius_m, 0));
  const auto fail_if_empty = [](const std::vector<NearNode>& found, const char* which, const vr::Coordinate& p) {
    if (!found.empty()) return;
    throw vr::Error(fmt::format("No routable nodes found within {}m of {} point ({}, {}). Try increasing the search area.",
                                fmtn::fixed(candidate_radius_m, 0), which, fmtn::shortest(p.latitude),
                                fmtn::shortest(p.longitude)));
  };
  fail_if_empty(c.start, "start", start);
  fail_if_empty(c.end, "end", end);
  return c;
}

// Tries the candidate pairs row by row (every end candidate for the first start candidate, then
// the next), the first `max_pair_attempts` pairs at most, and keeps the first route found.
std::vector<std::int64_t> search_pairs(const gridnav::Graph& graph, const std::vector<vr::NodeRow>& nodes,
                                       const Candidates& c) {
  const std::size_t max = std::min({c.start.size(), c.end.size(), max_pair_attempts});
  log().info("Trying to find route (testing up to {} node pairs)...", max);
  std::size_t attempt = 0;
  for (const NearNode& from : c.start) {
    for (const NearNode& to : c.end) {
      if (attempt >= max) return {};
      ++attempt;
      const bool logged = attempt <= logged_attempts;
      const std::int64_t from_id = nodes[from.position].id;
      const std::int64_t to_id = nodes[to.position].id;
      if (logged) log().info("  Attempt {}: Node {} -> Node {}", attempt, from_id, to_id);
      auto result = gridnav::find_route_without_turn_around(graph, from_id, to_id, search_step_limit);
      if (auto* error = std::get_if<gridnav::AStarError>(&result)) {
        if (logged) log().info("    Route error: {}", error->debug_text());
        continue;
      }
      auto& route = std::get<std::vector<std::int64_t>>(result);
      if (route.empty()) {
        if (logged) log().info("    No route found (empty result)");
        continue;
      }
      log().info("  Route found on attempt {}: start node {} ({}m away), end node {} ({}m away)", attempt, from_id,
                 fmtn::fixed(from.distance_m, 1), to_id, fmtn::fixed(to.distance_m, 1));
      return std::move(route);
    }
  }
  return {};
}

void log_route_ends(const gridnav::Graph& graph, const std::vector<std::int64_t>& route) {
  const auto log_node = [&](const char* which, std::int64_t id) {
    const auto node = graph.get_node(id);
    if (!node) return;
    log().info("Using {} node: {} at ({}, {})", which, node->id, fmtn::shortest(node->lat), fmtn::shortest(node->lon));
  };
  log_node("start", route.front());
  log_node("end", route.back());
  log().info("Route found with {} nodes", route.size());
}

// The loaded edge of every consecutive route pair (the later of duplicate rows), found in one
// pass over the loaded edges; only the route's pairs are indexed, not the whole network.
EdgeIndexMap index_route_edges(const std::vector<vr::EdgeData>& edges, const std::vector<std::int64_t>& route) {
  EdgeIndexMap map;
  map.reserve(route.size());
  for (std::size_t i = 1; i < route.size(); ++i) map.emplace(vr::EdgeKey{route[i - 1], route[i]}, nullptr);
  for (const vr::EdgeData& edge : edges) {
    const auto found = map.find(vr::EdgeKey{edge.from_node, edge.to_node});
    if (found != map.end()) found->second = &edge;
  }
  std::erase_if(map, [](const auto& entry) { return entry.second == nullptr; });
  return map;
}

// The elevation the route starts at: that of the route's own first edge, else of the first
// loaded edge leaving the first node.
const vr::EdgeData* first_edge_from(const EdgeIndexMap& route_edges, const std::vector<std::int64_t>& route,
                                    const std::vector<vr::EdgeData>& loaded) {
  if (route.size() > 1) {
    const auto found = route_edges.find(vr::EdgeKey{route[0], route[1]});
    if (found != route_edges.end()) return found->second;
  }
  const auto any = std::find_if(loaded.begin(), loaded.end(),
                                [&](const vr::EdgeData& e) { return e.from_node == route.front(); });
  return any == loaded.end() ? nullptr : &*any;
}

float rounded_elevation(float elevation_m) { return fmtn::round_half_away_32(elevation_m, 1); }

RouteQuantities database_route_quantities(const gridnav::Graph& graph, const EdgeIndexMap& edges,
                                          const std::vector<vr::EdgeData>& loaded,
                                          const std::vector<std::int64_t>& route) {
  RouteQuantities q;
  q.positions.reserve(route.size());
  if (const auto first = graph.get_node(route.front())) {
    RoutePosition position{first->lon, first->lat, std::nullopt};
    const vr::EdgeData* edge = first_edge_from(edges, route, loaded);
    if (edge != nullptr && edge->from_elevation_m) {
      position.elevation_m = rounded_elevation(*edge->from_elevation_m);
      q.see_elevation(*edge->from_elevation_m);
    }
    q.positions.push_back(position);
  }
  for (std::size_t i = 1; i < route.size(); ++i) {
    const auto a = graph.get_node(route[i - 1]);
    const auto b = graph.get_node(route[i]);
    if (!a || !b) continue;
    q.distance_m += gridnav::earth_distance(a->lat, a->lon, b->lat, b->lon) * 1000.0f;
    const auto edge = edges.find(vr::EdgeKey{route[i - 1], route[i]});
    if (edge == edges.end() || !edge->second->from_elevation_m || !edge->second->to_elevation_m) {
      q.positions.push_back(RoutePosition{b->lon, b->lat, std::nullopt});
      continue;
    }
    const float to_m = *edge->second->to_elevation_m;
    q.add_edge_elevation(*edge->second->from_elevation_m, to_m);
    q.positions.push_back(RoutePosition{b->lon, b->lat, rounded_elevation(to_m)});
  }
  return q;
}

// Travel time in seconds along the route. Costs of "car-short" are metres, so every car profile
// is timed with the travel-time model of "car-fast" (its own costs when it is "car-fast").
double estimated_time_s(const vr::CarProfile& car, const EdgeIndexMap& edges, const std::vector<std::int64_t>& route) {
  const vr::CarProfile timing = car.minimize_distance() ? vr::CarProfile::car_fast() : car;
  double total_s = 0.0;
  for (std::size_t i = 1; i < route.size(); ++i) {
    const auto edge = edges.find(vr::EdgeKey{route[i - 1], route[i]});
    if (edge == edges.end()) continue;
    const float cost = timing.compute_cost(*edge->second);
    if (cost < vr::impassable_cost) total_s += cost;
  }
  return total_s;
}

std::string id_list(std::span<const std::int64_t> ids) { return fmt::format("[{}]", fmt::join(ids, ", ")); }

void print_report(const vr::RoutingProfile& profile, const vr::RouteConfig& points,
                  const std::vector<std::int64_t>& route, const RouteQuantities& q, std::optional<double> time_s) {
  std::string out = "\n=== Route Calculation Results ===\n";
  out += fmt::format("Profile: {} ({})\n", profile.name(), profile.cost_unit());
  out += fmt::format("Start: ({}, {})\n", fmtn::shortest(points.start.latitude), fmtn::shortest(points.start.longitude));
  out += fmt::format("End: ({}, {})\n", fmtn::shortest(points.end.latitude), fmtn::shortest(points.end.longitude));
  out += fmt::format("Route nodes: {}\n", route.size());
  out += fmt::format("Total distance: {} km\n", fmtn::fixed(q.distance_m / 1000.0, 2));
  if (time_s) out += estimated_time_line(*time_s);
  out += elevation_profile_text(q);
  const std::span<const std::int64_t> ids(route);
  if (ids.size() <= 10) {
    out += fmt::format("\nRoute node IDs: {}\n", id_list(ids));
  } else {
    out += fmt::format("\nRoute node IDs (first 10): {}\n", id_list(ids.first(10)));
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

CarRouteSummary car_summary(const vr::RoutingProfile& profile, const vr::RouteConfig& points,
                            std::size_t route_nodes, const RouteQuantities& q, std::optional<double> time_s) {
  CarRouteSummary summary;
  summary.profile = profile.name();
  summary.cost_unit = std::string(profile.cost_unit());
  summary.distance_m = q.distance_m;
  summary.route_nodes = route_nodes;
  summary.start = {points.start.latitude, points.start.longitude};
  summary.end = {points.end.latitude, points.end.longitude};
  summary.estimated_time_s = time_s;
  summary.elevation = q.elevation_totals();
  return summary;
}

void write_document(const std::string& path, std::span<const std::string> inputs,
                    const std::vector<RoutePosition>& positions, const CarRouteSummary& summary) {
  vr::write_file_atomically(path, vr::to_pretty_json(build_car_geojson(positions, summary)), inputs);
  std::fputs(fmt::format("\nRoute saved to {}\n", path).c_str(), stdout);
  std::fflush(stdout);
}

// The charging stops planned along the found route, with the values they were planned with.
struct EvStops {
  vr::EvChargeParams params;
  vr::EvRouteResult route;
};

EvStops plan_ev_stops(const Calculate& options, const vr::Config& config, const vr::RoutingProfile& profile,
                      vr::PgConnection& conn, const LoadedNetwork& network,
                      const std::vector<std::int64_t>& route) {
  const vr::EvConfig& vehicle = config.vehicle_config;
  const vr::EvChargeParams params = vr::charge_params(vehicle, options.initial_charge, options.min_charge);
  log().info("EV mode: battery {} kWh, initial {} kWh, reserve {} kWh", fmtn::fixed(params.battery_capacity_kwh, 0),
             fmtn::fixed(params.initial_charge_kwh, 1), fmtn::fixed(params.min_charge_kwh, 1));
  const vr::EdgeMaps maps = vr::build_edge_maps(network.edges, profile);
  vr::NodeCoordinates coordinates;
  coordinates.reserve(network.nodes.size());
  for (const vr::NodeRow& node : network.nodes) coordinates[node.id] = vr::NodeLatLon{node.lat, node.lon};
  const auto stations =
      vr::filter_by_plug_types(vr::load_charging_stations(conn, network.bbox, std::nullopt), vehicle.plug_types);
  return {params, vr::plan_charge_stops(route, maps, coordinates, stations, params)};
}

// The legs split the found route at its stops, so each leg's positions are read like the route's.
std::vector<std::vector<RoutePosition>> leg_positions(const gridnav::Graph& graph, const EdgeIndexMap& route_edges,
                                                      const std::vector<vr::EdgeData>& loaded,
                                                      const vr::EvRouteResult& route) {
  std::vector<std::vector<RoutePosition>> legs;
  legs.reserve(route.legs.size());
  for (const vr::RouteLeg& leg : route.legs) {
    if (leg.route_nodes.empty()) {
      legs.emplace_back();
      continue;
    }
    legs.push_back(database_route_quantities(graph, route_edges, loaded, leg.route_nodes).positions);
  }
  return legs;
}

}  // namespace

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
  vr::RouteConfig points = config.navigation.route;
  apply_overrides(options, points);

  log().info("Connecting to {} database...", options.target);
  auto conn = vr::connect_target(config.database, options.target);
  resolve_if_needed(conn, points.start, "start");
  resolve_if_needed(conn, points.end, "end");
  log().info("Route: ({}, {}) -> ({}, {})", fmtn::shortest(points.start.latitude),
             fmtn::shortest(points.start.longitude), fmtn::shortest(points.end.latitude),
             fmtn::shortest(points.end.longitude));

  const auto profile = build_profile(options, config);
  log_profile(profile);

  const LoadedNetwork network = load_network(conn, vr::bounding_box_around(points.start.latitude, points.start.longitude, points.end.latitude,
                                                  points.end.longitude, options.bbox_margin));
  const gridnav::Graph graph = build_graph(network.nodes, network.edges, profile);
  const Candidates candidates = find_candidates(graph, network.nodes, points.start, points.end);
  const auto route = search_pairs(graph, network.nodes, candidates);
  if (route.empty()) {
    throw vr::Error(fmt::format("No route found after trying up to {}m radius. The start and end areas may be in "
                                "disconnected components of the graph.",
                                fmtn::fixed(candidate_radius_m, 0)));
  }
  log_route_ends(graph, route);

  const EdgeIndexMap route_edges = index_route_edges(network.edges, route);
  const RouteQuantities quantities = database_route_quantities(graph, route_edges, network.edges, route);
  std::optional<double> time_s;
  if (const vr::CarProfile* car = profile.car()) time_s = estimated_time_s(*car, route_edges, route);
  print_report(profile, points, route, quantities, time_s);
  // The run read only the configuration files; no output may replace one of them.
  const std::vector<std::string>& inputs = config.files;
  const CarRouteSummary summary = car_summary(profile, points, route.size(), quantities, time_s);
  if (options.output) write_document(*options.output, inputs, quantities.positions, summary);

  const bool draw = options.map.has_value() || options.gpx.has_value();
  const vr::EvProfile* ev = profile.ev();
  if (ev == nullptr) {
    if (draw) write_route_views(car_route_view(quantities.positions, summary), options.map, options.gpx, inputs);
    return;
  }
  const EvStops stops = plan_ev_stops(options, config, profile, conn, network, route);
  display_ev_route(stops.route);
  if (draw) {
    const auto legs = leg_positions(graph, route_edges, network.edges, stops.route);
    write_route_views(ev_route_view(stops.route, legs, profile.name(), stops.params), options.map, options.gpx,
                      inputs);
  }
}

}  // namespace pathsmith
