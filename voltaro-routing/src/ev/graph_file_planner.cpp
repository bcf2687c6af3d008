/*
 * Plans an EV route on the mapped graph. plan_ev_route finds one full path with LegRouter and
 * simulates the battery along it. If the path runs below the reserve, build_charge_plan supplies
 * charging waypoints and PlanDriver routes and simulates leg by leg. PlanDriver tracks the car's
 * node and charge; for a failing leg it first tries charging more at the stop the leg starts from,
 * then diverting to another station and replanning the rest from the original path. All legs share
 * one LegRouter, so cached routes and the step budget carry across legs and repairs.
 */
#include "voltaro_routing/ev/graph_file_planner.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "voltaro_routing/ev/battery_sim.h"
#include "voltaro_routing/ev/charge_placement.h"
#include "voltaro_routing/ev/charging.h"
#include "voltaro_routing/geo.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/format.h"

namespace voltaro_routing {
namespace {

// Charged on top of the energy to the next stop, for the detours the plan does not see.
constexpr double kChargeBufferKwh = 1.0;
// Candidate stations tried per replacement; each failed snap, reach check, route or simulation
// uses up one try.
constexpr int kReplacementTries = 5;
// Topping up by exactly the shortfall can leave the re-simulated leg a few 1e-15 kWh below the
// reserve through rounding; such a leg arrives at the reserve and counts as feasible.
constexpr double kTopUpToleranceKwh = 1e-9;

spdlog::logger& planner_log() {
  static spdlog::logger& logger = log::logger("voltaro_routing::ev_routing_fast");
  return logger;
}

std::string one_decimal(double value) { return format::fixed(value, 1); }
std::string whole(double value) { return format::fixed(value, 0); }

// Distance, energy and arrival charge are copied from the simulation of this same path, and node
// indices are converted with graph.osm_id.
RouteLeg make_leg(const MappedGraph& graph, const std::vector<NodeIndex>& path, const BatterySim& sim,
                  double start_kwh) {
  RouteLeg leg;
  leg.route_nodes.reserve(path.size());
  for (const NodeIndex node : path) leg.route_nodes.push_back(graph.osm_id(node));
  leg.distance_m = sim.total_distance_m;
  leg.energy_wh = sim.total_energy_wh;
  leg.battery_start_kwh = start_kwh;
  leg.battery_end_kwh = sim.final_charge_kwh();
  return leg;
}

// The position of the node of `path` closest to `node` (the first of equally close ones).
std::size_t closest_position(const MappedGraph& graph, std::span<const NodeIndex> path, NodeIndex node) {
  // Linear haversine scan over every node; an empty path returns position 0.
  const LatLon32 target = graph.node_coord(node);
  std::size_t best = 0;
  double best_m = 0.0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const LatLon32 at = graph.node_coord(path[i]);
    const double distance_m = haversine_m(at.lat, at.lon, target.lat, target.lon);
    if (i == 0 || distance_m < best_m) {
      best = i;
      best_m = distance_m;
    }
  }
  return best;
}

// Drives a charge plan leg by leg from the start, repairing legs that would run below the reserve.
class PlanDriver {
 public:
  // Starts at start with the initial charge; full_path is kept for rejoining after a replacement
  // stop.
  PlanDriver(const EvPlanningContext& ctx, std::vector<NodeIndex> full_path, NodeIndex start, NodeIndex end)
      : ctx_(ctx), full_path_(std::move(full_path)), end_(end), current_(start),
        charge_kwh_(ctx.params.initial_charge_kwh) {}

  // waypoints_ and next_ are members because rejoin_original_path can replace them mid-loop,
  // restarting at the new plan's first waypoint. Each pass either completes a waypoint, swaps in a
  // new plan (at most max_charge_stops times), or ends the plan, so the loop terminates.
  EvPlan drive(std::vector<Waypoint> waypoints) {
    waypoints_ = std::move(waypoints);
    while (next_ < waypoints_.size()) {
      const Waypoint target = waypoints_[next_];
      auto outcome = ctx_.router.route(current_, target.node);
      if (!outcome) {
        planner_log().warn("Cannot route {} -> {}: {}", current_, target.node, outcome.error().message());
        plan_.unroutable_leg = UnroutableLeg{current_, target.node, outcome.error()};
        break;
      }
      drive_leg(target, std::move(outcome).value().path);
      if (plan_.route.stranded) break;  // the car does not get further; nothing after it is planned
    }
    // Totals are computed even when the plan stopped early and cover the legs recorded so far.
    compute_totals(plan_.route);
    return std::move(plan_);
  }

