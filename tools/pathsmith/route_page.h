#pragma once

#include <string>

#include "route_views.h"

namespace pathsmith {

// The route as one self-contained HTML page: Leaflet and uPlot inlined, the route drawn on the map
// with one line per leg (every position a vertex: the page does not simplify), markers with popups,
// and charts of elevation and battery charge over distance. Once drawn, the root element carries
// data-drawn="true", data-leg-vertices (the vertex count of each leg line, comma-separated),
// data-markers and data-charts.
std::string route_page_html(const RouteView& view);

}  // namespace pathsmith
