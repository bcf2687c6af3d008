// Opening a graph file that carries its reverse adjacency and main component must cost the same
// whatever the graph's size: nothing walks the nodes or edges. This benchmark opens synthetic
// version-7 files of 1 and 8 million nodes and reports both medians and their ratio, and times
// the two builds that run at open when a file lacks those sections, per edge.
//
// The synthetic files are written once into $TMPDIR/pathsmith-bench (default /tmp) and reused.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "voltaro_routing/graph/main_component.h"
#include "voltaro_routing/graph/reverse_adjacency.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/graph_writer.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/graph/mapped_file.h"

namespace {

using voltaro_routing::GraphFileContent;
using voltaro_routing::GraphWriteOptions;
using voltaro_routing::GraphWriterEdge;
using voltaro_routing::MappedGraph;
using voltaro_routing::NodeIndex;

std::string bench_dir() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/pathsmith-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

// A road-like lattice of `node_count` nodes in rows of 1000: every row is a two-way street and
// every tenth column a two-way cross street, so the whole graph is one strongly connected
// component with about 2.2 edges per node.
GraphFileContent lattice(std::uint32_t node_count) {
  constexpr std::uint32_t row_length = 1000;
  GraphFileContent content;
  content.nodes.reserve(node_count);
  for (std::uint32_t i = 0; i < node_count; ++i) {
    content.nodes.push_back({static_cast<std::int64_t>(i) + 1, 45.0 + (i / row_length) * 0.0005,
                             5.0 + (i % row_length) * 0.0007});
  }
  content.edges.reserve(std::uint64_t{node_count} * 23 / 10);
  auto add = [&](NodeIndex from, NodeIndex to) {
    GraphWriterEdge edge;
    edge.from = from;
    edge.to = to;
    edge.length_m = 55.0f;
    edge.road_class_code = 11;
    content.edges.push_back(edge);
  };
  for (NodeIndex i = 0; i < node_count; ++i) {
    if (i % row_length + 1 < row_length && i + 1 < node_count) {
      add(i, i + 1);
      add(i + 1, i);
    }
    if (i % row_length % 10 == 0 && i + row_length < node_count) {
      add(i, i + row_length);
      add(i + row_length, i);
    }
  }
  return content;
}

std::string synthetic_file(std::uint32_t node_count, bool embedded) {
  const std::string path = bench_dir() + "/lattice-" + std::to_string(node_count) + (embedded ? "-embedded" : "-plain") +
                           "-v7.bin";
  if (!std::filesystem::exists(path)) {
    std::fprintf(stderr, "writing %s ...\n", path.c_str());
    GraphWriteOptions options;
    options.version = 7;
    options.embed_reverse = embedded;
    options.embed_main_component = embedded;
    voltaro_routing::write_graph_file(path, lattice(node_count), options);
  }
  return path;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

void BM_OpenEmbedded(benchmark::State& state) {
  const auto node_count = static_cast<std::uint32_t>(state.range(0));
  const std::string path = synthetic_file(node_count, true);
  {
    const MappedGraph graph = MappedGraph::open(path);
    check(graph.node_count() == node_count && graph.has_mapped_reverse() && graph.has_mapped_main_component() &&
              graph.in_main_component(node_count - 1),
          "embedded file opens with its sections mapped");
  }
  for (auto _ : state) {
    MappedGraph graph = MappedGraph::open(path);
    benchmark::DoNotOptimize(graph);
  }
  state.SetLabel(std::to_string(std::filesystem::file_size(path) >> 20) + " MiB");
}

// The peer of BM_OpenEmbedded measured in the same run: the kernel's share alone (open, mmap, one
// page touched at each end, munmap), which grows a little with the size of the mapping.
void BM_MapFile(benchmark::State& state) {
  const std::string path = synthetic_file(static_cast<std::uint32_t>(state.range(0)), true);
  for (auto _ : state) {
    voltaro_routing::FileMapping mapping = voltaro_routing::FileMapping::map_read_only(path);
    benchmark::DoNotOptimize(mapping.data()[0] + mapping.data()[mapping.size() - 1]);
  }
}

// The two builds on an opened embedded file, so the timing is of the build alone.
void BM_BuildReverseAdjacency(benchmark::State& state) {
  const MappedGraph graph = MappedGraph::open(synthetic_file(static_cast<std::uint32_t>(state.range(0)), true));
  for (auto _ : state) {
    auto built = voltaro_routing::build_reverse_adjacency(graph);
    benchmark::DoNotOptimize(built);
    check(built.entries.size() == graph.edge_count(), "every edge has an incoming entry");
  }
  state.counters["per_edge"] = benchmark::Counter(static_cast<double>(graph.edge_count()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_ComputeMainComponent(benchmark::State& state) {
  const MappedGraph graph = MappedGraph::open(synthetic_file(static_cast<std::uint32_t>(state.range(0)), true));
  for (auto _ : state) {
    auto component = voltaro_routing::compute_main_component(graph);
    check(component.members == graph.node_count(), "the lattice is one component");
    benchmark::DoNotOptimize(component);
  }
  state.counters["per_edge"] = benchmark::Counter(static_cast<double>(graph.edge_count()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// The whole open of a file without the sections: both builds plus everything else.
void BM_OpenBuildingSections(benchmark::State& state) {
  const std::string path = synthetic_file(static_cast<std::uint32_t>(state.range(0)), false);
  for (auto _ : state) {
    MappedGraph graph = MappedGraph::open(path);
    check(!graph.has_mapped_reverse() && graph.in_main_component(0), "plain file builds its sections");
    benchmark::DoNotOptimize(graph);
  }
}

BENCHMARK(BM_OpenEmbedded)->Arg(1'000'000)->Arg(8'000'000)->Repetitions(9)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapFile)->Arg(1'000'000)->Arg(8'000'000)->Repetitions(9)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildReverseAdjacency)->Arg(1'000'000)->Arg(8'000'000)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeMainComponent)->Arg(1'000'000)->Arg(8'000'000)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBuildingSections)->Arg(1'000'000)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Collects the medians of the embedded opens to print their ratio after the table.
class MedianRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") {
        medians_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    print_ratio("open with embedded sections", "BM_OpenEmbedded");
    print_ratio("mmap + munmap alone (peer)", "BM_MapFile");
  }

 private:
  void print_ratio(const char* what, const std::string& name) {
    const auto small = medians_.find(name + "/1000000");
    const auto large = medians_.find(name + "/8000000");
    if (small != medians_.end() && large != medians_.end()) {
      std::printf("%s, median wall time: 1M nodes %.1f us, 8M nodes %.1f us, ratio 8M/1M %.2f\n", what,
                  small->second, large->second, large->second / small->second);
    }
  }


  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Opening logs progress lines; the benchmark measures the open, not the console.
  voltaro_routing::log::logger("voltaro_routing::graph").set_level(spdlog::level::off);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
