#include "voltaro_routing/route_quantities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/graph_test_support.h"
#include "voltaro_routing/graph/graph_writer.h"
#include "voltaro_routing/profile/config.h"
#include "voltaro_routing/profile/profile.h"

namespace voltaro_routing {
namespace {

constexpr std::uint8_t kPrimary = 4;
constexpr std::uint8_t kResidential = 11;

GraphWriterEdge road(NodeIndex from, NodeIndex to, float length_m, std::uint8_t road_class,
                     std::uint8_t max_speed_kmh = 0) {
  GraphWriterEdge edge;
  edge.from = from;
  edge.to = to;
  edge.length_m = length_m;
  edge.road_class_code = road_class;
  edge.max_speed_kmh = max_speed_kmh;
  return edge;
}

// A ==(two parallel roads)==> B --> C, and a short road B --> A that the path A, B, C never takes:
//   A → B residential 250 m, A → B primary 400 m, B → C residential 100 m posted at 20 km/h.
// car-fast drives residential at 30 km/h and primary at 80 km/h: A → B takes the primary road in
// 400 / (80 / 3.6) = 18 s (the residential one would take 30 s); B → C 100 / (20 / 3.6) = 18 s.
// car-short is timed like car-fast. An EV with primary roads at 40 km/h takes the residential
// road (30 s against 36 s), then B → C in 18 s.
TEST(DrivingTime, TimesEachStepOverItsQuickestEdgeWithTheProfilesTimingModel) {
  testing::TempDir dir;
  GraphFileContent content;
  content.nodes = {{1, 47.0, 9.0}, {2, 47.0, 9.005}, {3, 47.0, 9.006}};
  content.edges = {road(0, 1, 250.0f, kResidential), road(0, 1, 400.0f, kPrimary),
                   road(1, 0, 10.0f, kResidential), road(1, 2, 100.0f, kResidential, 20)};
  const std::string path = dir.file("g.bin");
  write_graph_file(path, content, GraphWriteOptions{});
  const MappedGraph graph = MappedGraph::open(path);

  EvConfig slow_primary;
  slow_primary.speed_table = {{"primary", 40.0f}};
  struct Case {
    RoutingProfile profile;
    std::vector<NodeIndex> path;
    double seconds;
  };
  const Case cases[] = {
      {RoutingProfile(CarProfile::car_fast()), {0, 1, 2}, 36.0},
      {RoutingProfile(CarProfile::car_short()), {0, 1, 2}, 36.0},
      {RoutingProfile(EvProfile::from_config(slow_primary)), {0, 1, 2}, 48.0},
      {RoutingProfile(CarProfile::car_fast()), {1, 2}, 18.0},
      {RoutingProfile(CarProfile::car_fast()), {2}, 0.0},
      {RoutingProfile(CarProfile::car_fast()), {}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name() + " over " + std::to_string(c.path.size()) + " nodes");
    EXPECT_NEAR(driving_time_s(graph, timing_model(c.profile), c.path), c.seconds, 1e-3);
  }
}

}  // namespace
}  // namespace voltaro_routing
