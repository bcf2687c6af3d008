#include "voltaro_routing/dbroute/database_route.h"

#include <algorithm>
#include <utility>
#include <variant>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "dbroute/spatial_grid.h"
#include "gridnav/earth_distance.h"
#include "voltaro_routing/database/charging.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/extent.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/route_quantities.h"

namespace voltaro_routing::dbroute {
namespace {

namespace fmtn = voltaro_routing::format;

spdlog::logger& route_log() {
  static spdlog::logger& logger = log::logger("pathsmith");
  return logger;
}

constexpr double grid_cell_size_deg = 0.001;
constexpr double candidate_radius_m = 500.0;
constexpr std::size_t max_pair_attempts = 100;
constexpr std::size_t logged_attempts = 5;
constexpr std::uint64_t search_step_limit = 10'000'000;

LoadedNetwork load_network(PgConnection& conn, const BoundingBox& bbox) {
  LoadedNetwork network{bbox, voltaro_routing::load_network(conn, bbox, true)};
  if (network.rows.nodes.empty()) {
    throw Error("No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.");
  }
  if (network.rows.edges.empty()) {
    throw Error("No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges is "
                "populated (use gridnav-import).");
  }
  return network;
}

// The profile's cost of a loaded edge, its texts read in place.
float edge_cost(const RoutingProfile& profile, const NetworkRows& rows, const EdgeRow& e) {
  EdgeAttributes attributes;
  attributes.highway_type = rows.highway_types.text(e.highway_type);
  if (e.has(EdgeRow::has_speed_limit)) attributes.speed_limit_kmh = e.speed_limit_kmh;
  attributes.is_toll = e.has(EdgeRow::is_toll);
  attributes.country_code = rows.country_codes.text(e.country_code);
  attributes.distance_m = e.distance_m;
  if (e.has(EdgeRow::has_from_elevation)) attributes.from_elevation_m = e.from_elevation_m;
  if (e.has(EdgeRow::has_to_elevation)) attributes.to_elevation_m = e.to_elevation_m;
  if (const CarProfile* car = profile.car()) return car->compute_cost_inline(attributes);
  return profile.ev()->compute_cost_inline(attributes);
}

// The graph's nodes are the node rows (a repeated id takes the last row's position) and its
// edges the passable loaded edges between them, in load order.
gridnav::Graph build_graph(const NetworkRows& rows, const RoutingProfile& profile) {
  route_log().info("Building gridnav graph from {} nodes and {} edges...", rows.nodes.size(), rows.edges.size());
  std::vector<gridnav::Node> nodes(rows.row_id_count);
  for (std::size_t r = 0; r < rows.nodes.size(); ++r) {
    const NodeRow& row = rows.nodes[r];
    nodes[rows.row_index[r]] = gridnav::Node{row.id, row.id, static_cast<float>(row.lat), static_cast<float>(row.lon)};
  }
  std::vector<gridnav::EdgeInput> edges;
  edges.reserve(rows.edges.size());
  std::size_t skipped = 0;
  for (std::size_t e = 0; e < rows.edges.size(); ++e) {
    const float cost = edge_cost(profile, rows, rows.edges[e]);
    if (cost < impassable_cost) {
      edges.push_back(gridnav::EdgeInput{rows.ends[e].from, rows.ends[e].to, cost});
    } else {
      ++skipped;
    }
  }
  gridnav::Graph graph(std::move(nodes), edges);
  route_log().info("Graph built with {} nodes ({} edges skipped due to profile restrictions)", graph.node_count(),
                   skipped);
  return graph;
}

struct Candidates {
  std::vector<NearNode> start;
  std::vector<NearNode> end;
};

Candidates find_candidates(const gridnav::Graph& graph, const std::vector<NodeRow>& nodes, const Coordinate& start,
                           const Coordinate& end, const PointNotes& notes) {
  route_log().info("Building spatial grid index...");
  const SpatialGrid grid = SpatialGrid::build(nodes, grid_cell_size_deg);
  std::vector<bool> routable(nodes.size());
  std::size_t routable_count = 0;
  // Rows and graph nodes both come by ascending id, so the next graph node is nearly always the
  // row's own; the search by id is the fallback.
  gridnav::NodeIndex next = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::optional<gridnav::NodeIndex> node;
    if (next < graph.node_count() && graph.node(next).id == nodes[i].id) {
      node = next;
    } else {
      node = graph.index_of(nodes[i].id);
    }
    if (node) next = *node + 1;
    routable[i] = node && !graph.edges(*node).empty();
    routable_count += routable[i] ? 1 : 0;
  }
  route_log().info("Spatial grid built. {} of {} nodes are routable", routable_count, nodes.size());

  Candidates c{grid.find_within(nodes, routable, start.latitude, start.longitude, candidate_radius_m),
               grid.find_within(nodes, routable, end.latitude, end.longitude, candidate_radius_m)};
  route_log().info("Found {} routable nodes near start, {} near end (within {}m)", c.start.size(), c.end.size(),
                   fmtn::fixed(candidate_radius_m, 0));
  const auto fail_if_empty = [&](const std::vector<NearNode>& found, const char* which, const Coordinate& p,
                                  const std::string& note) {
    if (!found.empty()) return;
    Extent extent;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (routable[i]) extent.add(nodes[i].lat, nodes[i].lon);
    }
    throw Error(fmt::format("No routable nodes found within {}m of {} point ({}, {}). Try increasing the search area. {}{}",
                            fmtn::fixed(candidate_radius_m, 0), which, fmtn::shortest(p.latitude),
                            fmtn::shortest(p.longitude),
                            no_node_near_explanation(extent, "loaded network", p.latitude, p.longitude,
                                                     candidate_radius_m),
                            note.empty() ? "" : " " + note));
  };
  fail_if_empty(c.start, "start", start, notes.start);
  fail_if_empty(c.end, "end", end, notes.end);
  return c;
}

