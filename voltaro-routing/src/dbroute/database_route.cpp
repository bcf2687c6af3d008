/*
 * Finds a route between two coordinates over road data loaded from the database.
 * find_database_route loads the nodes and edges in a box around both points, builds a gridnav
 * graph from the profile's costs, and finds routable nodes near each point through a spatial grid.
 * It then tries candidate pairs until a search returns a route. Afterwards, one pass indexes the
 * loaded edge of each route step, which supplies the elevations, distance and car travel time.
 * plan_ev_stops and leg_positions work on a route already found, reusing its loaded network and
 * that index.
 */
#include "voltaro_routing/dbroute/database_route.h"

#include <algorithm>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "dbroute/spatial_grid.h"
#include "gridnav/earth_distance.h"
#include "voltaro_routing/database/charging.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/format.h"

namespace voltaro_routing::dbroute {
namespace {

namespace fmtn = voltaro_routing::format;

// The logger is looked up once, at the first call.
spdlog::logger& route_log() {
  static spdlog::logger& logger = log::logger("pathsmith");
  return logger;
}

// Grid cells are 0.001 degrees wide. Candidates lie within 500 m of each point, at most 100 pairs
// are searched, the first 5 attempts are logged in detail, and each search is capped at ten
// million steps.
constexpr double grid_cell_size_deg = 0.001;
constexpr double candidate_radius_m = 500.0;
constexpr std::size_t max_pair_attempts = 100;
constexpr std::size_t logged_attempts = 5;
constexpr std::uint64_t search_step_limit = 10'000'000;

// The nodes are loaded before the edges, since a braced initializer evaluates its elements left to
// right. An empty result of either throws, with advice that fits that case.
LoadedNetwork load_network(PgConnection& conn, const BoundingBox& bbox) {
  LoadedNetwork network{bbox, load_nodes(conn, bbox), load_edges(conn, bbox)};
  if (network.nodes.empty()) {
    throw Error("No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.");
  }
  if (network.edges.empty()) {
    throw Error("No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges is "
                "populated (use gridnav-import).");
  }
  return network;
}

// Each node is added with its database id in both id fields, and its coordinates narrowed to
// float. An edge whose profile cost reaches impassable_cost is left out of the graph and only
// counted.
gridnav::Graph build_graph(const LoadedNetwork& network, const RoutingProfile& profile) {
  route_log().info("Building gridnav graph from {} nodes and {} edges...", network.nodes.size(),
                   network.edges.size());
  gridnav::Graph graph;
  for (const NodeRow& node : network.nodes) {
    graph.set_node(gridnav::Node{node.id, node.id, static_cast<float>(node.lat), static_cast<float>(node.lon)});
  }
  std::size_t skipped = 0;
  for (const EdgeData& edge : network.edges) {
    const float cost = profile.compute_cost(edge);
    if (cost < impassable_cost) {
      graph.set_edge(edge.from_node, edge.to_node, cost);
    } else {
      ++skipped;
    }
  }
  route_log().info("Graph built with {} nodes ({} edges skipped due to profile restrictions)", graph.node_count(),
                   skipped);
  return graph;
}

struct Candidates {
  std::vector<NearNode> start;
  std::vector<NearNode> end;
};

// A node is routable when the graph lists edges for it. Only routable nodes within
// candidate_radius_m of each point become candidates, and the search throws when either point has
// none.
Candidates find_candidates(const gridnav::Graph& graph, const std::vector<NodeRow>& nodes, const Coordinate& start,
                           const Coordinate& end) {
  route_log().info("Building spatial grid index...");
  const SpatialGrid grid = SpatialGrid::build(nodes, grid_cell_size_deg);
  std::vector<bool> routable(nodes.size());
  std::size_t routable_count = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    routable[i] = !graph.get_edges(nodes[i].id).empty();
    routable_count += routable[i] ? 1 : 0;
  }
  route_log().info("Spatial grid built. {} of {} nodes are routable", routable_count, nodes.size());

