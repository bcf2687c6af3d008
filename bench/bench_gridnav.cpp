// The in-memory graph of `calculate`: building it from node and edge lists, and the search
// without turn-around corner to corner across a square grid (every node joined both ways to its
// four neighbours, 100 m apart, 7.2 s per edge as at 50 km/h). The kilometre lower bound is tiny
// against costs in seconds, so the search settles nearly every state, as on real networks.
//
//   bench_gridnav --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "gridnav/graph.h"

namespace {

std::int64_t node_id(std::int64_t side, std::int64_t row, std::int64_t col) { return 1 + row * side + col; }

gridnav::Graph grid_graph(std::int64_t side) {
  gridnav::GraphBuilder g;
  for (std::int64_t r = 0; r < side; ++r) {
    for (std::int64_t c = 0; c < side; ++c) {
      const auto id = node_id(side, r, c);
      g.set_node(gridnav::Node{id, id, 46.0f + 0.0009f * static_cast<float>(r), 7.0f + 0.0013f * static_cast<float>(c)});
    }
  }
  for (std::int64_t r = 0; r < side; ++r) {
    for (std::int64_t c = 0; c < side; ++c) {
      const auto id = node_id(side, r, c);
      if (c + 1 < side) {
        g.set_edge(id, id + 1, 7.2f);
        g.set_edge(id + 1, id, 7.2f);
      }
      if (r + 1 < side) {
        g.set_edge(id, id + side, 7.2f);
        g.set_edge(id + side, id, 7.2f);
      }
    }
  }
  return g.build();
}

void build(benchmark::State& state) {
  const auto side = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(grid_graph(side));
  state.counters["nodes"] = static_cast<double>(side * side);
}

void search_corner_to_corner(benchmark::State& state) {
  const auto side = state.range(0);
  const gridnav::Graph g = grid_graph(side);
  const auto from = node_id(side, 0, 0);
  const auto to = node_id(side, side - 1, side - 1);
  // A shortest route on the grid is a staircase of 2 (side − 1) edges.
  const auto check = gridnav::find_route_without_turn_around(g, from, to, 10'000'000);
  const auto* path = std::get_if<std::vector<std::int64_t>>(&check);
  if (path == nullptr || path->size() != static_cast<std::size_t>(2 * (side - 1) + 1)) {
    fmt::print(stderr, "bench_gridnav: wrong route on the {}×{} grid\n", side, side);
    std::exit(1);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(gridnav::find_route_without_turn_around(g, from, to, 10'000'000));
  }
  state.counters["nodes"] = static_cast<double>(side * side);
}

}  // namespace

BENCHMARK(build)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(search_corner_to_corner)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
