#pragma once

#include <string>

#include "voltaro_routing/route_quantities.h"

namespace pathsmith {

// The report's "--- Elevation Profile ---" block (ascent, descent, lowest and highest elevation in
// whole metres); empty when no elevation was seen.
std::string elevation_profile_text(const voltaro_routing::RouteQuantities& q);

// A driving time as the reports write it: the total rounded to whole minutes first, then split,
// so 1 h 59 min 40 s reads "2h 00min" and 45 min reads "45 min".
std::string duration_text(double time_s);

// "Estimated time: {duration_text}\n".
std::string estimated_time_line(double time_s);

}  // namespace pathsmith
