/*
 * Generates a deterministic grid road network for the search benchmarks and writes it once as a
 * graph file. Node positions, link attributes and turn restrictions all come from the seed hashed
 * with grid ids, so equal options give an equal network and a different node order only permutes
 * file indices. make_synthetic_road_network lays out the grid, reorders nodes through file_order,
 * emits out-edges grouped by source with their ranges in first_edge, then optionally adds
 * restrictions that find edges through those ranges. ensure_synthetic_graph_file names the file
 * after every option that changes its content and generates it only when absent.
 */
#include "synthetic_graph.h"

#include "voltaro_routing/geo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pathsmith_bench {
namespace {

namespace vr = voltaro_routing;

// Bump when the generated network changes, so stale files in /tmp are not reused.
constexpr int generator_revision = 2;

std::uint64_t mix(std::uint64_t x) {  // splitmix64 finaliser
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Keeps the top 53 bits of the hash, the precision of a double, so the result lies in [0, 1); a
// hash of 0 gives 0.0.
double unit(std::uint64_t hash) { return static_cast<double>(hash >> 11) * 0x1.0p-53; }

// The reader widens 32-bit float coordinates; measure on the same values.
double stored_distance_m(const vr::GraphWriterNode& a, const vr::GraphWriterNode& b) {
  // Degrees pass through float and back, so the distance matches one computed from the stored
  // coordinates rather than from the exact doubles.
  const auto stored = [](double degrees) { return static_cast<double>(static_cast<float>(degrees)); };
  return vr::haversine_m(stored(a.lat), stored(a.lon), stored(b.lat), stored(b.lon));
}

std::uint8_t line_class(std::uint32_t line) {
  if (line % 40 == 0) return 0;  // motorway
  if (line % 10 == 0) return 4;  // primary
  if (line % 5 == 0) return 6;   // secondary
  if (line % 2 == 0) return 8;   // tertiary
  return 11;                     // residential
}

// Attributes of the undirected link `link` (shared by both directions).
struct Link {
  std::uint8_t road_class;
  std::uint8_t max_speed_kmh;
  std::uint8_t access;
  bool toll;
  int one_way;  // 0 both ways, 1 only forward (low to high index), 2 only backward
  // Factor over the straight-line distance for the edge length, between 1.02 and 1.17.
  double detour;
};

// Both directions of a link pass the same link id and class, so they get identical attributes; the
// value-initialised Link is two-way, toll-free, access 0 and without limit unless a branch sets
// them.
Link link_attributes(std::uint64_t seed, std::uint64_t link, std::uint8_t road_class) {
  const std::uint64_t h1 = mix(seed ^ mix(link));
  const std::uint64_t h2 = mix(h1);
  Link l{};
  l.road_class = road_class;
  l.detour = 1.02 + 0.15 * unit(h2);
  // One draw 0..999 decides every choice: on a residential link pick 39 gives a forward-only
  // street limited to 30 km/h, pick 905 a two-way street with access 2 and no limit.
  const std::uint64_t pick = h1 % 1000;
  if (road_class == 11) {
    l.max_speed_kmh = pick % 3 == 0 ? 30 : 0;
    if (pick < 80) l.one_way = pick < 40 ? 1 : 2;
    if (pick >= 900 && pick < 915) l.access = 2;  // discouraged (private, destination)
    if (pick >= 915 && pick < 918) l.access = 4;  // end-only
    if (pick >= 918 && pick < 921) l.access = 6;  // closed
  } else if (road_class == 0) {
    l.toll = pick < 500;
    l.max_speed_kmh = pick % 4 == 0 ? 120 : 0;
  } else {
    l.max_speed_kmh = pick % 5 == 0 ? 50 : 0;
  }
  return l;
}

// File index of every grid position (row-major id), in the requested order.
std::vector<std::uint32_t> file_order(const std::vector<vr::GraphWriterNode>& grid_nodes, NodeOrder order) {
  const auto n = static_cast<std::uint32_t>(grid_nodes.size());
  std::vector<std::uint32_t> index_of(n);
  if (order == NodeOrder::row_major) {
    for (std::uint32_t i = 0; i < n; ++i) index_of[i] = i;
    return index_of;
  }
  // Every position is added to the scale before any key is computed; sorting (key, grid id) pairs
  // breaks equal keys by grid id, and a node's file index is its rank in the sort.
  vr::HilbertScale scale;
  for (const vr::GraphWriterNode& p : grid_nodes) scale.add(p.lat, p.lon);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(n);
  for (std::uint32_t i = 0; i < n; ++i) keyed[i] = {scale.index(grid_nodes[i].lat, grid_nodes[i].lon), i};
  std::sort(keyed.begin(), keyed.end());
  for (std::uint32_t v = 0; v < n; ++v) index_of[keyed[v].second] = v;
  return index_of;
}

}  // namespace

vr::GraphFileContent make_synthetic_road_network(const SyntheticGraphOptions& options) {
  const std::uint32_t side = options.side;
  const std::uint64_t n = std::uint64_t{side} * side;
  vr::GraphFileContent content;
  std::vector<vr::GraphWriterNode> grid_nodes;  // by grid id r * side + c
  grid_nodes.reserve(n);
  for (std::uint32_t r = 0; r < side; ++r) {
    for (std::uint32_t c = 0; c < side; ++c) {
      const std::uint64_t id = std::uint64_t{r} * side + c;
      const std::uint64_t h = mix(options.seed ^ (id * 0x632be59bd9b4e019ull));
      // Osm ids are 1,000,000 + 3·id (grid id 2 gives 1,000,006); jitter stays within ±0.0002° lat
      // and ±0.0003° lon, under half the 0.0009° and 0.0013° spacing, so neighbours keep their
      // order.
      const double jitter_lat = (unit(h) - 0.5) * 0.0004;
      const double jitter_lon = (unit(mix(h)) - 0.5) * 0.0006;
      grid_nodes.push_back({static_cast<std::int64_t>(1'000'000 + id * 3), 47.0 + r * 0.0009 + jitter_lat,
                            8.0 + c * 0.0013 + jitter_lon});
    }
  }
  const std::vector<std::uint32_t> index_of = file_order(grid_nodes, options.node_order);
  std::vector<std::uint64_t> grid_id_at(n);  // inverse of index_of
  // content.nodes is filled in file order, and grid_id_at lets the edge loop walk file indices
  // while reasoning in grid ids.
  for (std::uint64_t id = 0; id < n; ++id) grid_id_at[index_of[id]] = id;
  content.nodes.resize(n);
  for (std::uint64_t id = 0; id < n; ++id) content.nodes[index_of[id]] = grid_nodes[id];
  grid_nodes = {};

  // Out-edges node by node (grouped by source, as the file stores them): east, west, north, south.
  content.edges.reserve(n * 4);
  // first_edge[v] is file node v's first out-edge and first_edge[v + 1] ends its range; the extra
  // slot at n is set after the loop.
  std::vector<std::uint32_t> first_edge(n + 1, 0);
  // `from` and `to` are grid ids; the edge joins their file indices.
  const auto add = [&](std::uint64_t from_id, std::uint64_t to_id, const Link& link) {
    const std::uint64_t from = index_of[from_id];
    const std::uint64_t to = index_of[to_id];
    // Example: a 100 m stored distance with detour 1.05 gives ceil(1050 + 1) / 10 = 105.1 m, so
    // every edge carries at least one extra decimetre.
    vr::GraphWriterEdge e;
    e.from = static_cast<vr::NodeIndex>(from);
    e.to = static_cast<vr::NodeIndex>(to);
    // Rounded up to the decimetre the file stores, so no edge is shorter than its straight line.
    e.length_m = static_cast<float>(
        std::ceil(stored_distance_m(content.nodes[from], content.nodes[to]) * link.detour * 10.0 + 1.0) / 10.0);
    e.road_class_code = link.road_class;
    e.max_speed_kmh = link.max_speed_kmh;
    e.toll = link.toll;
    e.country_code = 1;
    e.access = link.access;
    content.edges.push_back(e);
  };
  // Walking file indices in order emits each node's out-edges contiguously and in source order,
  // which the offsets rely on.
  for (std::uint64_t v = 0; v < n; ++v) {
    {
      const std::uint64_t u = grid_id_at[v];
      const auto r = static_cast<std::uint32_t>(u / side);
      const auto c = static_cast<std::uint32_t>(u % side);
      first_edge[v] = static_cast<std::uint32_t>(content.edges.size());
      // Horizontal links belong to row r, vertical links to column c; link ids: 2·low + axis.
      if (c + 1 < side) {
        // East from u and west from u + 1 both use link id 2·u; one_way 2 drops the eastward,
        // forward edge and one_way 1 the westward one.
        const Link link = link_attributes(options.seed, 2 * u, line_class(r));
        if (link.one_way != 2) add(u, u + 1, link);
      }
      if (c > 0) {
        const Link link = link_attributes(options.seed, 2 * (u - 1), line_class(r));
        if (link.one_way != 1) add(u, u - 1, link);
      }
      if (r + 1 < side) {
        const Link link = link_attributes(options.seed, 2 * u + 1, line_class(c));
        if (link.one_way != 2) add(u, u + side, link);
      }
      if (r > 0) {
        const Link link = link_attributes(options.seed, 2 * (u - side) + 1, line_class(c));
        if (link.one_way != 1) add(u, u - side, link);
      }
    }
  }
  first_edge[n] = static_cast<std::uint32_t>(content.edges.size());

  if (options.turn_restrictions) {
    const auto edge_between = [&](std::uint64_t from, std::uint64_t to) -> std::int64_t {
      for (std::uint32_t e = first_edge[from]; e < first_edge[from + 1]; ++e) {
        if (content.edges[e].to == to) return e;
      }
      return -1;
    };
    // Hashing the grid id rather than the file index picks the same junctions under every node
    // order; about 12 in 1000 nodes are tried.
    for (std::uint64_t v = 0; v < n; ++v) {
      const std::uint64_t h = mix(options.seed ^ mix(grid_id_at[v] + 0x5151));
      if (h % 1000 >= 12) continue;
      const std::uint32_t begin = first_edge[v];
      const std::uint32_t end = first_edge[v + 1];
      if (end - begin < 2) continue;
      // Arrive from one neighbour, forbid leaving towards another.
      const std::uint64_t u = content.edges[begin + (h >> 10) % (end - begin)].to;
      // Both neighbours come from v's own out-edges, so v→w exists and edge_between(v, w) cannot
      // return -1; the arriving edge u→v may be absent on a one-way link, hence the check below.
      const std::uint64_t w = content.edges[begin + (h >> 20) % (end - begin)].to;
      if (u == w) continue;
      const std::int64_t in = edge_between(u, v);
      if (in < 0) continue;
      // Of the 12 accepted hash values, 0–8 store the ban as a pair of edge indices and 9–11 as a
      // triple of node ids.
      if (h % 1000 < 9) {
        content.restriction_pairs.push_back(
            {static_cast<vr::EdgeIndex>(in), static_cast<vr::EdgeIndex>(edge_between(v, w))});
      } else {
        content.osm_triples.push_back({content.nodes[u].osm_id, content.nodes[v].osm_id, content.nodes[w].osm_id});
      }
    }
  }
  return content;
}

std::string ensure_synthetic_graph_file(const SyntheticGraphOptions& options, const std::string& directory) {
  const std::string path = directory + "/pathsmith-synthetic-r" + std::to_string(generator_revision) + "-" +
                           std::to_string(options.side) + "x" + std::to_string(options.side) + "-s" +
                           std::to_string(options.seed) + (options.turn_restrictions ? "-restricted" : "") +
                           (options.node_order == NodeOrder::row_major ? "-rowmajor" : "") + ".bin";
  // An existing file of that name is reused without being read; generator_revision in the name
  // keeps files from an older generator from matching.
  if (!std::filesystem::exists(path)) {
    vr::GraphWriteOptions write_options;
    write_options.version = 7;
    vr::write_graph_file(path, make_synthetic_road_network(options), write_options);
  }
  return path;
}

}  // namespace pathsmith_bench
