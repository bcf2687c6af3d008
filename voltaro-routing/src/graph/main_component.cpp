/*
 * Public wrappers that hand a mapped graph or a forward adjacency to shared detail routines and
 * return their MainComponent result unchanged.
 */
#include "voltaro_routing/graph/main_component.h"

#include "graph_algorithms.h"

namespace voltaro_routing {

MainComponent compute_main_component(const MappedGraph& graph) { return detail::compute_main_component_of(graph); }

MainComponent largest_strongly_connected_component(const ForwardAdjacency& graph) {
  return detail::largest_strongly_connected_component_of(graph);
}

}  // namespace voltaro_routing
