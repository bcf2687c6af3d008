#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/graph_test_support.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/graph_writer.h"
#include "voltaro_routing/profile/profile.h"

// Fixtures of the EV tests: a vehicle whose energy is exactly one watt-hour per metre (flat
// roads, no air drag), so a 100 m edge costs 0.1 kWh and expected charges follow by counting edges.
namespace voltaro_routing::testing {

inline EvProfile watt_hour_per_metre_vehicle() {
  EvConfig vehicle;
  vehicle.base_consumption_wh_per_km = 1000.0f;
  vehicle.aero_factor = 0.0f;
  vehicle.battery_capacity_kwh = 10.0f;
  return EvProfile::from_config(vehicle);
}

inline constexpr std::uint8_t kResidential = 11;
// Corridor nodes are 0.0009 degrees of longitude apart on the parallel 10° N (98.6 m).
inline constexpr double kCorridorLat = 10.0;
inline constexpr double kCorridorLon = 10.0;
inline constexpr double kCorridorStepDeg = 0.0009;

inline double corridor_lon(double position) { return kCorridorLon + position * kCorridorStepDeg; }

inline void add_edge(GraphFileContent& g, NodeIndex from, NodeIndex to, float length_m, std::uint8_t access = 0) {
  GraphWriterEdge e;
  e.from = from;
  e.to = to;
  e.length_m = length_m;
  e.road_class_code = kResidential;
  e.access = access;
  g.edges.push_back(e);
}

// Nodes 0..edges on a straight east-west road, both ways, every edge 100 m long; OSM id 1000 + i.
inline GraphFileContent corridor(std::uint32_t edges) {
  GraphFileContent g;
  for (std::uint32_t i = 0; i <= edges; ++i) g.nodes.push_back({1000 + i, kCorridorLat, corridor_lon(i)});
  for (NodeIndex i = 0; i < edges; ++i) {
    add_edge(g, i, i + 1, 100.0f);
    add_edge(g, i + 1, i, 100.0f);
  }
  return g;
}

// Writes `content` into `dir` and opens it.
inline MappedGraph write_and_open(const TempDir& dir, const GraphFileContent& content, const std::string& name) {
  const std::string path = dir.file(name);
  write_graph_file(path, content, GraphWriteOptions{});
  return MappedGraph::open(path);
}

inline std::vector<NodeIndex> positions(NodeIndex from, NodeIndex to) {
  std::vector<NodeIndex> out;
  for (NodeIndex i = from; i <= to; ++i) out.push_back(i);
  return out;
}

}  // namespace voltaro_routing::testing
