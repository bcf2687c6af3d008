/*
 * Opens a memory-mapped graph file and exposes its nodes, edges, grid, restrictions, reverse
 * adjacency, main component and string pools. open checks the header and computes each fixed
 * section's offset from the counts, throwing if the file is too short. It then reads the optional
 * restriction payload. Next it settles the reverse adjacency, either the embedded one or one
 * rebuilt in memory. Then it settles the main component bitset, embedded or computed, and finally
 * locates the string pools chained behind that bitset. The order matters, because the main
 * component walks in-edges and the pools are found relative to the reverse section. Corrupt
 * optional sections only cause warnings and fallbacks; corrupt core data throws Error through the
 * fail_* helpers.
 */
#include "voltaro_routing/graph/graph.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "voltaro_routing/graph/main_component.h"
#include "voltaro_routing/graph/reverse_adjacency.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/graph/road_class.h"

namespace voltaro_routing {
namespace {

namespace gf = graph_format;

// The record codes come from the shared tables; the counts in graph.h must agree with them.
static_assert(kRoadClassCount == road_class_count);
static_assert(kCountryCount == country_code_max);

// Every log line of this file goes through this one named logger.
spdlog::logger& graph_log() { return log::logger("voltaro_routing::graph"); }

// Testing offset <= len first keeps len - offset from wrapping before the 4-byte comparison.
bool tag_at(const std::uint8_t* base, std::uint64_t len, std::uint64_t offset, const char (&tag)[4]) {
  return offset <= len && len - offset >= 4 && std::memcmp(base + offset, tag, 4) == 0;
}

std::string percent_text(std::uint32_t members, std::uint32_t node_count) {
  // An empty graph has an empty component; 0.0% reads better than NaN.
  const double percent = node_count == 0 ? 0.0 : 100.0 * members / node_count;
  return format::fixed(percent, 1);
}

// Valid when the section lies inside the file, carries the header's counts and its closing start
// entry equals E. The other start entries are checked where they are read.
bool validate_embedded_rcsr(const std::uint8_t* base, std::uint64_t len, std::uint64_t offset,
                            std::uint32_t node_count, std::uint32_t edge_count) {
  // The RCSR layout is: a tag, the node count and the edge count (12 bytes), then N+1 start
  // entries of 4 bytes, then E entries of 8 bytes. The section end is offset + 16 + 4N + 8E.
  if (gf::sat_add(offset, 12) > len) return false;
  if (!tag_at(base, len, offset, gf::rcsr_tag)) return false;
  if (gf::load_u32(base + offset + 4) != node_count || gf::load_u32(base + offset + 8) != edge_count) return false;
  const std::uint64_t end = gf::sat_add(
      gf::sat_add(gf::sat_add(offset, 16), gf::sat_mul(4, node_count)), gf::sat_mul(8, edge_count));
  // sat_add and sat_mul saturate on overflow, so UINT64_MAX here means the section size
  // overflowed.
  if (end == UINT64_MAX || end > len) return false;
  // The closing start entry is the (N+1)th one, at offset + 12 + 4N. For N = 3 that is offset +
  // 24.
  return gf::load_u32(base + offset + 12 + std::uint64_t{node_count} * 4) == edge_count;
}

// The start of the bitset when a valid MCCM section lies at `offset`.
std::optional<std::uint64_t> mccm_bitset_base_if_valid(const std::uint8_t* base, std::uint64_t len,
                                                       std::uint64_t offset, std::uint32_t node_count) {
  if (gf::sat_add(offset, 12) > len) return std::nullopt;
  if (!tag_at(base, len, offset, gf::mccm_tag)) return std::nullopt;
  if (gf::load_u32(base + offset + 4) != node_count) return std::nullopt;
  // One bit per node, rounded up to whole bytes: 10 nodes need 2 bytes.
  const std::uint64_t byte_length = (std::uint64_t{node_count} + 7) / 8;
  if (gf::load_u32(base + offset + 8) != byte_length) return std::nullopt;
  // offset + 12 cannot wrap here, because sat_add(offset, 12) <= len was already checked.
  if (gf::sat_add(offset + 12, byte_length) > len) return std::nullopt;
  return offset + 12;
}

// The MCCM section starts right where the RCSR section ends, computed with the same saturating sum
// as in validate_embedded_rcsr.
std::uint64_t mccm_offset(std::uint64_t reverse_offset, std::uint32_t node_count, std::uint32_t edge_count) {
  return gf::sat_add(gf::sat_add(gf::sat_add(reverse_offset, 16), gf::sat_mul(4, node_count)),
                     gf::sat_mul(8, edge_count));
}

// end is the first byte past the pool, where a following pool is expected to start.
struct ParsedPool {
  StringPool pool;
  std::uint64_t end = 0;
};

// A pool is laid out as a tag, a u32 count, count u32 values, a u32 blob length, then the blob.
// The returned StringPool records where the values and the blob start, and the count.
std::optional<ParsedPool> parse_string_pool(const std::uint8_t* base, std::uint64_t len, std::uint64_t start,
                                            const char (&tag)[4]) {
  if (gf::sat_add(start, 8) > len) return std::nullopt;
  if (!tag_at(base, len, start, tag)) return std::nullopt;
  const std::uint32_t count = gf::load_u32(base + start + 4);
  // start + 8 is known to be within len, and a 32-bit count times 4 cannot overflow 64 bits.
  const std::uint64_t values_end = gf::sat_add(start + 8, std::uint64_t{count} * 4);
  if (gf::sat_add(values_end, 4) > len) return std::nullopt;
  const std::uint32_t blob_length = gf::load_u32(base + values_end);
  const std::uint64_t end = gf::sat_add(values_end + 4, blob_length);
  if (end > len) return std::nullopt;
  return ParsedPool{StringPool{start + 8, values_end + 4, count}, end};
}

// The main component of a file without a valid embedded bitset, over whichever reverse adjacency
// the graph settled on. Logs its progress and result.
MainComponent compute_main_component_from_mmap(const MappedGraph& graph) {
  spdlog::logger& logger = graph_log();
  logger.info("Computing main strongly connected component...");
  const auto started = std::chrono::steady_clock::now();
  MainComponent component = compute_main_component(graph);
  logger.info("Main SCC: {} nodes ({}%), fwd-reach={}, bwd-reach={}, computed in {}ms", component.members,
              percent_text(component.members, graph.node_count()), component.forward_reach,
              component.backward_reach, format::duration_ms(std::chrono::steady_clock::now() - started));
  return component;
}

// The TREF pool directly behind a valid MCCM section at `mccm_offset`.
std::optional<ParsedPool> parse_tref_after_mccm(const std::uint8_t* base, std::uint64_t len, std::uint64_t mccm_offset,
                                                std::uint32_t node_count) {
  // The TREF pool is looked for right behind the bitset's ceil(N/8) bytes.
  const auto bitset = mccm_bitset_base_if_valid(base, len, mccm_offset, node_count);
  if (!bitset) return std::nullopt;
  return parse_string_pool(base, len, *bitset + (std::uint64_t{node_count} + 7) / 8, gf::tref_tag);
}

// Each pool is empty when it is missing or invalid at its expected position.
struct V7Pools {
  std::optional<StringPool> tnam;
  std::optional<StringPool> tdst;
  std::optional<StringPool> tjxr;
};

// TNAM, TDST and TJXR in turn from `start`; a missing pool leaves the next one expected where it
// would have started.
V7Pools parse_v7_string_pools_after_tref(const std::uint8_t* base, std::uint64_t len, std::uint64_t start) {
  V7Pools pools;
  std::uint64_t next = start;
  if (const auto tnam = parse_string_pool(base, len, next, gf::tnam_tag)) {
    pools.tnam = tnam->pool;
    next = tnam->end;
  }
  if (const auto tdst = parse_string_pool(base, len, next, gf::tdst_tag)) {
    pools.tdst = tdst->pool;
    next = tdst->end;
  }
  // TJXR is the last pool, so its end is not needed.
  if (const auto tjxr = parse_string_pool(base, len, next, gf::tjxr_tag)) pools.tjxr = tjxr->pool;
  return pools;
}

}  // namespace

std::optional<std::string_view> EdgeView::road_class() const {
  return road_class_name(road_class_code);
}

std::optional<std::string_view> EdgeView::country() const {
  return country_code_name(country_code);
}

// Moving the owned vectors keeps their heap buffers, so reverse_starts_, reverse_entries_ and
// main_bits_ still point at valid data when they refer to those vectors.
MappedGraph::MappedGraph(MappedGraph&&) noexcept = default;
MappedGraph& MappedGraph::operator=(MappedGraph&&) noexcept = default;
MappedGraph::~MappedGraph() = default;

MappedGraph MappedGraph::open(const std::string& path) {
  MappedGraph graph;
  graph.path_ = path;
  graph.mapping_ = FileMapping::map_read_only(path);
  const std::uint8_t* base = graph.mapping_.data();
  const std::uint64_t len = graph.mapping_.size();

  // The file must hold a whole header before any fixed header offset is read.
  if (len < gf::header_size) throw Error(fmt::format("Graph file too small for header ({} bytes)", len));
  if (std::memcmp(base, gf::magic, 4) != 0) {
    // The magic is printed as numbers, so unprintable bytes still show in the message.
    throw Error(fmt::format("Invalid magic bytes: [{}, {}, {}, {}]", base[0], base[1], base[2], base[3]));
  }
  graph.version_ = gf::load_u32(base + gf::off_version);
  // Throws Error for versions outside the supported range, before any version-specific layout is
  // used.
  gf::require_supported_version(graph.version_);

  graph.node_count_ = gf::load_u32(base + gf::off_node_count);
  graph.edge_count_ = gf::load_u32(base + gf::off_edge_count);
  graph.grid_.cell_size = gf::load_f32(base + gf::off_cell_size);
  graph.grid_.origin_lat = gf::load_f32(base + gf::off_origin_lat);
  graph.grid_.origin_lon = gf::load_f32(base + gf::off_origin_lon);
  graph.grid_.rows = gf::load_u32(base + gf::off_grid_rows);
  graph.grid_.cols = gf::load_u32(base + gf::off_grid_cols);
  graph.long_length_count_ = gf::load_u32(base + gf::off_long_length_count);
  // The size of a node record and of an edge record depends on the version, and every later
  // section offset depends on these sizes.
  const gf::RecordSizes sizes = gf::record_sizes(graph.version_);
  graph.node_record_size_ = sizes.node;
  graph.edge_record_size_ = sizes.edge;

  // Every size in 64 bits; the grid term saturates, since rows and columns are both 32-bit.
  const std::uint64_t n = graph.node_count_;
  const std::uint64_t cell_count = std::uint64_t{graph.grid_.rows} * graph.grid_.cols;
  // n is below 2^32 and a record is small, so these products cannot overflow 64 bits.
  const std::uint64_t osm_ids_at = gf::header_size + n * sizes.node;
  const std::uint64_t edges_at = osm_ids_at + n * 8;
  const std::uint64_t cell_offsets_at = edges_at + std::uint64_t{graph.edge_count_} * sizes.edge;
  // The grid has rows × cols cells plus one closing offset, 4 bytes each; this sum saturates like
  // the rest.
  const std::uint64_t cell_nodes_at = gf::sat_add(cell_offsets_at, gf::sat_mul(gf::sat_add(cell_count, 1), 4));
  const std::uint64_t long_lengths_at = gf::sat_add(cell_nodes_at, n * 4);
  graph.base_file_end_ = gf::sat_add(long_lengths_at, std::uint64_t{graph.long_length_count_} * 4);
  // base_file_end_ also marks where the optional sections may begin; load_restrictions checks its
  // offset against it.
  if (len < graph.base_file_end_) {
    throw Error(fmt::format("Graph file truncated: {} bytes, expected at least {}", len, graph.base_file_end_));
  }
  if (cell_count >= UINT32_MAX) {
    // Cell indices are 32-bit; only a file of more than 16 GiB of cell offsets could get here.
    throw Error(fmt::format("Corrupt graph file {}: grid of {}x{} cells exceeds 32-bit cell indices", path,
                            graph.grid_.rows, graph.grid_.cols));
  }
  // The section pointers point into the mapping, so they stay valid only as long as mapping_ does.
  graph.nodes_ = base + gf::header_size;
  graph.osm_ids_ = base + osm_ids_at;
  graph.edges_ = base + edges_at;
  graph.cell_offsets_ = base + cell_offsets_at;
  graph.cell_nodes_ = base + cell_nodes_at;
  graph.long_lengths_ = base + long_lengths_at;

  if (gf::has_restrictions(graph.version_)) graph.load_restrictions();
  // The sorts run for every version; when restrictions were not loaded, they sort empty vectors.
  std::sort(graph.restriction_pairs_.begin(), graph.restriction_pairs_.end());
  std::sort(graph.osm_triples_.begin(), graph.osm_triples_.end());

  graph_log().info("Opened graph: {} nodes, {} edges, {}x{} grid, {} restriction pairs, {} OSM triples, {} MB",
                   graph.node_count_, graph.edge_count_, graph.grid_.rows, graph.grid_.cols,
                   graph.restriction_pairs_.size(), graph.osm_triples_.size(),
                   format::fixed(static_cast<double>(len) / 1048576.0, 1));

  // 0 means the version has no reverse-section offset in its header. The steps below use it as "no
  // embedded section".
  const std::uint64_t reverse_offset =
      gf::has_reverse_section(graph.version_) ? gf::load_u64(base + gf::off_reverse_section) : 0;
  // The main component walks in-edges, so the reverse adjacency has to be settled first.
  graph.settle_reverse_adjacency(reverse_offset);
  graph.settle_main_component(reverse_offset);
  graph.locate_string_pools(reverse_offset);
  return graph;
}

// Reads a u32 pair count and 8-byte pairs, then a u32 triple count and 24-byte triples. Each part
// that fits is loaded; an invalid offset or a truncated part is logged, and that part stays empty.
void MappedGraph::load_restrictions() {
  const std::uint8_t* base = mapping_.data();
  const std::uint64_t len = mapping_.size();
  const std::uint64_t offset = gf::load_u64(base + gf::off_restriction_payload);
  const std::uint32_t header_pairs = gf::load_u32(base + gf::off_header_pair_count);
  const std::uint32_t header_triples = gf::load_u32(base + gf::off_header_triple_count);
  // The payload must start after the fixed sections and inside the file.
  if (offset < base_file_end_ || offset >= len) {
    graph_log().warn(
        "V3 graph {}: restriction_payload_offset {} invalid (base_file_end={}, len={}); header lists {} pairs + {} "
        "triples \u2014 turn restrictions were NOT loaded (routing behaves like unrestricted)",
        path_, offset, base_file_end_, len, header_pairs, header_triples);
    return;
  }
  std::uint64_t cursor = offset;
  // A payload starting within 4 bytes of the end has no complete pair count: nothing loads, and
  // the mismatch warning below names the counts the header promised.
  if (len - cursor >= 4) {
    const std::uint32_t pair_count = gf::load_u32(base + cursor);
    cursor += 4;
    const std::uint64_t pair_bytes = std::uint64_t{pair_count} * 8;
    // cursor is at most len and pair_bytes is below 2^35, so this sum cannot overflow.
    if (cursor + pair_bytes > len) {
      graph_log().warn("V3 graph {}: restriction pairs truncated at offset {} (expected {} bytes past count)", path_,
                       cursor, pair_bytes);
    } else {
      restriction_pairs_.resize(pair_count);
      for (std::uint32_t i = 0; i < pair_count; ++i, cursor += 8) {
        restriction_pairs_[i] = {gf::load_u32(base + cursor), gf::load_u32(base + cursor + 4)};
      }
    }
    if (len - cursor >= 4) {
      const std::uint32_t triple_count = gf::load_u32(base + cursor);
      cursor += 4;
      const std::uint64_t triple_bytes = std::uint64_t{triple_count} * 24;
      if (cursor + triple_bytes > len) {
        graph_log().warn("V3 graph {}: restriction triples truncated at offset {} (expected {} bytes past count)",
                         path_, cursor, triple_bytes);
      } else {
        osm_triples_.resize(triple_count);
        for (std::uint32_t i = 0; i < triple_count; ++i, cursor += 24) {
          osm_triples_[i] = {gf::load_i64(base + cursor), gf::load_i64(base + cursor + 8),
                             gf::load_i64(base + cursor + 16)};
        }
      }
    }
  }
  // Any partial load, or counts differing from the header, ends up in this one warning.
  if (restriction_pairs_.size() != header_pairs || osm_triples_.size() != header_triples) {
    graph_log().warn(
        "V3 graph {}: restriction payload/header mismatch \u2014 loaded {} pairs + {} triples vs header {} + {} (file "
        "may be corrupt or from an incompatible writer)",
        path_, restriction_pairs_.size(), osm_triples_.size(), header_pairs, header_triples);
  }
}

// Uses the embedded RCSR when it validates; the pointers then point into the mapping and no copy
// is made. Otherwise it builds the adjacency in memory and points at the owned vectors. Either
// way, reverse_starts_ and reverse_entries_ refer to the same layout.
void MappedGraph::settle_reverse_adjacency(std::uint64_t reverse_offset) {
  const std::uint8_t* base = mapping_.data();
  if (reverse_offset != 0) {
    if (validate_embedded_rcsr(base, mapping_.size(), reverse_offset, node_count_, edge_count_)) {
      // The start entries follow the tag and the two counts; the entries follow the N+1 start
      // entries.
      reverse_starts_ = base + reverse_offset + 12;
      reverse_entries_ = base + reverse_offset + 16 + std::uint64_t{node_count_} * 4;
      reverse_mapped_ = true;
      graph_log().info("Reverse CSR: mmap-backed at offset {} (zero-copy, {} edges)", reverse_offset, edge_count_);
      return;
    }
    graph_log().warn("V4+ graph: embedded reverse CSR at offset {} invalid; rebuilding from forward CSR",
                     reverse_offset);
  }
  graph_log().info("Building reverse adjacency ({} edges)...", edge_count_);
  const auto started = std::chrono::steady_clock::now();
  // The build assumes the first-edge ranges tile the edges; node 0 starting at edge 0 plus the
  // checks in out_edges guarantee it.
  if (node_count_ > 0) {
    const std::uint32_t first = gf::load_u32(nodes_ + gf::node_first_edge);
    if (first != 0) {
      throw Error(fmt::format("Corrupt graph file {}: node 0 starts at edge {}, expected 0", path_, first));
    }
  }
  // A bad target or first-edge value fails with the corrupt-file error.
  ReverseAdjacency built = build_reverse_adjacency(*this);
  owned_reverse_starts_ = std::move(built.starts);
  owned_reverse_entries_ = std::move(built.entries);
  // Viewing the owned arrays as bytes lets the accessors read them the same way as mapped data.
  reverse_starts_ = reinterpret_cast<const std::uint8_t*>(owned_reverse_starts_.data());
  reverse_entries_ = reinterpret_cast<const std::uint8_t*>(owned_reverse_entries_.data());
  reverse_mapped_ = false;
  graph_log().info("Reverse adjacency built in {}ms",
                   format::duration_ms(std::chrono::steady_clock::now() - started));
}

// Uses the embedded bitset when the version has one and it validates; otherwise it computes the
// component at open and keeps the bits in owned_main_bits_. The bitset is looked for behind the
// reverse section's computed end even if that section failed validation; the MCCM checks alone
// decide whether it is used.
void MappedGraph::settle_main_component(std::uint64_t reverse_offset) {
  const std::uint8_t* base = mapping_.data();
  if (gf::has_main_component_section(version_) && reverse_offset != 0) {
    const std::uint64_t section = mccm_offset(reverse_offset, node_count_, edge_count_);
    if (const auto bitset = mccm_bitset_base_if_valid(base, mapping_.size(), section, node_count_)) {
      main_bits_ = base + *bitset;
      main_component_mapped_ = true;
      spdlog::logger& logger = graph_log();
      // Counting the members reads the whole bitset; only do it when the line is shown, so that
      // opening stays independent of the graph's size.
      if (logger.should_log(spdlog::level::info)) {
        std::uint64_t members = 0;
        // For 10 nodes, one full byte is counted whole and the last byte is masked to its low 2
        // bits (mask 0b11), so padding bits are never counted.
        const std::uint64_t full_bytes = node_count_ / 8;
        for (std::uint64_t i = 0; i < full_bytes; ++i) members += static_cast<unsigned>(std::popcount(main_bits_[i]));
        if (node_count_ % 8 != 0) {
          const unsigned mask = (1u << (node_count_ % 8)) - 1u;
          members += static_cast<unsigned>(std::popcount(static_cast<unsigned>(main_bits_[full_bytes] & mask)));
        }
        logger.info("Main SCC: mmap-backed bitset at offset {} \u2014 {} nodes ({}%)", *bitset, members,
                    percent_text(static_cast<std::uint32_t>(members), node_count_));
      }
      return;
    }
    graph_log().warn("V5 graph {}: embedded main SCC at offset {} invalid; computing at open", path_, section);
  }
  MainComponent component = compute_main_component_from_mmap(*this);
  owned_main_bits_ = std::move(component.bits);
  main_bits_ = owned_main_bits_.data();
  main_component_mapped_ = false;
}

// The TREF pool is found only behind a valid MCCM section, and the version-7 pools only behind a
// TREF pool. A missing link leaves the later pools unset.
void MappedGraph::locate_string_pools(std::uint64_t reverse_offset) {
  if (!gf::has_tref_pool(version_) || reverse_offset == 0) return;
  const std::uint8_t* base = mapping_.data();
  const std::uint64_t len = mapping_.size();
  const auto tref = parse_tref_after_mccm(base, len, mccm_offset(reverse_offset, node_count_, edge_count_), node_count_);
  if (!tref) return;
  tref_ = tref->pool;
  if (!gf::has_v7_pools(version_)) return;
  V7Pools pools = parse_v7_string_pools_after_tref(base, len, tref->end);
  tnam_ = pools.tnam;
  tdst_ = pools.tdst;
  tjxr_ = pools.tjxr;
}

// Collects the incoming edges in reverse-adjacency order into a vector, reserving their exact
// number first.
std::vector<InEdge> MappedGraph::in_edges(NodeIndex node) const {
  const EdgeRange positions = in_edge_positions(node);
  std::vector<InEdge> result;
  result.reserve(positions.end - positions.begin);
  for (std::uint32_t p = positions.begin; p < positions.end; ++p) result.push_back(in_edge_at(p));
  return result;
}

// Scans the node's incoming edges in order and returns the first whose source has the given OSM
// id, or nullopt when none does.
std::optional<EdgeIndex> MappedGraph::incoming_edge_idx_from_source_osm(NodeIndex node,
                                                                        std::int64_t source_osm) const {
  const EdgeRange positions = in_edge_positions(node);
  for (std::uint32_t p = positions.begin; p < positions.end; ++p) {
    const InEdge in = in_edge_at(p);
    if (osm_id(in.source) == source_osm) return in.edge;
  }
  return std::nullopt;
}

// Each fail_* helper throws Error naming the file, the bad values and the counts they exceed.
void MappedGraph::fail_first_edge(NodeIndex node, std::uint32_t begin, std::uint32_t end) const {
  throw Error(fmt::format("Corrupt graph file {}: node {} has edges {}..{} of {}", path_, node, begin, end,
                          edge_count_));
}

void MappedGraph::fail_edge_target(EdgeIndex edge, std::uint32_t target) const {
  throw Error(fmt::format("Corrupt graph file {}: edge {} targets node {} of {}", path_, edge, target, node_count_));
}

void MappedGraph::fail_reverse_start(NodeIndex node, std::uint32_t begin, std::uint32_t end) const {
  throw Error(fmt::format("Corrupt graph file {}: node {} has incoming entries {}..{} of {}", path_, node, begin,
                          end, edge_count_));
}

void MappedGraph::fail_reverse_entry(std::uint32_t position, InEdge entry) const {
  throw Error(fmt::format("Corrupt graph file {}: incoming entry {} is edge {} from node {} ({} nodes, {} edges)",
                          path_, position, entry.edge, entry.source, node_count_, edge_count_));
}

void MappedGraph::fail_cell_offsets(std::uint32_t cell, std::uint32_t begin, std::uint32_t end) const {
  throw Error(fmt::format("Corrupt graph file {}: grid cell {} lists nodes {}..{} of {}", path_, cell, begin, end,
                          node_count_));
}

void MappedGraph::fail_cell_node(std::uint32_t position, std::uint32_t node) const {
  throw Error(fmt::format("Corrupt graph file {}: grid entry {} is node {} of {}", path_, position, node,
                          node_count_));
}

// Returns the lowest-indexed edge from u to v; any later parallel edges are not considered.
// Returns nullopt when u has no edge to v.
std::optional<EdgeView> first_edge_between(const MappedGraph& graph, NodeIndex u, NodeIndex v) {
  const EdgeRange range = graph.out_edges(u);
  for (EdgeIndex e = range.begin; e < range.end; ++e) {
    if (graph.edge_target(e) == v) return graph.edge(e);
  }
  return std::nullopt;
}

}  // namespace voltaro_routing
