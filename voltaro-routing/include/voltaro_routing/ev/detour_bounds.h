#pragma once

#include <cstddef>
#include <memory>

#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"

// Lower bounds of the energy a drive to a charging station takes, so that the planner can rule out
// a detour without searching its route when the charge cannot cover even the cheapest road there.
namespace voltaro_routing {

// For every target node asked about, a search backwards from it labels nodes with the least energy
// (the EV profile's estimate per edge) of any road to the target. It follows every edge, whatever
// the routing profile's rules, and ignores turn restrictions, so no route the planner can take
// uses less: the label is a lower bound of every simulated detour. Each search grows only as far
// as the queries need and is kept for later queries. Borrows the graph and the profile.
class DetourEnergyBounds {
 public:
  // At most `settle_limit` nodes are labelled per target: a query that needs more answers that the
  // target may be in reach, which only costs the caller the route search it would have made.
  DetourEnergyBounds(const MappedGraph& graph, const EvProfile& ev, std::size_t settle_limit = 20000);
  DetourEnergyBounds(DetourEnergyBounds&&) noexcept;
  DetourEnergyBounds& operator=(DetourEnergyBounds&&) = delete;
  ~DetourEnergyBounds();

  // False when every road from `from` to `to` takes more than `energy_wh`; true when one may not.
  bool may_reach(NodeIndex from, NodeIndex to, double energy_wh);

 private:
  struct Searches;
  const MappedGraph& graph_;
  const EvProfile& ev_;
  std::size_t settle_limit_;
  std::unique_ptr<Searches> searches_;
};

}  // namespace voltaro_routing
