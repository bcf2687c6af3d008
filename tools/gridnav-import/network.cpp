#include "network.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include <absl/container/flat_hash_map.h>

namespace gridnav_import {
namespace {

// Tarjan's algorithm without recursion; returns the members of the largest strongly connected
// component as a byte per node.
std::vector<std::uint8_t> largest_scc(const Network& net, std::uint32_t& size_out) {
  const std::uint32_t n = net.node_count();
  constexpr std::uint32_t kUnvisited = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> index(n, kUnvisited);
  std::vector<std::uint32_t> low(n, 0);
  std::vector<std::uint8_t> on_stack(n, 0);
  std::vector<std::uint32_t> stack;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> call;  // (node, next edge)
  std::vector<std::uint32_t> component(n, kUnvisited);
  std::uint32_t next_index = 0;
  std::uint32_t component_count = 0;
  std::uint32_t best_component = kUnvisited;
  std::uint32_t best_size = 0;

  for (std::uint32_t root = 0; root < n; ++root) {
    if (index[root] != kUnvisited) continue;
    call.emplace_back(root, net.first_out[root]);
    index[root] = low[root] = next_index++;
    stack.push_back(root);
    on_stack[root] = 1;
    while (!call.empty()) {
      auto& [v, e] = call.back();
      if (e < net.first_out[v + 1]) {
        const std::uint32_t w = net.edges[e].target;
        ++e;
        if (index[w] == kUnvisited) {
          index[w] = low[w] = next_index++;
          stack.push_back(w);
          on_stack[w] = 1;
          call.emplace_back(w, net.first_out[w]);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      const std::uint32_t done = v;
      call.pop_back();
      if (!call.empty()) low[call.back().first] = std::min(low[call.back().first], low[done]);
      if (low[done] == index[done]) {
        std::uint32_t size = 0;
        std::uint32_t w = 0;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          component[w] = component_count;
          ++size;
        } while (w != done);
        if (size > best_size) {
          best_size = size;
          best_component = component_count;
        }
        ++component_count;
      }
    }
  }
  std::vector<std::uint8_t> member(n, 0);
  for (std::uint32_t v = 0; v < n; ++v) member[v] = component[v] == best_component ? 1 : 0;
  size_out = best_size;
  return member;
}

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
    for (std::uint32_t i = net.rev_first[via]; i < net.rev_first[via + 1]; ++i) {
      if (contains(r.from_ways, way_id(net.rev_edge[i]))) from_edges.push_back(net.rev_edge[i]);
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

Network build_network(const RoadInput& input, const NodeLookups& lookups) {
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

  // Locality order: sort along a Hilbert curve over the bounding box.
  double min_lat = 90, max_lat = -90, min_lon = 180, max_lon = -180;
  for (const std::uint32_t s : slots) {
    const LatLon& p = *input.way_node_locations[s];
    min_lat = std::min(min_lat, p.lat);
    max_lat = std::max(max_lat, p.lat);
    min_lon = std::min(min_lon, p.lon);
    max_lon = std::max(max_lon, p.lon);
  }
  const double span = std::max({max_lat - min_lat, max_lon - min_lon, 1e-9});
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const LatLon& p = *input.way_node_locations[slots[i]];
    const auto x = static_cast<std::uint32_t>(std::min(65535.0, (p.lon - min_lon) / span * 65535.0));
    const auto y = static_cast<std::uint32_t>(std::min(65535.0, (p.lat - min_lat) / span * 65535.0));
    order[i] = {hilbert_index(x, y), i};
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

  net.rev_first.assign(std::size_t{n} + 1, 0);
  for (const auto& e : net.edges) ++net.rev_first[e.target + 1];
  for (std::uint32_t v = 0; v < n; ++v) net.rev_first[v + 1] += net.rev_first[v];
  {
    std::vector<std::uint32_t> fill(net.rev_first.begin(), net.rev_first.end() - 1);
    net.rev_edge.resize(net.edges.size());
    for (std::uint32_t e = 0; e < net.edges.size(); ++e) net.rev_edge[fill[net.edges[e].target]++] = e;
  }

  resolve_restrictions(net, input.restrictions, node_of);
  net.main_component = largest_scc(net, net.main_component_size);
  return net;
}

}  // namespace gridnav_import