// Tries the candidate pairs row by row (every end candidate for the first start candidate, then
// the next), the first `max_pair_attempts` pairs at most, and keeps the first route found.
std::vector<std::int64_t> search_pairs(const gridnav::Graph& graph, const std::vector<NodeRow>& nodes,
                                       const Candidates& c) {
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

// The loaded edges that join consecutive route nodes, and the first loaded edge leaving each
// route node, in load order: one pass over the loaded edges by dense index.
std::vector<EdgeData> route_rows_of(const NetworkRows& rows, const std::vector<std::int64_t>& route) {
  enum : std::uint8_t { off_route, waiting_for_first_edge, has_first_edge };
  std::vector<std::uint8_t> node_state(rows.ids.size(), off_route);
  absl::flat_hash_set<std::uint64_t> pairs;
  const auto pair_key = [](std::uint32_t from, std::uint32_t to) { return std::uint64_t{from} << 32 | to; };
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < route.size(); ++i) {
    const std::uint32_t node = *rows.index.find(route[i]);
    node_state[node] = waiting_for_first_edge;
    if (i > 0) pairs.insert(pair_key(previous, node));
    previous = node;
  }
  std::vector<EdgeData> found;
  for (std::size_t e = 0; e < rows.edges.size(); ++e) {
    const EdgeEnds& ends = rows.ends[e];
    const bool first_leaving = node_state[ends.from] == waiting_for_first_edge;
    if (!first_leaving && (node_state[ends.from] == off_route || !pairs.contains(pair_key(ends.from, ends.to)))) {
      continue;
    }
    if (first_leaving) node_state[ends.from] = has_first_edge;
    found.push_back(rows.edge_data(e));
  }
  return found;
}

// The row of every consecutive route pair (the later of duplicate rows); only the route's pairs
// are indexed.
RouteEdges index_route_edges(const std::vector<EdgeData>& edges, const std::vector<std::int64_t>& route) {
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

const EdgeData* route_edge(const DatabaseRoute& route, std::int64_t from, std::int64_t to) {
  const auto found = route.edges.find(EdgeKey{from, to});
  return found == route.edges.end() ? nullptr : &route.route_rows[found->second];
}

// The elevation the route starts at: that of the route's own first edge, else of the first
// loaded edge leaving the first node.
const EdgeData* first_edge_from(const DatabaseRoute& route, std::span<const std::int64_t> nodes) {
  if (nodes.size() > 1) {
    if (const EdgeData* edge = route_edge(route, nodes[0], nodes[1])) return edge;
  }
  const std::vector<EdgeData>& loaded = route.route_rows;
  const auto any =
      std::find_if(loaded.begin(), loaded.end(), [&](const EdgeData& e) { return e.from_node == nodes.front(); });
  return any == loaded.end() ? nullptr : &*any;
}

// `nodes` is the route or a part of it. The distance runs over the graph's 32-bit coordinates in
// gridnav's own kilometre form.
RouteQuantities quantities_along(const DatabaseRoute& route, std::span<const std::int64_t> nodes) {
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

// Travel time in seconds along the route, as timing_model() times it.
double estimated_time_s(const CarProfile& timing, const DatabaseRoute& route) {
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

DatabaseRoute find_database_route(PgConnection& conn, const RoutingProfile& profile, const Coordinate& start,
                                  const Coordinate& end, double bbox_margin_deg, const PointNotes& notes) {
  DatabaseRoute route;
  route.network = load_network(conn, bounding_box_around(start.latitude, start.longitude, end.latitude,
                                                         end.longitude, bbox_margin_deg));
  const NetworkRows& rows = route.network.rows;
  route.graph = build_graph(rows, profile);
  const Candidates candidates = find_candidates(route.graph, rows.nodes, start, end, notes);
  route.nodes = search_pairs(route.graph, rows.nodes, candidates);
  if (route.nodes.empty()) {
    throw Error(fmt::format("No route found after trying up to {}m radius. The start and end areas may be in "
                            "disconnected components of the graph.",
                            fmtn::fixed(candidate_radius_m, 0)));
  }
  log_route_ends(route.graph, route.nodes);

  route.route_rows = route_rows_of(rows, route.nodes);
  route.edges = index_route_edges(route.route_rows, route.nodes);
  route.quantities = quantities_along(route, route.nodes);
  if (profile.car() != nullptr) route.estimated_time_s = estimated_time_s(timing_model(profile), route);
  return route;
}

EvRouteResult plan_ev_stops(PgConnection& conn, const DatabaseRoute& route, const RoutingProfile& profile,
                            const EvChargeParams& params, std::span<const std::string> plug_types) {
  // The planner reads the edges and positions of the route's own nodes only.
  const EdgeMaps maps = build_edge_maps(route.route_rows, profile, *profile.ev());
  const absl::flat_hash_set<std::int64_t> on_route(route.nodes.begin(), route.nodes.end());
  NodeCoordinates coordinates;
  coordinates.reserve(on_route.size());
  for (const NodeRow& node : route.network.rows.nodes) {
    if (on_route.contains(node.id)) coordinates[node.id] = NodeLatLon{node.lat, node.lon};
  }
  const auto stations =
      filter_by_plug_types(load_charging_stations(conn, route.network.bbox, std::nullopt), plug_types);
  return plan_charge_stops(route.nodes, maps, coordinates, stations, params);
}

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
