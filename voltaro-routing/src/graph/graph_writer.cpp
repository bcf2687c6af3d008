#include "voltaro_routing/graph/graph_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "voltaro_routing/graph/main_component.h"
#include "voltaro_routing/graph/reverse_adjacency.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/output/output_file.h"

namespace voltaro_routing {
namespace {

namespace gf = graph_format;

// The forward CSR being written, seen through the accessors the shared builders use.
struct WriterCsr {
  std::vector<std::uint32_t> first_edge;  // node_count + 1 entries
  std::vector<NodeIndex> targets;
  const std::vector<std::uint32_t>* reverse_starts = nullptr;
  const std::vector<InEdge>* reverse_entries = nullptr;

  std::uint32_t node_count() const { return static_cast<std::uint32_t>(first_edge.size() - 1); }
  std::uint32_t edge_count() const { return static_cast<std::uint32_t>(targets.size()); }
  EdgeRange out_edges(NodeIndex node) const { return {first_edge[node], first_edge[node + 1]}; }
  NodeIndex edge_target(EdgeIndex edge) const { return targets[edge]; }
  EdgeRange in_edge_positions(NodeIndex node) const { return {(*reverse_starts)[node], (*reverse_starts)[node + 1]}; }
  InEdge in_edge_at(std::uint32_t position) const { return (*reverse_entries)[position]; }
};

// The header fields the reader decodes, plus the cell contents written after the edges.
struct Grid : GridInfo {
  std::vector<std::uint32_t> cell_offsets;
  std::vector<NodeIndex> cell_nodes;
};

// A cell size giving about eight nodes a cell over the nodes' bounding box.
float automatic_cell_size(const std::vector<float>& lats, const std::vector<float>& lons) {
  const auto [min_lat, max_lat] = std::minmax_element(lats.begin(), lats.end());
  const auto [min_lon, max_lon] = std::minmax_element(lons.begin(), lons.end());
  const double span_lat = static_cast<double>(*max_lat) - *min_lat;
  const double span_lon = static_cast<double>(*max_lon) - *min_lon;
  const double target_cells = std::max(1.0, static_cast<double>(lats.size()) / 8.0);
  double cell = std::sqrt(span_lat * span_lon / target_cells);
  // Nodes along a line have no area; spread them over cells along the longer span instead.
  cell = std::max(cell, std::max(span_lat, span_lon) / target_cells);
  if (!(cell > 0.0)) return 0.01f;
  return static_cast<float>(std::max(cell, 1e-5));
}

// The row or column of a coordinate, computed in 32-bit float exactly as the reader's queries do.
std::int64_t cell_coordinate(float value, float origin, float cell_size) {
  return static_cast<std::int64_t>(std::floor((value - origin) / cell_size));
}

Grid build_grid(const std::vector<float>& lats, const std::vector<float>& lons, float requested_cell_size) {
  Grid grid;
  const std::size_t node_count = lats.size();
  if (node_count == 0) {
    grid.cell_size = requested_cell_size > 0.0f ? requested_cell_size : 0.01f;
    grid.cell_offsets.assign(1, 0);
    return grid;
  }
  if (!(requested_cell_size >= 0.0f) || !std::isfinite(requested_cell_size)) {
    throw Error(fmt::format("Invalid grid cell size {}", requested_cell_size));
  }
  grid.cell_size = requested_cell_size > 0.0f ? requested_cell_size : automatic_cell_size(lats, lons);
  grid.origin_lat = *std::min_element(lats.begin(), lats.end());
  grid.origin_lon = *std::min_element(lons.begin(), lons.end());
  std::vector<std::uint64_t> cell_of(node_count);
  std::int64_t max_row = 0;
  std::int64_t max_col = 0;
  std::vector<std::int64_t> rows(node_count);
  std::vector<std::int64_t> cols(node_count);
  for (std::size_t i = 0; i < node_count; ++i) {
    rows[i] = cell_coordinate(lats[i], grid.origin_lat, grid.cell_size);
    cols[i] = cell_coordinate(lons[i], grid.origin_lon, grid.cell_size);
    if (rows[i] < 0 || cols[i] < 0) throw Error("Node coordinates do not fit the grid");
    max_row = std::max(max_row, rows[i]);
    max_col = std::max(max_col, cols[i]);
  }
  const auto row_count = static_cast<std::uint64_t>(max_row) + 1;
  const auto col_count = static_cast<std::uint64_t>(max_col) + 1;
  // Cell indices are 32-bit in the file; also keep the offsets table within reason.
  if (row_count * col_count >= (std::uint64_t{1} << 28)) {
    throw Error(fmt::format("Grid of {}x{} cells is too large; choose a larger cell size", row_count, col_count));
  }
  grid.rows = static_cast<std::uint32_t>(row_count);
  grid.cols = static_cast<std::uint32_t>(col_count);
  const std::uint64_t cell_count = row_count * col_count;
  grid.cell_offsets.assign(cell_count + 1, 0);
  for (std::size_t i = 0; i < node_count; ++i) {
    cell_of[i] = static_cast<std::uint64_t>(rows[i]) * col_count + static_cast<std::uint64_t>(cols[i]);
    ++grid.cell_offsets[cell_of[i] + 1];
  }
  std::partial_sum(grid.cell_offsets.begin(), grid.cell_offsets.end(), grid.cell_offsets.begin());
  std::vector<std::uint32_t> cursor(grid.cell_offsets.begin(), grid.cell_offsets.end() - 1);
  grid.cell_nodes.resize(node_count);
  for (std::size_t i = 0; i < node_count; ++i) grid.cell_nodes[cursor[cell_of[i]]++] = static_cast<NodeIndex>(i);
  return grid;
}

std::uint16_t decimetres_u16(float metres) {
  const double dm = std::round(static_cast<double>(metres) * 10.0);
  if (!(dm > 0.0)) return 0;
  return dm >= 65535.0 ? std::uint16_t{65535} : static_cast<std::uint16_t>(dm);
}

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  template <typename T>
  void put(T value) {
    const std::size_t at = out_.size();
    out_.resize(at + sizeof value);
    gf::store(out_.data() + at, value);
  }
  void put_tag(const char (&tag)[4]) { put_bytes(reinterpret_cast<const std::uint8_t*>(tag), 4); }
  void put_bytes(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::size_t at = out_.size();
    out_.resize(at + size);
    std::memcpy(out_.data() + at, data, size);
  }
  std::uint64_t size() const { return out_.size(); }

