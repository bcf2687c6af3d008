#include "voltaro_routing/search/landmarks.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "voltaro_routing/checksum.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/output/output_file.h"
#include "voltaro_routing/profile/profile.h"
#include "router_costs.h"
#include "router_search.h"

namespace voltaro_routing {
namespace {

namespace lf = landmark_format;
namespace gf = graph_format;

spdlog::logger& landmark_log() {
  static spdlog::logger& logger = log::logger("voltaro_routing::router");
  return logger;
}

Error corrupt(const std::string& path, const std::string& what) {
  return Error(fmt::format("Corrupt landmark file {}: {}", path, what));
}

// What ties a landmark file to its graph file beyond the counts.
struct GraphIdentity {
  std::uint64_t size = 0;
  std::uint64_t fingerprint = 0;
  std::uint64_t digest = 0;
  std::int64_t mtime_s = 0;
  std::uint32_t mtime_ns = 0;
};

// The modification time of `path`, or 0 when it cannot be read (which then matches nothing).
std::pair<std::int64_t, std::uint32_t> modification_time(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {0, 0};
  return {info.st_mtim.tv_sec, static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

// ---------------------------------------------------------------------------------------------
// Reading.

// Why a landmark file belongs to another graph, or an empty text when it belongs to `graph`.
// Everything but the digest costs the same whatever the size; the digest reads the whole graph
// file, which happens only when everything else matches but the time, as after a copy.
std::string identity_mismatch(const std::uint8_t* data, const MappedGraph& graph, const std::string& path) {
  const std::uint32_t nodes = gf::load_u32(data + lf::off_node_count);
  const std::uint32_t edges = gf::load_u32(data + lf::off_edge_count);
  if (nodes != graph.node_count() || edges != graph.edge_count()) {
    return fmt::format("built for {} nodes and {} edges, the graph has {} and {}", nodes, edges, graph.node_count(),
                       graph.edge_count());
  }
  if (gf::load_u64(data + lf::off_graph_size) != graph.file_size() ||
      gf::load_u64(data + lf::off_fingerprint) != lf::graph_fingerprint(graph.file_data(), graph.file_size())) {
    return "the graph file's size or sampled content differs";
  }
  const auto [seconds, nanoseconds] = modification_time(graph.path());
  if (seconds == gf::load_i64(data + lf::off_mtime_s) && nanoseconds == gf::load_u32(data + lf::off_mtime_ns)) return {};
  const auto started = std::chrono::steady_clock::now();
  if (checksum64_of_file(graph.path()) != gf::load_u64(data + lf::off_digest)) {
    return "the graph file has changed since they were built";
  }
  landmark_log().info("Landmark file {}: the graph file's time differs, its content is the one they were built for "
                      "(checked in {}ms; importing again saves the check)",
                      path, format::duration_ms(std::chrono::steady_clock::now() - started));
  return {};
}

bool in_range(double value, double low, double high) { return std::isfinite(value) && value > low && value <= high; }

}  // namespace

std::string landmark_path_for(const std::string& graph_path) { return graph_path + ".landmarks"; }

const LandmarkTable* LandmarkFile::table(LandmarkMetric metric) const {
  for (std::uint32_t t = 0; t < table_count_; ++t) {
    if (tables_[t].metric() == metric) return &tables_[t];
  }
  return nullptr;
}

void LandmarkTable::check_block(std::uint32_t block) const {
  const std::uint64_t first = std::uint64_t{block} * lf::block_nodes;
  const std::uint64_t rows = std::min<std::uint64_t>(lf::block_nodes, node_count_ - first);
  const std::uint64_t stored = gf::load_u64(block_checksums_ + 8ull * block);
  if (checksum64(values_ + first * row_bytes_, rows * row_bytes_) != stored) {
    throw corrupt(*path_, fmt::format("the {} table's values of nodes {} to {} do not match their checksum",
                                      metric_ == LandmarkMetric::time ? "time" : "length", first, first + rows - 1));
  }
  checked_[block / 64].fetch_or(std::uint64_t{1} << (block % 64), std::memory_order_relaxed);
}

std::optional<LandmarkFile> LandmarkFile::open_for(const MappedGraph& graph, const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return std::nullopt;
  LandmarkFile file;
  try {
    file.mapping_ = FileMapping::map_read_only(path);
  } catch (const Error& error) {
    throw Error("Failed to open landmark file: " + path, error.causes());
  }
  const std::uint8_t* data = file.mapping_.data();
  const std::uint64_t size = file.mapping_.size();

  if (size < lf::header_size) throw corrupt(path, fmt::format("{} bytes, too small for the header", size));
  if (std::memcmp(data, lf::magic, sizeof lf::magic) != 0) throw corrupt(path, "invalid magic bytes");
  if (const std::uint32_t version = gf::load_u32(data + lf::off_version); version != lf::version) {
    landmark_log().info("Landmark file {} has format version {}, this program reads version {}; searching without "
                        "it (gridnav-import writes a new one)",
                        path, version, lf::version);
    return std::nullopt;
  }
  const std::uint32_t count = gf::load_u32(data + lf::off_landmark_count);
  const std::uint32_t tables = gf::load_u32(data + lf::off_table_count);
  if (count == 0 || count > lf::max_landmarks) throw corrupt(path, fmt::format("{} landmarks", count));
  if (tables == 0 || tables > lf::max_tables) throw corrupt(path, fmt::format("{} tables", tables));
  const std::uint32_t nodes = gf::load_u32(data + lf::off_node_count);
  const lf::Layout layout = lf::layout(count, tables, nodes);
  if (size < layout.descriptors_end) throw corrupt(path, fmt::format("{} bytes, too small for the descriptors", size));
  if (checksum64(data + lf::header_checked_from, layout.descriptors_end - lf::header_checked_from) !=
      gf::load_u64(data + lf::off_header_checksum)) {
    throw corrupt(path, "the header does not match its checksum");
  }
  if (const std::uint32_t block = gf::load_u32(data + lf::off_block_nodes); block != lf::block_nodes) {
    throw corrupt(path, fmt::format("blocks of {} nodes (expected {})", block, lf::block_nodes));
  }
  if (gf::load_u32(data + lf::off_mtime_ns) >= 1'000'000'000u) throw corrupt(path, "invalid graph file time");
  if (const std::string mismatch = identity_mismatch(data, graph, path); !mismatch.empty()) {
    landmark_log().info("Landmark file {} belongs to another graph ({}); searching without it", path, mismatch);
    return std::nullopt;
  }
  if (size != layout.file_size) throw corrupt(path, fmt::format("{} bytes, expected {}", size, layout.file_size));

  file.checked_ = std::make_unique<CheckedBlocks>();
  file.checked_->path = path;
  const std::uint64_t words = (layout.blocks + 63) / 64;
  file.checked_->bits = std::vector<std::atomic<std::uint64_t>>(tables * words);

  file.landmark_count_ = count;
  for (std::uint32_t k = 0; k < count; ++k) {
    file.landmarks_[k] = gf::load_u32(data + layout.landmarks + 4ull * k);
    if (file.landmarks_[k] >= nodes) {
      throw corrupt(path, fmt::format("landmark {} is node {}, beyond the graph's {} nodes", k, file.landmarks_[k], nodes));
    }
  }
  for (std::uint32_t t = 0; t < tables; ++t) {
    file.table_count_ = t;  // the tables read so far, for the duplicate test
    LandmarkTable& table = file.tables_[t];
    read_descriptor(data + layout.descriptor(t, count), count, path, table);
    if (file.table(table.metric_) != nullptr) throw corrupt(path, "two tables of one metric");
    table.values_ = data + layout.table_values(t);
    table.row_bytes_ = layout.row_bytes;
    table.node_count_ = nodes;
    table.block_checksums_ = data + layout.block_checksum(t, 0);
    table.checked_ = file.checked_->bits.data() + t * words;
    table.path_ = &file.checked_->path;
  }
  file.table_count_ = tables;
  landmark_log().info("Landmarks: {} landmarks, {} tables from {}", count, tables, path);
  return file;
}

void LandmarkFile::read_descriptor(const std::uint8_t* desc, std::uint32_t count, const std::string& path,
                                   LandmarkTable& table) {
  const std::uint32_t metric = gf::load_u32(desc + lf::desc_metric);
  if (metric != lf::metric_time && metric != lf::metric_length) throw corrupt(path, fmt::format("metric {}", metric));
  const bool time = metric == lf::metric_time;
  table.metric_ = static_cast<LandmarkMetric>(metric);
  table.landmark_count_ = count;
  for (std::uint32_t s = 0; s < lf::class_slots; ++s) {
    table.speed_kmh_[s] = gf::load_f32(desc + lf::desc_speeds + 4ull * s);
    table.cost_factor_[s] = gf::load_f32(desc + lf::desc_factors + 4ull * s);
    // The length metric has no speeds; a time metric's speeds and factors are positive numbers.
    const float speed = table.speed_kmh_[s];
    const float factor = table.cost_factor_[s];
    const bool valid = time ? in_range(speed, 0.0, 1000.0) && in_range(factor, 0.0, 1000.0)
                            : speed == 0.0f && factor == 0.0f;
    if (!valid) {
      throw corrupt(path, fmt::format("road class slot {} has speed {} and cost factor {}", s, speed, factor));
    }
  }
  for (std::uint32_t k = 0; k < count; ++k) {
    std::memcpy(&table.forward_unit_[k], desc + lf::desc_units + 8ull * k, 8);
    std::memcpy(&table.backward_unit_[k], desc + lf::desc_units + 8ull * (count + k), 8);
    const double largest_unit = lf::max_cost / lf::max_value;
    if (!in_range(table.forward_unit_[k], 0.0, largest_unit) || !in_range(table.backward_unit_[k], 0.0, largest_unit)) {
      throw corrupt(path, fmt::format("unit of landmark {} is not a positive number up to {}", k, largest_unit));
    }
  }
}

const LandmarkTable* landmark_table_for(const LandmarkFile& landmarks, const CarProfile& profile) {
  if (profile.minimize_distance()) return landmarks.table(LandmarkMetric::length);
  const LandmarkTable* table = landmarks.table(LandmarkMetric::time);
  if (table == nullptr) return nullptr;
  // Time = length / min(class speed, posted limit) × factor: a slower class speed and a larger
  // factor can only raise it, also in float arithmetic, whatever the edge.
  for (unsigned code = 0; code < 256; ++code) {
    const detail::ClassCosts& costs = profile.coded_class_costs(static_cast<std::uint8_t>(code));
    const auto road_class = static_cast<std::uint8_t>(code);
    if (!(costs.speed_kmh <= table->speed_kmh(road_class) && costs.factor >= table->cost_factor(road_class))) {
      return nullptr;
    }
  }
  return table;
}

// ---------------------------------------------------------------------------------------------
// Building.

namespace {

constexpr double no_path = std::numeric_limits<double>::infinity();

// Lets go of the pages of a read-only file mapping that the process holds: they stay in the page
// cache and come back on the next read, so a pass over a large graph does not keep it resident.
void release_pages(const MappedGraph& graph) {
  ::madvise(const_cast<std::uint8_t*>(graph.file_data()), graph.file_size(), MADV_DONTNEED);
}

// Adjacency arrays: the entries of node v are first[v] .. first[v + 1] of `other` and `cost`.
struct Adjacency {
  std::vector<std::uint32_t> first;
  std::vector<NodeIndex> other;
  std::vector<float> cost;
};

// The graph under one metric, compact: every edge a query may use (access 0 to 4, a usable cost)
// with its plain cost, forward (to the targets) and backward (from the sources), 16 bytes an edge.
// Built in one pass over the mapped graph, whose pages are let go behind it.
class MetricGraph {
 public:
  MetricGraph(const MappedGraph& graph, const CarProfile& metric) {
    read_forward(graph, metric);
    build_backward(graph.node_count());
  }

  const Adjacency& forward() const { return forward_; }
  const Adjacency& backward() const { return backward_; }

 private:
  // One pass over the nodes in order; counts each target's entries in backward_.first as it goes.
  void read_forward(const MappedGraph& graph, const CarProfile& metric) {
    const CarCostPolicy policy(metric);
    const std::uint32_t n = graph.node_count();
    forward_.first.reserve(std::uint64_t{n} + 1);
    forward_.other.reserve(graph.edge_count());
    forward_.cost.reserve(graph.edge_count());
    backward_.first.assign(std::uint64_t{n} + 1, 0);
    forward_.first.push_back(0);
    for (NodeIndex v = 0; v < n; ++v) {
      const EdgeRange range = graph.out_edges(v);
      for (EdgeIndex e = range.begin; e < range.end; ++e) {
        const EdgeView edge = graph.edge(e);
        if (edge.access > 4) continue;
        const float cost = policy.cost(edge);
        if (!detail::is_usable_cost(cost)) continue;
        forward_.other.push_back(edge.target);
        forward_.cost.push_back(cost);
        ++backward_.first[edge.target + 1];
      }
      forward_.first.push_back(static_cast<std::uint32_t>(forward_.other.size()));
      if (v % (1u << 16) == 0) release_pages(graph);
    }
    release_pages(graph);
  }

  // Counts to starts, then each entry at its target's next free place, in source order.
  void build_backward(std::uint32_t n) {
    for (NodeIndex v = 0; v < n; ++v) backward_.first[v + 1] += backward_.first[v];
    backward_.other.resize(forward_.other.size());
    backward_.cost.resize(forward_.other.size());
    for (NodeIndex u = 0; u < n; ++u) {
      for (std::uint32_t i = forward_.first[u]; i < forward_.first[u + 1]; ++i) {
        const std::uint32_t at = backward_.first[forward_.other[i]]++;
        backward_.other[at] = u;
        backward_.cost[at] = forward_.cost[i];
      }
    }
    // Every start moved on to the next node's start: shift them back.
    for (NodeIndex v = n; v > 0; --v) backward_.first[v] = backward_.first[v - 1];
    backward_.first[0] = 0;
  }

  Adjacency forward_;
  Adjacency backward_;
};

// Whole-graph Dijkstra over adjacency arrays: the costs from `source` to every node over the
// forward arrays, or from every node to `source` over the backward ones.
class Dijkstra {
 public:
  explicit Dijkstra(std::uint32_t nodes) : costs_(nodes) {}

  const std::vector<double>& run(const Adjacency& adjacency, NodeIndex source) {
    std::fill(costs_.begin(), costs_.end(), no_path);
    heap_.clear();
    costs_[source] = 0.0;
    push(0.0, source);
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), std::greater<>{});
      const auto [cost, node] = heap_.back();
      heap_.pop_back();
      if (cost > costs_[node]) continue;
      for (std::uint32_t i = adjacency.first[node]; i < adjacency.first[node + 1]; ++i) {
        const double reached = cost + static_cast<double>(adjacency.cost[i]);
        const NodeIndex next = adjacency.other[i];
        if (reached < costs_[next]) {
          costs_[next] = reached;
          push(reached, next);
        }
      }
    }
    return costs_;
  }

 private:
  void push(double cost, NodeIndex node) {
    heap_.emplace_back(cost, node);
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>{});
  }

