#pragma once

#include <cstdint>
#include <vector>

#include "voltaro_routing/graph/graph.h"

// Builds the reverse adjacency of a forward CSR graph: for every node, the edges that end there.
// Shared by the reader (files without an embedded section) and the writer (which embeds it), so
// both produce the same entries in the same order.
namespace voltaro_routing::detail {

struct ReverseAdjacency {
  std::vector<std::uint32_t> starts;  // node_count + 1 entries; starts[v]..starts[v + 1] are v's
  std::vector<InEdge> entries;        // edge_count entries, ordered by edge index within a node
};

// `Graph` provides node_count(), edge_count(), out_edges(node) and edge_target(edge); the last
// two validate what they read (the reader throws on a corrupt file), so nothing here indexes
// outside its arrays. Requires: the out_edges ranges of nodes 0..N-1 together cover 0..E-1 exactly
// once (the caller checks that node 0 starts at edge 0; validated ranges then tile the edges).
// A counting sort by target: two passes over the edges, three arrays of N or E entries.
template <typename Graph>
ReverseAdjacency build_reverse_adjacency(const Graph& graph) {
  const std::uint32_t node_count = graph.node_count();
  const std::uint32_t edge_count = graph.edge_count();
  ReverseAdjacency result;
  result.starts.assign(std::uint64_t{node_count} + 1, 0);
  for (EdgeIndex edge = 0; edge < edge_count; ++edge) ++result.starts[std::uint64_t{graph.edge_target(edge)} + 1];
  for (std::uint64_t v = 0; v < node_count; ++v) result.starts[v + 1] += result.starts[v];

  std::vector<std::uint32_t> cursor(result.starts.begin(), result.starts.end() - 1);
  result.entries.resize(edge_count);
  for (NodeIndex source = 0; source < node_count; ++source) {
    const EdgeRange range = graph.out_edges(source);
    for (EdgeIndex edge = range.begin; edge < range.end; ++edge) {
      result.entries[cursor[graph.edge_target(edge)]++] = InEdge{source, edge};
    }
  }
  return result;
}

}  // namespace voltaro_routing::detail
