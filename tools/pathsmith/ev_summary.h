#pragma once

#include <string>

#include "voltaro_routing/ev/ev_route.h"

// The console summary of an EV route, the same for both route commands.
namespace pathsmith {

// The summary text: a block per leg (nodes, km, kWh consumed, battery before and after, and the
// charging at its end), then the totals. The charging-time line appears only with stops.
std::string ev_route_summary(const voltaro_routing::EvRouteResult& route);

// Prints ev_route_summary to standard output.
void display_ev_route(const voltaro_routing::EvRouteResult& route);

}  // namespace pathsmith
