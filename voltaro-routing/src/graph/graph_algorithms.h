#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/main_component.h"
#include "voltaro_routing/graph/reverse_adjacency.h"

// The graph algorithms behind reverse_adjacency.h and main_component.h, as templates over the
// graph's type, so that the reader (MappedGraph), the writer (its input arrays) and the importer
// (through ForwardAdjacency) share one implementation, each instantiated with its own accessors.
namespace voltaro_routing::detail {

// `Graph` provides node_count(), edge_count(), out_edges(node) and edge_target(edge); the last
// two validate what they read (the reader throws on a corrupt file), so nothing here indexes
// outside its arrays. Requires: the out_edges ranges of nodes 0..N-1 together cover 0..E-1 exactly
// once (the caller checks that node 0 starts at edge 0; validated ranges then tile the edges).
template <typename Graph>
ReverseAdjacency build_reverse_adjacency_of(const Graph& graph) {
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

// `Graph` provides node_count(), out_edges(node), edge_target(edge), in_edge_positions(node) and
// in_edge_at(position), each validating what it reads.
template <typename Graph>
MainComponent compute_main_component_of(const Graph& graph) {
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
    if (forward[node] != 0 && backward[node] != 0) result.insert(node);
  }
  return result;
}

// `Graph` provides node_count(), out_edges(node) and edge_target(edge).
template <typename Graph>
MainComponent largest_strongly_connected_component_of(const Graph& graph) {
  const std::uint32_t node_count = graph.node_count();
  constexpr std::uint32_t unvisited = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> order(node_count, unvisited);  // visiting order, Tarjan's index
  // Tarjan's low-link while a node is on the stack; once its component is popped, the low-link is
  // never read again and the entry holds the component's number instead.
  std::vector<std::uint32_t> low(node_count, 0);
  std::vector<std::uint8_t> on_stack(node_count, 0);
  std::vector<NodeIndex> stack;
  std::vector<std::pair<NodeIndex, EdgeIndex>> calls;  // (node, next out-edge to look at)
  std::uint32_t next_order = 0;
  std::uint32_t component_count = 0;
  std::uint32_t best = unvisited;
  std::uint32_t best_size = 0;
  NodeIndex best_lowest = 0;

  const auto visit = [&](NodeIndex node) {
    order[node] = low[node] = next_order++;
    stack.push_back(node);
    on_stack[node] = 1;
    calls.emplace_back(node, graph.out_edges(node).begin);
  };
  for (NodeIndex root = 0; root < node_count; ++root) {
    if (order[root] != unvisited) continue;
    visit(root);
    while (!calls.empty()) {
      auto& [node, edge] = calls.back();
      if (edge < graph.out_edges(node).end) {
        const NodeIndex target = graph.edge_target(edge++);
        if (order[target] == unvisited) {
          visit(target);  // invalidates `node` and `edge`
        } else if (on_stack[target] != 0) {
          low[node] = std::min(low[node], order[target]);
        }
        continue;
      }
      const NodeIndex finished = node;
      calls.pop_back();
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[finished]);
      if (low[finished] != order[finished]) continue;
      // `finished` is the root of a component: everything above it on the stack.
      std::uint32_t size = 0;
      NodeIndex lowest = finished;
      NodeIndex member = 0;
      do {
        member = stack.back();
        stack.pop_back();
        on_stack[member] = 0;
        low[member] = component_count;
        lowest = std::min(lowest, member);
        ++size;
      } while (member != finished);
      if (size > best_size || (size == best_size && lowest < best_lowest)) {
        best = component_count;
        best_size = size;
        best_lowest = lowest;
      }
      ++component_count;
    }
  }

  MainComponent result;
  result.bits.assign((std::uint64_t{node_count} + 7) / 8, 0);
  for (NodeIndex node = 0; node < node_count; ++node) {
    if (low[node] == best) result.insert(node);
  }
  return result;
}

}  // namespace voltaro_routing::detail
