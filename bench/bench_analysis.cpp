// The in-process part of `pathsmith analyse` on the synthetic grid of bench_load_network (side ×
// side nodes, an edge east and north of every node on a torus, half of the eastward edges also
// running back), without the database: building the analysis graph, the degree statistics, the
// connected components and writing the JSON document to a file. Argument: the grid side.
//
//   bench_analysis --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "voltaro_routing/analysis/analysis.h"
#include "voltaro_routing/analysis/analysis_report.h"

namespace vr = voltaro_routing;
namespace an = voltaro_routing::analysis;

namespace {

// Node and edge lists in the shapes build_analysis_graph takes; grid keeps one of these alive
// between benchmarks so the grid is built once per side.
struct Network {
  std::vector<vr::NodeRow> nodes;
  std::vector<vr::EdgeData> edges;
};

// Caches the last network built in function statics: a call with the side already built returns it
// as is, and any other side clears it and rebuilds in place. A reference returned earlier
// therefore sees the new contents after a rebuild.
const Network& grid(std::int64_t side) {
  static std::int64_t built_side = 0;
  static Network network;
  if (built_side == side) return network;
  const std::int64_t count = side * side;
  network = {};
  for (std::int64_t id = 0; id < count; ++id) {
    // Row is id / side and column is id % side, 0.001° apart. For side 500, id 1234 is row 2,
    // column 234, at 46.002, 7.234.
    network.nodes.push_back({id, 46.0 + static_cast<double>(id / side) * 0.001, 7.0 + static_cast<double>(id % side) * 0.001});
  }
  const auto add = [](std::int64_t from, std::int64_t to) {
    vr::EdgeData e;
    e.from_node = from;
    e.to_node = to;
    network.edges.push_back(e);
  };
  // Eastward edges wrap around modulo count, so the last node of a row joins the first node of the
  // next row, and node count − 1 joins node 0.
  for (std::int64_t id = 0; id < count; ++id) add(id, (id + 1) % count);
  // Northward edges go one row up modulo count, so the top row joins the bottom row.
  for (std::int64_t id = 0; id < count; ++id) add(id, (id + side) % count);
  // Back edges for the first count / 2 eastward edges, from id + 1 to id. The total is 2.5 × count
  // edges, which for side 1000 is 2,500,000, as in bench_load_network.
  for (std::int64_t id = 0; id < count / 2; ++id) add((id + 1) % count, id);
  built_side = side;
  return network;
}

// kIsIterationInvariantRate multiplies the node count by the iterations and divides by the elapsed
// time. kInvert turns that rate into seconds per node.
void set_counters(benchmark::State& state, std::int64_t side) {
  const auto nodes = static_cast<double>(side * side);
  state.counters["nodes"] = nodes;
  state.counters["ns_per_node"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

void BuildGraph(benchmark::State& state) {
  const Network& n = grid(state.range(0));
  for (auto _ : state) {
    an::AnalysisGraph g = an::build_analysis_graph(n.nodes, n.edges);
    benchmark::DoNotOptimize(g.neighbours.data());
  }
  set_counters(state, state.range(0));
}

void StatisticsAndComponents(benchmark::State& state) {
  const Network& n = grid(state.range(0));
  const an::AnalysisGraph g = an::build_analysis_graph(n.nodes, n.edges);
  for (auto _ : state) {
    an::GraphStatistics s = an::calculate_graph_statistics(g);
    an::Components c = an::find_connected_components(g);
    benchmark::DoNotOptimize(s.dead_ends);
    benchmark::DoNotOptimize(c.node_ids.data());
  }
  set_counters(state, state.range(0));
}

void SaveJson(benchmark::State& state) {
  const Network& n = grid(state.range(0));
  const an::AnalysisGraph g = an::build_analysis_graph(n.nodes, n.edges);
  an::AnalysisResult result;
  result.graph_stats = an::calculate_graph_statistics(g);
  result.components = an::find_connected_components(g);
  const std::string path = (std::filesystem::temp_directory_path() / "pathsmith-bench-analysis.json").string();
  // The whole file is rewritten in every iteration. UseRealTime at registration counts the time
  // spent waiting on the disk.
  for (auto _ : state) an::save_results_to_file(result, path);
  // The size is that of the last write, in MiB, read before the file is removed.
  state.counters["json_mib"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
  std::filesystem::remove(path);
  set_counters(state, state.range(0));
}

}  // namespace

BENCHMARK(BuildGraph)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(StatisticsAndComponents)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveJson)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
