// What --map and --gpx add to a route command: building the drawing model of a 2,000-position
// route, turning it into the page or the track, and writing the file through the atomic writer.
// Reports the bytes written as counters. Files go to $TMPDIR/pathsmith-bench (default /tmp).

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "route_gpx.h"
#include "route_page.h"
#include "route_views.h"
#include "voltaro_routing/output/output_file.h"

namespace {

namespace vr = voltaro_routing;
using pathsmith::RoutePosition;

constexpr std::size_t kPositions = 2000;

std::string bench_file(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/pathsmith-bench";
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

// A winding road about 25 m a step, climbing and falling, with elevations to one decimal as the
// route flow stores them (the first position has none, as on a real route).
std::vector<RoutePosition> winding_road(std::size_t count) {
  std::vector<RoutePosition> positions;
  positions.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i);
    const float lat = static_cast<float>(47.05 + t * 0.00018 + 0.002 * std::sin(t / 37.0));
    const float lon = static_cast<float>(9.48 + t * 0.00021 + 0.002 * std::cos(t / 53.0));
    const float ele = std::round(static_cast<float>(450.0 + 120.0 * std::sin(t / 211.0)) * 10.0f) / 10.0f;
    positions.push_back({lon, lat, i == 0 ? std::nullopt : std::optional<float>(ele)});
  }
  return positions;
}

pathsmith::CarRouteSummary car_summary() {
  pathsmith::CarRouteSummary summary;
  summary.profile = "car-fast";
  summary.cost_unit = "time (seconds)";
  summary.distance_m = 52'000.0;
  summary.route_nodes = kPositions;
  summary.total_cost = 2'950.4;
  summary.elevation = pathsmith::ElevationTotals{812.0, 640.0, 330.0f, 570.0f};
  return summary;
}

// The same road as an EV route of four legs with three charging stops.
pathsmith::RouteView ev_view() {
  const auto road = winding_road(kPositions);
  vr::EvRouteResult route;
  std::vector<std::vector<RoutePosition>> leg_positions;
  constexpr std::size_t kLegs = 4;
  for (std::size_t leg = 0; leg < kLegs; ++leg) {
    const auto begin = road.begin() + static_cast<std::ptrdiff_t>(leg * (kPositions / kLegs));
    leg_positions.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(kPositions / kLegs));
    vr::RouteLeg route_leg;
    route_leg.battery_start_kwh = 55.0;
    route_leg.battery_end_kwh = 14.0;
    if (leg + 1 < kLegs) route_leg.charge_stop = vr::ChargeStop{"Schnelllader " + std::to_string(leg), 1, 41.0, 24.0, 55.0, 150.0f};
    route.legs.push_back(route_leg);
  }
  route.charge_stops = kLegs - 1;
  vr::EvChargeParams params;
  params.min_charge_kwh = 6.0;
  return pathsmith::ev_route_view(route, leg_positions, "ev-default", params);
}

// Each iteration makes the text with `make` and writes it to `name`; `counter` is its size.
template <typename Make>
void make_and_write(benchmark::State& state, const std::string& name, const char* counter, Make make) {
  const std::string path = bench_file(name);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = make();
    vr::write_file_atomically(path, text);
    bytes = text.size();
  }
  state.counters[counter] = static_cast<double>(bytes);
}

// The car route in one written `form`; the model is built in every iteration, as the command does.
void car_route(benchmark::State& state, const std::string& name, const char* counter,
               std::string (*form)(const pathsmith::RouteView&)) {
  const auto positions = winding_road(kPositions);
  const auto summary = car_summary();
  make_and_write(state, name, counter, [&] { return form(pathsmith::car_route_view(positions, summary)); });
}

void BM_CarMapPage(benchmark::State& state) { car_route(state, "route.html", "page_bytes", pathsmith::route_page_html); }
BENCHMARK(BM_CarMapPage)->Unit(benchmark::kMillisecond);

void BM_EvMapPage(benchmark::State& state) {
  const auto view = ev_view();
  make_and_write(state, "ev-route.html", "page_bytes", [&] { return pathsmith::route_page_html(view); });
}
BENCHMARK(BM_EvMapPage)->Unit(benchmark::kMillisecond);

void BM_CarGpx(benchmark::State& state) { car_route(state, "route.gpx", "gpx_bytes", pathsmith::route_gpx); }
BENCHMARK(BM_CarGpx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
