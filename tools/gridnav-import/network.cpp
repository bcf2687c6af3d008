#include "network.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include <absl/container/flat_hash_map.h>

namespace gridnav_import {
namespace {

void resolve_restrictions(Network& net, const std::vector<RestrictionInput>& restrictions,
                          const absl::flat_hash_map<std::int64_t, std::uint32_t>& node_of) {
  auto way_id = [&](std::uint32_t edge) { return net.ways[net.edges[edge].way].id; };
  auto contains = [](const std::vector<std::int64_t>& ids, std::int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  std::vector<std::uint32_t> from_edges, to_edges;
  for (const RestrictionInput& r : restrictions) {
    const auto via_it = node_of.find(r.via_node);
    if (via_it == node_of.end()) {
      ++net.restrictions_broken;
      continue;
    }
    const std::uint32_t via = via_it->second;
    from_edges.clear();
    to_edges.clear();
    for (std::uint32_t i = net.reverse.starts[via]; i < net.reverse.starts[via + 1]; ++i) {
      const std::uint32_t edge = net.reverse.entries[i].edge;
      if (contains(r.from_ways, way_id(edge))) from_edges.push_back(edge);
    }
    for (std::uint32_t e = net.first_out[via]; e < net.first_out[via + 1]; ++e) {
      if (contains(r.to_ways, way_id(e))) to_edges.push_back(e);
    }
    if (from_edges.empty() || to_edges.empty()) {
      ++net.restrictions_broken;
      continue;
    }
    ++net.restrictions_written;
    const std::int64_t via_osm = net.osm_id[via];
    for (const std::uint32_t f : from_edges) {
      const std::int64_t from_osm = net.osm_id[net.edges[f].source];
      auto forbid = [&](std::uint32_t t) {
        net.restriction_pairs.push_back({f, t});
        net.osm_triples.push_back({from_osm, via_osm, net.osm_id[net.edges[t].target]});
      };
      if (r.only) {
        // Arriving this way, every exit except the allowed one is forbidden.
        for (std::uint32_t e = net.first_out[via]; e < net.first_out[via + 1]; ++e) {
          if (std::find(to_edges.begin(), to_edges.end(), e) == to_edges.end()) forbid(e);
        }
      } else {
        for (const std::uint32_t t : to_edges) forbid(t);
      }
    }
  }
  std::sort(net.restriction_pairs.begin(), net.restriction_pairs.end());
  net.restriction_pairs.erase(std::unique(net.restriction_pairs.begin(), net.restriction_pairs.end()),
                              net.restriction_pairs.end());
  std::sort(net.osm_triples.begin(), net.osm_triples.end());
  net.osm_triples.erase(std::unique(net.osm_triples.begin(), net.osm_triples.end()), net.osm_triples.end());
}

}  // namespace

Network build_network(const RoadInput& input, const NodeLookups& lookups, Progress* progress) {
  Network net;
  net.ways = input.ways;
  net.restrictions_via_way = input.restrictions_via_way;
  net.restrictions_broken = input.restrictions_broken;
  if (!lookups.country_names.empty()) net.country_names = lookups.country_names;

  // Dense indices for every way node with a location, first in id order.
  std::vector<std::uint32_t> slots;
  slots.reserve(input.way_node_ids.size());
  for (std::uint32_t i = 0; i < input.way_node_ids.size(); ++i) {
    if (input.way_node_locations[i]) slots.push_back(i);
  }
  std::sort(slots.begin(), slots.end(), [&](std::uint32_t a, std::uint32_t b) {
    return input.way_node_ids[a] < input.way_node_ids[b];
  });
  slots.erase(std::unique(slots.begin(), slots.end(),
                          [&](std::uint32_t a, std::uint32_t b) { return input.way_node_ids[a] == input.way_node_ids[b]; }),
              slots.end());
  const auto n = static_cast<std::uint32_t>(slots.size());
  const auto report = [&](std::uint64_t done) {
    if (progress != nullptr) progress->update(done);
  };
  if (progress != nullptr) progress->set_total(std::uint64_t{n} + net.ways.size());

  // Locality order: sort along a Hilbert curve over the bounding box.
  voltaro_routing::HilbertScale scale;
  for (const std::uint32_t s : slots) scale.add(input.way_node_locations[s]->lat, input.way_node_locations[s]->lon);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const LatLon& p = *input.way_node_locations[slots[i]];
    order[i] = {scale.index(p.lat, p.lon), i};
  }
  std::sort(order.begin(), order.end());

