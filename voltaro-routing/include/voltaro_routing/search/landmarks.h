#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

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

// One metric's tables, read in place from the mapped file.
class LandmarkTable {
 public:
  LandmarkMetric metric() const { return metric_; }
  std::uint32_t landmark_count() const { return landmark_count_; }
  // The time metric's speed (km/h) and cost factor of a graph-file road class code.
  float speed_kmh(std::uint8_t road_class) const { return speed_kmh_[slot(road_class)]; }
  float cost_factor(std::uint8_t road_class) const { return cost_factor_[slot(road_class)]; }

  // Stored values of node v for landmark k (landmark_format::no_value: no path) and their units:
  // value × unit is a lower bound of the cost. Requires: v < node count, k < landmark count.
  std::uint16_t forward_value(NodeIndex v, std::uint32_t k) const { return value(forward_, v, k); }
  std::uint16_t backward_value(NodeIndex v, std::uint32_t k) const { return value(backward_, v, k); }
  double forward_unit(std::uint32_t k) const { return forward_unit_[k]; }
  double backward_unit(std::uint32_t k) const { return backward_unit_[k]; }
  // The K values of node v, K × u16 (little-endian, 2-byte aligned).
  const std::uint8_t* forward_row(NodeIndex v) const { return forward_ + std::uint64_t{v} * row_bytes_; }
  const std::uint8_t* backward_row(NodeIndex v) const { return backward_ + std::uint64_t{v} * row_bytes_; }

 private:
  friend class LandmarkFile;
  static std::uint32_t slot(std::uint8_t road_class) {
    return road_class < landmark_format::class_slots - 1 ? road_class : landmark_format::class_slots - 1;
  }
  std::uint16_t value(const std::uint8_t* values, NodeIndex v, std::uint32_t k) const {
    return graph_format::load_u16(values + std::uint64_t{v} * row_bytes_ + 2ull * k);
  }

  LandmarkMetric metric_ = LandmarkMetric::time;
  std::uint32_t landmark_count_ = 0;
  std::array<float, landmark_format::class_slots> speed_kmh_{};
  std::array<float, landmark_format::class_slots> cost_factor_{};
  std::array<double, landmark_format::max_landmarks> forward_unit_{};
  std::array<double, landmark_format::max_landmarks> backward_unit_{};
  const std::uint8_t* forward_ = nullptr;
  const std::uint8_t* backward_ = nullptr;
  std::uint64_t row_bytes_ = 0;
};

// A landmark file opened for one graph. Move-only; the tables point into its mapping.
class LandmarkFile {
 public:
  // Opens `path` for `graph`. Returns nullopt when there is no such file, or (logged at info
  // under voltaro_routing::router) when it was built for another graph: other node or edge
  // count, file size or fingerprint. Throws Error("Failed to open landmark file: {path}") when it
  // cannot be read and Error("Corrupt landmark file {path}: …") when its content is damaged.
  static std::optional<LandmarkFile> open_for(const MappedGraph& graph, const std::string& path);

  std::uint32_t landmark_count() const { return landmark_count_; }
  NodeIndex landmark(std::uint32_t k) const { return landmarks_[k]; }
  // The table of `metric`, or nullptr when the file has none.
  const LandmarkTable* table(LandmarkMetric metric) const;

 private:
  LandmarkFile() = default;

  FileMapping mapping_;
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
// node count; a graph without nodes gets no file. Logs under voltaro_routing::router.
void write_landmark_file(const MappedGraph& graph, const std::string& path, std::uint32_t count);

// The table of `landmarks` a query under `profile` may use: the one of the profile's metric,
// provided the profile costs every edge at least as much as that metric (speed per road class
// not above, cost factor not below the table's). nullptr otherwise.
const LandmarkTable* landmark_table_for(const LandmarkFile& landmarks, const CarProfile& profile);

}  // namespace voltaro_routing
