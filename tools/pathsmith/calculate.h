#pragma once

#include <string>

#include "cli.h"

namespace pathsmith {

// The `calculate` flow: loads the network around start and end from the database, routes over it
// in memory and prints the report (and for EV profiles the charge stops), then writes what
// --output, --map and --gpx ask for. Throws voltaro_routing::Error.
void run_calculate(const Calculate& options);

}  // namespace pathsmith
