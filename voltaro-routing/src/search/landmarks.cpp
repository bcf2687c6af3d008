#include "voltaro_routing/search/landmarks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

// ---------------------------------------------------------------------------------------------
// Reading.

// Why a landmark file belongs to another graph, or an empty text when it belongs to `graph`.
std::string identity_mismatch(const std::uint8_t* data, const MappedGraph& graph) {
  const std::uint32_t nodes = gf::load_u32(data + lf::off_node_count);
  const std::uint32_t edges = gf::load_u32(data + lf::off_edge_count);
  if (nodes != graph.node_count() || edges != graph.edge_count()) {
    return fmt::format("built for {} nodes and {} edges, the graph has {} and {}", nodes, edges, graph.node_count(),
                       graph.edge_count());
  }
  if (gf::load_u64(data + lf::off_graph_size) != graph.file_size() ||
      gf::load_u64(data + lf::off_fingerprint) != lf::graph_fingerprint(graph.file_data(), graph.file_size())) {
    return "the graph file's size or fingerprint differs";
  }
  return {};
}

bool positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

std::string landmark_path_for(const std::string& graph_path) { return graph_path + ".landmarks"; }

const LandmarkTable* LandmarkFile::table(LandmarkMetric metric) const {
  for (std::uint32_t t = 0; t < table_count_; ++t) {
    if (tables_[t].metric() == metric) return &tables_[t];
  }
  return nullptr;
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
  const auto corrupt = [&path](const std::string& what) {
    return Error(fmt::format("Corrupt landmark file {}: {}", path, what));
  };

  if (size < lf::header_size) throw corrupt(fmt::format("{} bytes, too small for the header", size));
  if (std::memcmp(data, lf::magic, sizeof lf::magic) != 0) throw corrupt("invalid magic bytes");
  if (const std::uint32_t version = gf::load_u32(data + lf::off_version); version != lf::version) {
    throw corrupt(fmt::format("unsupported version {} (expected {})", version, lf::version));
  }
  if (const std::string mismatch = identity_mismatch(data, graph); !mismatch.empty()) {
    landmark_log().info("Landmark file {} belongs to another graph ({}); searching without it", path, mismatch);
    return std::nullopt;
  }

  const std::uint32_t count = gf::load_u32(data + lf::off_landmark_count);
  const std::uint32_t tables = gf::load_u32(data + lf::off_table_count);
  if (count == 0 || count > lf::max_landmarks) throw corrupt(fmt::format("{} landmarks", count));
  if (tables == 0 || tables > lf::max_tables) throw corrupt(fmt::format("{} tables", tables));
  const lf::Layout layout = lf::layout(count, tables, graph.node_count());
  if (size != layout.file_size) throw corrupt(fmt::format("{} bytes, expected {}", size, layout.file_size));

  file.landmark_count_ = count;
  for (std::uint32_t k = 0; k < count; ++k) {
    file.landmarks_[k] = gf::load_u32(data + layout.landmarks + 4ull * k);
    if (file.landmarks_[k] >= graph.node_count()) {
      throw corrupt(fmt::format("landmark {} is node {}, beyond the graph's {} nodes", k, file.landmarks_[k],
                                graph.node_count()));
    }
  }
  for (std::uint32_t t = 0; t < tables; ++t) {
    file.table_count_ = t;  // the tables read so far, for the duplicate test
    const std::uint8_t* desc = data + layout.descriptor(t, count);
    LandmarkTable& table = file.tables_[t];
    const std::uint32_t metric = gf::load_u32(desc + lf::desc_metric);
    if (metric != lf::metric_time && metric != lf::metric_length) throw corrupt(fmt::format("metric {}", metric));
    if (file.table(static_cast<LandmarkMetric>(metric)) != nullptr) throw corrupt("two tables of one metric");
    table.metric_ = static_cast<LandmarkMetric>(metric);
    table.landmark_count_ = count;
    for (std::uint32_t s = 0; s < lf::class_slots; ++s) {
      table.speed_kmh_[s] = gf::load_f32(desc + lf::desc_speeds + 4ull * s);
      table.cost_factor_[s] = gf::load_f32(desc + lf::desc_factors + 4ull * s);
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      std::memcpy(&table.forward_unit_[k], desc + lf::desc_units + 8ull * k, 8);
      std::memcpy(&table.backward_unit_[k], desc + lf::desc_units + 8ull * (count + k), 8);
      if (!positive_finite(table.forward_unit_[k]) || !positive_finite(table.backward_unit_[k])) {
        throw corrupt(fmt::format("unit of landmark {} is not a positive number", k));
      }
    }
    table.forward_ = data + layout.forward_values(t);
    table.backward_ = data + layout.backward_values(t);
    table.row_bytes_ = 2ull * count;
  }
  file.table_count_ = tables;
  landmark_log().info("Landmarks: {} landmarks, {} tables from {}", count, tables, path);
  return file;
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

// Whole-graph Dijkstra over every edge a query may use (access 0 to 4) at the metric's plain cost.
class MetricDijkstra {
 public:
  MetricDijkstra(const MappedGraph& graph, const CarProfile& metric)
      : graph_(graph), policy_(metric), costs_(graph.node_count()) {}

  // The costs from `source` to every node (forward) or from every node to `source` (backward).
  const std::vector<double>& run(NodeIndex source, bool backward) {
    std::fill(costs_.begin(), costs_.end(), no_path);
    heap_.clear();
    costs_[source] = 0.0;
    push(0.0, source);
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), std::greater<>{});
      const auto [cost, node] = heap_.back();
      heap_.pop_back();
      if (cost > costs_[node]) continue;
      if (backward) {
        const EdgeRange positions = graph_.in_edge_positions(node);
        for (std::uint32_t p = positions.begin; p < positions.end; ++p) {
          const InEdge in = graph_.in_edge_at(p);
          relax(graph_.edge(in.edge), cost, in.source);
        }
      } else {
        const EdgeRange range = graph_.out_edges(node);
        for (EdgeIndex e = range.begin; e < range.end; ++e) {
          const EdgeView edge = graph_.edge(e);
          relax(edge, cost, edge.target);
        }
      }
    }
    return costs_;
  }

 private:
  void relax(const EdgeView& edge, double base, NodeIndex next) {
    if (edge.access > 4) return;
    const float cost = policy_.cost(edge);
    if (!detail::is_usable_cost(cost)) return;
    const double reached = base + static_cast<double>(cost);
    if (reached < costs_[next]) {
      costs_[next] = reached;
      push(reached, next);
    }
  }
  void push(double cost, NodeIndex node) {
    heap_.emplace_back(cost, node);
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>{});
  }

  const MappedGraph& graph_;
  CarCostPolicy policy_;
  std::vector<double> costs_;
  std::vector<std::pair<double, NodeIndex>> heap_;
};

