#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/config.h"

// The records both EV planners share: the charging parameters of one trip and the legs of the
// planned route. Charges in kWh, energies in Wh, distances in metres, times in minutes.
namespace voltaro_routing {

// Built once per EV route by the command flow and passed by reference to the planners.
struct EvChargeParams {
  std::optional<double> max_charge_power_kw;  // caps the power used for ranking and charge times
  double battery_capacity_kwh = 0.0;
  double initial_charge_kwh = 0.0;
  double min_charge_kwh = 0.0;  // the reserve the charge must never fall below
  double charge_target_kwh = 0.0;
  std::size_t max_charge_stops = 20;
  // The vehicle's charging curve (state of charge % → kW); empty: the station's power throughout.
  std::vector<ChargingCurvePoint> charging_curve;

  bool operator==(const EvChargeParams&) const = default;
};

// The charging at the end of a leg.
struct ChargeStop {
  std::string station_name;
  std::int64_t station_id = 0;
  double energy_added_kwh = 0.0;
  double charge_time_min = 0.0;
  double battery_after_kwh = 0.0;  // the charge when leaving the station
  // The power the charge time was computed with; with a charging curve, the average over the stop.
  float power_kw = 0.0f;

  bool operator==(const ChargeStop&) const = default;
};

// One leg of an EV route, from the start or a charging stop to the next stop or the end.
struct RouteLeg {
  std::vector<std::int64_t> route_nodes;  // OSM node ids, start to end
  std::optional<ChargeStop> charge_stop;  // present when the leg ends with charging
  double distance_m = 0.0;
  double energy_wh = 0.0;
  double battery_start_kwh = 0.0;
  double battery_end_kwh = 0.0;  // on arrival, before charging; below the reserve for a leg kept infeasible

  bool operator==(const RouteLeg&) const = default;
};

// Why a planned route leaves the battery below the reserve.
enum class StrandReason {
  no_reachable_station,  // no charging station could be reached before the charge ran out
  too_many_stops,        // the trip needs more stops than max_charge_stops
  repairs_failed,        // stations were found, but none of the repairs of the leg worked
  search_budget,         // the route searches of the plan used up their budget
};

// The first leg of a route that arrives below the reserve: the car does not make the trip.
struct StrandedLeg {
  std::size_t leg = 0;  // index into EvRouteResult::legs
  StrandReason reason = StrandReason::no_reachable_station;

  bool operator==(const StrandedLeg&) const = default;
};

struct EvRouteResult {
  std::vector<RouteLeg> legs;
  double total_distance_m = 0.0;
  double total_energy_wh = 0.0;
  double total_charge_time_min = 0.0;
  std::size_t charge_stops = 0;
  double final_charge_kwh = 0.0;  // battery_end_kwh of the last leg; 0 without legs
  // Set by the planner when a leg arrives below the reserve; the legs after it, if any, are not
  // planned. Callers must not present such a route as one that gets the car there.
  std::optional<StrandedLeg> stranded;

  bool operator==(const EvRouteResult&) const = default;
};

// The graph-file planner's result: the route plus, for every leg in the order of `legs`, the
// graph node indices of its path, which the route document reads coordinates from.
struct EvRouteFastResult : EvRouteResult {
  std::vector<std::vector<NodeIndex>> leg_paths;

  bool operator==(const EvRouteFastResult&) const = default;
};

}  // namespace voltaro_routing
