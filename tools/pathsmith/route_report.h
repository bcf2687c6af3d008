#pragma once

#include <string>

#include "voltaro_routing/route_quantities.h"

namespace pathsmith {

// The report's "--- Elevation Profile ---" block (ascent, descent, lowest and highest elevation in
// whole metres); empty when no elevation was seen.
std::string elevation_profile_text(const voltaro_routing::RouteQuantities& q);

}  // namespace pathsmith
