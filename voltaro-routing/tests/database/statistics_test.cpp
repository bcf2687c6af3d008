/*
 * These tests pin the exact SQL text that the statistics statement builders return, with and
 * without a bounding box. Each builder takes an optional box. Given a box, it adds PostGIS
 * ST_Intersects tests against ST_MakeEnvelope with SRID 4326, and its text sits at a different
 * indentation than the box-less form. The expected strings must match character for character,
 * whitespace included. Any change to a builder's text needs the matching string here updated.
 */
#include "voltaro_routing/database/statistics.h"

#include <gtest/gtest.h>

namespace vr = voltaro_routing;

namespace {
// The four values appear in ST_MakeEnvelope in this order, and 47.0 is printed as "47", so the
// numbers are written in their shortest form.
const vr::BoundingBox box{7.5, 46.5, 8.25, 47.0};
}

TEST(StatisticsStatements, WayStatisticsWithBoundingBox) {
  // Only the way's own geometry is tested against the box, in both CTEs. In way_connections, only
  // wn1's way is filtered, so a way inside the box still counts connections to ways outside it.
  // total_ways and total_road_segments are the same count. COALESCE turns the NULL average of an
  // empty way_stats into 0.0. The LEFT JOIN with IS NULL counts ways that have no row in
  // way_connections.
  EXPECT_EQ(vr::way_statistics_statement(box),
            "\n"
            "            WITH way_stats AS (\n"
            "                SELECT\n"
            "                    rs.id as way_id,\n"
            "                    COUNT(DISTINCT wn.node_id) as node_count\n"
            "                FROM road_segments rs\n"
            "                LEFT JOIN way_nodes wn ON rs.id = wn.way_id\n"
            "                WHERE ST_Intersects(\n"
            "                    rs.geometry,\n"
            "                    ST_MakeEnvelope(7.5, 46.5, 8.25, 47, 4326)\n"
            "                )\n"
            "                GROUP BY rs.id\n"
            "            ),\n"
            "            way_connections AS (\n"
            "                SELECT DISTINCT\n"
            "                    wn1.way_id as way_id,\n"
            "                    COUNT(DISTINCT wn2.way_id) as connection_count\n"
            "                FROM way_nodes wn1\n"
            "                INNER JOIN way_nodes wn2 ON wn1.node_id = wn2.node_id AND wn1.way_id != wn2.way_id\n"
            "                INNER JOIN road_segments rs ON wn1.way_id = rs.id\n"
            "                WHERE ST_Intersects(\n"
            "                    rs.geometry,\n"
            "                    ST_MakeEnvelope(7.5, 46.5, 8.25, 47, 4326)\n"
            "                )\n"
            "                GROUP BY wn1.way_id\n"
            "            )\n"
            "            SELECT\n"
            "                (SELECT COUNT(*) FROM way_stats)::BIGINT as total_ways,\n"
            "                (SELECT COUNT(*) FROM way_stats)::BIGINT as total_road_segments,\n"
            "                COALESCE((SELECT AVG(node_count)::DOUBLE PRECISION FROM way_stats), 0.0) as avg_nodes_per_way,\n"
            "                (SELECT COUNT(*) FROM way_stats ws\n"
            "                 LEFT JOIN way_connections wc ON ws.way_id = wc.way_id\n"
            "                 WHERE wc.connection_count IS NULL OR wc.connection_count = 0)::BIGINT as ways_with_no_connections\n"
            "            ");
}

TEST(StatisticsStatements, WayStatisticsWithoutBoundingBox) {
  // This is the same query without either ST_Intersects clause. Its body is indented four spaces
  // less than the boxed form, and the expected text keeps that exact indentation.
  EXPECT_EQ(vr::way_statistics_statement(std::nullopt),
            "\n"
            "        WITH way_stats AS (\n"
            "            SELECT\n"
            "                rs.id as way_id,\n"
            "                COUNT(DISTINCT wn.node_id) as node_count\n"
            "            FROM road_segments rs\n"
            "            LEFT JOIN way_nodes wn ON rs.id = wn.way_id\n"
            "            GROUP BY rs.id\n"
            "        ),\n"
            "        way_connections AS (\n"
            "            SELECT DISTINCT\n"
            "                wn1.way_id as way_id,\n"
            "                COUNT(DISTINCT wn2.way_id) as connection_count\n"
            "            FROM way_nodes wn1\n"
            "            INNER JOIN way_nodes wn2 ON wn1.node_id = wn2.node_id AND wn1.way_id != wn2.way_id\n"
            "            GROUP BY wn1.way_id\n"
            "        )\n"
            "        SELECT\n"
            "            (SELECT COUNT(*) FROM way_stats)::BIGINT as total_ways,\n"
            "            (SELECT COUNT(*) FROM way_stats)::BIGINT as total_road_segments,\n"
            "            COALESCE((SELECT AVG(node_count)::DOUBLE PRECISION FROM way_stats), 0.0) as avg_nodes_per_way,\n"
            "            (SELECT COUNT(*) FROM way_stats ws\n"
            "             LEFT JOIN way_connections wc ON ws.way_id = wc.way_id\n"
            "             WHERE wc.connection_count IS NULL OR wc.connection_count = 0)::BIGINT as ways_with_no_connections\n"
            "        ");
}

