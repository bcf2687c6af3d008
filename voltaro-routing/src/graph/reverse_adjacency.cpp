/*
 * Builds a reverse adjacency from a mapped graph or a forward adjacency, both overloads delegating
 * to one shared detail routine.
 */
#include "voltaro_routing/graph/reverse_adjacency.h"

#include "graph_algorithms.h"

namespace voltaro_routing {

ReverseAdjacency build_reverse_adjacency(const MappedGraph& graph) { return detail::build_reverse_adjacency_of(graph); }

ReverseAdjacency build_reverse_adjacency(const ForwardAdjacency& graph) {
  return detail::build_reverse_adjacency_of(graph);
}

}  // namespace voltaro_routing
