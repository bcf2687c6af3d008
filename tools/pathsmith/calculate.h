#pragma once

#include <string>

#include "cli.h"

namespace pathsmith {

// The `calculate` flow: loads the network around start and end from the database, routes over it
// in memory and prints the report (and for EV profiles the charge stops), then writes what
// --output, --map and --gpx ask for. Throws voltaro_routing::Error.
void run_calculate(const Calculate& options);

// "Estimated time: …" of the report for `time_s` seconds: the total rounded to whole minutes
// first, then split, so 1 h 59 min 40 s reads "2h 00min" and 45 min reads "45 min".
std::string estimated_time_line(double time_s);

}  // namespace pathsmith
