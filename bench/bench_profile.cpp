// Cost of one edge evaluation, the work a search does per relaxation: the graph-file path
// (road class and country as one-byte codes, per-code tables) against the text-keyed path that
// hashes the road class, for the car and EV profiles.
//
//   bench_profile --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Before measuring, main() checks that both paths give the same total cost over the sample
// edges, and exits 1 if they do not.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "voltaro_routing/profile/config.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/graph/road_class.h"

namespace {

using voltaro_routing::CarProfile;
using voltaro_routing::EvConfig;
using voltaro_routing::EvProfile;
using voltaro_routing::RoutingProfile;

// One edge as the graph reader decodes it.
struct DecodedEdge {
  std::uint8_t road_class;
  std::uint8_t max_speed_kmh;  // 0: none
  bool toll;
  bool has_elevation;
  std::uint8_t country;
  float length_m;
  float ele_from_m;
  float ele_to_m;
};

// A fixed pseudo-random mix close to a European road network: mostly residential and service
// roads, some main roads, a few unknown classes, tolls and elevations on most edges.
std::vector<DecodedEdge> sample_edges(std::size_t count) {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static constexpr std::uint8_t classes[] = {11, 11, 11, 11, 12, 12, 12, 10, 10, 8,
                                             8,  6,  6,  4,  4,  2,  0,  1,  13, 255};
  static constexpr std::uint8_t limits[] = {0, 0, 0, 30, 50, 50, 80, 100, 130};
  std::vector<DecodedEdge> edges(count);
  for (DecodedEdge& edge : edges) {
    edge.road_class = classes[next() % std::size(classes)];
    edge.max_speed_kmh = limits[next() % std::size(limits)];
    edge.toll = next() % 20 == 0;
    edge.has_elevation = next() % 10 != 0;
    edge.country = static_cast<std::uint8_t>(next() % 48);
    edge.length_m = 5.0f + static_cast<float>(next() % 20000) / 10.0f;
    edge.ele_from_m = 200.0f + static_cast<float>(next() % 15000) / 10.0f;
    edge.ele_to_m = edge.ele_from_m + static_cast<float>(next() % 400) / 10.0f - 20.0f;
  }
  return edges;
}

const std::vector<DecodedEdge>& edges() {
  static const std::vector<DecodedEdge> sample = sample_edges(1 << 14);
  return sample;
}

RoutingProfile with_tolls(const char* name) {
  return RoutingProfile::by_name_with_config(name, EvConfig{})
      .with_toll_overrides(std::vector<std::string>{"AT", "CH", "IT"}, std::nullopt, false);
}

const CarProfile& car() {
  static const RoutingProfile profile = with_tolls("car-fast");
  return *profile.car();
}

const EvProfile& ev() {
  static const RoutingProfile profile = with_tolls("ev-default");
  return *profile.ev();
}

// The edge as the graph file's decoder delivers it (coded) and as borrowed text attributes.
voltaro_routing::EdgeView coded(const DecodedEdge& e) {
  voltaro_routing::EdgeView view;
  view.road_class_code = e.road_class;
  view.max_speed_kmh = e.max_speed_kmh;
  view.toll = e.toll;
  view.has_elevation = e.has_elevation;
  view.country_code = e.country;
  view.length_m = e.length_m;
  view.ele_from_m = e.ele_from_m;
  view.ele_to_m = e.ele_to_m;
  return view;
}
voltaro_routing::EdgeAttributes text(const DecodedEdge& e) {
  voltaro_routing::EdgeAttributes attributes;
  attributes.highway_type = voltaro_routing::road_class_name(e.road_class);
  if (e.max_speed_kmh != 0) attributes.speed_limit_kmh = e.max_speed_kmh;
  attributes.is_toll = e.toll;
  attributes.country_code = voltaro_routing::country_code_name(e.country);
  attributes.distance_m = e.length_m;
  if (e.has_elevation) {
    attributes.from_elevation_m = e.ele_from_m;
    attributes.to_elevation_m = e.ele_to_m;
  }
  return attributes;
}

double car_coded(const DecodedEdge& e) { return car().compute_cost_inline(coded(e)); }
double car_text(const DecodedEdge& e) { return car().compute_cost_inline(text(e)); }
double ev_coded(const DecodedEdge& e) { return ev().compute_cost_inline(coded(e)); }
double ev_text(const DecodedEdge& e) { return ev().compute_cost_inline(text(e)); }
double ev_energy_coded(const DecodedEdge& e) { return ev().compute_energy_inline(coded(e)); }

// Sum of the passable costs, as a search would add them up.
template <double (*cost)(const DecodedEdge&)>
double total(const std::vector<DecodedEdge>& sample) {
  double sum = 0.0;
  for (const DecodedEdge& edge : sample) {
    const double c = cost(edge);
    if (c < voltaro_routing::impassable_cost) sum += c;
  }
  return sum;
}

template <double (*cost)(const DecodedEdge&)>
void per_call(benchmark::State& state) {
  const std::vector<DecodedEdge>& sample = edges();
  for (auto _ : state) benchmark::DoNotOptimize(total<cost>(sample));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(sample.size()));
  // Seconds per cost call; shown in ns.
  state.counters["ns_per_call"] = benchmark::Counter(
      static_cast<double>(sample.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(per_call<car_coded>)->Name("car_fast/coded");
BENCHMARK(per_call<car_text>)->Name("car_fast/text");
BENCHMARK(per_call<ev_coded>)->Name("ev_default/coded");
BENCHMARK(per_call<ev_text>)->Name("ev_default/text");
BENCHMARK(per_call<ev_energy_coded>)->Name("ev_default/energy_coded");

}  // namespace

int main(int argc, char** argv) {
  const std::vector<DecodedEdge>& sample = edges();
  const double car_a = total<car_coded>(sample), car_b = total<car_text>(sample);
  const double ev_a = total<ev_coded>(sample), ev_b = total<ev_text>(sample);
  if (car_a != car_b || ev_a != ev_b || !(car_a > 0.0) || !(ev_a > 0.0)) {
    std::fprintf(stderr, "coded and text costs differ: car %.6f vs %.6f, ev %.6f vs %.6f\n", car_a,
                 car_b, ev_a, ev_b);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
