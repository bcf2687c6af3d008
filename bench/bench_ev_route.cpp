// EV route planning on the 4-million-node synthetic network (bench/synthetic_graph.h): a trip of
// about 190 km (straight line) along grid row 1000 with 300 charging stations scattered within about 2 km of it,
// for a vehicle whose battery needs at least three stops. Runs alternate between the planner
// ("ev-default") and the plain car route of the same trip ("car-fast", find_route as the car path
// of calculate-fast calls it), and medians are reported with their ratio, the number of route
// searches of a plan, the share of planning time spent in those searches, the time of its first
// search (start to end with the EV profile) and of the placement of the first plan, and the peak
// resident memory.
//
// Before anything is reported every plan is checked: at least three stops, legs that join up from
// start to end, and no leg arriving below the reserve. A failed check exits 1.
//
// --few-stations K also plans, in every run, the same trip with only the first K of the stations,
// which must strand the car (a failed check otherwise), and reports how long deciding that takes
// against the feasible plan. --curve gives the vehicle a charging curve that slows down above 50 %.
//
//   bench_ev_route [--runs N] [--few-stations K] [--curve]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "bench_stats.h"
#include "synthetic_graph.h"
#include "voltaro_routing/ev/battery_sim.h"
#include "voltaro_routing/ev/charge_placement.h"
#include "voltaro_routing/ev/graph_file_planner.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/search/router.h"

namespace vr = voltaro_routing;
using Clock = std::chrono::steady_clock;

namespace {

using pathsmith_bench::median;
using pathsmith_bench::peak_rss_mb;

constexpr std::uint32_t kSide = 2000;
constexpr std::uint32_t kTripRow = 1000;
constexpr std::uint32_t kFirstColumn = 20;
constexpr std::uint32_t kLastColumn = 1980;
constexpr int kStations = 300;
constexpr std::uint64_t kStepBudget = 50'000'000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_ev_route: check failed: %s\n", what.c_str());
  std::exit(1);
}

double ms_since(Clock::time_point began) { return std::chrono::duration<double, std::milli>(Clock::now() - began).count(); }

// Stations every ~650 m on average along the trip, up to 20 grid rows (2 km) off it, of 22 to
// 150 kW; seeded, so every run and every build sees the same ones.
std::vector<vr::ChargingStation> stations_along_the_trip(int count) {
  std::mt19937 rng(20261213);
  const float powers[] = {22.0f, 50.0f, 75.0f, 150.0f};
  std::vector<vr::ChargingStation> stations;
  for (int i = 0; i < count; ++i) {
    vr::ChargingStation s;
    s.id = i + 1;
    const auto row = static_cast<double>(kTripRow) - 20.0 + static_cast<double>(rng() % 41);
    const auto column = static_cast<double>(kFirstColumn + rng() % (kLastColumn - kFirstColumn));
    s.lat = 47.0 + row * 0.0009;
    s.lon = 8.0 + column * 0.0013;
    s.power_kw = powers[rng() % 4];
    s.operator_name = fmt::format("Operator {}", i % 7);
    stations.push_back(std::move(s));
  }
  return stations;
}

void check_plan(const vr::MappedGraph& graph, const vr::EvPlan& plan, vr::NodeIndex start, vr::NodeIndex end,
                const vr::EvChargeParams& params) {
  const auto& route = plan.route;
  if (plan.unroutable_leg) fail("a leg could not be routed");
  if (route.charge_stops < 3) {
    fail(fmt::format("only {} stops on {:.1f} km ({:.1f} kWh)", route.charge_stops, route.total_distance_m / 1000.0,
                     route.total_energy_wh / 1000.0));
  }
  if (route.legs.size() != route.leg_paths.size()) fail("legs and leg paths differ in number");
  vr::NodeIndex at = start;
  for (std::size_t i = 0; i < route.legs.size(); ++i) {
    const auto& path = route.leg_paths[i];
    if (path.empty() || path.front() != at) fail("legs do not join up");
    if (route.legs[i].battery_end_kwh < params.min_charge_kwh - 1e-9) fail("a leg arrives below the reserve");
    at = path.back();
  }
  if (at != end) fail("the last leg does not end at the destination");
  if (graph.osm_id(end) != route.legs.back().route_nodes.back()) fail("route nodes do not match the path");
}

}  // namespace

// The plan with few stations must strand the car on a leg it could route.
void check_stranded(const vr::EvPlan& plan) {
  if (plan.unroutable_leg) fail("a leg of the infeasible plan could not be routed");
  if (!plan.route.stranded) fail("the plan with few stations gets the car there");
}