  std::vector<double> costs_;
  std::vector<std::pair<double, NodeIndex>> heap_;
};

// One landmark's costs as 16-bit values, rounded down to a unit that spreads the largest finite
// cost over the range. Returns the unit.
double to_values(const std::vector<double>& costs, std::vector<std::uint16_t>& values) {
  double largest = 0.0;
  for (const double cost : costs) {
    if (cost != no_path) largest = std::max(largest, cost);
  }
  const double unit = largest > 0.0 ? largest / lf::max_value : 1.0;
  values.resize(costs.size());
  for (std::size_t v = 0; v < costs.size(); ++v) {
    std::uint16_t value = lf::no_value;
    if (costs[v] != no_path) {
      double steps = std::min(std::floor(costs[v] / unit), static_cast<double>(lf::max_value));
      while (steps > 0.0 && steps * unit > costs[v]) steps -= 1.0;  // the division may round up
      value = static_cast<std::uint16_t>(steps);
    }
    values[v] = value;
  }
  return unit;
}

// The value columns (one per table, direction and landmark) while they are computed, in an
// unlinked temporary file beside the landmark file: memory holds one column, not the tables.
class ColumnSpill {
 public:
  ColumnSpill(const std::string& beside, std::uint32_t nodes)
      : name_((std::filesystem::path(beside).parent_path() / ".landmark-columns.XXXXXX").string()),
        column_bytes_(2ull * nodes) {
    fd_ = ::mkstemp(name_.data());
    if (fd_ < 0) throw os_error(errno).context("Failed to create a temporary file " + name_);
    ::unlink(name_.c_str());
  }
  ColumnSpill(const ColumnSpill&) = delete;
  ColumnSpill& operator=(const ColumnSpill&) = delete;
  ~ColumnSpill() { ::close(fd_); }

