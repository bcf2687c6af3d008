#pragma once

#include <cstdint>
#include <vector>

#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/reverse_adjacency.h"

// The main component of a graph, by either of two rules:
// - compute_main_component: the strongly connected component of the node with the largest
//   out-degree, which the reader computes at open for a file without an embedded bitset (and the
//   writer embeds by default, so that both agree);
// - largest_strongly_connected_component: what "main" means to a user, which the importer embeds.
// On most road networks both are the same set; on a small extract whose busiest junction sits
// outside the largest component they are not.
namespace voltaro_routing {

struct MainComponent {
  std::vector<std::uint8_t> bits;  // bit i of byte i / 8 set for members; (N + 7) / 8 bytes
  std::uint32_t members = 0;
  std::uint32_t forward_reach = 0;   // compute_main_component only
  std::uint32_t backward_reach = 0;  // compute_main_component only

  bool contains(NodeIndex node) const { return ((bits[node >> 3] >> (node & 7u)) & 1u) != 0; }
  void insert(NodeIndex node) {
    bits[node >> 3] = static_cast<std::uint8_t>(bits[node >> 3] | (1u << (node & 7u)));
    ++members;
  }
};

// The nodes both reachable from and reaching the node with the most out-edges (the last of equals),
// over the graph's own reverse adjacency. Two N-byte mark arrays and one queue of at most N entries;
// an empty graph has an empty component. Throws the corrupt-file Error of MappedGraph on a bad
// stored value.
MainComponent compute_main_component(const MappedGraph& graph);

// The largest strongly connected component (among equally large ones, the one holding the lowest
// node index), by Tarjan's algorithm with an explicit stack, so deep graphs cannot overflow the
// call stack. Three arrays of N entries besides the two stacks; an empty graph has an empty
// component.
MainComponent largest_strongly_connected_component(const ForwardAdjacency& graph);

}  // namespace voltaro_routing
