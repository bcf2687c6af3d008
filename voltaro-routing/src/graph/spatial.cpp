#include "voltaro_routing/graph/spatial.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <queue>
#include <tuple>

#include <absl/container/flat_hash_set.h>

#include "voltaro_routing/geo.h"

namespace voltaro_routing {
namespace {

// The road classes a node may not be reached from when a station must sit on an ordinary road:
// motorway, motorway_link, trunk, trunk_link.
constexpr std::uint8_t first_ordinary_road_class = 4;

// A candidate cell. Rows and columns are 64-bit: a one-column grid may have more than 2^31 rows.
struct CellLb {
  double lower_bound_m;
  std::int64_t row;
  std::int64_t col;
};

// IEEE total order of doubles as a signed integer key.
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Orders the min-heap: smallest lower bound first, then smaller row, then smaller column.
struct LaterCell {
  bool operator()(const CellLb& a, const CellLb& b) const {
    return std::make_tuple(total_order_key(a.lower_bound_m), a.row, a.col) >
           std::make_tuple(total_order_key(b.lower_bound_m), b.row, b.col);
  }
};

struct Rect {
  double lat_lo, lat_hi, lon_lo, lon_hi;
};

class GridSearch {
 public:
  GridSearch(const MappedGraph& graph, double lat, double lon) : graph_(graph), grid_(graph.grid()), lat_(lat), lon_(lon) {}

  // The cell to start from: the point's own cell, or the grid cell nearest to a point outside the
  // grid. nullopt when the grid has no cells or the header's grid values are unusable.
  std::optional<CellLb> start_cell() {
    if (grid_.rows == 0 || grid_.cols == 0 || !(grid_.cell_size > 0.0f) || !std::isfinite(grid_.cell_size)) {
      return std::nullopt;
    }
    const float row = std::floor((static_cast<float>(lat_) - grid_.origin_lat) / grid_.cell_size);
    const float col = std::floor((static_cast<float>(lon_) - grid_.origin_lon) / grid_.cell_size);
    if (std::isnan(row) || std::isnan(col)) return std::nullopt;
    inside_ = row >= 0.0f && col >= 0.0f && row < static_cast<float>(grid_.rows) && col < static_cast<float>(grid_.cols);
    const auto clamp_index = [](float value, std::uint32_t count) {
      if (value < 0.0f) return std::int64_t{0};
      if (value >= static_cast<float>(count)) return static_cast<std::int64_t>(count) - 1;
      return static_cast<std::int64_t>(value);
    };
    CellLb cell{0.0, clamp_index(row, grid_.rows), clamp_index(col, grid_.cols)};
    cell.lower_bound_m = lower_bound_m(cell.row, cell.col);
    return cell;
  }

  // False when the search started from a cell that does not contain the point.
  bool point_inside_start_cell() const { return inside_; }

  Rect rect(std::int64_t row, std::int64_t col) const {
    const double size = grid_.cell_size;
    const double lat_lo = static_cast<double>(grid_.origin_lat) + static_cast<double>(row) * size;
    const double lon_lo = static_cast<double>(grid_.origin_lon) + static_cast<double>(col) * size;
    return {lat_lo, lat_lo + size, lon_lo, lon_lo + size};
  }

  double lower_bound_m(std::int64_t row, std::int64_t col) const {
    const Rect r = rect(row, col);
    return haversine_m(lat_, lon_, std::clamp(lat_, r.lat_lo, r.lat_hi), std::clamp(lon_, r.lon_lo, r.lon_hi));
  }

  // Distance from the point to the nearest of the four edges of its own cell.
  double dist_query_inside_cell_to_boundary_m(std::int64_t row, std::int64_t col) const {
    const Rect r = rect(row, col);
    const double lat_lo = std::min(r.lat_lo, r.lat_hi);
    const double lat_hi = std::max(r.lat_lo, r.lat_hi);
    const double lon_lo = std::min(r.lon_lo, r.lon_hi);
    const double lon_hi = std::max(r.lon_lo, r.lon_hi);
    const double lat = std::clamp(lat_, lat_lo, lat_hi);
    const double lon = std::clamp(lon_, lon_lo, lon_hi);
    return std::min({haversine_m(lat_, lon_, lat_lo, lon), haversine_m(lat_, lon_, lat_hi, lon),
                     haversine_m(lat_, lon_, lat, lon_lo), haversine_m(lat_, lon_, lat, lon_hi)});
  }

  void push_neighbours(std::int64_t row, std::int64_t col, double limit_m) {
    const std::int64_t neighbours[4][2] = {{row - 1, col}, {row + 1, col}, {row, col - 1}, {row, col + 1}};
    for (const auto& [r, c] : neighbours) {
      if (r < 0 || c < 0 || r >= std::int64_t{grid_.rows} || c >= std::int64_t{grid_.cols}) continue;
      const double lb = lower_bound_m(r, c);
      if (lb <= limit_m) queue_.push({lb, r, c});
    }
  }

  bool mark_visited(std::int64_t row, std::int64_t col) {
    return visited_.insert(static_cast<std::uint64_t>(row) * grid_.cols + static_cast<std::uint64_t>(col)).second;
  }

  std::uint32_t cell_index(std::int64_t row, std::int64_t col) const {
    // Below rows * cols, which open keeps below 2^32.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(row) * grid_.cols + static_cast<std::uint64_t>(col));
  }