  void write(std::uint64_t column, const std::vector<std::uint16_t>& values) {
    transfer(::pwrite, const_cast<std::uint16_t*>(values.data()), column_bytes_, column * column_bytes_);
  }
  // `count` values of `column` from node `first` on.
  void read(std::uint64_t column, std::uint32_t first, std::uint32_t count, std::uint16_t* out) const {
    transfer(::pread, out, 2ull * count, column * column_bytes_ + 2ull * first);
  }

 private:
  template <typename Call>
  void transfer(Call call, std::uint16_t* data, std::uint64_t bytes, std::uint64_t offset) const {
    auto* at = reinterpret_cast<std::uint8_t*>(data);
    while (bytes > 0) {
      const ssize_t done = call(fd_, at, bytes, static_cast<off_t>(offset));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) throw os_error(done < 0 ? errno : EIO).context("Failed to use the temporary file " + name_);
      at += done;
      bytes -= static_cast<std::uint64_t>(done);
      offset += static_cast<std::uint64_t>(done);
    }
  }

  std::string name_;
  int fd_ = -1;
  std::uint64_t column_bytes_;
};

// The node of the main component whose cheapest round trip to the landmarks chosen so far is the
// longest (the lowest index among equals); `round_trip` holds, per node, the smallest round-trip
// time to those landmarks.
NodeIndex farthest_node(const MappedGraph& graph, const std::vector<double>& round_trip) {
  NodeIndex best = 0;
  double best_trip = -1.0;
  for (NodeIndex v = 0; v < graph.node_count(); ++v) {
    if (!graph.in_main_component(v) || round_trip[v] == no_path) continue;
    if (round_trip[v] > best_trip) {
      best_trip = round_trip[v];
      best = v;
    }
  }
  return best;
}

