#pragma once

#include <optional>

#include "voltaro_routing/graph/graph.h"

// Where a route of the graph file starts and ends.
namespace voltaro_routing {

// Attaches a point (degrees) to a routable node of the graph: among the routable nodes within
// 500 m, the one with the smallest distance plus a 100 m penalty for nodes with fewer than two
// outgoing edges (so a dead end close by loses to a through road a little further away); without
// any there, the nearest routable node within 2000 m. Returns nullopt when there is none.
std::optional<NodeIndex> snap_to_best_node(const MappedGraph& graph, double lat, double lon);

}  // namespace voltaro_routing
