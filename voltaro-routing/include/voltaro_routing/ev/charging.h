#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "voltaro_routing/database/charging.h"
#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/profile/config.h"

// The charging rules both EV planners follow: the charging values of a trip, the power a stop
// charges at, what a stop adds and how long it takes, the name a stop shows, and the totals of a
// planned route. Charges in kWh, power in kW, times in minutes.
namespace voltaro_routing {

// The charging values of one trip. The initial charge and the reserve are the given values (from
// the command line), else the vehicle's, else a full battery and a tenth of it; the charge target
// is the vehicle's charge_target_pct of the battery, the power cap and the charging curve the
// vehicle's, the stop limit 20. Vehicle values are widened to 64 bits. The given values are used
// as they are: callers check them first (EvConfig::initial_charge_problem, reserve_problem).
EvChargeParams charge_params(const EvConfig& vehicle, std::optional<double> initial_charge_kwh,
                             std::optional<double> min_charge_kwh);

// The power a stop charges at: the station's, 50 kW when it states none (or one that is not a
// positive finite number), lowered to params.max_charge_power_kw when that is set.
float effective_power_kw(const ChargingStation& station, const EvChargeParams& params);

// Minutes to add `added_kwh` from `from_kwh` at a station giving `station_kw` (the effective
// power): added / power × 60 without a charging curve; with one, the power at every state of
// charge is the smaller of the curve's and the station's, and the time is its integral. 0 when
// nothing is added.
double charging_minutes(const EvChargeParams& params, float station_kw, double from_kwh, double added_kwh);

// Charging at `station` from `arrival_kwh` to `target_kwh` at the effective power: the energy
// added (never negative), the time it takes in minutes (charging_minutes), the power (the
// effective power; with a charging curve the average over the stop, or the power at the arrival
// charge when nothing is added), and `target_kwh` as the charge on leaving. A planner that never
// charges down passes max(target, arrival) as the target.
ChargeStop charge_at(const ChargingStation& station, std::string name, double arrival_kwh, double target_kwh,
                     const EvChargeParams& params);

// The name a stop shows: the station's operator, else its network, else `fallback`.
std::string station_name(const ChargingStation& station, std::string_view fallback);
// The same with "Station #{id}" as the fallback.
std::string station_name(const ChargingStation& station);

// Sets the totals of `route` from its legs: distance, energy, charging time and stops summed in
// leg order, and the final charge that of the last leg (0 without legs).
void compute_totals(EvRouteResult& route);

}  // namespace voltaro_routing
