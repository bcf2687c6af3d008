#include "voltaro_routing/database/statistics.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include "database_rows.h"
#include "database_text.h"
#include "voltaro_routing/error.h"

namespace voltaro_routing {
namespace {

using detail::line;

// Runs `sql` and returns its result, which must hold exactly one row.
PgResultPtr query_one_row(PgConnection& conn, const std::string& sql) {
  PgResultPtr result = conn.query(sql);
  const int rows = PQntuples(result.get());
  if (rows != 1) throw Error(fmt::format("query returned an unexpected number of rows ({}, expected 1)", rows));
  return result;
}

}  // namespace

std::string way_statistics_statement(const std::optional<BoundingBox>& bbox) {
  // The rectangle variant is indented four blanks deeper and limits both parts to ways whose
  // geometry meets the rectangle.
  const int b = bbox ? 12 : 8;
  const auto where_block = [&] {
    if (!bbox) return std::string();
    return line(b + 4, "WHERE ST_Intersects(") + line(b + 8, "rs.geometry,") + line(b + 8, envelope_sql(*bbox)) +
           line(b + 4, ")");
  };
  std::string sql = "\n";
  sql += line(b, "WITH way_stats AS (");
  sql += line(b + 4, "SELECT");
  sql += line(b + 8, "rs.id as way_id,");
  sql += line(b + 8, "COUNT(DISTINCT wn.node_id) as node_count");
  sql += line(b + 4, "FROM road_segments rs");
  sql += line(b + 4, "LEFT JOIN way_nodes wn ON rs.id = wn.way_id");
  sql += where_block();
  sql += line(b + 4, "GROUP BY rs.id");
  sql += line(b, "),");
  sql += line(b, "way_connections AS (");
  sql += line(b + 4, "SELECT DISTINCT");
  sql += line(b + 8, "wn1.way_id as way_id,");
  sql += line(b + 8, "COUNT(DISTINCT wn2.way_id) as connection_count");
  sql += line(b + 4, "FROM way_nodes wn1");
  sql += line(b + 4, "INNER JOIN way_nodes wn2 ON wn1.node_id = wn2.node_id AND wn1.way_id != wn2.way_id");
  if (bbox) sql += line(b + 4, "INNER JOIN road_segments rs ON wn1.way_id = rs.id");
  sql += where_block();
  sql += line(b + 4, "GROUP BY wn1.way_id");
  sql += line(b, ")");
  sql += line(b, "SELECT");
  sql += line(b + 4, "(SELECT COUNT(*) FROM way_stats)::BIGINT as total_ways,");
  sql += line(b + 4, "(SELECT COUNT(*) FROM way_stats)::BIGINT as total_road_segments,");
  sql += line(b + 4, "COALESCE((SELECT AVG(node_count)::DOUBLE PRECISION FROM way_stats), 0.0) as avg_nodes_per_way,");
  sql += line(b + 4, "(SELECT COUNT(*) FROM way_stats ws");
  sql += line(b + 5, "LEFT JOIN way_connections wc ON ws.way_id = wc.way_id");
  sql += line(b + 5, "WHERE wc.connection_count IS NULL OR wc.connection_count = 0)::BIGINT as ways_with_no_connections");
  sql += std::string(static_cast<std::size_t>(b), ' ');
  return sql;
}

std::string oneway_statistics_statement(const std::optional<BoundingBox>& bbox) {
  std::string filter;
  if (bbox) {
    const std::string envelope = envelope_sql(*bbox);
    // Appended piece by piece: GCC 12 at -O3 reports false -Wrestrict warnings inside libstdc++
    // for `"\n" + std::string` and for assigning a literal to the empty string.
    filter.push_back('\n');
    filter += line(12, "INNER JOIN nodes n1 ON re.from_node = n1.id");
    filter += line(12, "INNER JOIN nodes n2 ON re.to_node = n2.id");
    filter += line(12, "WHERE ST_Intersects(n1.geometry, " + envelope + ")");
    filter += line(14, "AND ST_Intersects(n2.geometry, " + envelope + ")");
    filter.append(12, ' ');
  }
  std::string sql = "\n";
  sql += line(8, "WITH edge_pairs AS (");
  sql += line(12, "SELECT re.from_node, re.to_node");
  sql += line(12, "FROM routing_edges re");
  sql += line(12, filter);
  sql += line(8, "),");
  sql += line(8, "classified AS (");
  sql += line(12, "SELECT");
  sql += line(16, "e1.from_node,");
  sql += line(16, "e1.to_node,");
  sql += line(16, "CASE WHEN e2.from_node IS NOT NULL THEN false ELSE true END as is_oneway");
  sql += line(12, "FROM edge_pairs e1");
  sql += line(12, "LEFT JOIN edge_pairs e2 ON e1.from_node = e2.to_node AND e1.to_node = e2.from_node");
  sql += line(8, ")");
  sql += line(8, "SELECT");
  sql += line(12, "COUNT(*) FILTER (WHERE is_oneway) as oneway_edges,");
  sql += line(12, "COUNT(*) FILTER (WHERE NOT is_oneway) as bidirectional_edges,");
  sql += line(12, "COUNT(*) as total_edges");
  sql += line(8, "FROM classified");
  sql += std::string(8, ' ');
  return sql;
}

std::string intersection_nodes_statement(const std::optional<BoundingBox>& bbox) {
  const int b = bbox ? 12 : 8;
  std::string sql = "\n";
  sql += line(b, "SELECT");
  sql += line(b + 4, "n.id,");
  sql += line(b + 4, "COUNT(DISTINCT wn.way_id) as way_count,");
  sql += line(b + 4, "n.lat,");
  sql += line(b + 4, "n.lon");
  sql += line(b, "FROM nodes n");
  sql += line(b, "INNER JOIN way_nodes wn ON n.id = wn.node_id");
  sql += line(b, "INNER JOIN road_segments rs ON wn.way_id = rs.id");
  if (bbox) {
    sql += line(b, "WHERE ST_Intersects(");
    sql += line(b + 4, "n.geometry,");
    sql += line(b + 4, envelope_sql(*bbox));
    sql += line(b, ")");
  }
  sql += line(b, "GROUP BY n.id, n.lat, n.lon");
  sql += line(b, "HAVING COUNT(DISTINCT wn.way_id) > 1");
  sql += line(b, "ORDER BY way_count DESC, n.id");
  sql += std::string(static_cast<std::size_t>(b), ' ');
  return sql;
}

WayStatistics load_way_statistics(PgConnection& conn, const std::optional<BoundingBox>& bbox) {
  using detail::ColumnType;
  using detail::read;
  return detail::with_context("Failed to query way statistics", [&] {
    const PgResultPtr result = query_one_row(conn, way_statistics_statement(bbox));
    const PGresult* r = result.get();
    detail::check_columns(r, {ColumnType::int8, ColumnType::int8, ColumnType::float8, ColumnType::int8});
    return WayStatistics{read<ColumnType::int8>(r, 0, 0), read<ColumnType::int8>(r, 0, 1),
                         read<ColumnType::float8>(r, 0, 2), read<ColumnType::int8>(r, 0, 3)};
  });
}

OneWayStatistics load_oneway_statistics(PgConnection& conn, const std::optional<BoundingBox>& bbox) {
  using detail::ColumnType;
  using detail::read;
  return detail::with_context("Failed to query one-way statistics", [&] {
    const PgResultPtr result = query_one_row(conn, oneway_statistics_statement(bbox));
    const PGresult* r = result.get();
    detail::check_columns(r, {ColumnType::int8, ColumnType::int8, ColumnType::int8});
    return OneWayStatistics{read<ColumnType::int8>(r, 0, 0), read<ColumnType::int8>(r, 0, 1),
                            read<ColumnType::int8>(r, 0, 2)};
  });
}

std::vector<IntersectionNode> load_intersection_nodes(PgConnection& conn, const std::optional<BoundingBox>& bbox) {
  using detail::ColumnType;
  using detail::read;
  return detail::with_context("Failed to query intersection nodes", [&] {
    const PgResultPtr result = conn.query(intersection_nodes_statement(bbox));
    return detail::decode_rows<IntersectionNode>(
        result.get(), {ColumnType::int8, ColumnType::int8, ColumnType::float8, ColumnType::float8},
        [](const PGresult* r, int i) {
          return IntersectionNode{read<ColumnType::int8>(r, i, 0), read<ColumnType::int8>(r, i, 1),
                                  read<ColumnType::float8>(r, i, 2), read<ColumnType::float8>(r, i, 3)};
        });
  });
}

}  // namespace voltaro_routing
