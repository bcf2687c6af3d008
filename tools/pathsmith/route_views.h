#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "route_document.h"
#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/graph/graph.h"

// What the drawn forms of a route (the --map page, the --gpx track) show, built once from a car or
// an EV route so that both forms draw any route the same way.
namespace pathsmith {

// One line of the page's header, as the text report says it: "Distance" and "12.34 km".
struct HeaderLine {
  std::string label;
  std::string value;
};

// A stretch of the route drawn in one colour: positions[first, first + count). Consecutive legs
// of an EV route share the charging stop, which appears at the end of one and the start of the next.
struct LegView {
  std::size_t first = 0;
  std::size_t count = 0;
};

// A marker on the map and a waypoint in the track: the start, each charging stop, the end.
struct MarkerView {
  enum class Kind { start, charging_stop, end };
  Kind kind = Kind::start;
  std::string name;
  std::string description;  // the popup text, one fact per line
  std::size_t position = 0;  // index into RouteView::positions
};

// The battery charge at a distance along the route; a stop gives two samples at the same distance
// (on arrival and on departure).
struct BatterySample {
  double distance_m = 0.0;
  double charge_kwh = 0.0;
};

struct RouteView {
  std::string title;
  std::vector<HeaderLine> header;
  std::vector<RoutePosition> positions;  // all legs, start to end
  std::vector<double> distance_m;        // along the route up to each position, same size
  std::vector<LegView> legs;
  std::vector<MarkerView> markers;       // in route order: start, stops, end
  std::vector<BatterySample> battery;    // empty for car routes
  std::optional<double> reserve_kwh;     // the charge the EV planner keeps in the battery
  std::optional<double> estimated_time_s;  // driving (and charging) time, when the route knows it

  bool has_elevation() const;
  std::size_t charging_stops() const;
};

// A car route: one leg through `positions`, the header from `summary`.
RouteView car_route_view(const std::vector<RoutePosition>& positions, const CarRouteSummary& summary);

// An EV route: leg i runs through leg_positions[i]; the header follows the EV summary, the
// battery samples the legs' charges, the reserve line `params.min_charge_kwh`.
// `estimated_time_s` (driving and charging) joins the header when given.
RouteView ev_route_view(const voltaro_routing::EvRouteResult& route,
                        const std::vector<std::vector<RoutePosition>>& leg_positions, const std::string& profile,
                        const voltaro_routing::EvChargeParams& params,
                        std::optional<double> estimated_time_s = std::nullopt);

// The graph-file planner's EV route, with the positions of its leg paths read from `graph`.
RouteView ev_route_view(const voltaro_routing::MappedGraph& graph, const voltaro_routing::EvRouteFastResult& route,
                        const std::string& profile, const voltaro_routing::EvChargeParams& params,
                        std::optional<double> estimated_time_s = std::nullopt);

// Writes the page to `map` and the track to `gpx` (each when given) through the atomic writer and
// says so on standard output, after the report. Throws Error when a file cannot be written or is
// one of `inputs`; a file written before stays complete.
void write_route_views(const RouteView& view, const std::optional<std::string>& map,
                       const std::optional<std::string>& gpx, std::span<const std::string> inputs = {});

}  // namespace pathsmith
