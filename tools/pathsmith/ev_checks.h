#pragma once

#include "cli.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/profile/config.h"

// What both route commands check about an EV trip: the charges given on the command line, before
// any work, and whether the planned route gets the car there.
namespace pathsmith {

// The charging values of the trip (voltaro_routing::charge_params) after checking --initial-charge
// (finite, from 0 to the battery capacity) and --min-charge (finite, from 0 to below the capacity,
// not above the charge target) against `vehicle`. Throws UsageError naming the option, its value
// and the allowed range.
voltaro_routing::EvChargeParams checked_charge_params(const RouteOptions& options,
                                                      const voltaro_routing::EvConfig& vehicle);

// The error of a route that strands the car: the trip cannot be made, on which leg, the charge it
// would arrive with, the reserve, why, and what to change. Requires: route.stranded.
voltaro_routing::Error stranded_error(const voltaro_routing::EvRouteResult& route,
                                      const voltaro_routing::EvChargeParams& params);

}  // namespace pathsmith
