#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "voltaro_routing/database/database.h"

// The spatial grid of the database route: finds the routable nodes of the loaded network near a
// point. An implementation header of dbroute (it names Abseil, which stays out of include/).
namespace voltaro_routing::dbroute {

// A node of the list the grid was built over, found near a query point.
struct NearNode {
  std::size_t position = 0;  // index into the node list
  double distance_m = 0.0;

  bool operator==(const NearNode&) const = default;
};

// Hash-bucket grid over a loaded node list: square cells of `cell_size` degrees counted from
// (0°, 0°), each holding the list positions of its nodes in list order.
struct SpatialGrid {
  using CellKey = std::pair<std::int32_t, std::int32_t>;  // (latitude cell, longitude cell)

  absl::flat_hash_map<CellKey, std::vector<std::size_t>> cells;
  double cell_size = 0.001;  // degrees

  // The cell of a point: floor of each coordinate / cell_size, saturated to 32 bits.
  static CellKey cell_of(double lat, double lon, double cell_size);

  // Sorts every node of `nodes` into its cell. Requires: cell_size > 0.
  static SpatialGrid build(std::span<const NodeRow> nodes, double cell_size);

  // The nodes with `admissible[position]` set whose great-circle distance from (lat, lon) is at
  // most `radius_m`, nearest first; equal distances keep their visiting order (cells by latitude,
  // then longitude, then list order). The cell window spans the radius in both directions, also
  // where a degree of longitude is shorter than one of latitude. `nodes` must be the list the
  // grid was built over, `admissible` as long as it.
  std::vector<NearNode> find_within(std::span<const NodeRow> nodes,
                                    const std::vector<bool>& admissible, double lat, double lon,
                                    double radius_m) const;
};

}  // namespace voltaro_routing::dbroute
