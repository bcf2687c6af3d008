#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "voltaro_routing/graph/graph_format.h"
#include "voltaro_routing/graph/mapped_file.h"

// The memory-mapped road graph file (format versions 1 to 7): opened, validated and read in
// place. Only the turn restrictions are copied; the reverse adjacency and the main strongly
// connected component are read from the file when it carries them and built at open otherwise.
//
// A MappedGraph is immutable after `open` and may be shared by any number of readers.
// Every index read from the file is checked where it is read: a value out of bounds throws
// Error("Corrupt graph file {path}: …") instead of reading outside the mapping.
namespace voltaro_routing {

using NodeIndex = std::uint32_t;
using EdgeIndex = std::uint32_t;
static_assert(sizeof(NodeIndex) == 4 && sizeof(EdgeIndex) == 4, "graph indices are 32-bit");

// Road class codes 0..13 of the file; any other code is an unknown class.
inline constexpr std::uint8_t kRoadClassCount = 14;
// Country codes 1..46 of the file; 0 and larger values mean none.
inline constexpr std::uint8_t kCountryCount = 46;

// One decoded edge, by value. Decoding is a handful of loads and never allocates.
struct EdgeView {
  NodeIndex target = 0;
  float length_m = 0.0f;
  std::uint8_t road_class_code = 255;  // < kRoadClassCount when known
  std::uint8_t max_speed_kmh = 0;      // 0 = none posted
  bool toll = false;
  bool flag_bit1 = false;  // reserved flag bits, not read by routing (see graph_format.h)
  bool flag_bit2 = false;
  bool has_elevation = false;
  std::uint8_t access = 0;        // 0 open, 1-3 discouraged, 4 only at route ends, 5-7 closed
  std::uint8_t country_code = 0;  // 1..kCountryCount when known
  float ele_from_m = 0.0f;
  float ele_to_m = 0.0f;
  // Reserved fields of versions 6 and 7 (indices into the string pools, see graph_format.h); 0
  // where the version has none.
  std::uint32_t aux_a = 0;
  std::array<std::uint8_t, 8> aux_b{};
  std::uint32_t aux_c = 0;
  std::uint8_t aux_d = 0;

  // "motorway" … "living_street", or nullopt for an unknown code.
  std::optional<std::string_view> road_class() const;
  // Two-letter ISO code, or nullopt.
  std::optional<std::string_view> country() const;
};

struct LatLon32 {
  float lat = 0.0f;
  float lon = 0.0f;
};

// A half-open range of edge indices [begin, end).
struct EdgeRange {
  EdgeIndex begin = 0;
  EdgeIndex end = 0;
  bool empty() const { return begin == end; }
};

// One incoming edge of a node: the forward edge `edge` from `source`.
struct InEdge {
  NodeIndex source = 0;
  EdgeIndex edge = 0;
};

struct RestrictionPair {
  EdgeIndex from_edge = 0;
  EdgeIndex to_edge = 0;
  friend auto operator<=>(const RestrictionPair&, const RestrictionPair&) = default;
};

struct OsmTriple {
  std::int64_t from_osm = 0;
  std::int64_t via_osm = 0;
  std::int64_t to_osm = 0;
  friend auto operator<=>(const OsmTriple&, const OsmTriple&) = default;
};

// Position of a string pool section (contents are not interpreted).
struct StringPool {
  std::uint64_t values_offset = 0;
  std::uint64_t blob_offset = 0;
  std::uint32_t count = 0;
};

struct GridInfo {
  float cell_size = 0.0f;
  float origin_lat = 0.0f;
  float origin_lon = 0.0f;
  std::uint32_t rows = 0;
  std::uint32_t cols = 0;
};

class MappedGraph {
 public:
  // Maps and validates `path`, loads its turn restrictions and takes or builds the reverse
  // adjacency and main component. Logs under voltaro_routing::graph. Throws Error with the
  // messages "Failed to open graph file: {path}", "Graph file too small for header ({len} bytes)",
  // …, and "Corrupt graph file {path}: …" when building a missing section meets a bad index.
  // Opening a file that carries its reverse adjacency and main component reads no node or edge.
  static MappedGraph open(const std::string& path);

