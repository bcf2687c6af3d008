/*
 * Replays a node path edge by edge, recording the battery before the first edge and after each
 * edge, plus each edge's energy and length and running totals. The first path index where the
 * charge drops below the minimum is kept, and its presence alone marks the run infeasible.
 */
#include "voltaro_routing/ev/battery_sim.h"

#include "voltaro_routing/log.h"

namespace voltaro_routing {

BatterySim simulate_battery(const MappedGraph& graph, std::span<const NodeIndex> path, const EvProfile& ev,
                            double start_kwh, double min_kwh) {
  BatterySim sim;
  // A path that is empty or has one node has no edges and yields just the starting charge,
  // feasible.
  const std::size_t edges = path.empty() ? 0 : path.size() - 1;
  sim.battery_kwh.reserve(edges + 1);
  sim.edge_energy_wh.reserve(edges);
  sim.edge_length_m.reserve(edges);
  sim.battery_kwh.push_back(start_kwh);

  double charge_kwh = start_kwh;
  for (std::size_t i = 1; i < path.size(); ++i) {
    double energy_wh = 0.0;
    double length_m = 0.0;
    // A missing edge is counted as 0 Wh and 0 m, so the simulation goes on past it.
    if (const auto edge = first_edge_between(graph, path[i - 1], path[i])) {
      energy_wh = edge_energy_wh(ev, *edge);
      length_m = edge->length_m;
    } else {
      log::logger("voltaro_routing::ev_routing_fast")
          .warn("Edge not found in graph: node {} -> node {}", path[i - 1], path[i]);
    }
    sim.edge_energy_wh.push_back(energy_wh);
    sim.edge_length_m.push_back(length_m);
    // Positive edge energy drains the battery; a negative value would raise it.
    charge_kwh += energy_wh / -1000.0;
    sim.battery_kwh.push_back(charge_kwh);
    // Index i is the path node reached after edge i-1, matching battery_kwh[i]; only the first
    // drop is kept.
    if (!sim.first_below_min && charge_kwh < min_kwh) sim.first_below_min = i;
    sim.total_energy_wh += energy_wh;
    sim.total_distance_m += length_m;
  }
  sim.feasible = !sim.first_below_min.has_value();
  return sim;
}

}  // namespace voltaro_routing
