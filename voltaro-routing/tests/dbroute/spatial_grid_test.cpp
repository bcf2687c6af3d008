#include "dbroute/spatial_grid.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace voltaro_routing::dbroute {
namespace {

namespace vr = voltaro_routing;

// Longitude offset in degrees of a point `metres` due east along the parallel at `lat`.
double east_deg(double lat, double metres) {
  return metres / (6'371'000.0 * std::numbers::pi / 180.0 * std::cos(lat * std::numbers::pi / 180.0));
}

std::vector<std::size_t> positions(const std::vector<NearNode>& found) {
  std::vector<std::size_t> out;
  for (const auto& n : found) out.push_back(n.position);
  return out;
}

TEST(SpatialGrid, CellsCountFromTheOriginWithFloor) {
  EXPECT_EQ(SpatialGrid::cell_of(-0.0005, 0.0005, 0.001), (SpatialGrid::CellKey{-1, 0}));
  EXPECT_EQ(SpatialGrid::cell_of(47.0005, -9.0005, 0.001), (SpatialGrid::CellKey{47000, -9001}));
}

TEST(SpatialGrid, ReturnsAdmissibleNodesWithinTheRadiusNearestFirst) {
  const std::vector<vr::NodeRow> nodes = {
      {1, 47.0, 9.0},        // at the query point, not admissible
      {2, 47.003, 9.0},      // about 334 m north
      {3, 47.001, 9.0},      // about 111 m north
      {4, 46.999, 9.0},      // about 111 m south: ties with 3, visited first (lower latitude cell)
      {5, 47.006, 9.0},      // about 667 m: outside
  };
  const auto grid = SpatialGrid::build(nodes, 0.001);
  const std::vector<bool> admissible = {false, true, true, true, true};
  const auto found = grid.find_within(nodes, admissible, 47.0, 9.0, 500.0);
  EXPECT_EQ(positions(found), (std::vector<std::size_t>{3, 2, 1}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_NEAR(found[2].distance_m, 333.6, 0.1);

  EXPECT_TRUE(grid.find_within(nodes, std::vector<bool>(nodes.size(), false), 47.0, 9.0, 500.0).empty());
  // A node exactly at the radius is inside.
  EXPECT_EQ(positions(grid.find_within(nodes, admissible, 47.0, 9.0, found[2].distance_m)),
            (std::vector<std::size_t>{3, 2, 1}));
}

// A fixed window of cells covers the radius in latitude only; east and west it falls short by
// 1 / cos(latitude), so nodes inside the radius were missed far from the equator.
TEST(SpatialGrid, FindsNodesDueEastInsideTheRadiusFarFromTheEquator) {
  struct Case {
    double lat;
    double metres_east;
  };
  const Case cases[] = {{60.0, 400.0}, {70.0, 499.0}, {-75.0, 495.0}, {89.99, 490.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lat);
    const std::vector<vr::NodeRow> nodes = {{1, c.lat, 10.0 + east_deg(c.lat, c.metres_east)},
                                            {2, c.lat, 10.0 - east_deg(c.lat, c.metres_east)}};
    const auto grid = SpatialGrid::build(nodes, 0.001);
    const auto found = grid.find_within(nodes, {true, true}, c.lat, 10.0, 500.0);
    ASSERT_EQ(found.size(), 2u);
    // The great circle is shorter than the way along the parallel.
    EXPECT_LE(found[0].distance_m, c.metres_east + 0.01);
  }
}

TEST(SpatialGrid, FindsNodesAcrossThePole) {
  // 0.001° from the pole on opposite meridians: about 222 m apart over the pole.
  const std::vector<vr::NodeRow> nodes = {{1, 89.999, -170.0}, {2, 89.0, 10.0}};
  const auto grid = SpatialGrid::build(nodes, 0.001);
  const auto found = grid.find_within(nodes, {true, true}, 89.999, 10.0, 500.0);
  ASSERT_EQ(positions(found), (std::vector<std::size_t>{0}));
  EXPECT_NEAR(found[0].distance_m, 222.4, 0.1);
}

}  // namespace
}  // namespace voltaro_routing::dbroute
