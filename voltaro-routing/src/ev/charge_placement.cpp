/*
 * Chooses charging stops along a fixed node path for an electric vehicle. build_charge_plan walks
 * the path adding up energy; each time the charge would fall below the minimum it simulates the
 * current segment and asks find_best_charge_point for a position and station. That search steps
 * back from the depletion point in strides of ten, ranks nearby stations by power over distance,
 * and accepts the first whose road detour from that path node stays above the minimum, first
 * within 10 km, then 20 km. The walk then resumes at the chosen position at the target charge, and
 * the plan lists each stop with the energy to the next one, ending with the destination.
 */
#include "voltaro_routing/ev/charge_placement.h"

#include <algorithm>

#include "voltaro_routing/ev/charging.h"
#include "voltaro_routing/geo.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/format.h"

namespace voltaro_routing {
namespace {

// A diversion point must keep this much above the minimum, for the detour itself.
constexpr double kReserveMarginKwh = 0.5;
// A station with no routable node this close cannot be snapped, so it is never accepted as a
// detour.
constexpr double kSnapDistanceM = 5000.0;
constexpr double kFirstRadiusM = 10000.0;
// Used only when no station within the first radius is reachable from any tried position.
constexpr double kSecondRadiusM = 20000.0;
// Positions are tried every tenth node back from where the charge runs out, then refined forward.
constexpr std::size_t kPositionStep = 10;
// After a hit, positions i+1 up to i+9 are tried, never reaching the depletion index.
constexpr std::size_t kRefinementWindow = 10;
// Caps how many ranked stations each position tests, since each test may route a full detour.
constexpr std::size_t kCandidateLimit = 48;
// The score power / (distance + offset) must not explode for a station right on the path.
constexpr double kScoreOffsetM = 250.0;
// Stations of unknown power rank as 7 kW; the 0.5 kW floor keeps every score positive.
constexpr double kUnknownRankingPowerKw = 7.0;
constexpr double kSmallestRankingPowerKw = 0.5;

spdlog::logger& planner_log() {
  // Looked up once and kept in a function-local static.
  static spdlog::logger& logger = log::logger("voltaro_routing::ev_routing_fast");
  return logger;
}

// E.g. a 150 kW station for a car capped at 50 kW ranks as 50; an unknown one as 7.
double ranking_power_kw(const ChargingStation& station, const EvChargeParams& params) {
  const auto known_kw = known_power_kw(station);
  double power = known_kw ? static_cast<double>(*known_kw) : kUnknownRankingPowerKw;
  power = std::max(power, kSmallestRankingPowerKw);
  if (params.max_charge_power_kw) power = std::min(power, *params.max_charge_power_kw);
  return power;
}

// The stations within `radius_m` of `node`, best score first (stable), at most kCandidateLimit.
std::vector<const ChargingStation*> candidates_around(const EvPlanningContext& ctx, NodeIndex node,
                                                      double radius_m, std::span<const std::int64_t> excluded_ids) {
  struct Ranked {
    const ChargingStation* station;
    double score;
  };
  const LatLon32 at = ctx.graph.node_coord(node);
  std::vector<Ranked> ranked;
  for (const ChargingStation& station : ctx.stations) {
    // Excluded ids are the stations already placed, so no station is chosen twice.
    if (std::find(excluded_ids.begin(), excluded_ids.end(), station.id) != excluded_ids.end()) continue;
    const double distance_m = haversine_m(at.lat, at.lon, station.lat, station.lon);
    if (distance_m > radius_m) continue;
    // E.g. 50 kW at 750 m scores 50/1000 = 0.05, beating 150 kW at 4750 m with 150/5000 = 0.03.
    ranked.push_back({&station, ranking_power_kw(station, ctx.params) / (distance_m + kScoreOffsetM)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
  if (ranked.size() > kCandidateLimit) ranked.resize(kCandidateLimit);
  std::vector<const ChargingStation*> out;
  out.reserve(ranked.size());
  for (const Ranked& r : ranked) out.push_back(r.station);
  return out;
}

// Whether the car, leaving the path at `position` with the simulated charge there, reaches the
// station by road without falling below the minimum.
bool reachable_detour(const EvPlanningContext& ctx, std::span<const NodeIndex> path, const BatterySim& sim,
                      std::size_t position, const ChargingStation& station) {
  const double charge_kwh = sim.battery_kwh[position];
  // Needs more than 0.5 kWh above the minimum; the negated comparison also rejects NaN.
  if (!(charge_kwh > ctx.params.min_charge_kwh + kReserveMarginKwh)) return false;
  const auto snapped = snap_station(ctx.graph, station);
  if (!snapped) return false;
  // The spare energy above the minimum bounds may_reach, a check run before the full route.
  const double spare_wh = (charge_kwh - ctx.params.min_charge_kwh) * 1000.0;
  if (!ctx.router.may_reach(path[position], snapped->node, spare_wh)) return false;
  const auto detour = ctx.router.route(path[position], snapped->node);
  if (!detour) return false;
  // The detour is replayed from the charge at the departure node and passes only if no node on it
  // falls below the minimum.
  return simulate_battery(ctx.graph, detour.value().path, ctx.ev, charge_kwh, ctx.params.min_charge_kwh).feasible;
}

// The first candidate around `position`, in rank order, that is reachable from there.
const ChargingStation* first_reachable(const EvPlanningContext& ctx, std::span<const NodeIndex> path,
                                       const BatterySim& sim, std::size_t position, double radius_m,
                                       std::span<const std::int64_t> excluded_ids) {
  for (const ChargingStation* station : candidates_around(ctx, path[position], radius_m, excluded_ids)) {
    if (reachable_detour(ctx, path, sim, position, *station)) return station;
  }
  return nullptr;
}

// Energy of the first edge u → v in Wh, 0 when there is none.
double step_energy_wh(const EvPlanningContext& ctx, NodeIndex u, NodeIndex v) {
  const auto edge = first_edge_between(ctx.graph, u, v);
  return edge ? edge_energy_wh(ctx.ev, *edge) : 0.0;
}

struct Placement {
  const ChargingStation* station;
  std::size_t position;
  NodeIndex node;
};

}  // namespace

std::optional<NodeDistance> snap_station(const MappedGraph& graph, const ChargingStation& station) {
  if (auto local = find_nearest(graph, NodePredicate::routable_with_local_access, station.lat, station.lon,
                                kSnapDistanceM)) {
    return local;
  }
  return find_nearest(graph, NodePredicate::routable, station.lat, station.lon, kSnapDistanceM);
}

std::optional<ChargePoint> find_best_charge_point(const EvPlanningContext& ctx, std::span<const NodeIndex> path,
                                                  const BatterySim& sim, std::span<const std::int64_t> excluded_ids) {
  // Without a depletion there is nothing to place; requiring index 2 or later lets the search
  // start at node 1 or beyond.
  if (!sim.first_below_min || *sim.first_below_min < 2) return std::nullopt;
  const std::size_t empty_at = *sim.first_below_min;
  const double min_kwh = ctx.params.min_charge_kwh;

  // Tries empty_at-1, then every tenth node back, stopping before the unsigned index would go
  // below 1; e.g. empty_at 25 tries 24, 14 and 4.
  for (std::size_t i = empty_at - 1;; i -= kPositionStep) {
    const ChargingStation* hit = nullptr;
    if (sim.battery_kwh[i] > min_kwh) hit = first_reachable(ctx, path, sim, i, kFirstRadiusM, excluded_ids);
    if (hit != nullptr) {
      // Leave the path as late as possible: try the next few positions while the charge lasts.
      ChargePoint best{i, hit};
      // Later hits replace earlier ones, so the last reachable position in the window wins; the
      // first position at or below the minimum ends the refinement.
      for (std::size_t j = i + 1; j < std::min(i + kRefinementWindow, empty_at); ++j) {
        if (sim.battery_kwh[j] <= min_kwh) break;
        if (const auto* later = first_reachable(ctx, path, sim, j, kFirstRadiusM, excluded_ids)) best = {j, later};
      }
      return best;
    }
    if (i < kPositionStep + 1) break;
  }

  // Second pass: the same backward stride with the 20 km radius, without refinement.
  for (std::size_t r = empty_at - 1;; r -= kPositionStep) {
    if (sim.battery_kwh[r] > min_kwh) {
      if (const auto* station = first_reachable(ctx, path, sim, r, kSecondRadiusM, excluded_ids)) {
        return ChargePoint{r, station};
      }
    }
    if (r < kPositionStep + 1) return std::nullopt;
  }
}

std::vector<Waypoint> build_charge_plan(const EvPlanningContext& ctx, std::span<const NodeIndex> path,
                                        NodeIndex destination, double start_charge_kwh) {
  const EvChargeParams& params = ctx.params;
  std::vector<Placement> placements;
  std::vector<std::int64_t> placed_ids;
  double charge_kwh = start_charge_kwh;
  std::size_t segment_start = 0;
  // i advances only while the charge stays at or above the minimum; on depletion it is reset to
  // the new stop.
  for (std::size_t i = 0; i + 1 < path.size();) {
    charge_kwh += step_energy_wh(ctx, path[i], path[i + 1]) / -1000.0;
    if (!(charge_kwh < params.min_charge_kwh)) {
      ++i;
      continue;
    }
    // E.g. segment_start 40 and depletion on edge 64→65 give empty_at 65 and the 26 nodes
    // path[40..65].
    const std::size_t empty_at = i + 1;
    const auto segment = path.subspan(segment_start, empty_at - segment_start + 1);
    // After the first stop every segment is assumed to start at the charge target.
    const double segment_charge_kwh = placements.empty() ? start_charge_kwh : params.charge_target_kwh;
    const BatterySim sim = simulate_battery(ctx.graph, segment, ctx.ev, segment_charge_kwh, params.min_charge_kwh);
    const auto point = find_best_charge_point(ctx, segment, sim, placed_ids);
    if (!point) {
      planner_log().warn("No reachable station found near path[{}..{}]; aborting", segment_start, empty_at);
      break;
    }
    const ChargingStation& station = *point->station;
    const auto snapped = snap_station(ctx.graph, station);
    if (!snapped) {
      planner_log().warn("Could not snap station #{} to graph; aborting placement", station.id);
      break;
    }
    // point->position is relative to the segment and is at least 1, so the stop lies strictly
    // after segment_start and the walk always moves forward.
    const std::size_t position = segment_start + point->position;
    planner_log().info("  Place stop #{}: {} (#{}) near path[{}], snap {}m", placements.size() + 1,
                       station_name(station, "?"), station.id, position, format::fixed(snapped->distance_m, 0));
    placements.push_back({&station, position, snapped->node});
    placed_ids.push_back(station.id);
    // Checked after adding, so the plan holds at most max_charge_stops stops.
    if (placements.size() >= params.max_charge_stops) {
      planner_log().warn("Reached max charge stops ({}) during planning", params.max_charge_stops);
      break;
    }
    segment_start = position;
    // Edges after the stop are counted again from the target charge.
    charge_kwh = params.charge_target_kwh;
    i = position;
  }

  if (placements.empty()) {
    planner_log().warn("No reachable station found during forward placement");
    // Without any stop the plan is the destination alone.
    return {Waypoint{std::nullopt, 0.0, destination}};
  }
  std::vector<Waypoint> plan;
  plan.reserve(placements.size() + 1);
  for (std::size_t p = 0; p < placements.size(); ++p) {
    // Each stop's energy covers the path from its position to the next stop, or to the last node
    // for the final stop.
    const std::size_t until = p + 1 < placements.size() ? placements[p + 1].position : path.size() - 1;
    double energy_wh = 0.0;
    for (std::size_t i = placements[p].position; i < until; ++i) energy_wh += step_energy_wh(ctx, path[i], path[i + 1]);
    plan.push_back({*placements[p].station, energy_wh / 1000.0, placements[p].node});
  }
  plan.push_back({std::nullopt, 0.0, destination});
  return plan;
}

}  // namespace voltaro_routing
