/*
 * Builds GeoJSON FeatureCollections for a car route and an EV route, and saves them. position_json
 * turns a route position into [lon, lat], with elevation appended when known. The car document is
 * one LineString feature carrying the summary as properties. The EV document has one LineString
 * per leg, built by route_quantities from the leg's path over the graph, each followed by a Point
 * for its charge stop; the legs' ascent and descent are summed into collection-level totals.
 * Numbers are rounded half away from zero to fixed decimals. write_route_document saves the
 * pretty-printed JSON and reports the path.
 */
#include "route_document.h"

#include <cstdio>

#include <fmt/format.h>

#include "voltaro_routing/output/format.h"
#include "voltaro_routing/output/json_output.h"
#include "voltaro_routing/output/output_file.h"
#include "voltaro_routing/route_quantities.h"

namespace pathsmith {
namespace {

using voltaro_routing::format::round_half_away;

// Elevations are 32-bit values and are rounded in 32-bit arithmetic before being widened.
double round_float_1(float value) {
  return static_cast<double>(voltaro_routing::format::round_half_away_32(value, 1));
}

// Longitude comes first, latitude second, as in a GeoJSON position.
nlohmann::json point_json(const LatLon& point) { return nlohmann::json::array({point.lon, point.lat}); }

// The charge at every node of a leg, running linearly from its start to its end charge; at most
// ten of them, evenly spaced from the first.
nlohmann::json battery_samples(const voltaro_routing::RouteLeg& leg, std::size_t nodes) {
  // step is the kWh lost per node. For example, 50 down to 40 kWh over 5 nodes gives a step of
  // 2.5, and samples 50, 47.5, 45, 42.5, 40.
  const double step = nodes >= 2 ? (leg.battery_start_kwh - leg.battery_end_kwh) / static_cast<double>(nodes - 1) : 0.0;
  const std::size_t kept = std::min<std::size_t>(nodes, 10);
  // The caller passes at least two nodes, so kept is at least 2 and the divisor is nonzero. With
  // 25 nodes, kept is 10 and stride is 24 / 9 = 2, so the samples fall at nodes 0, 2, ..., 18.
  const std::size_t stride = (nodes - 1) / (kept - 1);
  auto samples = nlohmann::json::array();
  for (std::size_t j = 0; j < kept; ++j) {
    // The min keeps the node index inside the leg.
    const std::size_t m = std::min(stride * j, nodes - 1);
    samples.push_back(round_half_away(leg.battery_start_kwh - step * static_cast<double>(m), 1));
  }
  return samples;
}

// Used both in a leg's properties and in the charge-stop Point, so the two report the same rounded
// values.
nlohmann::json charge_stop_json(const voltaro_routing::ChargeStop& stop) {
  return {
      {"station_id", stop.station_id},
      {"station_name", stop.station_name},
      {"power_kw", static_cast<double>(stop.power_kw)},
      {"energy_added_kwh", round_half_away(stop.energy_added_kwh, 1)},
      {"charge_time_min", round_half_away(stop.charge_time_min, 1)},
      {"battery_after_kwh", round_half_away(stop.battery_after_kwh, 1)},
  };
}

// The Point sits at the leg's last position. battery_before_kwh is the leg's end charge, which is
// the charge on arrival at the stop.
nlohmann::json charge_stop_feature(const voltaro_routing::RouteLeg& leg, const RoutePosition& at, std::size_t leg_index) {
  nlohmann::json properties = charge_stop_json(*leg.charge_stop);
  properties["type"] = "charge_stop";
  properties["marker-symbol"] = "fuel";
  properties["marker-color"] = "#00aa00";
  properties["battery_before_kwh"] = round_half_away(leg.battery_end_kwh, 1);
  properties["leg_index"] = static_cast<std::uint64_t>(leg_index);
  return {
      {"type", "Feature"},
      {"geometry", {{"type", "Point"}, {"coordinates", position_json({at.lon, at.lat, std::nullopt})}}},
      {"properties", std::move(properties)},
  };
}

}  // namespace

nlohmann::json position_json(const RoutePosition& position) {
  auto out = nlohmann::json::array({static_cast<double>(position.lon), static_cast<double>(position.lat)});
  if (position.elevation_m) out.push_back(static_cast<double>(*position.elevation_m));
  return out;
}

nlohmann::json build_car_geojson(const std::vector<RoutePosition>& positions, const CarRouteSummary& summary) {
  auto coordinates = nlohmann::json::array();
  for (const auto& position : positions) coordinates.push_back(position_json(position));

  // Distance is rounded to two decimals of a kilometre, which is ten metres.
  nlohmann::json properties = {
      {"profile", summary.profile},
      {"cost_unit", summary.cost_unit},
      {"distance_km", round_half_away(summary.distance_m / 1000.0, 2)},
      {"route_nodes", static_cast<std::uint64_t>(summary.route_nodes)},
      {"start", point_json(summary.start)},
      {"end", point_json(summary.end)},
  };
  // Optional summary values become properties only when present, so a missing value is absent from
  // the document rather than null.
  if (summary.total_cost) properties["total_cost"] = round_half_away(*summary.total_cost, 1);
  if (summary.nodes_explored) properties["nodes_explored"] = *summary.nodes_explored;
  if (summary.route_time_ms) properties["route_time_ms"] = round_half_away(*summary.route_time_ms, 1);
  if (summary.estimated_time_s) properties["estimated_time_s"] = round_half_away(*summary.estimated_time_s, 0);
  if (summary.elevation) {
    const auto& elevation = *summary.elevation;
    properties["total_ascent_m"] = round_half_away(elevation.ascent_m, 1);
    properties["total_descent_m"] = round_half_away(elevation.descent_m, 1);
    // Minimum and maximum elevations are floats and go through round_float_1. Ascent and descent
    // are rounded as doubles.
    if (elevation.min_m) properties["min_elevation_m"] = round_float_1(*elevation.min_m);
    if (elevation.max_m) properties["max_elevation_m"] = round_float_1(*elevation.max_m);
  }

  nlohmann::json feature = {
      {"type", "Feature"},
      {"geometry", {{"type", "LineString"}, {"coordinates", std::move(coordinates)}}},
      {"properties", std::move(properties)},
  };
  // The car collection has no properties of its own; its data sits on the single feature.
  return {{"type", "FeatureCollection"}, {"features", nlohmann::json::array({std::move(feature)})}};
}

}  // namespace pathsmith

