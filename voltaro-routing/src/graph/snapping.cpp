#include "voltaro_routing/graph/snapping.h"

#include <algorithm>

#include "voltaro_routing/graph/spatial.h"

namespace voltaro_routing {
namespace {

constexpr double kCandidateRadiusM = 500.0;
constexpr double kFallbackRadiusM = 2000.0;
constexpr double kDeadEndPenaltyM = 100.0;

double score(const MappedGraph& graph, const NodeDistance& candidate) {
  const auto range = graph.out_edges(candidate.node);
  return candidate.distance_m + (range.end - range.begin < 2 ? kDeadEndPenaltyM : 0.0);
}

}  // namespace

std::optional<NodeIndex> snap_to_best_node(const MappedGraph& graph, double lat, double lon) {
  const auto nearest = find_nearest(graph, NodePredicate::routable, lat, lon, kCandidateRadiusM);
  if (!nearest) {
    const auto fallback = find_nearest(graph, NodePredicate::routable, lat, lon, kFallbackRadiusM);
    if (!fallback) return std::nullopt;
    return fallback->node;
  }
  // A candidate farther than the nearest node plus the penalty scores worse than the nearest one,
  // so only the cells within that distance need reading. The radius search visits its cells in
  // order of their lower bound whatever the radius, so the candidates keep their order.
  const double radius_m = std::min(kCandidateRadiusM, nearest->distance_m + kDeadEndPenaltyM);
  const auto candidates = find_within(graph, NodePredicate::routable, lat, lon, radius_m);
  if (candidates.empty()) return nearest->node;  // not expected: the nearest node lies within the radius
  // Candidates come nearest first; a later one replaces the best only when strictly better.
  const NodeDistance* best = &candidates.front();
  double best_score = score(graph, *best);
  for (const auto& candidate : candidates) {
    const double candidate_score = score(graph, candidate);
    if (candidate_score < best_score) {
      best = &candidate;
      best_score = candidate_score;
    }
  }
  return best->node;
}

}  // namespace voltaro_routing
