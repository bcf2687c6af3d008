#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"

// The state of charge along a path of the graph file, edge by edge, with the energy estimate of
// the EV profile. Charges in kWh, energies in Wh, lengths in metres.
namespace voltaro_routing {

struct BatterySim {
  // Position in the path (1 or more) of the first node reached with a charge strictly below the
  // minimum; absent when that never happens. The start node is never tested.
  std::optional<std::size_t> first_below_min;
  std::vector<double> battery_kwh;     // charge at every node of the path; the first is the start charge
  std::vector<double> edge_energy_wh;  // one per edge, in path order
  std::vector<double> edge_length_m;
  double total_energy_wh = 0.0;
  double total_distance_m = 0.0;
  bool feasible = true;  // exactly when first_below_min is absent

  double final_charge_kwh() const { return battery_kwh.empty() ? 0.0 : battery_kwh.back(); }
};

// Energy estimate of one decoded edge in Wh (at least 0.1).
inline double edge_energy_wh(const EvProfile& ev, const EdgeView& edge) {
  return ev.compute_energy_inline(edge);
}

// Drives `path` (node indices) from `start_kwh`, taking for each consecutive pair u → v the first
// edge u → v of u's out-edges. A pair without an edge logs the warning "Edge not found in graph:
// node {u} -> node {v}" (target voltaro_routing::ev_routing_fast) and costs nothing. The charge is
// never clamped: it may end negative on an infeasible path. Never fails. Borrows everything for
// the call only.
BatterySim simulate_battery(const MappedGraph& graph, std::span<const NodeIndex> path, const EvProfile& ev,
                            double start_kwh, double min_kwh);

}  // namespace voltaro_routing
