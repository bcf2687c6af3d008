/*
 * Adds a two-way residential road between two existing nodes of a graph file's content, with
 * great-circle lengths and optional elevations.
 */
#include "test_support/graph_file.h"

#include "voltaro_routing/geo.h"

namespace test_support {

void add_two_way(voltaro_routing::GraphFileContent& g, voltaro_routing::NodeIndex a, voltaro_routing::NodeIndex b,
                 std::optional<std::pair<float, float>> elevations) {
  // Runs twice: once a to b, then b to a.
  for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
    voltaro_routing::GraphWriterEdge e;
    e.from = from;
    e.to = to;
    if (elevations) {
      // The pair is (at a, at b), so the reverse edge swaps them. Without elevations, the edge's
      // defaults are left as they are.
      e.ele_from_m = from == a ? elevations->first : elevations->second;
      e.ele_to_m = from == a ? elevations->second : elevations->first;
    }
    e.road_class_code = 11;  // residential
    // Reads coordinates from g.nodes, so both indices must already be present there.
    e.length_m = static_cast<float>(
        voltaro_routing::haversine_m(g.nodes[from].lat, g.nodes[from].lon, g.nodes[to].lat, g.nodes[to].lon));
    g.edges.push_back(e);
  }
}

}  // namespace test_support
