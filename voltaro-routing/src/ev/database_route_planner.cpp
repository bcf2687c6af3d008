/*
 * Splits a fixed node route into charging legs using per-edge energy and distance maps.
 * build_edge_maps fills the maps from passable edges, simulate tracks the battery along what
 * remains of the route, and SplitSearch picks a route position near a charging station before the
 * charge first falls below the reserve. plan_charge_stops repeats simulate and SplitSearch on the
 * shrinking remainder. Each leg ends at the split node, which also starts the next leg, and the
 * next leg resumes at the charge target. Edges missing from the maps count as zero energy and zero
 * distance throughout.
 */
#include "voltaro_routing/ev/database_route_planner.h"

#include <algorithm>
#include <optional>

#include "voltaro_routing/ev/charging.h"
#include "voltaro_routing/geo.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/format.h"

namespace voltaro_routing {
namespace {

namespace fmtn = voltaro_routing::format;

spdlog::logger& ev_log() {
  static spdlog::logger& logger = log::logger("voltaro_routing::ev_routing");
  return logger;
}

// Used when a segment has no length to average over.
constexpr double default_consumption_wh_per_m = 0.16;
// The way to a station and back is estimated as the straight line × this factor.
constexpr double detour_factor = 1.5;
// The first search keeps this much above the reserve on arrival at the station.
constexpr double reserve_margin_kwh = 0.5;
// The first pass only accepts stations within 10 km of the route node. The second widens this to
// 20 km but drops the margin and the forward refinement.
constexpr double first_search_radius_m = 10'000.0;
constexpr double second_search_radius_m = 20'000.0;
// Positions are tried every position_step nodes back from the drop. After a hit, the first pass
// scans up to refinement_window - 1 nodes past it.
constexpr std::size_t position_step = 10;
constexpr std::size_t refinement_window = 10;

// The battery along a remaining route: charge[k] at route node k.
struct Segment {
  // Holds one entry per route node, starting with start_kwh; an empty route still yields the
  // single start entry.
  std::vector<double> charge_kwh;
  double energy_wh = 0.0;
  double distance_m = 0.0;
  std::optional<std::size_t> drop;  // first position below the reserve
};

// A pair absent from the map counts as 0, so an edge skipped by build_edge_maps costs nothing in
// the simulation.
float value_or_zero(const std::unordered_map<EdgeKey, float, EdgeKeyHash>& map, std::int64_t from, std::int64_t to) {
  const auto found = map.find(EdgeKey{from, to});
  return found == map.end() ? 0.0f : found->second;
}

Segment simulate(std::span<const std::int64_t> route, const EdgeMaps& maps, double start_kwh, double min_kwh) {
  Segment s;
  s.charge_kwh.reserve(route.size() + 1);
  s.charge_kwh.push_back(start_kwh);
  for (std::size_t k = 0; k + 1 < route.size(); ++k) {
    const float energy_wh = value_or_zero(maps.energy_wh, route[k], route[k + 1]);
    const float distance_m = value_or_zero(maps.distance_m, route[k], route[k + 1]);
    // Energy in Wh is converted to kWh and subtracted, so positive edge energy lowers the charge
    // and negative energy raises it.
    s.charge_kwh.push_back(s.charge_kwh.back() + static_cast<double>(energy_wh) / -1000.0);
    s.energy_wh += energy_wh;
    s.distance_m += distance_m;
    // Only the first crossing is kept, and a later recovery above the reserve does not clear it.
    // Example: start 12 kWh, reserve 10 kWh and edges of 1500 Wh each give 12, 10.5, 9, so drop is
    // 2.
    if (!s.drop && s.charge_kwh.back() < min_kwh) s.drop = k + 1;
  }
  return s;
}

struct NearestStation {
  const ChargingStation* station = nullptr;
  double distance_m = 0.0;
};

// Linear scan by great-circle distance; strict less-than keeps the earlier of equally near
// stations, and an empty station list gives nullopt.
std::optional<NearestStation> nearest_station(const NodeLatLon& at, std::span<const ChargingStation> stations) {
  std::optional<NearestStation> best;
  for (const ChargingStation& station : stations) {
    const double d = haversine_m(at.lat, at.lon, station.lat, station.lon);
    if (!best || d < best->distance_m) best = NearestStation{&station, d};
  }
  return best;
}

struct Split {
  std::size_t position = 0;
  NearestStation station;
};

// Looks for a station reachable from one remaining route position under a search pass's limits.
class SplitSearch {
 public:
  SplitSearch(std::span<const std::int64_t> route, const Segment& segment, const NodeCoordinates& coordinates,
              std::span<const ChargingStation> stations, double min_kwh)
      : route_(route), segment_(segment), coordinates_(coordinates), stations_(stations), min_kwh_(min_kwh) {
    // The average over the whole remaining route prices every detour. Example: 30000 Wh over
    // 200000 m is 0.15 Wh/m.
    consumption_wh_per_m_ =
        segment.distance_m > 0.0 ? segment.energy_wh / segment.distance_m : default_consumption_wh_per_m;
  }