namespace pathsmith {

nlohmann::json build_ev_geojson(const voltaro_routing::MappedGraph& graph, const voltaro_routing::EvRouteFastResult& plan,
                                const voltaro_routing::RoutingProfile& profile,
                                const voltaro_routing::EvChargeParams& params, const LatLon& start, const LatLon& end,
                                double route_time_ms) {
  const auto leg_total = static_cast<std::uint64_t>(plan.legs.size());
  const double capacity_kwh = params.battery_capacity_kwh;
  auto features = nlohmann::json::array();
  double ascent_m = 0.0;
  double descent_m = 0.0;
  // Only legs that have both a result and a path are drawn. Any surplus in either list is skipped.
  for (std::size_t i = 0; i < std::min(plan.legs.size(), plan.leg_paths.size()); ++i) {
    const voltaro_routing::RouteLeg& leg = plan.legs[i];
    // The leg's positions, ascent and descent come from its node path over the graph, not from the
    // leg result.
    const voltaro_routing::RouteQuantities q = voltaro_routing::route_quantities(graph, plan.leg_paths[i]);
    auto coordinates = nlohmann::json::array();
    for (const auto& position : q.positions) coordinates.push_back(position_json(position));

    nlohmann::json properties = {
        {"type", "route_leg"},
        {"leg_index", static_cast<std::uint64_t>(i)},
        {"leg_total", leg_total},
        {"distance_km", round_half_away(leg.distance_m / 1000.0, 2)},
        {"energy_kwh", round_half_away(leg.energy_wh / 1000.0, 2)},
        {"battery_start_kwh", round_half_away(leg.battery_start_kwh, 1)},
        {"battery_end_kwh", round_half_away(leg.battery_end_kwh, 1)},
        {"battery_start_pct", round_half_away(leg.battery_start_kwh / capacity_kwh * 100.0, 1)},
        {"battery_end_pct", round_half_away(leg.battery_end_kwh / capacity_kwh * 100.0, 1)},
        {"route_nodes", static_cast<std::uint64_t>(q.positions.size())},
        {"ascent_m", round_half_away(q.ascent_m, 1)},
        {"descent_m", round_half_away(q.descent_m, 1)},
    };
    if (leg.charge_stop) properties["charge_stop"] = charge_stop_json(*leg.charge_stop);
    // Samples need at least two positions, so a leg with one position gets none.
    if (q.positions.size() > 1) properties["battery_samples_kwh"] = battery_samples(leg, q.positions.size());
    features.push_back({
        {"type", "Feature"},
        {"geometry", {{"type", "LineString"}, {"coordinates", std::move(coordinates)}}},
        {"properties", std::move(properties)},
    });
    // The charge-stop Point follows its leg's LineString in the feature list. It is skipped when
    // the leg has no position to place it at.
    if (leg.charge_stop && !q.positions.empty()) features.push_back(charge_stop_feature(leg, q.positions.back(), i));
    // Totals add up only the legs drawn above.
    ascent_m += q.ascent_m;
    descent_m += q.descent_m;
  }

  nlohmann::json properties = {
      {"profile", profile.name()},
      {"cost_unit", std::string(profile.cost_unit())},
      {"total_distance_km", round_half_away(plan.total_distance_m / 1000.0, 2)},
      {"total_energy_kwh", round_half_away(plan.total_energy_wh / 1000.0, 2)},
      {"charge_stops", static_cast<std::uint64_t>(plan.charge_stops)},
      {"total_charge_time_min", round_half_away(plan.total_charge_time_min, 1)},
      {"final_charge_kwh", round_half_away(plan.final_charge_kwh, 1)},
      {"battery_capacity_kwh", capacity_kwh},
      {"initial_charge_kwh", params.initial_charge_kwh},
      {"min_charge_kwh", params.min_charge_kwh},
      {"legs", leg_total},
      {"total_ascent_m", round_half_away(ascent_m, 1)},
      {"total_descent_m", round_half_away(descent_m, 1)},
      {"route_time_ms", round_half_away(route_time_ms, 1)},
      {"start", point_json(start)},
      {"end", point_json(end)},
  };
  // Unlike the car document, this collection carries the route totals as its own properties.
  return {{"type", "FeatureCollection"}, {"properties", std::move(properties)}, {"features", std::move(features)}};
}

void write_route_document(const std::string& path, const nlohmann::json& document,
                          std::span<const std::string> inputs) {
  // The document is written as pretty-printed JSON in one atomic write. The saved message is
  // printed only after that call returns.
  voltaro_routing::write_file_atomically(path, voltaro_routing::to_pretty_json(document), inputs);
  std::fputs(fmt::format("\nRoute saved to {}\n", path).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace pathsmith
