#pragma once

#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/graph/graph_writer.h"

// A small road with elevations and an EV route over it with one charging stop, for the tests of
// the drawn forms of a route (the map page and the GPX track).
namespace pathsmith::testing {

//   0 --- 1 --- 2          along the parallel 47°: lon 9.00, 9.01, 9.02
//               |          2 is the charging station; 3 and 4 go north at lon 9.02
//               3 --- 4    (3 at lat 47.01, 4 at lat 47.02)
// Elevations 0→1: 400 → 410, 1→2: 410 → 420, 2→3: 420 → 415; 3→4 has none.
voltaro_routing::GraphFileContent hill_road();

// Over hill_road: leg 1 runs 0 → 1 → 2 (40 kWh → 25 kWh) and charges at "Ladepark <Süd> & Co"
// (80 kW, +20 kWh in 15 min, leaving with 45 kWh); leg 2 runs 2 → 3 → 4 (45 → 38.5 kWh).
voltaro_routing::EvRouteFastResult two_leg_ev_route();

// The trip's parameters for two_leg_ev_route: a reserve of 6 kWh.
voltaro_routing::EvChargeParams two_leg_ev_params();

}  // namespace pathsmith::testing
