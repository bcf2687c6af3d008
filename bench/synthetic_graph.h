#pragma once

#include <cstdint>
#include <string>

#include "voltaro_routing/graph_writer.h"

// A synthetic road network for benchmarks: a square grid of side × side nodes about 100 m apart,
// with every position jittered, a road-class hierarchy by grid line (a motorway every 40th line,
// primary every 10th, secondary every 5th, tertiary every 2nd, residential in between), posted
// limits on some roads, one-way residential streets, a few discouraged, end-only and closed
// roads, tolled motorways, and optionally turn restrictions (pairs and OSM triples at about 1 %
// of the junctions). Every edge is at least as long as the straight line between its ends, so
// the searches' distance bounds hold. Deterministic for a given seed.
namespace pathsmith_bench {

struct SyntheticGraphOptions {
  std::uint32_t side = 1000;  // side × side nodes
  std::uint64_t seed = 42;
  bool turn_restrictions = false;
};

voltaro_routing::GraphFileContent make_synthetic_road_network(const SyntheticGraphOptions& options);

// The path of a version-7 graph file for `options` in `directory`, written with the graph writer
// if it does not exist yet (the name encodes the options and the generator revision).
std::string ensure_synthetic_graph_file(const SyntheticGraphOptions& options, const std::string& directory = "/tmp");

}  // namespace pathsmith_bench