  MappedGraph(MappedGraph&&) noexcept;
  MappedGraph& operator=(MappedGraph&&) noexcept;
  MappedGraph(const MappedGraph&) = delete;
  MappedGraph& operator=(const MappedGraph&) = delete;
  ~MappedGraph();

  const std::string& path() const { return path_; }
  std::uint32_t version() const { return version_; }
  std::uint32_t node_count() const { return node_count_; }
  std::uint32_t edge_count() const { return edge_count_; }
  std::uint64_t file_size() const { return mapping_.size(); }
  // The mapped file's bytes (file_size() of them), e.g. to fingerprint it.
  const std::uint8_t* file_data() const { return mapping_.data(); }
  GridInfo grid() const { return grid_; }
  std::uint32_t long_length_count() const { return long_length_count_; }

  // Requires: node < node_count().
  LatLon32 node_coord(NodeIndex node) const {
    const std::uint8_t* record = node_record(node);
    return {graph_format::load_f32(record + graph_format::node_lat),
            graph_format::load_f32(record + graph_format::node_lon)};
  }
  // Requires: node < node_count().
  std::int64_t osm_id(NodeIndex node) const {
    return graph_format::load_i64(osm_ids_ + std::uint64_t{node} * 8);
  }
  // The outgoing edges of `node`. Requires: node < node_count(). Throws the corrupt-file Error
  // when the stored first-edge values are decreasing or beyond edge_count().
  EdgeRange out_edges(NodeIndex node) const {
    const std::uint8_t* record = node_record(node);
    const std::uint32_t begin = graph_format::load_u32(record + graph_format::node_first_edge);
    const std::uint32_t end = node + 1 < node_count_
                                  ? graph_format::load_u32(record + node_record_size_ + graph_format::node_first_edge)
                                  : edge_count_;
    if (begin > end || end > edge_count_) [[unlikely]] fail_first_edge(node, begin, end);
    return {begin, end};
  }
  // Requires: edge < edge_count() (not checked, as on the hot path the range guarantees it).
  // Throws the corrupt-file Error when the stored target is not below node_count().
  EdgeView edge(EdgeIndex edge) const;
  // Just the target of an edge, checked against node_count(). Requires: edge < edge_count().
  NodeIndex edge_target(EdgeIndex edge) const {
    const NodeIndex target = graph_format::load_u32(edge_record(edge) + graph_format::edge_target);
    if (target >= node_count_) [[unlikely]] fail_edge_target(edge, target);
    return target;
  }

  // Positions of the incoming entries of `node` and the entry at a position, in stored order.
  // Requires: node < node_count(); position inside a range returned for some node. Both check
  // what they read and throw the corrupt-file Error on a bad value.
  EdgeRange in_edge_positions(NodeIndex node) const {
    const std::uint8_t* at = reverse_starts_ + std::uint64_t{node} * 4;
    const std::uint32_t begin = graph_format::load_u32(at);
    const std::uint32_t end = graph_format::load_u32(at + 4);
    if (begin > end || end > edge_count_) [[unlikely]] fail_reverse_start(node, begin, end);
    return {begin, end};
  }
  InEdge in_edge_at(std::uint32_t position) const {
    const std::uint8_t* at = reverse_entries_ + std::uint64_t{position} * 8;
    const InEdge in{graph_format::load_u32(at), graph_format::load_u32(at + 4)};
    if (in.source >= node_count_ || in.edge >= edge_count_) [[unlikely]] fail_reverse_entry(position, in);
    return in;
  }
  std::vector<InEdge> in_edges(NodeIndex node) const;  // convenience for tests and cold paths

  // Cache hints for a search that knows which node it expands next: start loading the first
  // and last of the edge records in `range`, or the first incoming entries of a node. They read
  // nothing the caller sees and never fault; the ranges must come from out_edges and
  // in_edge_positions.
  void prefetch_edges(EdgeRange range) const {
    if (range.empty()) return;
    __builtin_prefetch(edge_record(range.begin));
    __builtin_prefetch(edge_record(range.end - 1) + edge_record_size_ - 1);
  }
  void prefetch_in_entries(EdgeRange positions) const {
    if (positions.empty()) return;
    __builtin_prefetch(reverse_entries_ + std::uint64_t{positions.begin} * 8);
    __builtin_prefetch(reverse_entries_ + std::uint64_t{positions.end} * 8 - 1);
  }

