#include "voltaro_routing/search/router.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include <absl/container/flat_hash_set.h>

#include "voltaro_routing/output/format.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/search/landmarks.h"
#include "router_costs.h"
#include "router_search.h"

namespace voltaro_routing {
namespace {

spdlog::logger& router_log() {
  static spdlog::logger& logger = log::logger("voltaro_routing::router");
  return logger;
}

// The landmark table a query under `car` may use, or nullptr (logged when a file was given).
const LandmarkTable* usable_landmarks(const LandmarkFile* landmarks, const CarProfile& car) {
  if (landmarks == nullptr) return nullptr;
  const LandmarkTable* table = landmark_table_for(*landmarks, car);
  if (table == nullptr) {
    router_log().info("Landmark bounds not used: profile {} may cost an edge less than the landmark metric",
                      car.name());
  }
  return table;
}

}  // namespace

std::string RouteFindError::message() const {
  if (const auto* budget = std::get_if<StepBudget>(&kind)) {
    return "Route search hit the step budget (" + std::to_string(budget->budget) +
           "). The trip may be too long for this limit\u2014try increasing MaxSteps or splitting into shorter legs.";
  }
  return "No drivable route found between these points on the loaded map (disconnected network or impassable "
         "roads).";
}

PrivateIsland::PrivateIsland(std::vector<NodeIndex> nodes) : nodes_(std::move(nodes)) {
  std::sort(nodes_.begin(), nodes_.end());
  nodes_.erase(std::unique(nodes_.begin(), nodes_.end()), nodes_.end());
}

namespace {

bool discouraged_or_end_only(const EdgeView& edge) { return edge.access >= 1 && edge.access <= 4; }

// Depth-first walk from `node`; `for_each_neighbour(current, visit)` calls visit(neighbour) for
// each neighbour across a discouraged or end-only edge, in stored order, and stops when it
// returns false.
template <class Neighbours>
PrivateIsland walk_island(NodeIndex node, Neighbours for_each_neighbour) {
  absl::flat_hash_set<NodeIndex> island{node};
  std::vector<NodeIndex> stack{node};
  while (island.size() < private_island_limit && !stack.empty()) {
    const NodeIndex current = stack.back();
    stack.pop_back();
    for_each_neighbour(current, [&](NodeIndex next) {
      if (island.insert(next).second) stack.push_back(next);
      return island.size() < private_island_limit;
    });
  }
  return PrivateIsland(std::vector<NodeIndex>(island.begin(), island.end()));
}

}  // namespace

PrivateIsland private_island_from(const MappedGraph& graph, NodeIndex node) {
  return walk_island(node, [&graph](NodeIndex current, auto visit) {
    const EdgeRange range = graph.out_edges(current);
    for (EdgeIndex e = range.begin; e < range.end; ++e) {
      const EdgeView edge = graph.edge(e);
      if (discouraged_or_end_only(edge) && !visit(edge.target)) return;
    }
  });
}

PrivateIsland private_island_into(const MappedGraph& graph, NodeIndex node) {
  return walk_island(node, [&graph](NodeIndex current, auto visit) {
    const EdgeRange positions = graph.in_edge_positions(current);
    for (std::uint32_t p = positions.begin; p < positions.end; ++p) {
      const InEdge in = graph.in_edge_at(p);
      if (discouraged_or_end_only(graph.edge(in.edge)) && !visit(in.source)) return;
    }
  });
}

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

ZeroedPages::~ZeroedPages() { release(); }

void ZeroedPages::release() {
  if (data_ != nullptr) ::munmap(data_, bytes_);
  data_ = nullptr;
  bytes_ = 0;
}

void ZeroedPages::reset(std::size_t bytes) {
  release();
  if (bytes == 0) return;
  // Private anonymous pages read as zero and are only backed by memory once written; the
  // reservation is not counted against the commit limit, as most of it is never touched.
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  data_ = data;
  bytes_ = bytes;
}

std::size_t SearchWorkspace::memory_bytes() const {
  return nodes_.size() + touched_.capacity() * sizeof(NodeIndex) +
         (heaps_[0].capacity() + heaps_[1].capacity()) * sizeof(HeapEntry) + edge_states_.size() +
         touched_states_.capacity() * sizeof(StateSlot);
}

void SearchWorkspace::prepare_edge_states(std::uint32_t edge_count) {
  const std::size_t slots = std::size_t{edge_count} + 1;
  if (edge_slots_ != slots) {
    edge_states_.reset(slots * sizeof(EdgeState));
    edge_slots_ = slots;
  } else {
    EdgeState* states = edge_states();
    for (const StateSlot slot : touched_states_) states[slot] = EdgeState{};
  }
  touched_states_.clear();
}

void SearchWorkspace::prepare(std::uint32_t node_count) {
  if (node_slots_ != node_count) {
    nodes_.reset(std::size_t{node_count} * sizeof(NodeState));
    node_slots_ = node_count;
  } else {
    NodeState* states = nodes();
    for (const NodeIndex node : touched_) states[node] = NodeState{};
  }
  touched_.clear();
  heaps_[0].clear();
  heaps_[1].clear();
}

RouteOutcome find_route(const MappedGraph& graph, NodeIndex start, NodeIndex end, const RoutingProfile& profile,
                        std::uint64_t step_budget, const LandmarkFile* landmarks) {
  return find_route_with_approach(graph, start, end, profile, step_budget, std::nullopt, landmarks);
}

RouteOutcome find_route_with_approach(const MappedGraph& graph, NodeIndex start, NodeIndex end,
                                      const RoutingProfile& profile, std::uint64_t step_budget,
                                      std::optional<std::int64_t> approach, const LandmarkFile* landmarks) {
  // One workspace per thread: repeated searches (a planner runs many per trip) reset only the
  // states the previous search touched instead of mapping and faulting in fresh pages.
  thread_local SearchWorkspace workspace;
  return find_route_with_approach(graph, start, end, profile, step_budget, approach, workspace, landmarks);
}

RouteOutcome find_route_with_approach(const MappedGraph& graph, NodeIndex start, NodeIndex end,
                                      const RoutingProfile& profile, std::uint64_t step_budget,
                                      std::optional<std::int64_t> approach, SearchWorkspace& workspace,
                                      const LandmarkFile* landmarks) {
  // The profile kind is chosen here, once; the search loops see a concrete policy.
  if (const CarProfile* car = profile.car()) {
    return search_with_policy(graph, start, end, CarCostPolicy(*car), step_budget, approach, workspace,
                              usable_landmarks(landmarks, *car));
  }
  return search_with_policy(graph, start, end, EvCostPolicy(*profile.ev()), step_budget, approach, workspace);
}

namespace detail {

void log_step_limit(std::uint64_t budget) { router_log().info("Route search hit step limit ({} steps)", budget); }

void log_post_meeting_stop(double best_cost) {
  router_log().info("Bidirectional A*: stopping after {} post-meeting expansions (best cost {})", post_meeting_step_cap,
                    format::fixed(best_cost, 1));
}

void log_forward_only(double cost) {
  router_log().info("Forward search DID reach end node with cost={}, using forward-only path",
                    format::fixed(cost, 1));
}

}  // namespace detail
}  // namespace voltaro_routing
