#include "network.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace gridnav_import {
namespace {

// Hands a vector's memory back now. `v = {}` would not: the braces choose the initializer-list
// assignment, which empties the vector but keeps its capacity.
template <typename T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// `via_nodes` holds the node of each restriction's via node, nullopt when it is not in the network.
void resolve_restrictions(Network& net, const std::vector<RestrictionInput>& restrictions,
                          const std::vector<std::optional<std::uint32_t>>& via_nodes) {
  auto way_id = [&](std::uint32_t edge) { return net.ways[net.edges[edge].way].id; };
  auto contains = [](const std::vector<std::int64_t>& ids, std::int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // The edges into each via node, from one pass over the edges rather than a reverse adjacency
  // of the whole network: (via node, edge), sorted.
  std::vector<std::uint8_t> is_via(net.node_count(), 0);
  for (const std::optional<std::uint32_t>& via : via_nodes) {
    if (via) is_via[*via] = 1;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> into_via;
  for (std::uint32_t e = 0; e < net.edge_count(); ++e) {
    if (is_via[net.edges[e].target] != 0) into_via.emplace_back(net.edges[e].target, e);
  }
  release(is_via);
  std::sort(into_via.begin(), into_via.end());

  std::vector<std::uint32_t> from_edges, to_edges;
  for (std::size_t i = 0; i < restrictions.size(); ++i) {
    const RestrictionInput& r = restrictions[i];
    if (!via_nodes[i]) {
      ++net.restrictions_broken;
      continue;
    }
    const std::uint32_t via = *via_nodes[i];
    from_edges.clear();
    to_edges.clear();
    const auto into = std::equal_range(into_via.begin(), into_via.end(), std::pair{via, 0u},
                                       [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = into.first; it != into.second; ++it) {
      if (contains(r.from_ways, way_id(it->second))) from_edges.push_back(it->second);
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
      const std::int64_t from_osm = net.osm_id[net.edge_source(f)];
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

std::uint32_t SurfaceNames::intern(std::string_view name) {
  const auto found = index_.find(name);
  if (found != index_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(names_.size());
  names_.emplace_back(name);
  index_.emplace(std::string(name), index);
  return index;
}

namespace {

// The distinct located way nodes, ranked by id: each run of one id is one node.
struct RankedNodes {
  std::vector<std::int64_t> id;             // by rank, ascending
  std::vector<WayNodeLocation> location;    // by rank
  std::vector<std::uint32_t> rank_of;       // by way node; `unlocated` for one without a location
  static constexpr std::uint32_t unlocated = std::numeric_limits<std::uint32_t>::max();
};

// Ranks the way nodes and empties the input's per-way-node ids and locations: the largest arrays
// of the import go before the network's own are made.
RankedNodes rank_way_nodes(RoadInput& input) {
  const std::vector<std::int64_t>& ids = input.way_node_ids;
  const std::vector<WayNodeLocation>& locations = input.way_node_locations;
  RankedNodes ranked;
  std::uint32_t count = 0;
  {
    std::vector<std::uint32_t> refs;  // the located way nodes in id order
    refs.reserve(ids.size());
    for (std::uint32_t i = 0; i < ids.size(); ++i) {
      if (locations[i]) refs.push_back(i);
    }
    std::sort(refs.begin(), refs.end(), [&](std::uint32_t a, std::uint32_t b) { return ids[a] < ids[b]; });
    ranked.rank_of.assign(ids.size(), RankedNodes::unlocated);
    for (std::size_t k = 0; k < refs.size(); ++k) {
      if (k > 0 && ids[refs[k]] != ids[refs[k - 1]]) ++count;
      ranked.rank_of[refs[k]] = count;
    }
    if (!refs.empty()) ++count;
  }
  ranked.id.resize(count);
  ranked.location.resize(count);
  for (std::uint32_t i = 0; i < ids.size(); ++i) {
    if (ranked.rank_of[i] == RankedNodes::unlocated) continue;
    ranked.id[ranked.rank_of[i]] = ids[i];
    ranked.location[ranked.rank_of[i]] = locations[i];
  }
  release(input.way_node_ids);
  release(input.way_node_locations);
  return ranked;
}

// The node index of each rank: locality order, along a Hilbert curve over the bounding box.
std::vector<std::uint32_t> hilbert_order(const std::vector<WayNodeLocation>& location) {
  const auto n = static_cast<std::uint32_t>(location.size());
  voltaro_routing::HilbertScale scale;
  for (const WayNodeLocation& l : location) scale.add((*l).lat, (*l).lon);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order(n);
  for (std::uint32_t k = 0; k < n; ++k) order[k] = {scale.index((*location[k]).lat, (*location[k]).lon), k};
  std::sort(order.begin(), order.end());
  std::vector<std::uint32_t> node_of_rank(n);
  for (std::uint32_t v = 0; v < n; ++v) node_of_rank[order[v].second] = v;
  return node_of_rank;
}

}  // namespace

Network build_network(RoadInput input, const NodeLookups& lookups, Progress* progress, bool keep_way_nodes) {
  Network net;
  net.ways = std::move(input.ways);
  net.surfaces = std::move(input.surfaces);
  net.restrictions_via_way = input.restrictions_via_way;
  net.restrictions_broken = input.restrictions_broken;
  if (!lookups.country_names.empty()) net.country_names = lookups.country_names;

  RankedNodes ranked = rank_way_nodes(input);
  const auto n = static_cast<std::uint32_t>(ranked.id.size());
  const auto report = [&](std::uint64_t done) {
    if (progress != nullptr) progress->update(done);
  };
  if (progress != nullptr) progress->set_total(std::uint64_t{n} + net.ways.size());
  std::vector<std::uint32_t> node_of_rank = hilbert_order(ranked.location);

  net.osm_id.resize(n);
  net.country.assign(n, 0);
  if (lookups.elevation) net.elevation_m.assign(n, std::numeric_limits<float>::quiet_NaN());
  net.location.resize(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    if ((k & 0xFFFFu) == 0) report(k);
    const std::uint32_t v = node_of_rank[k];
    const LatLon p = *ranked.location[k];
    net.location[v] = ranked.location[k];
    net.osm_id[v] = ranked.id[k];
    if (lookups.country) net.country[v] = lookups.country(p.lat, p.lon);
    if (lookups.elevation) {
      if (const auto ele = lookups.elevation(p.lat, p.lon)) net.elevation_m[v] = static_cast<float>(*ele);
    }
  }

  // Restrictions name their via node by id: look it up among the ranked ids.
  std::vector<std::optional<std::uint32_t>> via_nodes;
  via_nodes.reserve(input.restrictions.size());
  for (const RestrictionInput& r : input.restrictions) {
    const auto it = std::lower_bound(ranked.id.begin(), ranked.id.end(), r.via_node);
    via_nodes.push_back(it == ranked.id.end() || *it != r.via_node
                            ? std::nullopt
                            : std::optional(node_of_rank[static_cast<std::size_t>(it - ranked.id.begin())]));
  }
  release(ranked.id);
  release(ranked.location);

  // Each way's located nodes, its range now into `way_nodes`.
  net.way_nodes.reserve(ranked.rank_of.size());
  for (WayInput& way : net.ways) {
    const auto first = static_cast<std::uint32_t>(net.way_nodes.size());
    for (std::uint32_t i = way.first_node; i < way.first_node + way.node_count; ++i) {
      if (ranked.rank_of[i] != RankedNodes::unlocated) net.way_nodes.push_back(node_of_rank[ranked.rank_of[i]]);
    }
    way.first_node = first;
    way.node_count = static_cast<std::uint32_t>(net.way_nodes.size()) - first;
  }
  release(ranked.rank_of);
  release(node_of_rank);

  // Directed edges between consecutive way nodes, grouped by source: count, then place each in
  // its source's range, in way order.
  const auto for_each_edge = [&](auto&& visit) {
    for (std::uint32_t w = 0; w < net.ways.size(); ++w) {
      const WayInput& way = net.ways[w];
      for (std::uint32_t k = 1; k < way.node_count; ++k) {
        const std::uint32_t prev = net.way_nodes[way.first_node + k - 1];
        const std::uint32_t cur = net.way_nodes[way.first_node + k];
        if (prev == cur) continue;
        if (way.direction != Direction::backward) visit(w, prev, cur);
        if (way.direction != Direction::forward) visit(w, cur, prev);
      }
    }
  };
  net.first_out.assign(std::size_t{n} + 1, 0);
  for_each_edge([&](std::uint32_t, std::uint32_t from, std::uint32_t) { ++net.first_out[from + 1]; });
  for (std::uint32_t v = 0; v < n; ++v) net.first_out[v + 1] += net.first_out[v];
  net.edges.resize(net.first_out[n]);
  {
    std::vector<std::uint32_t> fill(net.first_out.begin(), net.first_out.end() - 1);
    std::uint32_t last_way = std::numeric_limits<std::uint32_t>::max();
    for_each_edge([&](std::uint32_t w, std::uint32_t from, std::uint32_t to) {
      if (w != last_way && (w & 0x3FFFu) == 0) report(std::uint64_t{n} + w);
      last_way = w;
      net.edges[fill[from]++] = {to, w};
    });
  }

  resolve_restrictions(net, input.restrictions, via_nodes);
  input = RoadInput{};
  if (!keep_way_nodes) {
    release(net.way_nodes);
    for (WayInput& way : net.ways) way.node_count = 0;
  }
  net.main_component = voltaro_routing::largest_strongly_connected_component(net.adjacency());
  return net;
}

}  // namespace gridnav_import