 private:
  const EvChargeParams& params() const { return ctx_.params; }

  BatterySim simulate(const std::vector<NodeIndex>& path, double start_kwh, double min_kwh) const {
    return simulate_battery(ctx_.graph, path, ctx_.ev, start_kwh, min_kwh);
  }

  void drive_leg(const Waypoint& target, std::vector<NodeIndex> path) {
    // Simulated from the charge the car actually carries at current_, after any charging at the
    // previous stop.
    const BatterySim sim = simulate(path, charge_kwh_, params().min_charge_kwh);
    if (sim.feasible) {
      emit_leg(target, std::move(path), sim, false);
      return;
    }
    const double arrival_kwh = sim.final_charge_kwh();
    // Example: a reserve of 10 kWh and an arrival of 7.7 kWh give a 2.3 kWh shortfall.
    const double shortfall_kwh = params().min_charge_kwh - arrival_kwh;
    planner_log().warn("  Leg {} -> {}: infeasible (battery {} -> {} kWh, short {} kWh)", current_, target.node,
                       one_decimal(charge_kwh_), one_decimal(arrival_kwh), one_decimal(shortfall_kwh));
    // Repairs run in order: the top-up changes no route, while the replacement routes a detour and
    // may replan the rest.
    if (top_up_previous_stop(target, path, shortfall_kwh)) return;
    const Replacement replacement = replace_stop(target, path, sim);
    if (replacement == Replacement::done) return;
    planner_log().warn("    All fixes failed; emitting infeasible leg");
    const std::size_t leg = plan_.route.legs.size();
    // The failing leg is still recorded, and still charges if its target is a station, so the
    // output includes the leg the car cannot complete.
    emit_leg(target, std::move(path), sim, false);
    // An exhausted router budget takes precedence over the replacement's own reason, because
    // failed searches may then stem from the budget.
    plan_.route.stranded = StrandedLeg{leg, ctx_.router.budget_exhausted() ? StrandReason::search_budget
                                                                            : strand_reason(replacement)};
  }

  // Records the leg to `target` and charges there if it is a stop; the waypoint is done.
  void emit_leg(const Waypoint& target, std::vector<NodeIndex> path, const BatterySim& sim, bool fixed) {
    const double start_kwh = charge_kwh_;
    const double arrival_kwh = sim.final_charge_kwh();
    RouteLeg leg = make_leg(ctx_.graph, path, sim, start_kwh);
    const std::string km = one_decimal(sim.total_distance_m / 1000.0);
    const std::string kwh = one_decimal(sim.total_energy_wh / 1000.0);
    if (target.station) {
      const ChargingStation& station = *target.station;
      // Charges for the next leg plus the reserve and buffer, capped at capacity, and never below
      // arrival. Example: reserve 10 kWh, next leg 25 kWh and buffer 1 kWh give 36 kWh; arriving
      // with 40 kWh keeps 40 kWh.
      const double wanted_kwh = std::min(params().min_charge_kwh + target.energy_to_next_kwh + kChargeBufferKwh,
                                         params().battery_capacity_kwh);
      ChargeStop stop =
          charge_at(station, station_name(station), arrival_kwh, std::max(wanted_kwh, arrival_kwh), params());
      // fixed only selects the log line; the recorded leg is the same either way.
      if (fixed) {
        planner_log().info("  Leg (fixed): {} km, {} kWh, battery {} -> {}, charge to {} at {}", km, kwh,
                           one_decimal(start_kwh), one_decimal(arrival_kwh), one_decimal(stop.battery_after_kwh),
                           stop.station_name);
      } else {
        planner_log().info("  Leg: {} km, {} kWh, battery {} -> {}, charge to {} (+{}, {} min) at {}", km, kwh,
                           one_decimal(start_kwh), one_decimal(arrival_kwh), one_decimal(stop.battery_after_kwh),
                           one_decimal(stop.energy_added_kwh), whole(stop.charge_time_min), stop.station_name);
      }
      charge_kwh_ = stop.battery_after_kwh;
      leg.charge_stop = std::move(stop);
      // Kept so that a later top-up of this stop can look up the station's effective charging
      // power.
      last_station_ = station;
    } else {
      if (fixed) {
        planner_log().info("  Leg (fixed, final): {} km, battery {} -> {}", km, one_decimal(start_kwh),
                           one_decimal(arrival_kwh));
      } else {
        planner_log().info("  Leg (final): {} km, {} kWh, battery {} -> {}", km, kwh, one_decimal(start_kwh),
                           one_decimal(arrival_kwh));
      }
      // Without a station, the car continues with the charge it arrived with.
      charge_kwh_ = arrival_kwh;
    }
    record(std::move(leg), std::move(path));
    // Advancing current_ and next_ here is what marks the waypoint done for drive's loop.
    current_ = target.node;
    ++next_;
  }