NodeIndex first_main_component_node(const MappedGraph& graph) {
  for (NodeIndex v = 0; v < graph.node_count(); ++v) {
    if (graph.in_main_component(v)) return v;
  }
  return 0;
}

// The tables being built: the landmarks, the units of each table and its columns in the spill.
class TableBuilder {
 public:
  TableBuilder(const MappedGraph& graph, const std::string& path, std::uint32_t count)
      : graph_(graph), count_(count), spill_(path, graph.node_count()), units_(2, std::vector<double>(2 * count)) {}

  // Computes the time table, choosing the landmarks as it goes: the first is the node farthest
  // from an arbitrary start, every later one the node farthest from all chosen before.
  void build_time_table() {
    const MetricGraph metric(graph_, CarProfile::car_fast());
    Dijkstra forward(graph_.node_count());
    Dijkstra backward(graph_.node_count());
    std::vector<double> round_trip = forward.run(metric.forward(), first_main_component_node(graph_));
    for (std::uint32_t k = 0; k < count_; ++k) {
      landmarks_.push_back(farthest_node(graph_, round_trip));
      const std::vector<double>& from = forward.run(metric.forward(), landmarks_[k]);
      const std::vector<double>& to = backward.run(metric.backward(), landmarks_[k]);
      store(0, 0, k, from);
      store(0, 1, k, to);
      for (std::size_t v = 0; v < from.size(); ++v) {
        const double there_and_back = from[v] + to[v];
        round_trip[v] = k == 0 ? there_and_back : std::min(round_trip[v], there_and_back);
      }
    }
  }