int main(int argc, char** argv) {
  int runs = 5;
  int few_stations = 0;
  bool curve = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--few-stations") == 0 && i + 1 < argc) few_stations = std::max(0, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--curve") == 0) curve = true;
  }

  pathsmith_bench::SyntheticGraphOptions options;
  options.side = kSide;
  const vr::MappedGraph graph = vr::MappedGraph::open(pathsmith_bench::ensure_synthetic_graph_file(options));
  std::vector<vr::NodeIndex> node_at(graph.node_count());
  for (vr::NodeIndex v = 0; v < graph.node_count(); ++v) node_at[pathsmith_bench::synthetic_grid_id(graph.osm_id(v))] = v;
  const vr::NodeIndex start = node_at[std::uint64_t{kTripRow} * kSide + kFirstColumn];
  const vr::NodeIndex end = node_at[std::uint64_t{kTripRow} * kSide + kLastColumn];
  if (!graph.in_main_component(start) || !graph.in_main_component(end)) fail("trip ends outside the main component");

  // A small battery: 20 kWh, reserve 2 kWh, stops charge to at most 80 %.
  vr::EvConfig vehicle;
  vehicle.battery_capacity_kwh = 20.0f;
  const vr::RoutingProfile ev_routing = vr::RoutingProfile::by_name_with_config("ev-default", vehicle);
  const vr::RoutingProfile car_fast = vr::RoutingProfile::by_name_with_config("car-fast", vehicle);
  const vr::EvProfile& ev = *ev_routing.ev();
  vr::EvChargeParams params;
  params.battery_capacity_kwh = 20.0;
  params.initial_charge_kwh = 20.0;
  params.min_charge_kwh = 2.0;
  params.charge_target_kwh = 16.0;
  // Full power to half charge, a third of it at the 80 % target.
  if (curve) params.charging_curve = {{0.0f, 150.0f}, {50.0f, 150.0f}, {80.0f, 50.0f}, {100.0f, 10.0f}};
  const auto stations = stations_along_the_trip(kStations);
  const auto few = stations_along_the_trip(few_stations);

  std::vector<double> plan_ms, car_ms, search_share, placement_ms, full_route_ms, ratio, stranded_ms, stranded_ratio;
  std::string stranded_at;
  std::uint64_t searches = 0;
  std::size_t stops = 0;
  double distance_km = 0.0;
  for (int run = 0; run < runs; ++run) {
    auto began = Clock::now();
    const auto car_route = vr::find_route(graph, car_fast, {start, end, kStepBudget, std::nullopt});
    car_ms.push_back(ms_since(began));
    if (!car_route) fail("no car route");

    began = Clock::now();
    auto outcome = vr::plan_ev_route(graph, start, end, ev_routing, ev, params, stations, kStepBudget);
    plan_ms.push_back(ms_since(began));
    if (!std::holds_alternative<vr::EvPlan>(outcome)) fail("no EV route");
    const auto& plan = std::get<vr::EvPlan>(outcome);
    check_plan(graph, plan, start, end, params);
    searches = plan.route_searches;
    stops = plan.route.charge_stops;
    distance_km = plan.route.total_distance_m / 1000.0;
    search_share.push_back(std::chrono::duration<double, std::milli>(plan.route_search_time).count() / plan_ms.back());
    ratio.push_back(plan_ms.back() / car_ms.back());

    if (few_stations > 0) {
      began = Clock::now();
      auto infeasible = vr::plan_ev_route(graph, start, end, ev_routing, ev, params, few, kStepBudget);
      stranded_ms.push_back(ms_since(began));
      if (!std::holds_alternative<vr::EvPlan>(infeasible)) fail("no EV route with few stations");
      const auto& stranded = std::get<vr::EvPlan>(infeasible);
      check_stranded(stranded);
      stranded_ratio.push_back(stranded_ms.back() / plan_ms.back());
      stranded_at = fmt::format("leg {} of {}, {} searches", stranded.route.stranded->leg + 1,
                                stranded.route.legs.size(), stranded.route_searches);
    }

    // The placement of the first plan alone (its own searches included), on the same first route.
    vr::LegRouter router(graph, ev_routing, ev, kStepBudget);
    began = Clock::now();
    const auto full = router.route(start, end);
    full_route_ms.push_back(ms_since(began));
    began = Clock::now();
    const vr::EvPlanningContext ctx{graph, ev, params, stations, router};
    const auto waypoints = vr::build_charge_plan(ctx, full.value().path, end, params.initial_charge_kwh);
    placement_ms.push_back(ms_since(began));
    if (waypoints.size() < 2) fail("the first plan has no stop");
  }

  const double car = median(car_ms);
  const double planning = median(plan_ms);
  fmt::print("trip: {:.1f} km planned, {} stops, {} stations, {} runs\n", distance_km, stops, kStations, runs);
  fmt::print("car-fast route (find_route):      median {:9.1f} ms\n", car);
  fmt::print("EV planning (plan_ev_route):      median {:9.1f} ms\n", planning);
  fmt::print("  route searches per plan:        {}\n", searches);
  fmt::print("  share of planning in searches:  median {:9.1f} %\n", 100.0 * median(search_share));
  fmt::print("  its first search, start to end: median {:9.1f} ms\n", median(full_route_ms));
  fmt::print("  first plan's placement alone:   median {:9.1f} ms\n", median(placement_ms));
  fmt::print("ratio planning / car route:       median {:9.2f} (target <= stops + 3 = {})\n", median(ratio), stops + 3);
  if (few_stations > 0) {
    fmt::print("infeasible plan, {} stations:     median {:9.1f} ms (strands the car on {})\n", few_stations,
               median(stranded_ms), stranded_at);
    fmt::print("ratio infeasible / feasible plan: median {:9.2f} (target <= 2)\n", median(stranded_ratio));
  }
  fmt::print("charging curve:                   {}\n", curve ? "yes" : "no");
  fmt::print("peak resident memory:             {:9.0f} MiB\n", peak_rss_mb());
  return 0;
}
