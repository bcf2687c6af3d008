/*
 * Builds the SQL of three network statistics, each optionally limited to a bounding box, and
 * decodes their results: per-way node counts and connectivity, one-way versus two-way edges, and
 * nodes shared by several ways. The load_* functions run one statement at a time on the connection
 * under the session's settings and wrap any failure in a fixed message. AnalysisStatements instead
 * queues all three, together with the network's node and edge statements, on StatementPipelines as
 * soon as it is built, each statistic behind kStatisticsSettings. Its accessors can then be called
 * in any order, and each waits only for its own statement.
 */
#include "voltaro_routing/database/statistics.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include "database_rows.h"
#include "database_text.h"
#include "network_statements.h"
#include "pipeline.h"
#include "voltaro_routing/error.h"

namespace voltaro_routing {
namespace {

using detail::line;

using detail::ColumnType;
using detail::read;

// The decoders below read row 0 alone, so any other count is rejected before reading; an empty
// result, for example, throws with "(0, expected 1)".
void require_one_row(const PGresult* result) {
  const int rows = PQntuples(result);
  if (rows != 1) throw Error(fmt::format("query returned an unexpected number of rows ({}, expected 1)", rows));
}

// The four columns are read in the order of the final SELECT of way_statistics_statement, whose
// ::BIGINT and DOUBLE PRECISION casts give the int8 and float8 types checked here.
WayStatistics decode_way_statistics(const PGresult* r) {
  require_one_row(r);
  detail::check_columns(r, {ColumnType::int8, ColumnType::int8, ColumnType::float8, ColumnType::int8});
  return WayStatistics{read<ColumnType::int8>(r, 0, 0), read<ColumnType::int8>(r, 0, 1),
                       read<ColumnType::float8>(r, 0, 2), read<ColumnType::int8>(r, 0, 3)};
}

OneWayStatistics decode_oneway_statistics(const PGresult* r) {
  require_one_row(r);
  detail::check_columns(r, {ColumnType::int8, ColumnType::int8, ColumnType::int8});
  return OneWayStatistics{read<ColumnType::int8>(r, 0, 0), read<ColumnType::int8>(r, 0, 1),
                          read<ColumnType::int8>(r, 0, 2)};
}

// Unlike the two decoders above, this one accepts any number of rows, zero included, and builds
// one IntersectionNode per row through decode_rows.
std::vector<IntersectionNode> decode_intersection_nodes(const PGresult* result) {
  return detail::decode_rows<IntersectionNode>(
      result, {ColumnType::int8, ColumnType::int8, ColumnType::float8, ColumnType::float8},
      [](const PGresult* r, int i) {
        return IntersectionNode{read<ColumnType::int8>(r, i, 0), read<ColumnType::int8>(r, i, 1),
                                read<ColumnType::float8>(r, i, 2), read<ColumnType::float8>(r, i, 3)};
      });
}

// The statistics statements run without JIT (compiling them costs more than it saves) and with
// room for their sorts and hashes in memory, for their own transaction only.
constexpr const char* kStatisticsSettings =
    "SELECT set_config('jit', 'off', true), set_config('work_mem', '64MB', true)";

// Both the one-shot loaders and the pipelined statements use these texts, so a failure reads the
// same on either path.
constexpr const char* kWayFailure = "Failed to query way statistics";
constexpr const char* kOneWayFailure = "Failed to query one-way statistics";
constexpr const char* kIntersectionFailure = "Failed to query intersection nodes";

// Runs `sql` alone and decodes its result; every failure is wrapped in `failure`.
template <typename Decode>
auto load(PgConnection& conn, const std::string& sql, const char* failure, Decode decode) {
  // The result pointer frees the server's result when the lambda returns, after decode has built
  // its record from it.
  return detail::with_context(failure, [&] {
    const PgResultPtr result = conn.query(sql);
    return decode(result.get());
  });
}

}  // namespace

// way_stats has one row per road segment, with its distinct node count; the LEFT JOIN keeps
// segments that have no way_nodes rows, with a count of 0. way_connections counts, per way, the
// other ways that share at least one of its nodes. With no ways at all, the average falls back to
// 0.0 through COALESCE.
std::string way_statistics_statement(const std::optional<BoundingBox>& bbox) {
  // The rectangle variant is indented four blanks deeper and limits both parts to ways whose
  // geometry meets the rectangle.
  const int b = bbox ? 12 : 8;
  // Used in both CTEs. In the second one it names rs, which is joined there only when a rectangle
  // is given.
  const auto where_block = [&] {
    if (!bbox) return std::string();
    return line(b + 4, "WHERE ST_Intersects(") + line(b + 8, "rs.geometry,") + line(b + 8, envelope_sql(*bbox)) +
           line(b + 4, ")");
  };
  // The text starts with a newline and ends with `b` blanks, for both variants.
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
  // Pairs every node use with the other ways at the same node. A way that meets ways 7 and 9 at
  // two nodes each still gets a connection_count of 2.
  sql += line(b + 4, "INNER JOIN way_nodes wn2 ON wn1.node_id = wn2.node_id AND wn1.way_id != wn2.way_id");
  // Needed so that the rs.geometry of where_block resolves in this CTE.
  if (bbox) sql += line(b + 4, "INNER JOIN road_segments rs ON wn1.way_id = rs.id");
  sql += where_block();
  sql += line(b + 4, "GROUP BY wn1.way_id");
  sql += line(b, ")");
  sql += line(b, "SELECT");
  sql += line(b + 4, "(SELECT COUNT(*) FROM way_stats)::BIGINT as total_ways,");
  sql += line(b + 4, "(SELECT COUNT(*) FROM way_stats)::BIGINT as total_road_segments,");
  sql += line(b + 4, "COALESCE((SELECT AVG(node_count)::DOUBLE PRECISION FROM way_stats), 0.0) as avg_nodes_per_way,");
  sql += line(b + 4, "(SELECT COUNT(*) FROM way_stats ws");
  // Ways that share no node with another way have no way_connections row at all, so the IS NULL
  // test is what counts them.
  sql += line(b + 5, "LEFT JOIN way_connections wc ON ws.way_id = wc.way_id");
  sql += line(b + 5, "WHERE wc.connection_count IS NULL OR wc.connection_count = 0)::BIGINT as ways_with_no_connections");
  sql += std::string(static_cast<std::size_t>(b), ' ');
  return sql;
}

// An edge counts as one-way when no edge runs from its to_node back to its from_node. For edges
// 1→2, 2→1 and 2→3, that gives 1 one-way, 2 bidirectional and 3 in total. With a rectangle, an
// edge is kept only when the geometries of both its end nodes meet it.
std::string oneway_statistics_statement(const std::optional<BoundingBox>& bbox) {
  std::string filter;
  if (bbox) {
    const std::string envelope = envelope_sql(*bbox);
    // Appended piece by piece: GCC 12 at -O3 reports false -Wrestrict warnings inside libstdc++
    // for `"\n" + std::string` and for assigning a literal to the empty string.
    filter.push_back('\n');
    // The nodes are joined only in the rectangle variant, since only the filter needs their
    // geometry.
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
  // COUNT yields bigint in PostgreSQL, which gives the three int8 columns that
  // decode_oneway_statistics checks.
  sql += line(12, "COUNT(*) FILTER (WHERE is_oneway) as oneway_edges,");
  sql += line(12, "COUNT(*) FILTER (WHERE NOT is_oneway) as bidirectional_edges,");
  sql += line(12, "COUNT(*) as total_edges");
  sql += line(8, "FROM classified");
  sql += std::string(8, ' ');
  return sql;
}

// Lists the nodes used by more than one road segment, with their number of ways. With a rectangle,
// the nodes are filtered by their own geometry.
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
  // A node on a single way is not an intersection. A node on ways 5 and 7 has a way_count of 2 and
  // is kept.
  sql += line(b, "HAVING COUNT(DISTINCT wn.way_id) > 1");
  // n.id breaks ties between equal way counts, so the order of rows is fully determined.
  sql += line(b, "ORDER BY way_count DESC, n.id");
  sql += std::string(static_cast<std::size_t>(b), ' ');
  return sql;
}

// Unlike the pipelined statements, these run without kStatisticsSettings, under whatever the
// session has set.
WayStatistics load_way_statistics(PgConnection& conn, const std::optional<BoundingBox>& bbox) {
  return load(conn, way_statistics_statement(bbox), kWayFailure, decode_way_statistics);
}

OneWayStatistics load_oneway_statistics(PgConnection& conn, const std::optional<BoundingBox>& bbox) {
  return load(conn, oneway_statistics_statement(bbox), kOneWayFailure, decode_oneway_statistics);
}

std::vector<IntersectionNode> load_intersection_nodes(PgConnection& conn, const std::optional<BoundingBox>& bbox) {
  return load(conn, intersection_nodes_statement(bbox), kIntersectionFailure, decode_intersection_nodes);
}

// The statements in flight and the records their sinks fill.
struct AnalysisStatements::Pending {
  // The members are built in declaration order: the records, then the statements whose sinks refer
  // to them, then pipelines. So every statement exists before anything is sent, and pipelines is
  // destroyed first, reading the remaining results while the statements and records are still
  // alive.
  Pending(PgConnection& conn, const std::optional<BoundingBox>& bbox, bool row_by_row)
      : network(bbox, row_by_row),
        way(statement(way_statistics_statement(bbox), kWayFailure, decode_way_statistics, way_stats)),
        oneway(statement(oneway_statistics_statement(bbox), kOneWayFailure, decode_oneway_statistics, oneway_stats)),
        intersection(statement(intersection_nodes_statement(bbox), kIntersectionFailure, decode_intersection_nodes,
                               intersections)),
        pipelines(conn) {
    // The edge statement and then oneway go on the first connection; the node statement, way and
    // intersection go on the second, or on the first when no second connection opens.
    network.send(pipelines, {&oneway}, {&way, &intersection});
  }