  // Requires: node < node_count().
  bool in_main_component(NodeIndex node) const { return ((main_bits_[node >> 3] >> (node & 7u)) & 1u) != 0; }
  std::optional<EdgeIndex> incoming_edge_idx_from_source_osm(NodeIndex node, std::int64_t source_osm) const;

  const std::vector<RestrictionPair>& restriction_pairs() const { return restriction_pairs_; }
  const std::vector<OsmTriple>& osm_triples() const { return osm_triples_; }

  // Grid cells: cell index = row * cols + col; its nodes are cell_node(p) for p in cell_range(cell).
  // Requires: cell < rows * cols. Both throw the corrupt-file Error on a bad stored value.
  EdgeRange cell_range(std::uint32_t cell) const {
    const std::uint8_t* at = cell_offsets_ + std::uint64_t{cell} * 4;
    const std::uint32_t begin = graph_format::load_u32(at);
    const std::uint32_t end = graph_format::load_u32(at + 4);
    if (begin > end || end > node_count_) [[unlikely]] fail_cell_offsets(cell, begin, end);
    return {begin, end};
  }
  NodeIndex cell_node(std::uint32_t position) const {
    const NodeIndex node = graph_format::load_u32(cell_nodes_ + std::uint64_t{position} * 4);
    if (node >= node_count_) [[unlikely]] fail_cell_node(position, node);
    return node;
  }

  // Whether the reverse adjacency and the main component are read from the file (true) or were
  // built at open (false).
  bool has_mapped_reverse() const { return reverse_mapped_; }
  bool has_mapped_main_component() const { return main_component_mapped_; }
  const std::optional<StringPool>& tref() const { return tref_; }
  const std::optional<StringPool>& tnam() const { return tnam_; }
  const std::optional<StringPool>& tdst() const { return tdst_; }
  const std::optional<StringPool>& tjxr() const { return tjxr_; }

 private:
  MappedGraph() = default;

  const std::uint8_t* node_record(NodeIndex node) const { return nodes_ + std::uint64_t{node} * node_record_size_; }
  const std::uint8_t* edge_record(EdgeIndex edge) const { return edges_ + std::uint64_t{edge} * edge_record_size_; }

  // Throw "Corrupt graph file {path}: …" naming the bad value. Out of line: they are cold.
  [[noreturn]] void fail_first_edge(NodeIndex node, std::uint32_t begin, std::uint32_t end) const;
  [[noreturn]] void fail_edge_target(EdgeIndex edge, std::uint32_t target) const;
  [[noreturn]] void fail_reverse_start(NodeIndex node, std::uint32_t begin, std::uint32_t end) const;
  [[noreturn]] void fail_reverse_entry(std::uint32_t position, InEdge entry) const;
  [[noreturn]] void fail_cell_offsets(std::uint32_t cell, std::uint32_t begin, std::uint32_t end) const;
  [[noreturn]] void fail_cell_node(std::uint32_t position, std::uint32_t node) const;

  void load_restrictions();
  void settle_reverse_adjacency(std::uint64_t reverse_offset);
  void settle_main_component(std::uint64_t reverse_offset);
  void locate_string_pools(std::uint64_t reverse_offset);

  FileMapping mapping_;
  std::string path_;
  std::uint32_t version_ = 0;
  std::uint32_t node_count_ = 0;
  std::uint32_t edge_count_ = 0;
  std::uint32_t long_length_count_ = 0;
  std::uint32_t node_record_size_ = 0;
  std::uint32_t edge_record_size_ = 0;
  GridInfo grid_;
  std::uint64_t base_file_end_ = 0;
  bool reverse_mapped_ = false;
  bool main_component_mapped_ = false;

