#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  bool flag_bit1 = false;
  bool flag_bit2 = false;
  bool has_elevation = false;
  std::uint8_t access = 0;        // 0 open, 1-3 discouraged, 4 only at route ends, 5-7 closed
  std::uint8_t country_code = 0;  // 1..kCountryCount when known
  float ele_from_m = 0.0f;
  float ele_to_m = 0.0f;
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
  // messages "Failed to open graph file: {path}", "Graph file too small for header ({len} bytes)", …
  static MappedGraph open(const std::string& path);

  MappedGraph(MappedGraph&&) noexcept;
  MappedGraph& operator=(MappedGraph&&) noexcept;
  MappedGraph(const MappedGraph&) = delete;
  MappedGraph& operator=(const MappedGraph&) = delete;
  ~MappedGraph();

  const std::string& path() const;
  std::uint32_t version() const;
  std::uint32_t node_count() const;
  std::uint32_t edge_count() const;
  std::uint64_t file_size() const;
  GridInfo grid() const;

  LatLon32 node_coord(NodeIndex node) const;
  std::int64_t osm_id(NodeIndex node) const;
  EdgeRange out_edges(NodeIndex node) const;
  // Requires: edge < edge_count() (not checked, as on the hot path the range guarantees it).
  EdgeView edge(EdgeIndex edge) const;
  // Just the target of an edge, checked against node_count().
  NodeIndex edge_target(EdgeIndex edge) const;

  // Number of incoming entries of `node` and the i-th of them, in stored order.
  EdgeRange in_edge_positions(NodeIndex node) const;
  InEdge in_edge_at(std::uint32_t position) const;
  std::vector<InEdge> in_edges(NodeIndex node) const;  // convenience for tests and cold paths

  bool in_main_component(NodeIndex node) const;
  std::optional<EdgeIndex> incoming_edge_idx_from_source_osm(NodeIndex node, std::int64_t source_osm) const;

  const std::vector<RestrictionPair>& restriction_pairs() const;
  const std::vector<OsmTriple>& osm_triples() const;

  // Grid cells: cell index = row * cols + col; its nodes are cell_node(p) for p in cell_range(cell).
  EdgeRange cell_range(std::uint32_t cell) const;
  NodeIndex cell_node(std::uint32_t position) const;

  bool has_mapped_reverse() const;
  bool has_mapped_main_component() const;
  const std::optional<StringPool>& tref() const;
  const std::optional<StringPool>& tnam() const;
  const std::optional<StringPool>& tdst() const;
  const std::optional<StringPool>& tjxr() const;

 private:
  struct State;
  explicit MappedGraph(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;  // hot accessors are inline-able through a cached raw view
};

}  // namespace voltaro_routing
