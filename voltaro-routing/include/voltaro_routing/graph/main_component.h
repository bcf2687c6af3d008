#pragma once

#include <cstdint>
#include <vector>

#include "voltaro_routing/graph/graph.h"

// The main strongly connected component of a graph: the component of the node with the largest
// out-degree (the highest index among equals), found as the intersection of a forward and a
// backward breadth-first search from it. Shared by the reader and the writer so that an embedded
// bitset and one computed at open are the same.
namespace voltaro_routing::detail {

struct MainComponent {
  std::vector<std::uint8_t> bits;  // bit i of byte i / 8 set for members; (N + 7) / 8 bytes
  std::uint32_t members = 0;
  std::uint32_t forward_reach = 0;
  std::uint32_t backward_reach = 0;
};

// `Graph` provides node_count(), out_edges(node), edge_target(edge), in_edge_positions(node) and
// in_edge_at(position), each validating what it reads. An empty graph has an empty component.
// Two N-byte mark arrays and one queue of at most N entries.
template <typename Graph>
MainComponent compute_main_component(const Graph& graph) {
  const std::uint32_t node_count = graph.node_count();
  MainComponent result;
  result.bits.assign((std::uint64_t{node_count} + 7) / 8, 0);
  if (node_count == 0) return result;

  NodeIndex seed = 0;
  std::uint32_t best_degree = 0;
  for (NodeIndex node = 0; node < node_count; ++node) {
    const EdgeRange range = graph.out_edges(node);
    const std::uint32_t degree = range.end - range.begin;
    if (degree >= best_degree) {
      best_degree = degree;
      seed = node;
    }
  }

  std::vector<std::uint8_t> forward(node_count, 0);
  std::vector<std::uint8_t> backward(node_count, 0);
  std::vector<NodeIndex> queue;
  queue.reserve(node_count);

  forward[seed] = 1;
  queue.push_back(seed);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const EdgeRange range = graph.out_edges(queue[head]);
    for (EdgeIndex edge = range.begin; edge < range.end; ++edge) {
      const NodeIndex target = graph.edge_target(edge);
      if (forward[target] == 0) {
        forward[target] = 1;
        queue.push_back(target);
      }
    }
  }
  result.forward_reach = static_cast<std::uint32_t>(queue.size());

  queue.clear();
  backward[seed] = 1;
  queue.push_back(seed);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const EdgeRange positions = graph.in_edge_positions(queue[head]);
    for (std::uint32_t position = positions.begin; position < positions.end; ++position) {
      const NodeIndex source = graph.in_edge_at(position).source;
      if (backward[source] == 0) {
        backward[source] = 1;
        queue.push_back(source);
      }
    }
  }
  result.backward_reach = static_cast<std::uint32_t>(queue.size());

  for (NodeIndex node = 0; node < node_count; ++node) {
    if (forward[node] != 0 && backward[node] != 0) {
      result.bits[node >> 3] = static_cast<std::uint8_t>(result.bits[node >> 3] | (1u << (node & 7u)));
      ++result.members;
    }
  }
  return result;
}

}  // namespace voltaro_routing::detail
