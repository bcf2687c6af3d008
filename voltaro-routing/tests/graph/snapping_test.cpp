#include "voltaro_routing/graph/snapping.h"

#include <gtest/gtest.h>

#include "test_support/graph_file.h"
#include "test_support/temp_dir.h"
#include "voltaro_routing/graph/graph_writer.h"

namespace voltaro_routing {
namespace {

namespace vr = voltaro_routing;

constexpr double kMetresPerDegreeLat = 111'194.93;

using test_support::add_two_way;

// Along one meridian through the query point Q (47.0, 9.0):
//
//   D (10 m north, dead end: one way out)
//   Q
//   T (60 m south, through node) — X (600 m south) — Y (3000 m south)
class SnapToBestNode : public ::testing::Test {
 protected:
  void SetUp() override {
    vr::GraphFileContent g;
    const auto at = [](double metres_north) { return 47.0 + metres_north / kMetresPerDegreeLat; };
    g.nodes = {{1, at(10), 9.0}, {2, at(-60), 9.0}, {3, at(-600), 9.0}, {4, at(-3000), 9.0}};
    add_two_way(g, 0, 1);  // D - T
    add_two_way(g, 1, 2);  // T - X
    add_two_way(g, 2, 3);  // X - Y
    path_ = dir_.file("snap.bin");
    vr::GraphWriteOptions options;
    options.cell_size_deg = 0.001f;
    vr::write_graph_file(path_, g, options);
  }

  test_support::TempDir dir_;
  std::string path_;
};

TEST_F(SnapToBestNode, PrefersAThroughNodeUpTo100MetresFurtherThanADeadEnd) {
  const auto graph = vr::MappedGraph::open(path_);
  struct Case {
    double metres_north;
    std::optional<std::int64_t> expected_osm;
  };
  const Case cases[] = {
      {0.0, 2},                 // D at 10 m scores 110, T at 60 m scores 60
      {160.0, 2},               // D at 150 m scores 250, T at 220 m scores 220
      {480.0, 1},               // only D (470 m) lies within 500 m: it wins despite its penalty
      {-1200.0, 3},             // nothing within 500 m: the nearest within 2000 m (X, 600 m)
      {-6000.0, std::nullopt},  // the nearest node (Y) is 3000 m away
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto node = snap_to_best_node(graph, 47.0 + cases[i].metres_north / kMetresPerDegreeLat, 9.0);
    if (!cases[i].expected_osm) {
      EXPECT_FALSE(node.has_value());
      continue;
    }
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(graph.osm_id(*node), *cases[i].expected_osm);
  }
}

}  // namespace
}  // namespace voltaro_routing
