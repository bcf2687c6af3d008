#pragma once

#include <limits>
#include <string>
#include <string_view>

#include "voltaro_routing/graph/graph.h"

// Where a road network lies, for the message of a point that finds no road: a point far outside
// the network usually means the wrong graph or database, or latitude and longitude swapped.
namespace voltaro_routing {

// The rectangle the nodes of a network span, in degrees; empty until a node is added.
struct Extent {
  double min_lat = std::numeric_limits<double>::infinity();
  double max_lat = -std::numeric_limits<double>::infinity();
  double min_lon = std::numeric_limits<double>::infinity();
  double max_lon = -std::numeric_limits<double>::infinity();

  void add(double lat, double lon);
  bool empty() const { return min_lat > max_lat; }
  bool contains(double lat, double lon) const;
  // Great-circle distance in metres from the point to the nearest point of the rectangle; 0 inside.
  double distance_m(double lat, double lon) const;
};

// The extent of every node of the graph (reads all node coordinates).
Extent extent_of(const MappedGraph& graph);

// The sentences that follow "no routable node near ({lat}, {lon})": where the nodes of `network`
// ("graph", "loaded network") lie and how far the point is from them, or that no routable node is
// within `radius_m` of a point among them; and, when the point with latitude and longitude swapped
// lies among them, that the two may be swapped.
std::string no_node_near_explanation(const Extent& extent, std::string_view network, double lat, double lon,
                                     double radius_m);

}  // namespace voltaro_routing