  std::optional<Split> find(std::size_t drop) const {
    // A drop at position 1 leaves nothing to try, because position 0 is never tried. As a result,
    // every accepted split moves the remainder forward by at least one node.
    if (drop < 2) return std::nullopt;
    if (auto split = first_pass(drop)) return split;
    return second_pass(drop);
  }

 private:
  std::optional<Split> try_position(std::size_t i, double radius_m, double margin_kwh) const {
    // Requires four things: charge strictly above the reserve at the node, known coordinates, a
    // nearest station within the radius, and enough charge left after the estimated round trip.
    // Only the single nearest station is considered. Example: a station 4000 m away at 0.16 Wh/m
    // costs 1.5 × 4000 × 0.16 / 1000 = 0.96 kWh, so 12 kWh passes a 10 kWh reserve with a 0.5
    // margin (11.04 ≥ 10.5).
    if (segment_.charge_kwh[i] <= min_kwh_) return std::nullopt;
    const auto at = coordinates_.find(route_[i]);
    if (at == coordinates_.end()) return std::nullopt;
    const auto nearest = nearest_station(at->second, stations_);
    if (!nearest || nearest->distance_m > radius_m) return std::nullopt;
    const double detour_kwh = detour_factor * nearest->distance_m * consumption_wh_per_m_ / 1000.0;
    if (segment_.charge_kwh[i] - detour_kwh < min_kwh_ + margin_kwh) return std::nullopt;
    return Split{i, *nearest};
  }

  // Steps back from the drop point; on a hit, moves the split as far forward as still works.
  std::optional<Split> first_pass(std::size_t drop) const {
    // Tries drop-1, drop-11, drop-21 and so on, stopping once a tried position is 10 or less. An
    // untried position never drops below 1.
    for (std::size_t i = drop - 1;; i -= position_step) {
      if (auto hit = try_position(i, first_search_radius_m, reserve_margin_kwh)) {
        // The forward scan stays below the drop and stops at the first node at or below the
        // reserve; the last position that passes wins. Example: drop 37 with a hit at 26 scans 27
        // to 35.
        const std::size_t end = std::min(i + refinement_window, drop);
        for (std::size_t j = i + 1; j < end; ++j) {
          if (segment_.charge_kwh[j] <= min_kwh_) break;
          if (auto later = try_position(j, first_search_radius_m, reserve_margin_kwh)) hit = later;
        }
        return hit;
      }
      if (i < position_step + 1) return std::nullopt;
    }
  }

  std::optional<Split> second_pass(std::size_t drop) const {
    // Same stepping as the first pass, but with the wider radius, zero margin, and the first hit
    // returned as is.
    for (std::size_t i = drop - 1;; i -= position_step) {
      if (auto hit = try_position(i, second_search_radius_m, 0.0)) return hit;
      if (i < position_step + 1) return std::nullopt;
    }
  }