  // A statement whose sink decodes its one result into `out`; a decoding error is a query failure.
  template <typename Decode, typename Record>
  static detail::QueuedStatement statement(std::string sql, const char* failure, Decode decode, Record& out) {
    detail::QueuedStatement s;
    s.sql = std::move(sql);
    s.settings = kStatisticsSettings;
    // `out` is captured by reference, so the record must outlive the statement; here both are
    // Pending members. A decoding Error arrives already wrapped in `failure`, and throw_if_failed
    // rethrows it as it is.
    s.sink = [failure, decode, &out](const PGresult* result) { out = detail::with_context(failure, [&] { return decode(result); }); };
    return s;
  }

  template <typename Record>
  Record take(detail::QueuedStatement& s, const char* failure, Record& record) {
    // Reads both connections until this statement alone is done; the others keep their results for
    // their own calls.
    pipelines.wait_for(s);
    s.throw_if_failed(failure);
    // The record is moved out, so a second call for the same statistic returns a moved-from
    // record.
    return std::move(record);
  }

  // Declared before the statements, since the statements' sinks write into them.
  WayStatistics way_stats;
  OneWayStatistics oneway_stats;
  std::vector<IntersectionNode> intersections;
  detail::NetworkStatements network;
  detail::QueuedStatement way;
  detail::QueuedStatement oneway;
  detail::QueuedStatement intersection;
  detail::StatementPipelines pipelines;  // last: sends at construction, drains at destruction
};

// Every statement is sent here, so the server starts on all five before any accessor is called.
// `row_by_row` applies to the edge statement only.
AnalysisStatements::AnalysisStatements(PgConnection& conn, const std::optional<BoundingBox>& bbox, bool row_by_row)
    : pending_(std::make_unique<Pending>(conn, bbox, row_by_row)) {}

// Defined here, where Pending is complete. Destroying it first reads whatever is still in flight,
// through pipelines' destructor.
AnalysisStatements::~AnalysisStatements() = default;

// Waits for the nodes and then the edges, and throws the node failure first.
NetworkRows AnalysisStatements::network() { return pending_->network.take(pending_->pipelines); }

WayStatistics AnalysisStatements::way_statistics() {
  return pending_->take(pending_->way, kWayFailure, pending_->way_stats);
}

OneWayStatistics AnalysisStatements::oneway_statistics() {
  return pending_->take(pending_->oneway, kOneWayFailure, pending_->oneway_stats);
}

std::vector<IntersectionNode> AnalysisStatements::intersection_nodes() {
  return pending_->take(pending_->intersection, kIntersectionFailure, pending_->intersections);
}

}  // namespace voltaro_routing