  void record(RouteLeg leg, std::vector<NodeIndex> path) {
    plan_.route.legs.push_back(std::move(leg));
    plan_.route.leg_paths.push_back(std::move(path));
  }

  // Repair 1: charge the shortfall more at the stop the leg starts from, if the battery takes it.
  bool top_up_previous_stop(const Waypoint& target, std::vector<NodeIndex>& path, double shortfall_kwh) {
    // Only a previous leg ending in a charge stop can be topped up, and only if the larger charge
    // fits the battery. Example: 40 kWh after charging plus 2.3 kWh short is 42.3 kWh, which is
    // allowed for a 50 kWh battery.
    if (plan_.route.legs.empty() || !plan_.route.legs.back().charge_stop) return false;
    ChargeStop& stop = *plan_.route.legs.back().charge_stop;
    if (stop.battery_after_kwh + shortfall_kwh > params().battery_capacity_kwh) return false;
    // The stop and the charge are saved so that a failed re-simulation leaves both as they were.
    const ChargeStop before = stop;
    const double charge_before_kwh = charge_kwh_;
    // Extra minutes are computed starting at the charge level the stop previously reached.
    const double extra_min = charging_minutes(params(), effective_power_kw(*last_station_, params()),
                                              stop.battery_after_kwh, shortfall_kwh);
    stop.energy_added_kwh += shortfall_kwh;
    stop.battery_after_kwh += shortfall_kwh;
    stop.charge_time_min += extra_min;
    if (!params().charging_curve.empty()) {
      // With a charging curve, the stored power becomes the stop's average, total energy over
      // total hours. Example: 30 kWh in 45 min gives 40 kW.
      stop.power_kw = static_cast<float>(stop.energy_added_kwh / (stop.charge_time_min / 60.0));
    }
    // At this point charge_kwh_ equals the stop's previous battery_after_kwh, because emit_leg and
    // replace_stop both set it that way after a charging leg.
    charge_kwh_ += shortfall_kwh;
    const BatterySim sim = simulate(path, charge_kwh_, params().min_charge_kwh - kTopUpToleranceKwh);
    if (!sim.feasible) {
      planner_log().warn("    Fix: still infeasible after top-up; will try earlier stop");
      stop = before;
      charge_kwh_ = charge_before_kwh;
      return false;
    }
    planner_log().info("    Fix: charge {} kWh more at {} (was {}, now {}, +{} min)", one_decimal(shortfall_kwh),
                       stop.station_name, one_decimal(before.battery_after_kwh), one_decimal(stop.battery_after_kwh),
                       whole(extra_min));
    // The previous leg keeps its path and only its charge stop grows; this leg is emitted with the
    // new simulation.
    emit_leg(target, std::move(path), sim, true);
    return true;
  }

  // How a replacement ended: a stop was placed, or why not.
  enum class Replacement { done, attempts_used_up, no_station, candidates_failed };