  std::span<const std::int64_t> route_;
  const Segment& segment_;
  const NodeCoordinates& coordinates_;
  std::span<const ChargingStation> stations_;
  double min_kwh_;
  double consumption_wh_per_m_ = default_consumption_wh_per_m;
};

// Totals come from the edge maps, while the start and end charges are taken as given rather than
// recomputed.
RouteLeg leg_through(std::span<const std::int64_t> nodes, const EdgeMaps& maps, double start_kwh, double end_kwh) {
  RouteLeg leg;
  leg.route_nodes.assign(nodes.begin(), nodes.end());
  for (std::size_t k = 0; k + 1 < nodes.size(); ++k) {
    leg.distance_m += value_or_zero(maps.distance_m, nodes[k], nodes[k + 1]);
    leg.energy_wh += value_or_zero(maps.energy_wh, nodes[k], nodes[k + 1]);
  }
  leg.battery_start_kwh = start_kwh;
  leg.battery_end_kwh = end_kwh;
  return leg;
}

}  // namespace

EdgeMaps build_edge_maps(std::span<const EdgeData> edges, const RoutingProfile& routing, const EvProfile& ev) {
  EdgeMaps maps;
  maps.energy_wh.reserve(edges.size());
  maps.distance_m.reserve(edges.size());
  for (const EdgeData& edge : edges) {
    // The negated comparison also skips costs that compare false against impassable_cost, such as
    // NaN. Skipped edges then cost nothing in the simulation.
    if (!(routing.compute_cost(edge) < impassable_cost)) continue;
    const EdgeKey key{edge.from_node, edge.to_node};
    // A later edge with the same node pair overwrites the earlier entry.
    maps.energy_wh[key] = ev.compute_energy_inline(EdgeAttributes::of(edge));
    maps.distance_m[key] = edge.distance_m;
  }
  return maps;
}

EvRouteResult plan_charge_stops(std::span<const std::int64_t> route, const EdgeMaps& maps,
                                const NodeCoordinates& coordinates, std::span<const ChargingStation> stations,
                                const EvChargeParams& params) {
  std::span<const std::int64_t> rest = route;
  double start_kwh = params.initial_charge_kwh;
  std::size_t stops = 0;
  EvRouteResult result;

  // Each pass either ends the loop or adds one stop, and the stop cap ends it, so at most
  // max_charge_stops + 1 simulations run.
  while (true) {
    const Segment segment = simulate(rest, maps, start_kwh, params.min_charge_kwh);
    const double arrival_kwh = segment.charge_kwh.back();
    // Once the cap is reached, the remaining route is still emitted as one leg, marked stranded if
    // it still dips below the reserve.
    if (!segment.drop || stops >= params.max_charge_stops) {
      if (segment.drop) {
        ev_log().warn("Route requires more than {} charge stops; last leg may arrive below reserve ({} kWh)",
                      params.max_charge_stops, fmtn::fixed(arrival_kwh, 1));
        result.stranded = StrandedLeg{result.legs.size(), StrandReason::too_many_stops};
      }
      result.legs.push_back(leg_through(rest, maps, start_kwh, arrival_kwh));
      break;
    }
    const auto split = SplitSearch(rest, segment, coordinates, stations, params.min_charge_kwh).find(*segment.drop);
    if (!split) {
      ev_log().warn("No reachable charging station found; outputting route as single leg");
      result.stranded = StrandedLeg{result.legs.size(), StrandReason::no_reachable_station};
      result.legs.push_back(leg_through(rest, maps, start_kwh, arrival_kwh));
      break;
    }
    const std::size_t k = split->position;
    const double split_kwh = segment.charge_kwh[k];
    ev_log().info("  Charge stop {}: near node {} (route index {}), station #{} ({}m from route), battery at split: {} kWh",
                  stops + 1, rest[k], k, split->station.station->id, fmtn::fixed(split->station.distance_m, 0),
                  fmtn::fixed(split_kwh, 1));
    // The leg includes the split node, and rest is cut at k rather than k + 1, so that node also
    // begins the next leg.
    RouteLeg leg = leg_through(rest.first(k + 1), maps, start_kwh, split_kwh);
    const ChargingStation& station = *split->station.station;
    // Charging is computed from the charge at the split node up to charge_target_kwh, and the next
    // simulation starts from that target.
    leg.charge_stop = charge_at(station, station_name(station), split_kwh, params.charge_target_kwh, params);
    result.legs.push_back(std::move(leg));
    ++stops;
    rest = rest.subspan(k);
    start_kwh = params.charge_target_kwh;
  }
  compute_totals(result);
  return result;
}

}  // namespace voltaro_routing