  Candidates c{grid.find_within(nodes, routable, start.latitude, start.longitude, candidate_radius_m),
               grid.find_within(nodes, routable, end.latitude, end.longitude, candidate_radius_m)};
  route_log().info("Found {} routable nodes near start, {} near end (within {}m)", c.start.size(), c.end.size(),
                   fmtn::fixed(candidate_radius_m, 0));
  const auto fail_if_empty = [](const std::vector<NearNode>& found, const char* which, const Coordinate& p) {
    if (!found.empty()) return;
    throw Error(fmt::format("No routable nodes found within {}m of {} point ({}, {}). Try increasing the search area.",
                            fmtn::fixed(candidate_radius_m, 0), which, fmtn::shortest(p.latitude),
                            fmtn::shortest(p.longitude)));
  };
  // Start is checked first, so when both points lack candidates, the error names the start.
  fail_if_empty(c.start, "start", start);
  fail_if_empty(c.end, "end", end);
  return c;
}

// Tries the candidate pairs row by row (every end candidate for the first start candidate, then
// the next), the first `max_pair_attempts` pairs at most, and keeps the first route found.
std::vector<std::int64_t> search_pairs(const gridnav::Graph& graph, const std::vector<NodeRow>& nodes,
                                       const Candidates& c) {
  // The cap is the smallest of the two counts and 100, and it is counted across all pairs. With 3
  // start and 50 end candidates, only the first start candidate is tried, against the first 3 end
  // candidates.
  const std::size_t max = std::min({c.start.size(), c.end.size(), max_pair_attempts});
  route_log().info("Trying to find route (testing up to {} node pairs)...", max);
  std::size_t attempt = 0;
  for (const NearNode& from : c.start) {
    for (const NearNode& to : c.end) {
      if (attempt >= max) return {};
      ++attempt;
      const bool logged = attempt <= logged_attempts;
      const std::int64_t from_id = nodes[from.position].id;
      const std::int64_t to_id = nodes[to.position].id;
      if (logged) route_log().info("  Attempt {}: Node {} -> Node {}", attempt, from_id, to_id);
      auto result = gridnav::find_route_without_turn_around(graph, from_id, to_id, search_step_limit);
      // A search error or an empty route moves on to the next pair; the first non-empty route ends
      // the search.
      if (auto* error = std::get_if<gridnav::AStarError>(&result)) {
        if (logged) route_log().info("    Route error: {}", error->debug_text());
        continue;
      }
      auto& route = std::get<std::vector<std::int64_t>>(result);
      if (route.empty()) {
        if (logged) route_log().info("    No route found (empty result)");
        continue;
      }
      route_log().info("  Route found on attempt {}: start node {} ({}m away), end node {} ({}m away)", attempt,
                       from_id, fmtn::fixed(from.distance_m, 1), to_id, fmtn::fixed(to.distance_m, 1));
      return std::move(route);
    }
  }
  return {};
}

// The route must be non-empty, which find_database_route ensures before calling. An end node
// missing from the graph is just not logged.
void log_route_ends(const gridnav::Graph& graph, const std::vector<std::int64_t>& route) {
  const auto log_node = [&](const char* which, std::int64_t id) {
    const auto node = graph.get_node(id);
    if (!node) return;
    route_log().info("Using {} node: {} at ({}, {})", which, node->id, fmtn::shortest(node->lat),
                     fmtn::shortest(node->lon));
  };
  log_node("start", route.front());
  log_node("end", route.back());
  route_log().info("Route found with {} nodes", route.size());
}

// The loaded edge of every consecutive route pair (the later of duplicate rows), found in one
// pass over the loaded edges; only the route's pairs are indexed, not the whole network.
RouteEdges index_route_edges(const std::vector<EdgeData>& edges, const std::vector<std::int64_t>& route) {
  // Each pair starts out at `none`, which marks "no loaded edge yet". For route 4,9,2 and loaded
  // edges (4,9), (9,2), (4,9), the result maps (4,9) to index 2 and (9,2) to index 1; a pair with
  // no loaded edge is erased.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  RouteEdges map;
  map.reserve(route.size());
  for (std::size_t i = 1; i < route.size(); ++i) map.emplace(EdgeKey{route[i - 1], route[i]}, none);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto found = map.find(EdgeKey{edges[e].from_node, edges[e].to_node});
    if (found != map.end()) found->second = e;
  }
  std::erase_if(map, [](const auto& entry) { return entry.second == none; });
  return map;
}

// Returns null for a step that has no loaded edge in the route's index.
const EdgeData* route_edge(const DatabaseRoute& route, std::int64_t from, std::int64_t to) {
  const auto found = route.edges.find(EdgeKey{from, to});
  return found == route.edges.end() ? nullptr : &route.network.edges[found->second];
}

// The elevation the route starts at: that of the route's own first edge, else of the first
// loaded edge leaving the first node.
const EdgeData* first_edge_from(const DatabaseRoute& route, std::span<const std::int64_t> nodes) {
  // `nodes` must not be empty. The fallback scans all loaded edges linearly for one leaving the
  // first node.
  if (nodes.size() > 1) {
    if (const EdgeData* edge = route_edge(route, nodes[0], nodes[1])) return edge;
  }
  const std::vector<EdgeData>& loaded = route.network.edges;
  const auto any =
      std::find_if(loaded.begin(), loaded.end(), [&](const EdgeData& e) { return e.from_node == nodes.front(); });
  return any == loaded.end() ? nullptr : &*any;
}