  static StrandReason strand_reason(Replacement replacement) {
    switch (replacement) {
      case Replacement::attempts_used_up:
        return StrandReason::too_many_stops;
      case Replacement::no_station:
        return StrandReason::no_reachable_station;
      case Replacement::done:
      case Replacement::candidates_failed:
        break;
    }
    return StrandReason::repairs_failed;
  }

  // Repair 2: divert to another station along the infeasible leg, then replan the rest of the trip.
  Replacement replace_stop(const Waypoint& target, const std::vector<NodeIndex>& path, const BatterySim& sim) {
    // The counter lives on the driver and is never reset, so it caps replacements over the whole
    // trip, not per leg.
    if (++replacement_attempts_ > params().max_charge_stops) return Replacement::attempts_used_up;
    std::vector<std::int64_t> excluded;
    for (const RouteLeg& leg : plan_.route.legs) {
      if (leg.charge_stop) excluded.push_back(leg.charge_stop->station_id);
    }
    // Stations already used and the one this leg was heading to are excluded, so a replacement is
    // always a station not yet in the plan.
    if (target.station) excluded.push_back(target.station->id);

    for (int attempt = 0; attempt < kReplacementTries; ++attempt) {
      const auto point = find_best_charge_point(ctx_, path, sim, excluded);
      // Finding nothing on the first try means there was no candidate at all; on a later try it
      // means the candidates found so far all failed.
      if (!point) return attempt == 0 ? Replacement::no_station : Replacement::candidates_failed;
      const ChargingStation& station = *point->station;
      // Excluded before the checks, so each later try looks at a different station.
      excluded.push_back(station.id);
      const auto snapped = snap_station(ctx_.graph, station);
      if (!snapped) continue;
      const std::string name = station_name(station, "?");
      // The charge above the reserve is the energy the detour may use. Example: 18 kWh against a
      // 10 kWh reserve allows 8000 Wh. The bound check runs before the full route search.
      const double spare_wh = (charge_kwh_ - params().min_charge_kwh) * 1000.0;
      if (!ctx_.router.may_reach(current_, snapped->node, spare_wh)) {
        planner_log().warn("    Candidate {} (#{}) not reachable, trying earlier...", name, station.id);
        continue;
      }
      auto detour = ctx_.router.route(current_, snapped->node);
      if (!detour) continue;
      std::vector<NodeIndex> detour_path = std::move(detour).value().path;
      const BatterySim detour_sim = simulate(detour_path, charge_kwh_, params().min_charge_kwh);
      if (!detour_sim.feasible) {
        planner_log().warn("    Candidate {} (#{}) not reachable, trying earlier...", name, station.id);
        continue;
      }
      const double arrival_kwh = detour_sim.final_charge_kwh();
      ChargeStop stop =
          charge_at(station, name, arrival_kwh, std::max(params().charge_target_kwh, arrival_kwh), params());
      planner_log().info("    Replaced with {} (#{}, snap {}m), {} km, battery {} -> {}, charge to {} (+{}, {} min)", name,
                         station.id, whole(snapped->distance_m), one_decimal(detour_sim.total_distance_m / 1000.0),
                         one_decimal(charge_kwh_), one_decimal(arrival_kwh), one_decimal(stop.battery_after_kwh),
                         one_decimal(stop.energy_added_kwh), whole(stop.charge_time_min));
      RouteLeg leg = make_leg(ctx_.graph, detour_path, detour_sim, charge_kwh_);
      charge_kwh_ = stop.battery_after_kwh;
      leg.charge_stop = std::move(stop);
      last_station_ = station;
      record(std::move(leg), std::move(detour_path));
      // The car now stands at the station's snapped node; the original target waypoint is dropped
      // in favour of the replanned rest.
      current_ = snapped->node;
      rejoin_original_path();
      return Replacement::done;
    }
    return Replacement::candidates_failed;
  }