// Writes the costs of one landmark into its column of a value array, rounded down to a unit that
// spreads the largest finite cost over the 16-bit range. Returns the unit.
double store_values(const std::vector<double>& costs, std::uint32_t k, std::uint32_t count, std::uint8_t* values) {
  double largest = 0.0;
  for (const double cost : costs) {
    if (cost != no_path) largest = std::max(largest, cost);
  }
  const double unit = largest > 0.0 ? largest / lf::max_value : 1.0;
  for (std::size_t v = 0; v < costs.size(); ++v) {
    std::uint16_t value = lf::no_value;
    if (costs[v] != no_path) {
      double steps = std::min(std::floor(costs[v] / unit), static_cast<double>(lf::max_value));
      while (steps > 0.0 && steps * unit > costs[v]) steps -= 1.0;  // the division may round up
      value = static_cast<std::uint16_t>(steps);
    }
    gf::store(values + (v * count + k) * 2, value);
  }
  return unit;
}

void write_descriptor(std::uint8_t* desc, const CarProfile& metric) {
  gf::store(desc + lf::desc_metric, metric.minimize_distance() ? lf::metric_length : lf::metric_time);
  for (std::uint32_t s = 0; s < lf::class_slots; ++s) {
    const detail::ClassCosts& costs = metric.coded_class_costs(static_cast<std::uint8_t>(s));
    gf::store(desc + lf::desc_speeds + 4ull * s, metric.minimize_distance() ? 0.0f : costs.speed_kmh);
    gf::store(desc + lf::desc_factors + 4ull * s, metric.minimize_distance() ? 0.0f : costs.factor);
  }
}

