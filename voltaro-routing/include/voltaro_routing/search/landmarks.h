#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/mapped_file.h"
#include "voltaro_routing/search/landmark_format.h"

// Landmark lower bounds for the route searches (A* with landmarks and the triangle inequality).
// For a few landmark nodes L far apart, the landmark file holds the cost from L to every node and
// from every node to L under a metric; for any nodes v and t the cost from v to t is then at least
// cost(L, t) − cost(L, v) and cost(v, L) − cost(t, L). The file lies beside the graph file
// (landmark_path_for) and is written by write_landmark_file, which gridnav-import calls.
namespace voltaro_routing {

class CarProfile;

// The metric of one table: travel time of "car-fast" (speed and cost factor per road class) or
// length, as "car-short" costs it.
enum class LandmarkMetric : std::uint32_t {
  time = landmark_format::metric_time,
  length = landmark_format::metric_length,
};

// One metric's table, read in place from the mapped file.
class LandmarkTable {
 public:
  LandmarkMetric metric() const { return metric_; }
  std::uint32_t landmark_count() const { return landmark_count_; }
  // The time metric's speed (km/h) and cost factor of a graph-file road class code.
  float speed_kmh(std::uint8_t road_class) const { return speed_kmh_[slot(road_class)]; }
  float cost_factor(std::uint8_t road_class) const { return cost_factor_[slot(road_class)]; }

  // The row of node v: its K forward values, then its K backward values (u16, little-endian,
  // 2-byte aligned). The first read of a block of rows checks the block against its checksum,
  // once per process; a damaged block throws Error("Corrupt landmark file {path}: …").
  // Requires: v < node count.
  const std::uint8_t* row(NodeIndex v) const {
    const std::uint32_t block = v / landmark_format::block_nodes;
    if (!block_checked(block)) [[unlikely]] check_block(block);
    return values_ + std::uint64_t{v} * row_bytes_;
  }
  // Starts loading the row of v: a hint that reads nothing the caller sees, so it checks nothing.
  void prefetch_row(NodeIndex v) const { __builtin_prefetch(values_ + std::uint64_t{v} * row_bytes_); }

  // Stored values of node v for landmark k (landmark_format::no_value: no path) and their units:
  // value × unit is a lower bound of the cost. Requires: v < node count, k < landmark count.
  std::uint16_t forward_value(NodeIndex v, std::uint32_t k) const { return graph_format::load_u16(row(v) + 2ull * k); }
  std::uint16_t backward_value(NodeIndex v, std::uint32_t k) const {
    return graph_format::load_u16(row(v) + 2ull * (landmark_count_ + k));
  }
  double forward_unit(std::uint32_t k) const { return forward_unit_[k]; }
  double backward_unit(std::uint32_t k) const { return backward_unit_[k]; }

 private:
  friend class LandmarkFile;
  static std::uint32_t slot(std::uint8_t road_class) {
    return road_class < landmark_format::class_slots - 1 ? road_class : landmark_format::class_slots - 1;
  }
  bool block_checked(std::uint32_t block) const {
    return ((checked_[block / 64].load(std::memory_order_relaxed) >> (block % 64)) & 1u) != 0;
  }
  void check_block(std::uint32_t block) const;

  LandmarkMetric metric_ = LandmarkMetric::time;
  std::uint32_t landmark_count_ = 0;
  std::array<float, landmark_format::class_slots> speed_kmh_{};
  std::array<float, landmark_format::class_slots> cost_factor_{};
  std::array<double, landmark_format::max_landmarks> forward_unit_{};
  std::array<double, landmark_format::max_landmarks> backward_unit_{};
  const std::uint8_t* values_ = nullptr;
  std::uint64_t row_bytes_ = 0;
  std::uint32_t node_count_ = 0;
  const std::uint8_t* block_checksums_ = nullptr;
  // One bit per block, set once the block matched its checksum; owned by the file.
  std::atomic<std::uint64_t>* checked_ = nullptr;
  const std::string* path_ = nullptr;
};

// A landmark file opened for one graph. Move-only; the tables point into its mapping.
class LandmarkFile {
 public:
  // Opens `path` for `graph`. Returns nullopt when there is no such file, and (logged at info
  // under voltaro_routing::router) when it has another format version or was built for another
  // graph: other node or edge count, file size or sampled fingerprint, or another modification
  // time and another digest of the whole graph file (read only when the time differs, as after a
  // copy). Throws Error("Failed to open landmark file: {path}") when it cannot be read and
  // Error("Corrupt landmark file {path}: …") when its header or descriptors are damaged (their
  // checksum, every count, index and unit in range); the value blocks are checked as they are read.
  static std::optional<LandmarkFile> open_for(const MappedGraph& graph, const std::string& path);

  std::uint32_t landmark_count() const { return landmark_count_; }
  NodeIndex landmark(std::uint32_t k) const { return landmarks_[k]; }
  // The table of `metric`, or nullptr when the file has none.
  const LandmarkTable* table(LandmarkMetric metric) const;

 private:
  LandmarkFile() = default;
  // Reads the descriptor at `desc` into `table`, checking every value's range.
  static void read_descriptor(const std::uint8_t* desc, std::uint32_t count, const std::string& path,
                              LandmarkTable& table);
  // The path for messages and the blocks found intact, apart from the tables that point to them.
  struct CheckedBlocks {
    std::string path;
    std::vector<std::atomic<std::uint64_t>> bits;
  };

  FileMapping mapping_;
  std::unique_ptr<CheckedBlocks> checked_;
  std::uint32_t landmark_count_ = 0;
  std::array<NodeIndex, landmark_format::max_landmarks> landmarks_{};
  std::array<LandmarkTable, landmark_format::max_tables> tables_{};
  std::uint32_t table_count_ = 0;
};

// The landmark file of a graph file: its path followed by ".landmarks".
std::string landmark_path_for(const std::string& graph_path);

// Default number of landmarks gridnav-import builds.
inline constexpr std::uint32_t default_landmark_count = 8;

// Chooses `count` landmarks far apart (each the node of the main component farthest, in travel
// time there and back, from those chosen before), computes the "car-fast" time and the "car-short"
// length tables and writes them atomically to `path`. `count` is capped at max_landmarks and at the
// node count; a graph without nodes gets no file. `graph_digest` is checksum64 of the whole graph
// file when the caller has it (the importer computes it while writing); without it the file is
// read once to compute it. Memory: about 16 bytes an edge and 30 a node beyond the mapped graph,
// whose pages are let go as it is read; the tables go through a temporary file beside `path`.
// Logs under voltaro_routing::router.
void write_landmark_file(const MappedGraph& graph, const std::string& path, std::uint32_t count,
                         std::optional<std::uint64_t> graph_digest = std::nullopt);

// The table of `landmarks` a query under `profile` may use: the one of the profile's metric,
// provided the profile costs every edge at least as much as that metric (speed per road class
// not above, cost factor not below the table's). nullptr otherwise.
const LandmarkTable* landmark_table_for(const LandmarkFile& landmarks, const CarProfile& profile);

}  // namespace voltaro_routing
