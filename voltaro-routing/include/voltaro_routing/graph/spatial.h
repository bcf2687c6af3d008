#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "voltaro_routing/graph/graph.h"

// Nearest-node and radius queries over the grid of a graph file: they read the query point's own
// grid cell first and then neighbouring cells in order of a lower bound on their distance, so
// only cells that can still hold a better answer are read. Both only read the graph; any number
// may run at once on one MappedGraph. Distances are haversine metres (Earth radius 6,371,000 m).
namespace voltaro_routing {

// Which nodes a query may return.
enum class NodePredicate {
  // In the main component, with at least one outgoing and one incoming edge.
  routable,
  // Routable, and node_has_non_mainline_access: reachable from an ordinary road.
  routable_with_local_access,
};

struct NodeDistance {
  NodeIndex node = 0;
  double distance_m = 0.0;
  bool operator==(const NodeDistance&) const = default;
};

// Every accepted node within `radius_m` of (lat, lon), by ascending distance; nodes at equal
// distance keep the order in which they were found (a cell's nodes in stored order). A point
// outside the grid is searched from the grid cell nearest to it, so it still snaps to nodes just
// inside the border. Throws the corrupt-file Error when a grid or edge index read is out of range.
std::vector<NodeDistance> find_within(const MappedGraph& graph, NodePredicate predicate, double lat, double lon,
                                      double radius_m);

// The accepted node closest to (lat, lon) and not farther than `max_distance_m`, or nullopt; among
// equally close nodes the first one examined wins.
std::optional<NodeDistance> find_nearest(const MappedGraph& graph, NodePredicate predicate, double lat, double lon,
                                         double max_distance_m);

// Whether `predicate` accepts `node`. Requires: node < graph.node_count().
bool node_accepted(const MappedGraph& graph, NodePredicate predicate, NodeIndex node);

// True when an outgoing edge, or failing that an incoming edge, of `node` has a road class other
// than motorway, motorway_link, trunk and trunk_link (an unknown class counts as ordinary).
// A node without edges yields false. Requires: node < graph.node_count().
bool node_has_non_mainline_access(const MappedGraph& graph, NodeIndex node);

}  // namespace voltaro_routing
