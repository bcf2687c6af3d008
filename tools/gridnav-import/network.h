#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "progress.h"
#include "tags.h"
#include "voltaro_routing/geo.h"
#include "voltaro_routing/graph/graph_writer.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/main_component.h"

// The road network between reading OpenStreetMap and writing it out: first the roads as read
// (`RoadInput`), then the routable network (`Network`) with dense node indices in locality order,
// edges grouped by source, restrictions as edge pairs and OSM triples, the largest strongly
// connected component. Writers only serialise a `Network`.
namespace gridnav_import {

struct LatLon {
  double lat = 0.0;
  double lon = 0.0;
};

// Where a way node lies, in OpenStreetMap's own fixed point (degrees × 10^7 in 32-bit integers,
// so converting back gives exactly the degrees libosmium reports): 8 bytes a way node where an
// optional pair of doubles took 24. Absent for a node outside the extract.
class WayNodeLocation {
 public:
  WayNodeLocation() = default;  // absent
  WayNodeLocation(std::int32_t lat_e7, std::int32_t lon_e7) : lat_e7_(lat_e7), lon_e7_(lon_e7) {}
  // The nearest fixed-point position to (lat, lon), for tests and hand-made input.
  static WayNodeLocation from_degrees(double lat, double lon) {
    return {static_cast<std::int32_t>(std::lround(lat * 1e7)), static_cast<std::int32_t>(std::lround(lon * 1e7))};
  }

  explicit operator bool() const { return lat_e7_ != absent; }
  // Requires: present.
  LatLon operator*() const { return {lat_e7_ / 1e7, lon_e7_ / 1e7}; }

 private:
  static constexpr std::int32_t absent = std::numeric_limits<std::int32_t>::max();
  std::int32_t lat_e7_ = absent;
  std::int32_t lon_e7_ = absent;
};

// One `highway` way as read, with its nodes in `RoadInput::way_node_ids` [first_node, +node_count).
// 24 bytes: a large extract has millions of ways, held until the outputs are written.
struct WayInput {
  std::int64_t id = 0;
  std::uint32_t first_node = 0;
  std::uint32_t node_count = 0;
  std::uint32_t surface = 0;  // index into the surface names; 0 = not tagged
  std::uint8_t road_class = 0;
  std::uint8_t max_speed_kmh = 0;  // 0 = none posted
  std::uint8_t access : 3 = 0;
  Direction direction : 2 = Direction::both;
  bool toll : 1 = false;
};
static_assert(sizeof(WayInput) == 24);

// The distinct `surface` values, each stored once; index 0 is "" (not tagged).
class SurfaceNames {
 public:
  std::uint32_t intern(std::string_view name);
  const std::string& name(std::uint32_t index) const { return names_[index]; }

 private:
  std::vector<std::string> names_{""};
  std::map<std::string, std::uint32_t, std::less<>> index_{{"", 0}};
};

// A turn restriction relation reduced to its members. `only` is true for only_* restrictions.
struct RestrictionInput {
  std::int64_t relation_id = 0;
  std::vector<std::int64_t> from_ways;
  std::int64_t via_node = 0;
  std::vector<std::int64_t> to_ways;
  bool only = false;
};

struct RoadInput {
  std::vector<WayInput> ways;
  SurfaceNames surfaces;
  std::vector<std::int64_t> way_node_ids;
  std::vector<WayNodeLocation> way_node_locations;  // parallel to way_node_ids
  std::vector<RestrictionInput> restrictions;
  std::uint64_t restrictions_via_way = 0;  // skipped while reading: via member is a way
  std::uint64_t restrictions_broken = 0;   // skipped while reading: members missing or malformed
};

// Per-node lookups done while building. Either may be empty.
struct NodeLookups {
  // Names of the country indices `country` returns; entry 0 is "" (none).
  std::vector<std::string> country_names;
  // Index into `Network::country_names` (0 = none) for a point.
  std::function<std::uint16_t(double lat, double lon)> country;
  // Elevation in metres, nullopt when unknown.
  std::function<std::optional<double>(double lat, double lon)> elevation;
};

// An edge of the network; its source is the node whose range of `Network::first_out` holds it.
struct NetworkEdge {
  std::uint32_t target = 0;
  std::uint32_t way = 0;    // index into Network::ways
};

struct Network {
  // Nodes, in locality order, with their positions as read (the graph file stores them as
  // 32-bit floats, the database as they are).
  std::vector<WayNodeLocation> location;
  std::vector<std::int64_t> osm_id;
  std::vector<std::uint16_t> country;  // index into country_names
  std::vector<float> elevation_m;      // NaN when unknown; empty when no node has one looked up
  std::vector<std::string> country_names{""};

  // The ways with their located nodes: `ways[w]` covers way_nodes[first_node, +node_count), node
  // indices in way order, nodes outside the extract left out.
  std::vector<WayInput> ways;
  SurfaceNames surfaces;
  std::vector<std::uint32_t> way_nodes;
  std::vector<std::uint32_t> first_out;  // N + 1
  std::vector<NetworkEdge> edges;        // grouped by source

  std::vector<voltaro_routing::RestrictionPair> restriction_pairs;  // sorted, unique
  std::vector<voltaro_routing::OsmTriple> osm_triples;              // sorted, unique
  std::uint64_t restrictions_written = 0;
  std::uint64_t restrictions_via_way = 0;
  std::uint64_t restrictions_broken = 0;

  // The largest strongly connected component: what the graph file embeds as its main component.
  voltaro_routing::MainComponent main_component;

  std::uint32_t node_count() const { return static_cast<std::uint32_t>(osm_id.size()); }
  LatLon position(std::uint32_t node) const { return *location[node]; }
  float elevation_at(std::uint32_t node) const {
    return elevation_m.empty() ? std::numeric_limits<float>::quiet_NaN() : elevation_m[node];
  }
  std::uint32_t edge_count() const { return static_cast<std::uint32_t>(edges.size()); }
  // The forward adjacency as the library's graph algorithms read it. Borrows the network.
  voltaro_routing::ForwardAdjacency adjacency() const {
    return {first_out, [this](std::uint32_t edge) { return edges[edge].target; }};
  }
  // The source of an edge, by binary search: for the few edges met out of order (restrictions).
  std::uint32_t edge_source(std::uint32_t edge) const {
    return static_cast<std::uint32_t>(std::upper_bound(first_out.begin(), first_out.end(), edge) - first_out.begin() - 1);
  }
  // The horizontal great-circle length of edge `edge` out of `source` between its ends as read:
  // computed when asked rather than stored, 4 bytes an edge less to hold.
  float edge_length_m(std::uint32_t source, std::uint32_t edge) const {
    const LatLon a = position(source);
    const LatLon b = position(edges[edge].target);
    return static_cast<float>(voltaro_routing::haversine_m(a.lat, a.lon, b.lat, b.lon));
  }
};

// Builds the routable network: one node per way node that has a location, edges between
// consecutive way nodes (both directions unless one-way), nodes sorted along a Hilbert curve,
// restrictions resolved to edges and the largest strongly connected component.
// `progress`, when given, shows the nodes placed and the ways joined in the phase the caller opened.
// Takes the input so that its way nodes are released as soon as the network holds them. Only the
// database load reads the ways' nodes once the edges are built: without `keep_way_nodes` they go
// before the component search, and every way is left with none.
Network build_network(RoadInput input, const NodeLookups& lookups = {}, Progress* progress = nullptr,
                      bool keep_way_nodes = true);

using voltaro_routing::haversine_m;

}  // namespace gridnav_import
