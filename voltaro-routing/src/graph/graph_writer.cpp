/*
 * Encodes a graph from a GraphSource into the byte layout that MappedGraph::open reads. It checks
 * every edge and groups the edges by source with a stable counting sort, remapping restriction
 * edge indices to match. It builds the spatial grid, the table of long lengths and, when
 * requested, the main component bitset. All header offsets are computed before any byte is
 * written. Header, node records, OSM ids, edge records, grid, long lengths, restrictions, reverse
 * adjacency, MCCM and string pools then stream out in that order through ByteWriter.
 * write_graph_file routes the stream through write_file_atomically.
 */
#include "voltaro_routing/graph/graph_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "voltaro_routing/graph/main_component.h"
#include "voltaro_routing/graph/reverse_adjacency.h"
#include "graph_algorithms.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/output/output_file.h"

namespace voltaro_routing {
namespace {

namespace gf = graph_format;

// The forward CSR being written, seen through the accessors the shared builders use.
struct WriterCsr {
  // CSR starts: node v's edges occupy file positions first_edge[v] up to first_edge[v+1].
  std::vector<std::uint32_t> first_edge;  // node_count + 1 entries
  std::vector<NodeIndex> targets;
  // These two are set only while main_component_bits runs; everywhere else they are null.
  const std::vector<std::uint32_t>* reverse_starts = nullptr;
  const std::vector<InEdge>* reverse_entries = nullptr;

  // first_edge must hold at least one entry, or size() - 1 wraps.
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
  // Callers pass non-empty vectors; build_grid returns early for zero nodes.
  const auto [min_lat, max_lat] = std::minmax_element(lats.begin(), lats.end());
  const auto [min_lon, max_lon] = std::minmax_element(lons.begin(), lons.end());
  const double span_lat = static_cast<double>(*max_lat) - *min_lat;
  const double span_lon = static_cast<double>(*max_lon) - *min_lon;
  // For example, 80 nodes give 10 target cells. A box of 1° by 0.4° then gets √(0.4/10) = 0.2°. A
  // line of 1° by 0° gets max(0, 1/10) = 0.1°.
  const double target_cells = std::max(1.0, static_cast<double>(lats.size()) / 8.0);
  double cell = std::sqrt(span_lat * span_lon / target_cells);
  // Nodes along a line have no area; spread them over cells along the longer span instead.
  cell = std::max(cell, std::max(span_lat, span_lon) / target_cells);
  // All nodes at one point give zero spans; a NaN also fails this test. Both fall back to 0.01°.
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
  // With no nodes, the grid has zero cells and a single closing offset of 0.
  if (node_count == 0) {
    grid.cell_size = requested_cell_size > 0.0f ? requested_cell_size : 0.01f;
    grid.cell_offsets.assign(1, 0);
    return grid;
  }
  // 0 asks for an automatic size; negative, NaN and infinite sizes are rejected.
  if (!(requested_cell_size >= 0.0f) || !std::isfinite(requested_cell_size)) {
    throw Error(fmt::format("Invalid grid cell size {}", requested_cell_size));
  }
  grid.cell_size = requested_cell_size > 0.0f ? requested_cell_size : automatic_cell_size(lats, lons);
  // The origin is at the minimum coordinates, so every row and column is expected to be
  // non-negative. The check below catches float rounding that says otherwise.
  grid.origin_lat = *std::min_element(lats.begin(), lats.end());
  grid.origin_lon = *std::min_element(lons.begin(), lons.end());
  std::int64_t max_row = 0;
  std::int64_t max_col = 0;
  for (std::size_t i = 0; i < node_count; ++i) {
    const std::int64_t row = cell_coordinate(lats[i], grid.origin_lat, grid.cell_size);
    const std::int64_t col = cell_coordinate(lons[i], grid.origin_lon, grid.cell_size);
    if (row < 0 || col < 0) throw Error("Node coordinates do not fit the grid");
    max_row = std::max(max_row, row);
    max_col = std::max(max_col, col);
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
  std::vector<std::uint32_t> cell_of(node_count);
  for (std::size_t i = 0; i < node_count; ++i) {
    const auto row = static_cast<std::uint64_t>(cell_coordinate(lats[i], grid.origin_lat, grid.cell_size));
    const auto col = static_cast<std::uint64_t>(cell_coordinate(lons[i], grid.origin_lon, grid.cell_size));
    // Cells are numbered row-major: row × cols + col.
    cell_of[i] = static_cast<std::uint32_t>(row * col_count + col);
    ++grid.cell_offsets[cell_of[i] + 1];
  }
  // The prefix sum turns per-cell counts into starts. Cell c then lists its nodes at positions
  // offsets[c] up to offsets[c+1], in ascending node order, because the fill loop runs in node
  // order.
  std::partial_sum(grid.cell_offsets.begin(), grid.cell_offsets.end(), grid.cell_offsets.begin());
  std::vector<std::uint32_t> cursor(grid.cell_offsets.begin(), grid.cell_offsets.end() - 1);
  grid.cell_nodes.resize(node_count);
  for (std::size_t i = 0; i < node_count; ++i) grid.cell_nodes[cursor[cell_of[i]]++] = static_cast<NodeIndex>(i);
  return grid;
}

// The longest length the 16-bit decimetre field holds, as decoded.
const float longest_short_length = gf::decimetres_to_metres(gf::max_short_length_dm - 1);

// Rounds to decimetres, so 123.44 m gives 1234. Zero, negative and NaN give 0; values of 65535 dm
// or more saturate at 65535.
std::uint16_t decimetres_u16(float metres) {
  const double dm = std::round(static_cast<double>(metres) * 10.0);
  if (!(dm > 0.0)) return 0;
  return dm >= 65535.0 ? std::uint16_t{65535} : static_cast<std::uint16_t>(dm);
}

// The file's bytes in order, handed on in large pieces so that no copy of the whole file is held.
class ByteWriter {
 public:
  // Keeps a reference to the writer, which must outlive this object. The buffer is passed on once
  // it reaches 1 MiB, so a chunk can slightly exceed that size.
  explicit ByteWriter(const ChunkWriter& write) : write_(write) { buffer_.reserve(chunk_size); }
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  template <typename T>
  void put(T value) {
    std::uint8_t bytes[sizeof value];
    gf::store(bytes, value);
    put_bytes(bytes, sizeof value);
  }
  void put_tag(const char (&tag)[4]) { put_bytes(reinterpret_cast<const std::uint8_t*>(tag), 4); }
  void put_bytes(const std::uint8_t* data, std::size_t size) {
    // written_ counts every byte accepted so far, including those still buffered.
    written_ += size;
    buffer_.append(reinterpret_cast<const char*>(data), size);
    if (buffer_.size() >= chunk_size) flush();
  }
  void flush() {
    // There is no destructor that flushes, so bytes still buffered are lost unless flush is called
    // at the end.
    if (!buffer_.empty()) write_(buffer_);
    buffer_.clear();
  }
  std::uint64_t size() const { return written_; }

