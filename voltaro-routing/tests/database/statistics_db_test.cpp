// The statistics statements against the live cluster.

#include "voltaro_routing/database/statistics.h"

#include <gtest/gtest.h>

#include "database_fixture.h"

namespace vr = voltaro_routing;

TEST_F(DbTest, OneWayCountsPairRowsWithEveryOppositeRow) {
  add_node(1, 47.0, 8.0);
  add_node(2, 47.0, 8.1);
  add_node(3, 47.0, 8.2);
  add_node(4, 47.0, 9.5);  // outside the rectangle below
  add_edge(1, 2);
  add_edge(1, 2);
  add_edge(2, 1);
  EXPECT_EQ(vr::load_oneway_statistics(conn(), std::nullopt), (vr::OneWayStatistics{0, 4, 4}));

  add_edge(2, 3);
  add_edge(3, 4);
  add_edge(4, 3);
  EXPECT_EQ(vr::load_oneway_statistics(conn(), std::nullopt), (vr::OneWayStatistics{1, 6, 7}));
  // Only edges with both ends inside count: 3→4 and 4→3 drop out.
  EXPECT_EQ(vr::load_oneway_statistics(conn(), vr::BoundingBox{7.9, 46.9, 8.3, 47.1}), (vr::OneWayStatistics{1, 4, 5}));
}

TEST_F(DbTest, WayStatisticsOfAnEmptyNetworkAreZero) {
  EXPECT_EQ(vr::load_way_statistics(conn(), std::nullopt), (vr::WayStatistics{0, 0, 0.0, 0}));
  EXPECT_EQ(vr::load_way_statistics(conn(), vr::BoundingBox{0, 0, 1, 1}), (vr::WayStatistics{0, 0, 0.0, 0}));
}

//   way 10: 1 - 2 - 3          way 11: 3 - 4 (shares node 3 with way 10, lies east of 8.25)
//   way 12: 5 - 6 - 5 (closed, touches no other way)
TEST_F(DbTest, WayStatisticsCountConnectionsInsideTheRectangle) {
  add_node(1, 47.0, 8.0);
  add_node(2, 47.0, 8.1);
  add_node(3, 47.0, 8.2);
  add_node(4, 47.0, 8.4);
  add_node(5, 47.5, 8.0);
  add_node(6, 47.5, 8.1);
  add_way(10, {1, 2, 3});
  add_way(11, {3, 4});
  add_way(12, {5, 6, 5});

  const vr::WayStatistics all = vr::load_way_statistics(conn(), std::nullopt);
  EXPECT_EQ(all.total_ways, 3);
  EXPECT_EQ(all.total_road_segments, 3);
  EXPECT_DOUBLE_EQ(all.avg_nodes_per_way, 7.0 / 3.0);  // distinct nodes: 3, 2, 2
  EXPECT_EQ(all.ways_with_no_connections, 1);

  // Way 11 lies outside and drops out of the counts, but the rectangle limits only the first way
  // of a connection: way 10 keeps its connection to way 11.
  const vr::WayStatistics west = vr::load_way_statistics(conn(), vr::BoundingBox{7.9, 46.9, 8.15, 47.6});
  EXPECT_EQ(west, (vr::WayStatistics{2, 2, 2.5, 1}));
  // A rectangle around way 11 alone: it still counts its connection to way 10 outside.
  EXPECT_EQ(vr::load_way_statistics(conn(), vr::BoundingBox{8.3, 46.9, 8.5, 47.1}), (vr::WayStatistics{1, 1, 2.0, 0}));
}

TEST_F(DbTest, IntersectionNodesAreSharedByTwoWays) {
  add_node(1, 47.0, 8.0);
  add_node(2, 47.0, 8.1);
  add_node(3, 47.0, 8.2);
  add_node(4, 47.0, 8.4);
  add_node(5, 47.5, 8.0);
  add_node(6, 47.5, 8.1);
  add_way(10, {1, 2, 3});
  add_way(11, {3, 4});
  add_way(12, {5, 6, 5});  // node 5 twice in one way is no intersection
  add_way(13, {4, 3});

  EXPECT_EQ(vr::load_intersection_nodes(conn(), std::nullopt),
            (std::vector<vr::IntersectionNode>{{3, 3, 47.0, 8.2}, {4, 2, 47.0, 8.4}}));
  EXPECT_EQ(vr::load_intersection_nodes(conn(), vr::BoundingBox{8.3, 46.9, 8.5, 47.1}),
            (std::vector<vr::IntersectionNode>{{4, 2, 47.0, 8.4}}));
}

TEST_F(DbTest, StatisticsFailuresNameTheirQuery) {
  exec("BEGIN");
  exec("DROP TABLE way_nodes");
  EXPECT_EQ(error_chain([&] { vr::load_way_statistics(conn(), std::nullopt); }),
            "Failed to query way statistics | ERROR: relation \"way_nodes\" does not exist");
  exec("ROLLBACK");
  exec("BEGIN");
  exec("DROP TABLE way_nodes");
  EXPECT_EQ(error_chain([&] { vr::load_intersection_nodes(conn(), std::nullopt); }),
            "Failed to query intersection nodes | ERROR: relation \"way_nodes\" does not exist");
  exec("ROLLBACK");
  exec("BEGIN");
  exec("DROP TABLE routing_edges");
  EXPECT_EQ(error_chain([&] { vr::load_oneway_statistics(conn(), std::nullopt); }),
            "Failed to query one-way statistics | ERROR: relation \"routing_edges\" does not exist");
  exec("ROLLBACK");
}
