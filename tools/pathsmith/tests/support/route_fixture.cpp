#include "support/route_fixture.h"

#include "support/fixture.h"

namespace pathsmith::testing {

namespace vr = voltaro_routing;

vr::GraphFileContent hill_road() {
  vr::GraphFileContent g;
  g.nodes = {{100, 47.0, 9.0}, {101, 47.0, 9.01}, {102, 47.0, 9.02}, {103, 47.01, 9.02}, {104, 47.02, 9.02}};
  add_two_way(g, 0, 1, std::pair{400.0f, 410.0f});
  add_two_way(g, 1, 2, std::pair{410.0f, 420.0f});
  add_two_way(g, 2, 3, std::pair{420.0f, 415.0f});
  add_two_way(g, 3, 4);
  return g;
}

vr::EvRouteFastResult two_leg_ev_route() {
  vr::EvRouteFastResult route;
  vr::RouteLeg first;
  first.route_nodes = {100, 101, 102};
  first.charge_stop = vr::ChargeStop{"Ladepark <Süd> & Co", 7, 20.0, 15.0, 45.0, 80.0f};
  first.distance_m = 1520.0;
  first.energy_wh = 15'000.0;
  first.battery_start_kwh = 40.0;
  first.battery_end_kwh = 25.0;
  vr::RouteLeg second;
  second.route_nodes = {102, 103, 104};
  second.distance_m = 2224.0;
  second.energy_wh = 6'500.0;
  second.battery_start_kwh = 45.0;
  second.battery_end_kwh = 38.5;
  route.legs = {first, second};
  route.leg_paths = {{0, 1, 2}, {2, 3, 4}};
  route.total_distance_m = 3744.0;
  route.total_energy_wh = 21'500.0;
  route.total_charge_time_min = 15.0;
  route.charge_stops = 1;
  route.final_charge_kwh = 38.5;
  return route;
}

vr::EvChargeParams two_leg_ev_params() {
  vr::EvChargeParams params;
  params.battery_capacity_kwh = 60.0;
  params.initial_charge_kwh = 40.0;
  params.min_charge_kwh = 6.0;
  params.charge_target_kwh = 48.0;
  return params;
}

}  // namespace pathsmith::testing
