#include "dbroute/spatial_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "voltaro_routing/geo.h"

namespace voltaro_routing::dbroute {
namespace {

constexpr double metres_per_degree = 111'320.0;

std::int32_t saturating_cell(double value) {
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::floor(value), lowest, highest));
}

// Half-widths of the cell window, in cells, before the one-cell margin on each side.
struct Window {
  std::int64_t lat_cells = 0;
  std::int64_t lon_cells = 0;
  bool all_longitudes = false;  // the circle reaches a pole: every longitude is in reach
};

// The latitude half-width is the radius in degrees of latitude. In longitude the circle reaches
// farther: a cap of angular radius δ around latitude φ spans asin(sin δ / cos φ) of longitude, so
// away from the equator a fixed window would miss nodes due east or west inside the radius.
Window window_for(double lat, double radius_m, double cell_size) {
  Window w;
  w.lat_cells = static_cast<std::int64_t>(std::ceil(radius_m / (cell_size * metres_per_degree)));
  const double delta_rad = radius_m / kEarthRadiusM;
  const double colatitude_rad = (90.0 - std::fabs(lat)) * kRadiansPerDegree;
  if (delta_rad >= colatitude_rad) {
    w.all_longitudes = true;
    return w;
  }
  const double span_deg = std::asin(std::min(1.0, std::sin(delta_rad) / std::cos(lat * kRadiansPerDegree))) /
                          kRadiansPerDegree;
  const auto lon_cells = static_cast<std::int64_t>(std::ceil(span_deg / cell_size));
  w.lon_cells = std::max(w.lat_cells, lon_cells);
  // Wider than the whole circle of longitude: cheaper and complete to look at every cell.
  if (static_cast<double>(w.lon_cells) * cell_size >= 180.0) w.all_longitudes = true;
  return w;
}

}  // namespace

SpatialGrid::CellKey SpatialGrid::cell_of(double lat, double lon, double cell_size) {
  return {saturating_cell(lat / cell_size), saturating_cell(lon / cell_size)};
}

SpatialGrid SpatialGrid::build(std::span<const NodeRow> nodes, double cell_size) {
  SpatialGrid grid;
  grid.cell_size = cell_size;
  for (std::size_t position = 0; position < nodes.size(); ++position) {
    grid.cells[cell_of(nodes[position].lat, nodes[position].lon, cell_size)].push_back(position);
  }
  return grid;
}

std::vector<NearNode> SpatialGrid::find_within(std::span<const NodeRow> nodes, const std::vector<bool>& admissible,
                                               double lat, double lon, double radius_m) const {
  std::vector<NearNode> found;
  const auto visit = [&](const std::vector<std::size_t>& positions) {
    for (const std::size_t position : positions) {
      if (!admissible[position]) continue;
      const double distance_m = haversine_m(lat, lon, nodes[position].lat, nodes[position].lon);
      if (distance_m <= radius_m) found.push_back(NearNode{position, distance_m});
    }
  };

  const auto [row, col] = cell_of(lat, lon, cell_size);
  const Window w = window_for(lat, radius_m, cell_size);
  if (w.all_longitudes) {
    for (const auto& [key, positions] : cells) {
      if (std::llabs(static_cast<std::int64_t>(key.first) - row) <= w.lat_cells + 1) visit(positions);
    }
  } else {
    for (std::int64_t i = -(w.lat_cells + 1); i <= w.lat_cells + 1; ++i) {
      for (std::int64_t j = -(w.lon_cells + 1); j <= w.lon_cells + 1; ++j) {
        const auto cell = cells.find(CellKey{saturating_cell(static_cast<double>(row + i)),
                                             saturating_cell(static_cast<double>(col + j))});
        if (cell != cells.end()) visit(cell->second);
      }
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const NearNode& a, const NearNode& b) { return a.distance_m < b.distance_m; });
  return found;
}

}  // namespace voltaro_routing::dbroute