 private:
  std::vector<std::uint8_t>& out_;
};

void put_string_pool(ByteWriter& out, const char (&tag)[4], const StringPoolContent& pool) {
  out.put_tag(tag);
  out.put(static_cast<std::uint32_t>(pool.values.size()));
  for (const std::uint32_t value : pool.values) out.put(value);
  out.put(static_cast<std::uint32_t>(pool.blob.size()));
  out.put_bytes(reinterpret_cast<const std::uint8_t*>(pool.blob.data()), pool.blob.size());
}

// The bitset to embed: the caller's, or the one the reader would compute at open.
std::vector<std::uint8_t> main_component_bits(WriterCsr& csr, const detail::ReverseAdjacency& reverse,
                                              const GraphWriteOptions& options) {
  const std::uint64_t expected = (std::uint64_t{csr.node_count()} + 7) / 8;
  if (options.main_component_bits) {
    if (options.main_component_bits->size() != expected) {
      throw Error(fmt::format("Main component bitset has {} bytes; {} nodes need {}",
                              options.main_component_bits->size(), csr.node_count(), expected));
    }
    return *options.main_component_bits;
  }
  csr.reverse_starts = &reverse.starts;
  csr.reverse_entries = &reverse.entries;
  return detail::compute_main_component(csr).bits;
}

}  // namespace

std::uint64_t hilbert_index(std::uint32_t x, std::uint32_t y) {
  std::uint64_t d = 0;
  for (std::uint32_t s = 1u << 15; s > 0; s >>= 1) {
    const std::uint32_t rx = (x & s) ? 1 : 0;
    const std::uint32_t ry = (y & s) ? 1 : 0;
    d += std::uint64_t{s} * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        x = 0xFFFF - x;
        y = 0xFFFF - y;
      }
      std::swap(x, y);
    }
  }
  return d;
}

void HilbertScale::add(double lat, double lon) {
  min_lat_ = std::min(min_lat_, lat);
  max_lat_ = std::max(max_lat_, lat);
  min_lon_ = std::min(min_lon_, lon);
  max_lon_ = std::max(max_lon_, lon);
}

std::uint64_t HilbertScale::index(double lat, double lon) const {
  const double span = std::max({max_lat_ - min_lat_, max_lon_ - min_lon_, 1e-9});
  const auto x = static_cast<std::uint32_t>(std::min(65535.0, (lon - min_lon_) / span * 65535.0));
  const auto y = static_cast<std::uint32_t>(std::min(65535.0, (lat - min_lat_) / span * 65535.0));
  return hilbert_index(x, y);
}