  // Section starts inside the mapping. The reverse and main-component pointers point either into
  // the mapping or into the owned arrays below, which have the file's byte layout, so every
  // accessor has one code path whichever representation is active.
  const std::uint8_t* nodes_ = nullptr;
  const std::uint8_t* osm_ids_ = nullptr;
  const std::uint8_t* edges_ = nullptr;
  const std::uint8_t* cell_offsets_ = nullptr;
  const std::uint8_t* cell_nodes_ = nullptr;
  const std::uint8_t* long_lengths_ = nullptr;
  const std::uint8_t* reverse_starts_ = nullptr;
  const std::uint8_t* reverse_entries_ = nullptr;
  const std::uint8_t* main_bits_ = nullptr;

  std::vector<RestrictionPair> restriction_pairs_;
  std::vector<OsmTriple> osm_triples_;
  // Owned forms, filled only when the file does not carry a valid section. Moving a vector keeps
  // its buffer, so the pointers above stay valid when the graph is moved.
  std::vector<std::uint32_t> owned_reverse_starts_;
  std::vector<InEdge> owned_reverse_entries_;
  std::vector<std::uint8_t> owned_main_bits_;  // bit i of byte i / 8, as in the file's bitset

  std::optional<StringPool> tref_;
  std::optional<StringPool> tnam_;
  std::optional<StringPool> tdst_;
  std::optional<StringPool> tjxr_;
};

// The first edge u → v among the outgoing edges of `u`, in edge order, or nullopt. Later
// parallel edges are never returned. Requires: u < graph.node_count().
std::optional<EdgeView> first_edge_between(const MappedGraph& graph, NodeIndex u, NodeIndex v);

inline EdgeView MappedGraph::edge(EdgeIndex edge) const {
  namespace gf = graph_format;
  const std::uint8_t* record = edge_record(edge);
  EdgeView view;
  view.target = gf::load_u32(record + gf::edge_target);
  if (view.target >= node_count_) [[unlikely]] fail_edge_target(edge, view.target);
  const std::uint16_t stored_length = gf::load_u16(record + gf::edge_length_dm);
  const std::uint8_t flags = record[gf::edge_flags];
  if ((flags & gf::flag_long_length) != 0) {
    view.length_m = stored_length < long_length_count_
                        ? gf::load_f32(long_lengths_ + std::uint64_t{stored_length} * 4)
                        : 0.0f;
  } else {
    view.length_m = gf::decimetres_to_metres(stored_length);
  }
  view.road_class_code = record[gf::edge_road_class];
  view.max_speed_kmh = record[gf::edge_max_speed];
  view.toll = (flags & gf::flag_toll) != 0;
  view.flag_bit1 = (flags & gf::flag_bit1) != 0;
  view.flag_bit2 = (flags & gf::flag_bit2) != 0;
  view.has_elevation = (flags & gf::flag_has_elevation) != 0;
  view.access = static_cast<std::uint8_t>(flags >> gf::access_shift);
  view.country_code = record[gf::edge_country];
  view.ele_from_m = static_cast<float>(gf::load_u16(record + gf::edge_ele_from)) / 10.0f;
  view.ele_to_m = static_cast<float>(gf::load_u16(record + gf::edge_ele_to)) / 10.0f;
  if (version_ == 1 && view.has_elevation) {
    // Version 1 stored the horizontal length; the slope length is what every later version stores.
    const double horizontal = view.length_m;
    const double climb = static_cast<double>(view.ele_to_m) - static_cast<double>(view.ele_from_m);
    view.length_m = static_cast<float>(std::sqrt(horizontal * horizontal + climb * climb));
  }
  // The fixed sections lie inside the file (checked at open), so the longer records of versions 6
  // and 7 are always complete here.
  if (version_ >= 6) view.aux_a = gf::load_u32(record + gf::edge_aux_a);
  if (version_ >= 7) {
    std::memcpy(view.aux_b.data(), record + gf::edge_aux_b, view.aux_b.size());
    view.aux_c = gf::load_u32(record + gf::edge_aux_c);
    view.aux_d = record[gf::edge_aux_d];
  }
  return view;
}

}  // namespace voltaro_routing
