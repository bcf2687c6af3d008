#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "voltaro_routing/graph/graph.h"

// The reverse adjacency of a forward CSR graph: for every node, the edges that end there. The
// reader builds it for a file without an embedded section and the writer embeds it, so both
// produce the same entries in the same order.
namespace voltaro_routing {

struct ReverseAdjacency {
  std::vector<std::uint32_t> starts;  // node_count + 1 entries; starts[v]..starts[v + 1] are v's
  std::vector<InEdge> entries;        // edge_count entries, ordered by edge index within a node
};

// A forward adjacency array the caller holds (the importer's network): the out-edges of node v
// are first_out[v] up to first_out[v + 1], and target_of(e) is the node edge e leads to. Both are
// borrowed for the call that reads them. Requires: first_out has node_count + 1 non-decreasing
// entries, the first 0, and every target is below node_count.
struct ForwardAdjacency {
  std::span<const std::uint32_t> first_out;
  std::function<NodeIndex(EdgeIndex)> target_of;

  std::uint32_t node_count() const { return static_cast<std::uint32_t>(first_out.size() - 1); }
  std::uint32_t edge_count() const { return first_out.back(); }
  EdgeRange out_edges(NodeIndex node) const { return {first_out[node], first_out[node + 1]}; }
  NodeIndex edge_target(EdgeIndex edge) const { return target_of(edge); }
};

// A counting sort of the edges by target: two passes over the edges, three arrays of N or E
// entries. The MappedGraph form validates what it reads and throws the corrupt-file Error of
// MappedGraph on a bad first-edge value or target. Requires: node 0 starts at edge 0, so that the
// out-edge ranges cover every edge once (MappedGraph::open checks it before building).
ReverseAdjacency build_reverse_adjacency(const MappedGraph& graph);
ReverseAdjacency build_reverse_adjacency(const ForwardAdjacency& graph);

}  // namespace voltaro_routing
