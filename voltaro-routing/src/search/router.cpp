/*
 * Entry points of the route search: a RouteQuery borrows a graph and a profile, keeps one search
 * workspace that later runs reuse, and hands each request to run_search with the car or EV cost
 * policy. The landmark table is chosen once, at construction, and only for car profiles. Private
 * islands collect the nodes joined to an endpoint by discouraged or end-only edges, which the
 * searches read through SearchInputs. The detail log functions are kept here, out of line, for the
 * search templates to call.
 */
#include "voltaro_routing/search/router.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "voltaro_routing/output/format.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/search/landmarks.h"
#include "router_costs.h"
#include "router_search.h"
#include "search_workspace.h"

namespace voltaro_routing {
namespace {

// The function-local static is initialised on the first call only, so later calls skip the lookup.
spdlog::logger& router_log() {
  static spdlog::logger& logger = log::logger("voltaro_routing::router");
  return logger;
}

// The landmark table a query under `car` may use, or nullptr (logged when a file was given).
const LandmarkTable* usable_landmarks(const LandmarkFile* landmarks, const CarProfile& car) {
  if (landmarks == nullptr) return nullptr;
  // A null table means landmark_table_for refused the file for this profile; the query then uses
  // the distance bound alone.
  const LandmarkTable* table = landmark_table_for(*landmarks, car);
  if (table == nullptr) {
    router_log().info("Landmark bounds not used: profile {} may cost an edge less than the landmark metric",
                      car.name());
  }
  return table;
}

}  // namespace

std::string RouteFindError::message() const {
  // Only a step-budget error quotes its budget; every other error kind gets the no-route text.
  if (const auto* budget = std::get_if<StepBudget>(&kind)) {
    return "Route search hit the step budget (" + std::to_string(budget->budget) +
           "). The trip may be too long for this limit\u2014try increasing MaxSteps or splitting into shorter legs.";
  }
  return "No drivable route found between these points on the loaded map (disconnected network or impassable "
         "roads).";
}

PrivateIsland::PrivateIsland(std::vector<NodeIndex> nodes) : nodes_(std::move(nodes)) {
  // Sorting and removing duplicates leaves nodes_ ascending and unique: for example {5, 2, 5}
  // becomes {2, 5}.
  std::sort(nodes_.begin(), nodes_.end());
  nodes_.erase(std::unique(nodes_.begin(), nodes_.end()), nodes_.end());
}

namespace {

// Access codes 1 to 3 are discouraged and 4 is end-only (see access_allows); 0 is open and
// anything above 4 is closed, so neither kind joins an island.
bool discouraged_or_end_only(const EdgeView& edge) { return edge.access >= 1 && edge.access <= 4; }

// Depth-first walk from `node`; `for_each_neighbour(current, visit)` calls visit(neighbour) for
// each neighbour across a discouraged or end-only edge, in stored order, and stops when it
// returns false.
template <class Neighbours>
PrivateIsland walk_island(NodeIndex node, Neighbours for_each_neighbour) {
  absl::flat_hash_set<NodeIndex> island{node};
  std::vector<NodeIndex> stack{node};
  // The walk stops once private_island_limit nodes are collected, so an island can be partial. The
  // visit callback returns false at that point to end the neighbour loop early.
  while (island.size() < private_island_limit && !stack.empty()) {
    const NodeIndex current = stack.back();
    stack.pop_back();
    for_each_neighbour(current, [&](NodeIndex next) {
      if (island.insert(next).second) stack.push_back(next);
      return island.size() < private_island_limit;
    });
  }
  // The hash set's order is arbitrary; the PrivateIsland constructor sorts it.
  return PrivateIsland(std::vector<NodeIndex>(island.begin(), island.end()));
}

}  // namespace

// Follows out-edges, giving the nodes reachable from `node`.
PrivateIsland private_island_from(const MappedGraph& graph, NodeIndex node) {
  return walk_island(node, [&graph](NodeIndex current, auto visit) {
    const EdgeRange range = graph.out_edges(current);
    for (EdgeIndex e = range.begin; e < range.end; ++e) {
      const EdgeView edge = graph.edge(e);
      if (discouraged_or_end_only(edge) && !visit(edge.target)) return;
    }
  });
}

// Follows incoming edges, giving the nodes that can reach `node`.
PrivateIsland private_island_into(const MappedGraph& graph, NodeIndex node) {
  return walk_island(node, [&graph](NodeIndex current, auto visit) {
    const EdgeRange positions = graph.in_edge_positions(current);
    for (std::uint32_t p = positions.begin; p < positions.end; ++p) {
      const InEdge in = graph.in_edge_at(p);
      if (discouraged_or_end_only(graph.edge(in.edge)) && !visit(in.source)) return;
    }
  });
}

// EV profiles never get a landmark table, and run passes nullptr for them as well.
RouteQuery::RouteQuery(const MappedGraph& graph, const RoutingProfile& profile, const LandmarkFile* landmarks)
    : graph_(&graph),
      profile_(&profile),
      landmarks_(profile.car() != nullptr ? usable_landmarks(landmarks, *profile.car()) : nullptr),
      workspace_(std::make_unique<SearchWorkspace>()) {}

// Moving a query transfers its workspace pointer.
RouteQuery::RouteQuery(RouteQuery&&) noexcept = default;
RouteQuery& RouteQuery::operator=(RouteQuery&&) noexcept = default;
RouteQuery::~RouteQuery() = default;

RouteOutcome RouteQuery::run(const RouteRequest& request) {
  // The profile kind is chosen here, once a run; the search loops see a concrete policy.
  if (const CarProfile* car = profile_->car()) {
    return run_search(*graph_, CarCostPolicy(*car), request, landmarks_, *workspace_);
  }
  return run_search(*graph_, EvCostPolicy(*profile_->ev()), request, nullptr, *workspace_);
}

// Counts only the workspace, which grows with the largest graph searched.
std::size_t RouteQuery::memory_bytes() const { return workspace_->memory_bytes(); }

RouteOutcome find_route(const MappedGraph& graph, const RoutingProfile& profile, const RouteRequest& request,
                        const LandmarkFile* landmarks) {
  // A temporary query builds a fresh workspace on every call; a kept RouteQuery reuses its
  // buffers.
  return RouteQuery(graph, profile, landmarks).run(request);
}

namespace detail {

void log_step_limit(std::uint64_t budget) { router_log().info("Route search hit step limit ({} steps)", budget); }

void log_post_meeting_stop(double best_cost) {
  // This reports the cap constant, not the actual number of expansions.
  router_log().info("Bidirectional A*: stopping after {} post-meeting expansions (best cost {})", post_meeting_step_cap,
                    format::fixed(best_cost, 1));
}

void log_forward_only(double cost) {
  router_log().info("Forward search DID reach end node with cost={}, using forward-only path",
                    format::fixed(cost, 1));
}

}  // namespace detail
}  // namespace voltaro_routing