  void build_length_table() {
    const MetricGraph metric(graph_, CarProfile::car_short());
    Dijkstra search(graph_.node_count());
    for (std::uint32_t k = 0; k < count_; ++k) {
      store(1, 0, k, search.run(metric.forward(), landmarks_[k]));
      store(1, 1, k, search.run(metric.backward(), landmarks_[k]));
    }
  }

  // Writes the file: header, landmarks and descriptors, the tables, then the block checksums.
  void produce(const ChunkWriter& write, const GraphIdentity& identity) const {
    const lf::Layout layout = lf::layout(count_, tables, graph_.node_count());
    write(head(layout, identity));
    std::vector<std::uint64_t> checksums;
    checksums.reserve(tables * layout.blocks);
    for (std::uint32_t t = 0; t < tables; ++t) write_table(t, layout, write, checksums);
    write(std::string_view(reinterpret_cast<const char*>(checksums.data()), 8 * checksums.size()));
  }

 private:
  static constexpr std::uint32_t tables = 2;

  void store(std::uint32_t table, std::uint32_t direction, std::uint32_t k, const std::vector<double>& costs) {
    units_[table][direction * count_ + k] = to_values(costs, column_);
    spill_.write((2ull * table + direction) * count_ + k, column_);
  }

  // The rows of table t gathered from its columns, 64 blocks at a time, and the checksum of each
  // block.
  void write_table(std::uint32_t t, const lf::Layout& layout, const ChunkWriter& write,
                   std::vector<std::uint64_t>& checksums) const {
    const std::uint32_t n = graph_.node_count();
    const std::uint32_t columns = 2 * count_;
    constexpr std::uint32_t chunk_nodes = 64 * lf::block_nodes;
    std::vector<std::uint16_t> gathered(std::uint64_t{columns} * chunk_nodes);
    std::string rows(chunk_nodes * layout.row_bytes, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(rows.data());
    for (std::uint32_t first = 0; first < n; first += chunk_nodes) {
      const std::uint32_t size = std::min(chunk_nodes, n - first);
      for (std::uint32_t c = 0; c < columns; ++c) spill_.read(t * columns + c, first, size, &gathered[c * chunk_nodes]);
      for (std::uint32_t v = 0; v < size; ++v) {
        for (std::uint32_t c = 0; c < columns; ++c) {
          gf::store(out + v * layout.row_bytes + 2 * c, gathered[c * chunk_nodes + v]);
        }
      }
      for (std::uint32_t b = 0; b < size; b += lf::block_nodes) {
        const std::uint32_t block_rows = std::min(lf::block_nodes, size - b);
        checksums.push_back(checksum64(out + b * layout.row_bytes, block_rows * layout.row_bytes));
      }
      write(std::string_view(rows.data(), size * layout.row_bytes));
    }
    write(std::string(layout.table_bytes - n * layout.row_bytes, '\0'));  // up to a multiple of 64
  }

  // Header, landmarks, descriptors and the padding up to the first table.
  std::string head(const lf::Layout& layout, const GraphIdentity& identity) const {
    std::string bytes(layout.values, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    std::memcpy(out, lf::magic, sizeof lf::magic);
    gf::store(out + lf::off_version, lf::version);
    gf::store(out + lf::off_node_count, graph_.node_count());
    gf::store(out + lf::off_edge_count, graph_.edge_count());
    gf::store(out + lf::off_graph_size, identity.size);
    gf::store(out + lf::off_fingerprint, identity.fingerprint);
    gf::store(out + lf::off_digest, identity.digest);
    gf::store(out + lf::off_mtime_s, identity.mtime_s);
    gf::store(out + lf::off_mtime_ns, identity.mtime_ns);
    gf::store(out + lf::off_block_nodes, lf::block_nodes);
    gf::store(out + lf::off_landmark_count, count_);
    gf::store(out + lf::off_table_count, tables);
    for (std::uint32_t k = 0; k < count_; ++k) gf::store(out + layout.landmarks + 4ull * k, landmarks_[k]);
    const CarProfile metrics[] = {CarProfile::car_fast(), CarProfile::car_short()};
    for (std::uint32_t t = 0; t < tables; ++t) {
      std::uint8_t* desc = out + layout.descriptor(t, count_);
      const CarProfile& metric = metrics[t];
      gf::store(desc + lf::desc_metric, metric.minimize_distance() ? lf::metric_length : lf::metric_time);
      for (std::uint32_t s = 0; s < lf::class_slots; ++s) {
        const detail::ClassCosts& costs = metric.coded_class_costs(static_cast<std::uint8_t>(s));
        gf::store(desc + lf::desc_speeds + 4ull * s, metric.minimize_distance() ? 0.0f : costs.speed_kmh);
        gf::store(desc + lf::desc_factors + 4ull * s, metric.minimize_distance() ? 0.0f : costs.factor);
      }
      for (std::uint32_t u = 0; u < 2 * count_; ++u) gf::store(desc + lf::desc_units + 8ull * u, units_[t][u]);
    }
    gf::store(out + lf::off_header_checksum,
              checksum64(out + lf::header_checked_from, layout.descriptors_end - lf::header_checked_from));
    return bytes;
  }

  const MappedGraph& graph_;
  std::uint32_t count_;
  ColumnSpill spill_;
  std::vector<NodeIndex> landmarks_;
  std::vector<std::vector<double>> units_;  // per table: K forward, then K backward units
  std::vector<std::uint16_t> column_;
};

}  // namespace

void write_landmark_file(const MappedGraph& graph, const std::string& path, std::uint32_t count,
                         std::optional<std::uint64_t> graph_digest) {
  count = std::min({count, lf::max_landmarks, graph.node_count()});
  if (count == 0) {
    landmark_log().info("No landmarks for a graph without nodes");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  GraphIdentity identity;
  identity.size = graph.file_size();
  identity.fingerprint = lf::graph_fingerprint(graph.file_data(), graph.file_size());
  identity.digest = graph_digest ? *graph_digest : checksum64_of_file(graph.path());
  std::tie(identity.mtime_s, identity.mtime_ns) = modification_time(graph.path());

  TableBuilder builder(graph, path, count);
  builder.build_time_table();
  builder.build_length_table();
  write_file_atomically(path, [&](const ChunkWriter& write) { builder.produce(write, identity); });
  const std::uint64_t bytes = lf::layout(count, 2, graph.node_count()).file_size;
  landmark_log().info("Wrote {} landmarks ({} MB) to {} in {}ms", count,
                      format::fixed(static_cast<double>(bytes) / 1048576.0, 1), path,
                      format::duration_ms(std::chrono::steady_clock::now() - started));
}

}  // namespace voltaro_routing
