// Route searches on synthetic road networks of 1 and 4 million nodes (bench/synthetic_graph.h,
// written once to /tmp as version-7 files):
//   - the bidirectional search ("car-fast"), with a reused query, with a new query per route, and
//     with the landmark file (built beside the graph file on first use);
//   - the edge-state search ("car-fast") on the same network with turn restrictions, without and
//     with landmarks.
// Each benchmark runs a fixed, seeded list of start/end pairs spread over the whole graph and
// reports medians over the pairs: route time, heap pops per second and pops per route, plus the
// peak resident memory of the process (run one benchmark per process to attribute it).
//
//   bench_search --benchmark_filter=Bidirectional/2000
//
// Before timing, every route is checked: it must run from start to end over existing edges, and
// its cost must equal the sum of its edges' costs (bidirectional) or be at least that sum
// (edge-state, which adds turn penalties). On the 1-million-node graph the first route's cost is
// also compared with a plain Dijkstra search. A failed check ends the program with status 1.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_stats.h"
#include "synthetic_graph.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/search/landmarks.h"
#include "voltaro_routing/search/router.h"

namespace {

namespace vr = voltaro_routing;
constexpr std::uint64_t bench_step_budget = 50'000'000;
constexpr int query_count = 12;

struct BenchGraph {
  vr::MappedGraph graph;
  std::vector<std::pair<vr::NodeIndex, vr::NodeIndex>> queries;
  std::optional<vr::LandmarkFile> landmarks;  // opened (and built when missing) on first use
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench_search: check failed: %s\n", what);
  std::exit(1);
}

// Opened once per process and kept: opening and writing are not what is measured.
BenchGraph& bench_graph(std::uint32_t side, bool restricted, pathsmith_bench::NodeOrder order) {
  static std::map<std::tuple<std::uint32_t, bool, pathsmith_bench::NodeOrder>, std::unique_ptr<BenchGraph>> graphs;
  auto& slot = graphs[{side, restricted, order}];
  if (!slot) {
    pathsmith_bench::SyntheticGraphOptions options;
    options.side = side;
    options.turn_restrictions = restricted;
    options.node_order = order;
    vr::MappedGraph graph = vr::MappedGraph::open(pathsmith_bench::ensure_synthetic_graph_file(options));
    // Pairs are drawn as grid positions, so every node order routes between the same places.
    std::vector<vr::NodeIndex> node_at(graph.node_count());
    for (vr::NodeIndex v = 0; v < graph.node_count(); ++v) {
      node_at[pathsmith_bench::synthetic_grid_id(graph.osm_id(v))] = v;
    }
    std::mt19937 rng(20261213);
    std::vector<std::pair<vr::NodeIndex, vr::NodeIndex>> queries;
    while (queries.size() < query_count) {
      const vr::NodeIndex start = node_at[rng() % graph.node_count()];
      const vr::NodeIndex end = node_at[rng() % graph.node_count()];
      if (start != end && graph.in_main_component(start) && graph.in_main_component(end)) {
        queries.push_back({start, end});
      }
    }
    slot = std::make_unique<BenchGraph>(BenchGraph{std::move(graph), std::move(queries), std::nullopt});
  }
  return *slot;
}

// The car profile's cost of one edge of the file, as the searches compute it.
struct CarEdgeCost {
  const vr::CarProfile& profile;
  float cost(const vr::EdgeView& edge) const {
    return profile.compute_cost_inline(edge);
  }
};

bool is_usable_cost(float cost) { return cost >= 0.0f && cost < vr::impassable_cost; }

double path_edge_sum(const vr::MappedGraph& graph, const std::vector<vr::NodeIndex>& path,
                     const CarEdgeCost& policy) {
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    double best = INFINITY;
    const vr::EdgeRange range = graph.out_edges(path[i]);
    for (vr::EdgeIndex e = range.begin; e < range.end; ++e) {
      const vr::EdgeView edge = graph.edge(e);
      if (edge.target != path[i + 1]) continue;
      const float cost = policy.cost(edge);
      if (is_usable_cost(cost)) best = std::min(best, static_cast<double>(cost));
    }
    if (best == INFINITY) fail("route uses a missing or impassable edge");
    total += best;
  }
  return total;
}

// Plain Dijkstra without access penalties: a lower bound of the searches' cost, equal to it when
// the route uses no discouraged road.
double dijkstra_cost(const vr::MappedGraph& graph, vr::NodeIndex start, vr::NodeIndex end,
                     const CarEdgeCost& policy) {
  std::vector<double> dist(graph.node_count(), INFINITY);
  using Entry = std::pair<double, vr::NodeIndex>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
  dist[start] = 0.0;
  open.push({0.0, start});
  while (!open.empty()) {
    const auto [d, u] = open.top();
    open.pop();
    if (d > dist[u]) continue;
    if (u == end) return d;
    const vr::EdgeRange range = graph.out_edges(u);
    for (vr::EdgeIndex e = range.begin; e < range.end; ++e) {
      const vr::EdgeView edge = graph.edge(e);
      const float cost = policy.cost(edge);
      if (!is_usable_cost(cost) || edge.access > 4) continue;
      if (d + cost < dist[edge.target]) {
        dist[edge.target] = d + cost;
        open.push({d + cost, edge.target});
      }
    }
  }
  return INFINITY;
}

double thread_cpu_s() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

using pathsmith_bench::median;
using pathsmith_bench::peak_rss_mb;