// `nodes` is the route or a part of it. The distance runs over the graph's 32-bit coordinates in
// gridnav's own kilometre form.
RouteQuantities quantities_along(const DatabaseRoute& route, std::span<const std::int64_t> nodes) {
  // `nodes` must not be empty. The first position gets an elevation only when a starting edge with
  // a from-elevation is found. Each later step adds its great-circle distance, e.g. 0.25 km
  // becomes 250 m. A step takes an elevation only when its edge has both ends' elevations; a step
  // with a node missing from the graph adds neither distance nor position.
  RouteQuantities q;
  q.positions.reserve(nodes.size());
  const gridnav::Graph& graph = route.graph;
  if (const auto first = graph.get_node(nodes.front())) {
    const EdgeData* edge = first_edge_from(route, nodes);
    if (edge != nullptr && edge->from_elevation_m) {
      q.see_elevation(*edge->from_elevation_m);
      q.add_position(first->lon, first->lat, *edge->from_elevation_m);
    } else {
      q.add_position(first->lon, first->lat);
    }
  }
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    const auto a = graph.get_node(nodes[i - 1]);
    const auto b = graph.get_node(nodes[i]);
    if (!a || !b) continue;
    q.distance_m += gridnav::earth_distance(a->lat, a->lon, b->lat, b->lon) * 1000.0f;
    const EdgeData* edge = route_edge(route, nodes[i - 1], nodes[i]);
    if (edge == nullptr || !edge->from_elevation_m || !edge->to_elevation_m) {
      q.add_position(b->lon, b->lat);
      continue;
    }
    q.add_edge_elevation(*edge->from_elevation_m, *edge->to_elevation_m);
    q.add_position(b->lon, b->lat, *edge->to_elevation_m);
  }
  return q;
}

// Travel time in seconds along the route. Costs of "car-short" are metres, so every car profile
// is timed with the travel-time model of "car-fast" (its own costs when it is "car-fast").
double estimated_time_s(const CarProfile& car, const DatabaseRoute& route) {
  // Steps without an indexed edge, or impassable under the timing profile, add no time.
  const CarProfile timing = car.minimize_distance() ? CarProfile::car_fast() : car;
  double total_s = 0.0;
  for (std::size_t i = 1; i < route.nodes.size(); ++i) {
    const EdgeData* edge = route_edge(route, route.nodes[i - 1], route.nodes[i]);
    if (edge == nullptr) continue;
    const float cost = timing.compute_cost(*edge);
    if (cost < impassable_cost) total_s += cost;
  }
  return total_s;
}

}  // namespace

// The box covers both points plus `bbox_margin_deg`. The edge index is built after the search
// because it covers only the route's own pairs; the quantities and the car time both read it. The
// time is set only for car profiles.
DatabaseRoute find_database_route(PgConnection& conn, const RoutingProfile& profile, const Coordinate& start,
                                  const Coordinate& end, double bbox_margin_deg) {
  DatabaseRoute route;
  route.network = load_network(conn, bounding_box_around(start.latitude, start.longitude, end.latitude,
                                                         end.longitude, bbox_margin_deg));
  route.graph = build_graph(route.network, profile);
  const Candidates candidates = find_candidates(route.graph, route.network.nodes, start, end);
  route.nodes = search_pairs(route.graph, route.network.nodes, candidates);
  if (route.nodes.empty()) {
    throw Error(fmt::format("No route found after trying up to {}m radius. The start and end areas may be in "
                            "disconnected components of the graph.",
                            fmtn::fixed(candidate_radius_m, 0)));
  }
  log_route_ends(route.graph, route.nodes);

  route.edges = index_route_edges(route.network.edges, route.nodes);
  route.quantities = quantities_along(route, route.nodes);
  if (const CarProfile* car = profile.car()) route.estimated_time_s = estimated_time_s(*car, route);
  return route;
}

// profile.ev() must be non-null, since it is dereferenced. Charging stations are loaded for the
// same box as the network and kept only when they match `plug_types`.
EvRouteResult plan_ev_stops(PgConnection& conn, const DatabaseRoute& route, const RoutingProfile& profile,
                            const EvChargeParams& params, std::span<const std::string> plug_types) {
  const LoadedNetwork& network = route.network;
  const EdgeMaps maps = build_edge_maps(network.edges, profile, *profile.ev());
  NodeCoordinates coordinates;
  coordinates.reserve(network.nodes.size());
  // Every loaded node is entered by id; with duplicate ids, the later row wins.
  for (const NodeRow& node : network.nodes) coordinates[node.id] = NodeLatLon{node.lat, node.lon};
  const auto stations =
      filter_by_plug_types(load_charging_stations(conn, network.bbox, std::nullopt), plug_types);
  return plan_charge_stops(route.nodes, maps, coordinates, stations, params);
}

// Returns one position list per leg, in the order of ev.legs. An empty leg gets an empty list
// instead of calling quantities_along, which needs at least one node.
std::vector<std::vector<RoutePosition>> leg_positions(const DatabaseRoute& route, const EvRouteResult& ev) {
  std::vector<std::vector<RoutePosition>> legs;
  legs.reserve(ev.legs.size());
  for (const RouteLeg& leg : ev.legs) {
    if (leg.route_nodes.empty()) {
      legs.emplace_back();
      continue;
    }
    legs.push_back(quantities_along(route, leg.route_nodes).positions);
  }
  return legs;
}

}  // namespace voltaro_routing::dbroute