// The one-way statement has a fixed head and tail, with a filter slot between them. Without a box,
// the slot holds only blank lines. With a box, it joins both end nodes and requires both to lie
// inside.
TEST(StatisticsStatements, OneWayStatisticsFilterSlot) {
  // An edge counts as one-way when no edge runs the opposite way. Every row of edge_pairs is
  // classified, so duplicate edges each count once per matching opposite row.
  const std::string tail =
      "        ),\n"
      "        classified AS (\n"
      "            SELECT\n"
      "                e1.from_node,\n"
      "                e1.to_node,\n"
      "                CASE WHEN e2.from_node IS NOT NULL THEN false ELSE true END as is_oneway\n"
      "            FROM edge_pairs e1\n"
      "            LEFT JOIN edge_pairs e2 ON e1.from_node = e2.to_node AND e1.to_node = e2.from_node\n"
      "        )\n"
      "        SELECT\n"
      "            COUNT(*) FILTER (WHERE is_oneway) as oneway_edges,\n"
      "            COUNT(*) FILTER (WHERE NOT is_oneway) as bidirectional_edges,\n"
      "            COUNT(*) as total_edges\n"
      "        FROM classified\n"
      "        ";
  const std::string head =
      "\n"
      "        WITH edge_pairs AS (\n"
      "            SELECT re.from_node, re.to_node\n"
      "            FROM routing_edges re\n";
  // Without a box, the slot is a single line of twelve spaces, which is why the head and tail are
  // compared around it.
  EXPECT_EQ(vr::oneway_statistics_statement(std::nullopt), head + "            \n" + tail);
  // Both ends must lie in the envelope, so an edge with one end outside is dropped from all three
  // counts.
  EXPECT_EQ(vr::oneway_statistics_statement(box),
            head +
                "            \n"
                "            INNER JOIN nodes n1 ON re.from_node = n1.id\n"
                "            INNER JOIN nodes n2 ON re.to_node = n2.id\n"
                "            WHERE ST_Intersects(n1.geometry, ST_MakeEnvelope(7.5, 46.5, 8.25, 47, 4326))\n"
                "              AND ST_Intersects(n2.geometry, ST_MakeEnvelope(7.5, 46.5, 8.25, 47, 4326))\n"
                "            \n" +
                tail);
}

TEST(StatisticsStatements, IntersectionNodes) {
  // A node is reported only if more than one distinct way passes through it. A way that visits the
  // same node twice therefore does not qualify. Rows are sorted by way_count descending, then by
  // node id. With a box, only the node's geometry is tested.
  EXPECT_EQ(vr::intersection_nodes_statement(box),
            "\n"
            "            SELECT\n"
            "                n.id,\n"
            "                COUNT(DISTINCT wn.way_id) as way_count,\n"
            "                n.lat,\n"
            "                n.lon\n"
            "            FROM nodes n\n"
            "            INNER JOIN way_nodes wn ON n.id = wn.node_id\n"
            "            INNER JOIN road_segments rs ON wn.way_id = rs.id\n"
            "            WHERE ST_Intersects(\n"
            "                n.geometry,\n"
            "                ST_MakeEnvelope(7.5, 46.5, 8.25, 47, 4326)\n"
            "            )\n"
            "            GROUP BY n.id, n.lat, n.lon\n"
            "            HAVING COUNT(DISTINCT wn.way_id) > 1\n"
            "            ORDER BY way_count DESC, n.id\n"
            "            ");
  // This is the same query without the WHERE clause, indented four spaces less.
  EXPECT_EQ(vr::intersection_nodes_statement(std::nullopt),
            "\n"
            "        SELECT\n"
            "            n.id,\n"
            "            COUNT(DISTINCT wn.way_id) as way_count,\n"
            "            n.lat,\n"
            "            n.lon\n"
            "        FROM nodes n\n"
            "        INNER JOIN way_nodes wn ON n.id = wn.node_id\n"
            "        INNER JOIN road_segments rs ON wn.way_id = rs.id\n"
            "        GROUP BY n.id, n.lat, n.lon\n"
            "        HAVING COUNT(DISTINCT wn.way_id) > 1\n"
            "        ORDER BY way_count DESC, n.id\n"
            "        ");
}
