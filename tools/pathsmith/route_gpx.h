#pragma once

#include <string>

#include "route_views.h"

namespace pathsmith {

// The route as a GPX 1.1 document: a waypoint per marker (start, charging stops, end) with the
// popup's name and description, then one track with a segment per leg, elevations where known.
std::string route_gpx(const RouteView& view);

}  // namespace pathsmith