 private:
  static constexpr std::size_t chunk_size = std::size_t{1} << 20;
  const ChunkWriter& write_;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

// A GraphFileContent seen as a source.
class ContentSource final : public GraphSource {
 public:
  // Holds a reference, so the content must outlive the source.
  explicit ContentSource(const GraphFileContent& content) : content_(content) {}
  std::uint64_t node_count() const override { return content_.nodes.size(); }
  std::uint64_t edge_count() const override { return content_.edges.size(); }
  GraphWriterNode node(NodeIndex node) const override { return content_.nodes[node]; }
  GraphWriterEdge edge(EdgeIndex edge) const override { return content_.edges[edge]; }
  std::span<const RestrictionPair> restriction_pairs() const override { return content_.restriction_pairs; }
  std::span<const OsmTriple> osm_triples() const override { return content_.osm_triples; }

 private:
  const GraphFileContent& content_;
};

// Writes the layout that parse_string_pool reads: tag, count, values, blob length, blob.
void put_string_pool(ByteWriter& out, const char (&tag)[4], const StringPoolContent& pool) {
  out.put_tag(tag);
  out.put(static_cast<std::uint32_t>(pool.values.size()));
  for (const std::uint32_t value : pool.values) out.put(value);
  out.put(static_cast<std::uint32_t>(pool.blob.size()));
  out.put_bytes(reinterpret_cast<const std::uint8_t*>(pool.blob.data()), pool.blob.size());
}

// The bitset to embed: the caller's, or the one the reader would compute at open.
std::vector<std::uint8_t> main_component_bits(WriterCsr& csr, const GraphWriteOptions& options) {
  // A bitset supplied by the caller must have exactly ceil(N/8) bytes.
  const std::uint64_t expected = (std::uint64_t{csr.node_count()} + 7) / 8;
  if (options.main_component_bits) {
    if (options.main_component_bits->size() != expected) {
      throw Error(fmt::format("Main component bitset has {} bytes; {} nodes need {}",
                              options.main_component_bits->size(), csr.node_count(), expected));
    }
    return *options.main_component_bits;
  }
  // The reverse adjacency exists only for this computation. The pointers are reset afterwards so
  // that csr never refers to the destroyed locals.
  const ReverseAdjacency reverse = detail::build_reverse_adjacency_of(csr);
  csr.reverse_starts = &reverse.starts;
  csr.reverse_entries = &reverse.entries;
  std::vector<std::uint8_t> bits = detail::compute_main_component_of(csr).bits;
  csr.reverse_starts = nullptr;
  csr.reverse_entries = nullptr;
  return bits;
}

// The reverse adjacency's starts and entries, the bytes build_reverse_adjacency lays out,
// written a range of targets at a time: the entries of a range are gathered in a buffer of at most
// `max_chunk_entries` (8 MB, or one target's), so that 8 bytes an edge are never held at once.
void put_reverse_adjacency(ByteWriter& out, const WriterCsr& csr) {
  // 2^20 entries of 8 bytes each is the 8 MB bound.
  constexpr std::uint32_t max_chunk_entries = 1u << 20;
  const std::uint32_t node_count = csr.node_count();
  // The same counting and prefix sum that build_reverse_adjacency_of uses, so the start entries
  // match the reader's.
  std::vector<std::uint32_t> starts(std::uint64_t{node_count} + 1, 0);
  for (const NodeIndex target : csr.targets) ++starts[std::uint64_t{target} + 1];
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  for (const std::uint32_t start : starts) out.put(start);

  std::vector<InEdge> chunk;
  std::vector<std::uint32_t> cursor;
  for (NodeIndex lo = 0; lo < node_count;) {
    NodeIndex hi = lo + 1;
    while (hi < node_count && starts[hi + 1] - starts[lo] <= max_chunk_entries) ++hi;
    chunk.resize(starts[hi] - starts[lo]);
    cursor.assign(starts.begin() + lo, starts.begin() + hi);
    // Every range rescans all edges. Sources are visited in ascending order, so each target's
    // entries come in the same order that build_reverse_adjacency_of produces.
    for (NodeIndex source = 0; source < node_count; ++source) {
      for (EdgeIndex edge = csr.first_edge[source]; edge < csr.first_edge[source + 1]; ++edge) {
        const NodeIndex target = csr.targets[edge];
        // cursor holds absolute start entries; subtracting starts[lo] makes them indices into the
        // chunk.
        if (target >= lo && target < hi) chunk[cursor[target - lo]++ - starts[lo]] = InEdge{source, edge};
      }
    }
    for (const InEdge& in : chunk) {
      out.put(in.source);
      out.put(in.edge);
    }
    lo = hi;
  }
}

}  // namespace

// Returns the smallest length of at least length_m that the file can store. For example, 12.34 m
// becomes 124 dm, which decodes to 12.4 m. A ceiling above the short range falls back to a float
// rounded upwards.
float stored_length_at_least(double length_m) {
  if (!(length_m > 0.0)) return 0.0f;
  const double ceiling = std::ceil(length_m * 10.0);
  if (ceiling <= gf::max_short_length_dm) {
    // Decoding divides in 32-bit floats: the decimetre above may still read back a hair short of
    // `length_m` (step up), and a float such as 0.3f, a hair above 0.3, reads back exactly from
    // the 3 dm below its ceiling (step down).
    auto dm = static_cast<std::uint32_t>(ceiling);
    while (dm > 0 && gf::decimetres_to_metres(dm - 1) >= length_m) --dm;
    while (gf::decimetres_to_metres(dm) < length_m) ++dm;
    // A result equal to max_short_length_dm does not fit the short field, so it falls through to
    // the float path.
    if (dm < gf::max_short_length_dm) return gf::decimetres_to_metres(dm);
  }
  const float as_float = static_cast<float>(length_m);
  // If the nearest float lies below length_m, it is stepped up one unit, so the stored length is
  // never shorter.
  return as_float >= length_m ? as_float : std::nextafter(as_float, std::numeric_limits<float>::infinity());
}

// Maps a point on a 65536 × 65536 grid to its position along a Hilbert curve, a value in [0,
// 2^32). Coordinates are expected within 0..65535; HilbertScale::index clamps to that range.
std::uint64_t hilbert_index(std::uint32_t x, std::uint32_t y) {
  std::uint64_t d = 0;
  for (std::uint32_t s = 1u << 15; s > 0; s >>= 1) {
    const std::uint32_t rx = (x & s) ? 1 : 0;
    const std::uint32_t ry = (y & s) ? 1 : 0;
    d += std::uint64_t{s} * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        // Reflects the quadrant so that the remaining lower bits follow the curve's orientation.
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
  // One span serves both axes, so the aspect ratio is kept. With a latitude span of 2 and a
  // longitude span of 1, longitudes use only half the range. The 1e-9 floor prevents division by
  // zero when all points coincide.
  const double span = std::max({max_lat_ - min_lat_, max_lon_ - min_lon_, 1e-9});
  const auto x = static_cast<std::uint32_t>(std::min(65535.0, (lon - min_lon_) / span * 65535.0));
  const auto y = static_cast<std::uint32_t>(std::min(65535.0, (lat - min_lat_) / span * 65535.0));
  return hilbert_index(x, y);
}

// Checks the options against the version first: a reverse section needs a version that has one,
// the main component needs the reverse section, and string pools need the main component and a
// TREF pool.
void encode_graph_file(const GraphSource& source, const GraphWriteOptions& options, const ChunkWriter& write) {
  const std::uint32_t version = options.version;
  gf::require_supported_version(version);
  if (source.node_count() >= UINT32_MAX || source.edge_count() >= UINT32_MAX) {
    throw Error("Graph too large for 32-bit node and edge indices");
  }
  const auto node_count = static_cast<std::uint32_t>(source.node_count());
  const auto edge_count = static_cast<std::uint32_t>(source.edge_count());
  const gf::RecordSizes sizes = gf::record_sizes(version);
  const std::span<const RestrictionPair> restriction_pairs = source.restriction_pairs();
  const std::span<const OsmTriple> osm_triples = source.osm_triples();

  const bool write_restrictions = gf::has_restrictions(version) && options.write_restrictions;
  const bool write_reverse = gf::has_reverse_section(version) && options.embed_reverse;
  const bool write_main = write_reverse && gf::has_main_component_section(version) && options.embed_main_component;
  const bool any_pool = options.tref || options.tnam || options.tdst || options.tjxr;
  if (any_pool && (!write_main || !gf::has_tref_pool(version) || !options.tref)) {
    throw Error("String pools need version 6 or 7, the embedded reverse adjacency and main component, and a TREF pool");
  }
  if ((options.tnam || options.tdst || options.tjxr) && !gf::has_v7_pools(version)) {
    throw Error("TNAM, TDST and TJXR pools need version 7");
  }

  // Check every edge and count the edges of each source.
  WriterCsr csr;
  csr.first_edge.assign(std::uint64_t{node_count} + 1, 0);
  // grouped stays true only while from never decreases; then file positions equal the given
  // indices and no remapping is needed.
  bool grouped = true;  // already grouped by source: the file keeps the given order
  NodeIndex previous_from = 0;
  for (EdgeIndex i = 0; i < edge_count; ++i) {
    const GraphWriterEdge e = source.edge(i);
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
    if (e.from < previous_from) grouped = false;
    previous_from = e.from;
    ++csr.first_edge[std::uint64_t{e.from} + 1];
  }
  // After the prefix sum, first_edge[v] is the number of edges from nodes below v.
  std::partial_sum(csr.first_edge.begin(), csr.first_edge.end(), csr.first_edge.begin());
  // Restriction pairs are checked only when they will be written.
  if (write_restrictions) {
    for (const RestrictionPair& pair : restriction_pairs) {
      if (pair.from_edge >= edge_count || pair.to_edge >= edge_count) {
        throw Error(fmt::format("Turn restriction from edge {} to edge {} names an edge the graph does not have",
                                pair.from_edge, pair.to_edge));
      }
    }
  }

  // Otherwise group them by source, keeping the given order within a source (a counting sort).
  std::vector<EdgeIndex> order;       // given index at each file position; empty when grouped
  std::vector<EdgeIndex> new_index;   // file position of each given index; empty when grouped
  if (!grouped) {
    order.resize(edge_count);
    new_index.resize(edge_count);
    // Stable counting sort. For example, sources [1, 0, 1] give first_edge [0, 1, 3], order [1, 0,
    // 2] and new_index [1, 0, 2].
    std::vector<std::uint32_t> fill(csr.first_edge.begin(), csr.first_edge.end() - 1);
    for (EdgeIndex i = 0; i < edge_count; ++i) {
      const EdgeIndex position = fill[source.edge(i).from]++;
      order[position] = i;
      new_index[i] = position;
    }
  }
  const auto given_at = [&](EdgeIndex position) { return grouped ? position : order[position]; };

  // The grid before the targets: its temporary arrays (12 bytes a node) and the targets (4 bytes
  // an edge) are never held at once.
  Grid grid;
  {
    std::vector<float> lats(node_count);
    std::vector<float> lons(node_count);
    for (NodeIndex i = 0; i < node_count; ++i) {
      const GraphWriterNode node = source.node(i);
      lats[i] = static_cast<float>(node.lat);
      lons[i] = static_cast<float>(node.lon);
      // The check applies after conversion to float, the precision actually stored.
      if (!std::isfinite(lats[i]) || !std::isfinite(lons[i])) {
        throw Error(fmt::format("Node {} has no valid position", i));
      }
    }
    grid = build_grid(lats, lons, options.cell_size_deg);
  }

  // Targets in file order, and the long-length table: lengths that do not fit 16 bits of
  // decimetres, one entry per distinct value, since the record holds a 16-bit index into it.
  std::vector<float> long_lengths;
  absl::flat_hash_map<std::uint32_t, std::uint16_t> long_index;
  csr.targets.resize(edge_count);
  for (EdgeIndex position = 0; position < edge_count; ++position) {
    const GraphWriterEdge e = source.edge(given_at(position));
    csr.targets[position] = e.to;
    const float length_m = stored_length_at_least(e.length_m);
    if (length_m <= longest_short_length) continue;
    // The key is the float's bit pattern, so equal lengths share one entry. Each new value gets
    // the next index.
    const auto [it, inserted] = long_index.try_emplace(std::bit_cast<std::uint32_t>(length_m),
                                                       static_cast<std::uint16_t>(long_lengths.size()));
    if (inserted) {
      // Indices 0..65535 fit the 16-bit field; a 65537th distinct value throws.
      if (long_lengths.size() > UINT16_MAX) {
        throw Error("More than 65536 distinct edge lengths above 6553.4 m; the format cannot hold them");
      }
      long_lengths.push_back(length_m);
    }
  }

  std::vector<std::uint8_t> main_bits;
  // Needs csr.targets and first_edge complete. It runs before writing begins because the header
  // gives the reverse section's offset, not the bitset itself.
  if (write_main) main_bits = main_component_bits(csr, options);

  // Where the sections behind the fixed ones start, for the header.
  const std::uint64_t base_end = gf::header_size + std::uint64_t{node_count} * (sizes.node + 8) +
                                 std::uint64_t{edge_count} * sizes.edge + grid.cell_offsets.size() * 4 +
                                 grid.cell_nodes.size() * 4 + long_lengths.size() * 4;
  // Two u32 counts, 8 bytes a pair and 24 bytes a triple.
  const std::uint64_t restrictions_size =
      write_restrictions ? 8 + restriction_pairs.size() * std::uint64_t{8} + osm_triples.size() * std::uint64_t{24} : 0;

  ByteWriter out(write);
  // The header fields go out in the order whose fixed offsets MappedGraph::open reads. An offset
  // of 0 marks an absent restriction or reverse section.
  out.put_tag(gf::magic);
  out.put(version);
  out.put(node_count);
  out.put(edge_count);
  out.put(grid.cell_size);
  out.put(grid.origin_lat);
  out.put(grid.origin_lon);
  out.put(grid.rows);
  out.put(grid.cols);
  out.put(static_cast<std::uint32_t>(long_lengths.size()));
  out.put(write_restrictions ? base_end : std::uint64_t{0});
  out.put(write_restrictions ? static_cast<std::uint32_t>(restriction_pairs.size()) : std::uint32_t{0});
  out.put(write_restrictions ? static_cast<std::uint32_t>(osm_triples.size()) : std::uint32_t{0});
  out.put(write_reverse ? base_end + restrictions_size : std::uint64_t{0});

  for (NodeIndex i = 0; i < node_count; ++i) {
    const GraphWriterNode node = source.node(i);
    out.put(static_cast<float>(node.lat));
    out.put(static_cast<float>(node.lon));
    out.put(csr.first_edge[i]);
    // Lat, lon and first edge fill 12 bytes; zeros pad the record to the version's node size.
    for (std::uint32_t pad = 12; pad < sizes.node; ++pad) out.put(std::uint8_t{0});
  }
  for (NodeIndex i = 0; i < node_count; ++i) out.put(source.node(i).osm_id);
  // Progress counts the nodes once and the edges twice: once for the edge records and once for the
  // reverse adjacency.
  const std::uint64_t work = std::uint64_t{node_count} + 2ull * edge_count;
  const auto report = [&](std::uint64_t done) {
    if (options.on_progress) options.on_progress(done, work);
  };
  report(node_count);

  for (EdgeIndex position = 0; position < edge_count; ++position) {
    // Reports once every 65536 edges.
    if ((position & 0xFFFFu) == 0) report(std::uint64_t{node_count} + position);
    const GraphWriterEdge e = source.edge(given_at(position));
    std::uint8_t flags = static_cast<std::uint8_t>(e.access << gf::access_shift);
    if (e.toll) flags |= gf::flag_toll;
    if (e.flag_bit1) flags |= gf::flag_bit1;
    if (e.flag_bit2) flags |= gf::flag_bit2;
    std::uint16_t stored_length = 0;
    const float length_m = stored_length_at_least(e.length_m);
    if (length_m > longest_short_length) {
      // at() cannot miss here, because the same stored_length_at_least value was entered into the
      // table in the earlier pass.
      stored_length = long_index.at(std::bit_cast<std::uint32_t>(length_m));
      flags |= gf::flag_long_length;
    } else {
      // A whole number of decimetres as decoded: times ten it is that number to within float error.
      stored_length = static_cast<std::uint16_t>(std::lround(static_cast<double>(length_m) * 10.0));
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
    // The bytes written per edge must add up to record_sizes(version).edge, or every section the
    // reader locates after the edges shifts.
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

  if (write_restrictions) {
    out.put(static_cast<std::uint32_t>(restriction_pairs.size()));
    for (const RestrictionPair& pair : restriction_pairs) {
      // Restriction edges are given in source indices and are written as file positions.
      out.put(grouped ? pair.from_edge : new_index[pair.from_edge]);
      out.put(grouped ? pair.to_edge : new_index[pair.to_edge]);
    }
    out.put(static_cast<std::uint32_t>(osm_triples.size()));
    for (const OsmTriple& triple : osm_triples) {
      out.put(triple.from_osm);
      out.put(triple.via_osm);
      out.put(triple.to_osm);
    }
  }

  if (write_reverse) {
    report(std::uint64_t{node_count} + edge_count);
    out.put_tag(gf::rcsr_tag);
    out.put(node_count);
    out.put(edge_count);
    put_reverse_adjacency(out, csr);
    if (write_main) {
      out.put_tag(gf::mccm_tag);
      out.put(node_count);
      out.put(static_cast<std::uint32_t>(main_bits.size()));
      out.put_bytes(main_bits.data(), main_bits.size());
      // The pools are written in the order the reader chains them: TREF, then TNAM, TDST and TJXR,
      // each right behind the one before.
      if (options.tref) put_string_pool(out, gf::tref_tag, *options.tref);
      if (options.tnam) put_string_pool(out, gf::tnam_tag, *options.tnam);
      if (options.tdst) put_string_pool(out, gf::tdst_tag, *options.tdst);
      if (options.tjxr) put_string_pool(out, gf::tjxr_tag, *options.tjxr);
    }
  }
  // The final flush passes on the last partial chunk, which ByteWriter would otherwise drop.
  out.flush();
  report(work);
}

// The in-memory variant appends every chunk into one vector, which then holds the whole file.
std::vector<std::uint8_t> encode_graph_file(const GraphFileContent& content, const GraphWriteOptions& options) {
  std::vector<std::uint8_t> bytes;
  encode_graph_file(ContentSource(content), options, [&bytes](std::string_view chunk) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  });
  return bytes;
}

// The encoding runs inside write_file_atomically, which receives each chunk through the
// ChunkWriter it passes in.
void write_graph_file(const std::string& path, const GraphSource& source, const GraphWriteOptions& options,
                      std::span<const std::string> inputs) {
  write_file_atomically(
      path, [&](const ChunkWriter& write) { encode_graph_file(source, options, write); }, inputs);
}

void write_graph_file(const std::string& path, const GraphFileContent& content, const GraphWriteOptions& options,
                      std::span<const std::string> inputs) {
  write_graph_file(path, ContentSource(content), options, inputs);
}

}  // namespace voltaro_routing