  absl::flat_hash_map<std::int64_t, std::uint32_t> node_of;
  node_of.reserve(n);
  net.lat.resize(n);
  net.lon.resize(n);
  net.osm_id.resize(n);
  net.country.assign(n, 0);
  net.elevation_m.assign(n, std::numeric_limits<float>::quiet_NaN());
  std::vector<double>& exact_lat = net.lat_exact;
  std::vector<double>& exact_lon = net.lon_exact;
  exact_lat.resize(n);
  exact_lon.resize(n);
  for (std::uint32_t v = 0; v < n; ++v) {
    if ((v & 0xFFFFu) == 0) report(v);
    const std::uint32_t s = slots[order[v].second];
    const LatLon& p = *input.way_node_locations[s];
    net.lat[v] = static_cast<float>(p.lat);
    net.lon[v] = static_cast<float>(p.lon);
    exact_lat[v] = p.lat;
    exact_lon[v] = p.lon;
    net.osm_id[v] = input.way_node_ids[s];
    node_of.emplace(net.osm_id[v], v);
    if (lookups.country) net.country[v] = lookups.country(p.lat, p.lon);
    if (lookups.elevation) {
      if (const auto ele = lookups.elevation(p.lat, p.lon)) net.elevation_m[v] = static_cast<float>(*ele);
    }
  }
  order = {};
  slots = {};

  // Directed edges between consecutive way nodes, then grouped by source (counting sort).
  std::vector<NetworkEdge> raw;
  for (std::uint32_t w = 0; w < net.ways.size(); ++w) {
    if ((w & 0x3FFFu) == 0) report(std::uint64_t{n} + w);
    const WayInput& way = net.ways[w];
    std::uint32_t prev = std::numeric_limits<std::uint32_t>::max();
    for (std::uint32_t k = 0; k < way.node_count; ++k) {
      const std::uint32_t i = way.first_node + k;
      if (!input.way_node_locations[i]) continue;  // outside the extract
      const std::uint32_t cur = node_of.at(input.way_node_ids[i]);
      if (prev != std::numeric_limits<std::uint32_t>::max() && prev != cur) {
        const auto len = static_cast<float>(haversine_m(exact_lat[prev], exact_lon[prev], exact_lat[cur], exact_lon[cur]));
        if (way.direction != Direction::backward) raw.push_back({prev, cur, w, len});
        if (way.direction != Direction::forward) raw.push_back({cur, prev, w, len});
      }
      prev = cur;
    }
  }
  net.first_out.assign(std::size_t{n} + 1, 0);
  for (const auto& e : raw) ++net.first_out[e.source + 1];
  for (std::uint32_t v = 0; v < n; ++v) net.first_out[v + 1] += net.first_out[v];
  {
    std::vector<std::uint32_t> fill(net.first_out.begin(), net.first_out.end() - 1);
    net.edges.resize(raw.size());
    for (const auto& e : raw) net.edges[fill[e.source]++] = e;
  }
  raw = {};

  net.reverse = voltaro_routing::detail::build_reverse_adjacency(net);
  resolve_restrictions(net, input.restrictions, node_of);
  net.main_component = voltaro_routing::detail::largest_strongly_connected_component(net);
  return net;
}

}  // namespace gridnav_import