std::vector<std::uint8_t> encode_graph_file(const GraphFileContent& content, const GraphWriteOptions& options) {
  const std::uint32_t version = options.version;
  if (version < gf::min_version || version > gf::max_version) {
    throw Error(fmt::format("Unsupported graph format version: {} (expected 1\u20137)", version));
  }
  if (content.nodes.size() >= UINT32_MAX || content.edges.size() >= UINT32_MAX) {
    throw Error("Graph too large for 32-bit node and edge indices");
  }
  const auto node_count = static_cast<std::uint32_t>(content.nodes.size());
  const auto edge_count = static_cast<std::uint32_t>(content.edges.size());
  const gf::RecordSizes sizes = gf::record_sizes(version);

  // Group the edges by source; a stable sort keeps the given order within a source.
  std::vector<EdgeIndex> order(edge_count);
  std::iota(order.begin(), order.end(), 0u);
  for (EdgeIndex i = 0; i < edge_count; ++i) {
    const GraphWriterEdge& e = content.edges[i];
    if (e.from >= node_count || e.to >= node_count) {
      throw Error(fmt::format("Edge {} connects node {} to node {}, but the graph has {} nodes", i, e.from, e.to,
                              node_count));
    }
    if (!std::isfinite(e.length_m) || e.length_m < 0.0f) {
      throw Error(fmt::format("Edge {} has invalid length {}", i, e.length_m));
    }
    if (e.access > 7) throw Error(fmt::format("Edge {} has access class {} (expected 0 to 7)", i, e.access));
    if (e.ele_from_m.has_value() != e.ele_to_m.has_value()) {
      throw Error(fmt::format("Edge {} has an elevation at one end only", i));
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](EdgeIndex a, EdgeIndex b) { return content.edges[a].from < content.edges[b].from; });
  std::vector<EdgeIndex> new_index(edge_count);
  for (EdgeIndex position = 0; position < edge_count; ++position) new_index[order[position]] = position;

  WriterCsr csr;
  csr.first_edge.assign(std::uint64_t{node_count} + 1, 0);
  csr.targets.resize(edge_count);
  for (const GraphWriterEdge& e : content.edges) ++csr.first_edge[std::uint64_t{e.from} + 1];
  std::partial_sum(csr.first_edge.begin(), csr.first_edge.end(), csr.first_edge.begin());
  for (EdgeIndex position = 0; position < edge_count; ++position) csr.targets[position] = content.edges[order[position]].to;

  std::vector<float> lats(node_count);
  std::vector<float> lons(node_count);
  for (NodeIndex i = 0; i < node_count; ++i) {
    lats[i] = static_cast<float>(content.nodes[i].lat);
    lons[i] = static_cast<float>(content.nodes[i].lon);
    if (!std::isfinite(lats[i]) || !std::isfinite(lons[i])) throw Error(fmt::format("Node {} has no valid position", i));
  }
  const Grid grid = build_grid(lats, lons, options.cell_size_deg);

  // Lengths that do not fit 16 bits of decimetres go to the long-length table, one entry per
  // distinct value: the record holds a 16-bit index, so sharing entries stretches the table.
  std::vector<float> long_lengths;
  absl::flat_hash_map<std::uint32_t, std::uint16_t> long_index;

  std::vector<std::uint8_t> bytes;
  bytes.reserve(gf::header_size + std::uint64_t{node_count} * (sizes.node + 12) +
                std::uint64_t{edge_count} * (sizes.edge + 8) + grid.cell_offsets.size() * 4);
  ByteWriter out(bytes);
  out.put_tag(gf::magic);
  out.put(version);
  out.put(node_count);
  out.put(edge_count);
  out.put(grid.cell_size);
  out.put(grid.origin_lat);
  out.put(grid.origin_lon);
  out.put(grid.rows);
  out.put(grid.cols);
  out.put(std::uint32_t{0});  // long-length count, patched below
  bytes.resize(gf::header_size, 0);

  for (NodeIndex i = 0; i < node_count; ++i) {
    out.put(lats[i]);
    out.put(lons[i]);
    out.put(csr.first_edge[i]);
    for (std::uint32_t pad = 12; pad < sizes.node; ++pad) out.put(std::uint8_t{0});
  }
  for (const GraphWriterNode& node : content.nodes) out.put(node.osm_id);
  const std::uint64_t work = std::uint64_t{node_count} + 2ull * edge_count;
  const auto report = [&](std::uint64_t done) {
    if (options.on_progress) options.on_progress(done, work);
  };
  report(node_count);

  for (EdgeIndex position = 0; position < edge_count; ++position) {
    if ((position & 0xFFFFu) == 0) report(std::uint64_t{node_count} + position);
    const GraphWriterEdge& e = content.edges[order[position]];
    std::uint8_t flags = static_cast<std::uint8_t>(e.access << gf::access_shift);
    if (e.toll) flags |= gf::flag_toll;
    if (e.flag_bit1) flags |= gf::flag_bit1;
    if (e.flag_bit2) flags |= gf::flag_bit2;
    std::uint16_t stored_length = 0;
    const double length_dm = std::round(static_cast<double>(e.length_m) * 10.0);
    if (length_dm >= gf::max_short_length_dm) {
      const std::uint32_t key = std::bit_cast<std::uint32_t>(e.length_m);
      auto [it, inserted] = long_index.try_emplace(key, static_cast<std::uint16_t>(long_lengths.size()));
      if (inserted) {
        if (long_lengths.size() > UINT16_MAX) {
          throw Error("More than 65536 distinct edge lengths of 6553.5 m or more; the format cannot hold them");
        }
        long_lengths.push_back(e.length_m);
      }
      stored_length = it->second;
      flags |= gf::flag_long_length;
    } else {
      stored_length = static_cast<std::uint16_t>(length_dm);
    }
    if (e.ele_from_m) flags |= gf::flag_has_elevation;
    out.put(csr.targets[position]);
    out.put(stored_length);
    out.put(e.road_class_code);
    out.put(e.max_speed_kmh);
    out.put(flags);
    out.put(e.country_code);
    out.put(decimetres_u16(e.ele_from_m.value_or(0.0f)));
    out.put(decimetres_u16(e.ele_to_m.value_or(0.0f)));
    if (version >= 6) out.put(e.aux_a);
    if (version >= 7) {
      out.put_bytes(e.aux_b.data(), e.aux_b.size());
      out.put(e.aux_c);
      out.put(e.aux_d);
      out.put(std::uint8_t{0});
    }
  }
  for (const std::uint32_t offset : grid.cell_offsets) out.put(offset);
  for (const NodeIndex node : grid.cell_nodes) out.put(node);
  for (const float length : long_lengths) out.put(length);
  gf::store(bytes.data() + gf::off_long_length_count, static_cast<std::uint32_t>(long_lengths.size()));

  if (gf::has_restrictions(version) && options.write_restrictions) {
    gf::store(bytes.data() + gf::off_restriction_payload, out.size());
    gf::store(bytes.data() + gf::off_header_pair_count, static_cast<std::uint32_t>(content.restriction_pairs.size()));
    gf::store(bytes.data() + gf::off_header_triple_count, static_cast<std::uint32_t>(content.osm_triples.size()));
    out.put(static_cast<std::uint32_t>(content.restriction_pairs.size()));
    for (const RestrictionPair& pair : content.restriction_pairs) {
      if (pair.from_edge >= edge_count || pair.to_edge >= edge_count) {
        throw Error(fmt::format("Turn restriction from edge {} to edge {} names an edge the graph does not have",
                                pair.from_edge, pair.to_edge));
      }
      out.put(new_index[pair.from_edge]);
      out.put(new_index[pair.to_edge]);
    }
    out.put(static_cast<std::uint32_t>(content.osm_triples.size()));
    for (const OsmTriple& triple : content.osm_triples) {
      out.put(triple.from_osm);
      out.put(triple.via_osm);
      out.put(triple.to_osm);
    }
  }

  const bool write_reverse = gf::has_reverse_section(version) && options.embed_reverse;
  const bool write_main = write_reverse && gf::has_main_component_section(version) && options.embed_main_component;
  const bool any_pool = options.tref || options.tnam || options.tdst || options.tjxr;
  if (any_pool && (!write_main || !gf::has_tref_pool(version) || !options.tref)) {
    throw Error("String pools need version 6 or 7, the embedded reverse adjacency and main component, and a TREF pool");
  }
  if ((options.tnam || options.tdst || options.tjxr) && !gf::has_v7_pools(version)) {
    throw Error("TNAM, TDST and TJXR pools need version 7");
  }
  if (write_reverse) {
    report(std::uint64_t{node_count} + edge_count);
    const detail::ReverseAdjacency reverse = detail::build_reverse_adjacency(csr);
    gf::store(bytes.data() + gf::off_reverse_section, out.size());
    out.put_tag(gf::rcsr_tag);
    out.put(node_count);
    out.put(edge_count);
    for (const std::uint32_t start : reverse.starts) out.put(start);
    for (const InEdge& in : reverse.entries) {
      out.put(in.source);
      out.put(in.edge);
    }
    if (write_main) {
      const std::vector<std::uint8_t> bits = main_component_bits(csr, reverse, options);
      out.put_tag(gf::mccm_tag);
      out.put(node_count);
      out.put(static_cast<std::uint32_t>(bits.size()));
      out.put_bytes(bits.data(), bits.size());
      if (options.tref) put_string_pool(out, gf::tref_tag, *options.tref);
      if (options.tnam) put_string_pool(out, gf::tnam_tag, *options.tnam);
      if (options.tdst) put_string_pool(out, gf::tdst_tag, *options.tdst);
      if (options.tjxr) put_string_pool(out, gf::tjxr_tag, *options.tjxr);
    }
  }
  report(work);
  return bytes;
}

void write_graph_file(const std::string& path, const GraphFileContent& content, const GraphWriteOptions& options,
                      std::span<const std::string> inputs) {
  const std::vector<std::uint8_t> bytes = encode_graph_file(content, options);
  write_file_atomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), inputs);
}

}  // namespace voltaro_routing
