#pragma once

#include <cstdint>
#include <string>

#include "voltaro_routing/graph/graph_writer.h"

// A synthetic road network for benchmarks: a square grid of side × side nodes about 100 m apart,
// with every position jittered, a road-class hierarchy by grid line (a motorway every 40th line,
// primary every 10th, secondary every 5th, tertiary every 2nd, residential in between), posted
// limits on some roads, one-way residential streets, a few discouraged, end-only and closed
// roads, tolled motorways, and optionally turn restrictions (pairs and OSM triples at about 1 %
// of the junctions). Nodes are stored along a Hilbert curve like the importer's (or row-major on
// request), with their out-edges grouped by node as the file requires. Every edge is at least as long as the straight line between its ends, so
// the searches' distance bounds hold. Deterministic for a given seed.
namespace pathsmith_bench {

// Order of the nodes in the file: along the Hilbert curve as gridnav-import writes real
// networks, or row by row (the plain grid order, for comparison).
enum class NodeOrder { hilbert, row_major };

struct SyntheticGraphOptions {
  std::uint32_t side = 1000;  // side × side nodes
  std::uint64_t seed = 42;
  bool turn_restrictions = false;
  NodeOrder node_order = NodeOrder::hilbert;
};

// Row-major grid position (row * side + column) of the node with OSM id `osm_id`.
inline std::uint64_t synthetic_grid_id(std::int64_t osm_id) {
  return static_cast<std::uint64_t>(osm_id - 1'000'000) / 3;
}

voltaro_routing::GraphFileContent make_synthetic_road_network(const SyntheticGraphOptions& options);

// The path of a version-7 graph file for `options` in `directory`, written with the graph writer
// if it does not exist yet (the name encodes the options and the generator revision).
std::string ensure_synthetic_graph_file(const SyntheticGraphOptions& options, const std::string& directory = "/tmp");

}  // namespace pathsmith_bench