// The next landmark: the node of the main component whose cheapest round trip to the landmarks
// chosen so far is the longest (the lowest index among equals); `round_trip` holds, per node, the
// smallest round-trip time to those landmarks.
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

}  // namespace

void write_landmark_file(const MappedGraph& graph, const std::string& path, std::uint32_t count) {
  count = std::min({count, lf::max_landmarks, graph.node_count()});
  if (count == 0) {
    landmark_log().info("No landmarks for a graph without nodes");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  const CarProfile metrics[] = {CarProfile::car_fast(), CarProfile::car_short()};
  constexpr std::uint32_t tables = 2;
  const lf::Layout layout = lf::layout(count, tables, graph.node_count());
  std::string content(layout.file_size, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(content.data());

  std::memcpy(out, lf::magic, sizeof lf::magic);
  gf::store(out + lf::off_version, lf::version);
  gf::store(out + lf::off_node_count, graph.node_count());
  gf::store(out + lf::off_edge_count, graph.edge_count());
  gf::store(out + lf::off_graph_size, graph.file_size());
  gf::store(out + lf::off_fingerprint, lf::graph_fingerprint(graph.file_data(), graph.file_size()));
  gf::store(out + lf::off_landmark_count, count);
  gf::store(out + lf::off_table_count, tables);
  for (std::uint32_t t = 0; t < tables; ++t) write_descriptor(out + layout.descriptor(t, count), metrics[t]);

  MetricDijkstra time_search(graph, metrics[0]);
  MetricDijkstra length_search(graph, metrics[1]);
  // The first landmark is the node farthest from an arbitrary start; every later one the node
  // farthest from all chosen before.
  std::vector<double> round_trip = time_search.run(first_main_component_node(graph), false);
  std::vector<double> trip;
  for (std::uint32_t k = 0; k < count; ++k) {
    const NodeIndex landmark = farthest_node(graph, round_trip);
    gf::store(out + layout.landmarks + 4ull * k, landmark);
    for (std::uint32_t t = 0; t < tables; ++t) {
      MetricDijkstra& search = t == 0 ? time_search : length_search;
      std::uint8_t* units = out + layout.descriptor(t, count) + lf::desc_units;
      const std::vector<double>& from = search.run(landmark, false);
      gf::store(units + 8ull * k, store_values(from, k, count, out + layout.forward_values(t)));
      if (t == 0) trip = from;  // the next run reuses the search's array
      const std::vector<double>& to = search.run(landmark, true);
      gf::store(units + 8ull * (count + k), store_values(to, k, count, out + layout.backward_values(t)));
      if (t == 0) {
        for (std::size_t v = 0; v < trip.size(); ++v) {
          const double there_and_back = trip[v] + to[v];
          round_trip[v] = k == 0 ? there_and_back : std::min(round_trip[v], there_and_back);
        }
      }
    }
  }
  write_file_atomically(path, content);
  landmark_log().info("Wrote {} landmarks ({} MB) to {} in {}ms", count,
                      format::fixed(static_cast<double>(content.size()) / 1048576.0, 1), path,
                      format::duration_ms(std::chrono::steady_clock::now() - started));
}

}  // namespace voltaro_routing