  double distance_to(NodeIndex node) const {
    const LatLon32 at = graph_.node_coord(node);
    return haversine_m(lat_, lon_, at.lat, at.lon);
  }

  std::priority_queue<CellLb, std::vector<CellLb>, LaterCell>& queue() { return queue_; }

 private:
  const MappedGraph& graph_;
  const GridInfo grid_;
  const double lat_;
  const double lon_;
  bool inside_ = false;
  std::priority_queue<CellLb, std::vector<CellLb>, LaterCell> queue_;
  absl::flat_hash_set<std::uint64_t> visited_;
};

void collect_cell_within(const MappedGraph& graph, const GridSearch& search, std::int64_t row, std::int64_t col,
                         NodePredicate predicate, double radius_m, std::vector<NodeDistance>& out) {
  const EdgeRange range = graph.cell_range(search.cell_index(row, col));
  for (std::uint32_t p = range.begin; p < range.end; ++p) {
    const NodeIndex node = graph.cell_node(p);
    if (!node_accepted(graph, predicate, node)) continue;
    const double d = search.distance_to(node);
    if (d <= radius_m) out.push_back({node, d});
  }
}

struct Best {
  bool found = false;
  NodeDistance node;
};

void scan_cell_nearest(const MappedGraph& graph, const GridSearch& search, std::int64_t row, std::int64_t col,
                       NodePredicate predicate, double max_distance_m, Best& best) {
  const EdgeRange range = graph.cell_range(search.cell_index(row, col));
  for (std::uint32_t p = range.begin; p < range.end; ++p) {
    const NodeIndex node = graph.cell_node(p);
    if (!node_accepted(graph, predicate, node)) continue;
    const double d = search.distance_to(node);
    if (d <= max_distance_m && (!best.found || d < best.node.distance_m)) best = {true, {node, d}};
  }
}

}  // namespace

bool node_has_non_mainline_access(const MappedGraph& graph, NodeIndex node) {
  const EdgeRange out = graph.out_edges(node);
  for (EdgeIndex e = out.begin; e < out.end; ++e) {
    if (graph.edge(e).road_class_code >= first_ordinary_road_class) return true;
  }
  const EdgeRange in = graph.in_edge_positions(node);
  for (std::uint32_t p = in.begin; p < in.end; ++p) {
    if (graph.edge(graph.in_edge_at(p).edge).road_class_code >= first_ordinary_road_class) return true;
  }
  return false;
}

bool node_accepted(const MappedGraph& graph, NodePredicate predicate, NodeIndex node) {
  // Cheapest tests first; the edge decoding of the local-access test comes last.
  if (!graph.in_main_component(node)) return false;
  if (graph.out_edges(node).empty()) return false;
  if (graph.in_edge_positions(node).empty()) return false;
  return predicate == NodePredicate::routable || node_has_non_mainline_access(graph, node);
}

std::vector<NodeDistance> find_within(const MappedGraph& graph, NodePredicate predicate, double lat, double lon,
                                      double radius_m) {
  std::vector<NodeDistance> found;
  GridSearch search(graph, lat, lon);
  const std::optional<CellLb> start = search.start_cell();
  if (!start) return found;
  collect_cell_within(graph, search, start->row, start->col, predicate, radius_m, found);
  search.mark_visited(start->row, start->col);
  search.push_neighbours(start->row, start->col, radius_m);
  auto& queue = search.queue();
  while (!queue.empty()) {
    const CellLb cell = queue.top();
    queue.pop();
    if (cell.lower_bound_m > radius_m || !search.mark_visited(cell.row, cell.col)) continue;
    collect_cell_within(graph, search, cell.row, cell.col, predicate, radius_m, found);
    search.push_neighbours(cell.row, cell.col, radius_m);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const NodeDistance& a, const NodeDistance& b) { return a.distance_m < b.distance_m; });
  return found;
}

std::optional<NodeDistance> find_nearest(const MappedGraph& graph, NodePredicate predicate, double lat, double lon,
                                         double max_distance_m) {
  GridSearch search(graph, lat, lon);
  const std::optional<CellLb> start = search.start_cell();
  if (!start) return std::nullopt;
  // A node of the point's own cell closer than the cell's border beats every other cell. When the
  // point lies outside the grid its start cell does not contain it, and no such shortcut holds.
  const double boundary_m =
      search.point_inside_start_cell() ? search.dist_query_inside_cell_to_boundary_m(start->row, start->col) : 0.0;
  Best best;
  scan_cell_nearest(graph, search, start->row, start->col, predicate, max_distance_m, best);
  if (best.found && best.node.distance_m < boundary_m) return best.node;
  search.mark_visited(start->row, start->col);
  search.push_neighbours(start->row, start->col, max_distance_m);
  auto& queue = search.queue();
  while (!queue.empty()) {
    const CellLb cell = queue.top();
    queue.pop();
    if (cell.lower_bound_m > max_distance_m) continue;
    if (best.found && !(cell.lower_bound_m < best.node.distance_m)) continue;
    if (!search.mark_visited(cell.row, cell.col)) continue;
    scan_cell_nearest(graph, search, cell.row, cell.col, predicate, max_distance_m, best);
    if (best.found && best.node.distance_m < boundary_m) break;
    search.push_neighbours(cell.row, cell.col, max_distance_m);
  }
  if (!best.found) return std::nullopt;
  return best.node;
}

}  // namespace voltaro_routing