// The graph's landmark file, written beside it with the importer's default count when missing.
const vr::LandmarkFile& bench_landmarks(BenchGraph& bench) {
  if (!bench.landmarks) {
    const std::string path = vr::landmark_path_for(bench.graph.path());
    bench.landmarks = vr::LandmarkFile::open_for(bench.graph, path);
    if (!bench.landmarks) {
      vr::write_landmark_file(bench.graph, path, vr::default_landmark_count);
      bench.landmarks = vr::LandmarkFile::open_for(bench.graph, path);
    }
  }
  return *bench.landmarks;
}

enum class Run { reused_query, fresh_query, landmarks };

void run_queries(benchmark::State& state, std::uint32_t side, bool restricted, Run run,
                 pathsmith_bench::NodeOrder order = pathsmith_bench::NodeOrder::hilbert) {
  BenchGraph& bench = bench_graph(side, restricted, order);
  const vr::MappedGraph& graph = bench.graph;
  if (restricted == graph.restriction_pairs().empty()) fail("graph has the wrong kind of restrictions");
  const vr::RoutingProfile profile = vr::RoutingProfile::by_name_with_config("car-fast", vr::EvConfig{});
  const CarEdgeCost policy{*profile.car()};
  const vr::LandmarkFile* landmarks = run == Run::landmarks ? &bench_landmarks(bench) : nullptr;
  vr::RouteQuery query(graph, profile, landmarks);

  std::vector<double> route_ms;
  std::vector<double> pops_per_s;
  std::vector<double> pops;
  std::vector<double> route_cpu_ms;
  std::vector<double> pops_per_cpu_s;
  bool checked = false;
  for (auto _ : state) {
    route_ms.clear();
    pops_per_s.clear();
    pops.clear();
    route_cpu_ms.clear();
    pops_per_cpu_s.clear();
    for (const auto& [start, end] : bench.queries) {
      const auto began = std::chrono::steady_clock::now();
      const double cpu_began = thread_cpu_s();
      // A new query has lazily mapped memory that the search faults in page by page.
      const vr::RouteRequest request{start, end, bench_step_budget, std::nullopt};
      vr::RouteOutcome outcome = run == Run::fresh_query ? vr::find_route(graph, profile, request) : query.run(request);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const double cpu_seconds = thread_cpu_s() - cpu_began;
      if (!outcome.has_value()) fail("no route between two nodes of the main component");
      const vr::RouteResult& route = outcome.value();
      benchmark::DoNotOptimize(route.total_cost);
      route_ms.push_back(seconds * 1000.0);
      pops_per_s.push_back(static_cast<double>(route.steps) / seconds);
      route_cpu_ms.push_back(cpu_seconds * 1000.0);
      pops_per_cpu_s.push_back(static_cast<double>(route.steps) / cpu_seconds);
      pops.push_back(static_cast<double>(route.steps));

      if (!checked) {
        if (route.path.front() != start || route.path.back() != end) fail("route does not join start and end");
        const double sum = path_edge_sum(graph, route.path, policy);
        if (restricted ? route.total_cost < sum - 1e-6 * sum : std::fabs(route.total_cost - sum) > 1e-6 * sum) {
          fail("route cost does not match its edges");
        }
      }
    }
    if (!checked && !restricted && side <= 1000) {
      const auto [start, end] = bench.queries.front();
      const vr::RouteOutcome outcome = vr::find_route(graph, profile, {start, end, bench_step_budget, std::nullopt});
      const double reference = dijkstra_cost(graph, start, end, policy);
      // Discouraged roads only make the search's route dearer than the unpenalised optimum.
      if (outcome.value().total_cost < reference - 1e-6 * reference) fail("route cheaper than Dijkstra");
      if (outcome.value().total_cost > reference * 1.2) fail("route far dearer than Dijkstra");
    }
    checked = true;
  }
  state.counters["median_route_ms"] = median(route_ms);
  state.counters["median_pops_per_s"] = median(pops_per_s);
  state.counters["median_pops"] = median(pops);
  // CPU time of the searching thread: on a shared machine wall time also counts waiting for a core.
  state.counters["median_route_cpu_ms"] = median(route_cpu_ms);
  state.counters["median_pops_per_cpu_s"] = median(pops_per_cpu_s);
  state.counters["peak_rss_mb"] = peak_rss_mb();
  state.counters["nodes"] = graph.node_count();
  state.counters["edges"] = graph.edge_count();
}

void Bidirectional(benchmark::State& state) {
  run_queries(state, static_cast<std::uint32_t>(state.range(0)), false, Run::reused_query);
}
void BidirectionalFreshState(benchmark::State& state) {
  run_queries(state, static_cast<std::uint32_t>(state.range(0)), false, Run::fresh_query);
}
void BidirectionalRowMajor(benchmark::State& state) {
  run_queries(state, static_cast<std::uint32_t>(state.range(0)), false, Run::reused_query,
              pathsmith_bench::NodeOrder::row_major);
}
void EdgeState(benchmark::State& state) {
  run_queries(state, static_cast<std::uint32_t>(state.range(0)), true, Run::reused_query);
}
void BidirectionalLandmarks(benchmark::State& state) {
  run_queries(state, static_cast<std::uint32_t>(state.range(0)), false, Run::landmarks);
}
void EdgeStateLandmarks(benchmark::State& state) {
  run_queries(state, static_cast<std::uint32_t>(state.range(0)), true, Run::landmarks);
}

BENCHMARK(Bidirectional)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BidirectionalFreshState)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BidirectionalRowMajor)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EdgeState)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BidirectionalLandmarks)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EdgeStateLandmarks)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