  // Continues on the first route from its node closest to the replacement stop. The remainder is
  // planned from the charge the car leaves that stop with, which is what it actually carries.
  void rejoin_original_path() {
    // The tail starts at the full path's node nearest the station, not at the station itself. The
    // next leg is still routed from current_ to the new waypoint.
    const auto tail = std::span<const NodeIndex>(full_path_).subspan(closest_position(ctx_.graph, full_path_, current_));
    const BatterySim tail_sim = simulate_battery(ctx_.graph, tail, ctx_.ev, charge_kwh_, params().min_charge_kwh);
    if (tail_sim.feasible) {
      planner_log().info("    Remainder on original path feasible ({} km), no more stops",
                         one_decimal(tail_sim.total_distance_m / 1000.0));
      // A feasible tail leaves the destination as the next and only waypoint, with no further
      // charging.
      waypoints_ = {Waypoint{std::nullopt, 0.0, end_}};
    } else {
      waypoints_ = build_charge_plan(ctx_, tail, end_, charge_kwh_);
      planner_log().info("    Replanned remainder: {} waypoints from original path tail", waypoints_.size());
    }
    // Restarts drive's loop at the first waypoint of the new plan.
    next_ = 0;
  }

  const EvPlanningContext& ctx_;
  const std::vector<NodeIndex> full_path_;
  const NodeIndex end_;
  NodeIndex current_;
  // Charge at current_, after any charging there; each leg's simulation starts from it.
  double charge_kwh_;
  std::vector<Waypoint> waypoints_;
  std::size_t next_ = 0;
  std::size_t replacement_attempts_ = 0;
  std::optional<ChargingStation> last_station_;  // where the last leg so far charges
  EvPlan plan_;
};

}  // namespace

std::variant<EvPlan, RouteFindError> plan_ev_route(const MappedGraph& graph, NodeIndex start, NodeIndex end,
                                                   const RoutingProfile& routing, const EvProfile& ev,
                                                   const EvChargeParams& params,
                                                   std::span<const ChargingStation> stations,
                                                   std::uint64_t step_budget) {
  planner_log().info("EV routing: start={}, end={}, battery={}/{} kWh, min={} kWh", start, end,
                     one_decimal(params.initial_charge_kwh), one_decimal(params.battery_capacity_kwh),
                     one_decimal(params.min_charge_kwh));
  // One router serves the full route and every leg and repair, so its cache, step budget and
  // search counters span the whole plan.
  LegRouter router(graph, routing, ev, step_budget);
  auto full = router.route(start, end);
  // Without a full route there is nothing to plan, and the route error is returned.
  if (!full) return full.error();
  planner_log().info("  Full route: {} nodes, cost={}, explored={}", full.value().path.size(),
                     one_decimal(full.value().total_cost), full.value().steps);
  std::vector<NodeIndex> full_path = std::move(full).value().path;

  const BatterySim sim = simulate_battery(graph, full_path, ev, params.initial_charge_kwh, params.min_charge_kwh);
  planner_log().info("  Battery: {} km, {} kWh used, final={} kWh, feasible={}", one_decimal(sim.total_distance_m / 1000.0),
                     one_decimal(sim.total_energy_wh / 1000.0), one_decimal(sim.final_charge_kwh()), sim.feasible);

  const EvPlanningContext ctx{graph, ev, params, stations, router};
  EvPlan plan;
  // A full path that stays above the reserve becomes a single leg with no charge stops, and
  // PlanDriver is not used.
  if (sim.feasible) {
    plan.route.legs.push_back(make_leg(graph, full_path, sim, params.initial_charge_kwh));
    plan.route.leg_paths.push_back(std::move(full_path));
    compute_totals(plan.route);
  } else {
    auto waypoints = build_charge_plan(ctx, full_path, end, params.initial_charge_kwh);
    planner_log().info("  Plan: {} waypoints (including destination)", waypoints.size());
    // The full path moves into the driver, which uses it only for rejoining after a replacement.
    plan = PlanDriver(ctx, std::move(full_path), start, end).drive(std::move(waypoints));
  }
  // Recorded in both branches and includes the full-route search.
  plan.route_searches = router.searches();
  plan.route_search_time = router.search_time();
  planner_log().debug("  Route searches: {} ({} ms)", plan.route_searches,
                      one_decimal(std::chrono::duration<double, std::milli>(plan.route_search_time).count()));
  return plan;
}

}  // namespace voltaro_routing
