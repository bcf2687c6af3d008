#pragma once

#include <chrono>
#include <span>
#include <string>

#include "cli.h"
#include "route_document.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/ev/ev_route.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/config.h"
#include "voltaro_routing/profile/profile.h"

// The EV path of `calculate-fast`: charging values, stations from the database, planning with
// charging stops, the EV summary and document.
namespace pathsmith {

// What the fast flow has settled before it hands an EV profile over. All borrowed.
struct EvTrip {
  const CalculateFast& options;
  const voltaro_routing::Config& config;
  const voltaro_routing::MappedGraph& graph;
  const voltaro_routing::RoutingProfile& profile;
  voltaro_routing::LazyConnection& database;
  LatLon start;
  LatLon end;
  voltaro_routing::NodeIndex start_node = 0;
  voltaro_routing::NodeIndex end_node = 0;
  std::chrono::steady_clock::time_point total_timer;
  std::span<const std::string> inputs;  // the files the run read, which no output may replace
  const voltaro_routing::EvChargeParams& params;  // checked (checked_charge_params)
};

// Plans, prints and (with --output, --map, --gpx) writes the EV route. Throws Error when the
// stations cannot be loaded, when there is no route at all, when a leg cannot be routed (the error
// names the leg's two graph nodes) and when the plan leaves the battery below the reserve
// (stranded_error). In the last two cases the planned legs are printed and no file is written.
// Requires: trip.profile is an EV profile.
void run_ev_route(const EvTrip& trip);

}  // namespace pathsmith
