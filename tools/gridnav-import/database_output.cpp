/*
 * Writes the imported network, charging stations and address points into PostgreSQL with
 * text-format COPY. `open_database` probes every target table and column list with a zero-row
 * SELECT. `load_database` then opens a transaction, counts the nodes it is about to replace,
 * truncates all six tables in one statement and streams each table through its own `CopyStream`.
 * The small row helpers append escaped fields to that stream's buffer, and `row_done` closes each
 * row. One `RowProgress` sums the rows sent across all the streams. Every failing statement is
 * rethrown with its SQL text as context.
 */
#include "database_output.h"

#include <cmath>

#include <fmt/format.h>

#include <voltaro_routing/error.h>

namespace gridnav_import {
namespace {

using voltaro_routing::Error;
using voltaro_routing::PgConnection;

// The tables the import fills and the columns it copies, in the order of the rows it sends.
struct CopyTarget {
  // Table name, spliced unquoted into the COPY, SELECT, TRUNCATE and ANALYZE statements.
  const char* table;
  // Column list whose order must match the order in which `load_database` appends each row's
  // fields.
  const char* columns;
};
constexpr CopyTarget kNodes{"nodes", "id, lat, lon, geometry"};
constexpr CopyTarget kEdges{"routing_edges",
                            "from_node, to_node, way_id, distance_m, highway_type, speed_limit_kmh, is_toll, surface, "
                            "country_code, from_elevation_m, to_elevation_m"};
constexpr CopyTarget kSegments{"road_segments", "id, geometry"};
constexpr CopyTarget kWayNodes{"way_nodes", "way_id, node_id"};
constexpr CopyTarget kStations{"charging_stations",
                               "id, source, lat, lon, power_kw, operator, network, plug_types, is_fast_ac, is_fast_dc, "
                               "geometry"};
constexpr CopyTarget kAddresses{"address_points",
                                "lat, lon, name, street, housenumber, city, postcode, country, category, brand, "
                                "operator, geometry"};
// This order drives the column check in `open_database` and the table list given to TRUNCATE and
// ANALYZE.
constexpr CopyTarget kTargets[] = {kNodes, kEdges, kSegments, kWayNodes, kStations, kAddresses};

// Rethrows a failed query with the statement text as added context, keeping the server's error as
// its cause.
void exec(PgConnection& conn, const std::string& sql) {
  try {
    conn.query(sql);
  } catch (const Error& e) {
    throw e.context(fmt::format("Statement failed: {}", sql));
  }
}

// Rows sent so far over all the copies, shown as the phase's progress.
struct RowProgress {
  Progress& progress;
  std::uint64_t sent = 0;
  // `sent` accumulates across all the streams of the phase, so progress keeps rising from one
  // table to the next.
  void advance(std::uint64_t rows) {
    sent += rows;
    progress.update(sent);
  }
};

// Streams the rows of one COPY, sending them in large chunks and counting them for the progress.
class CopyStream {
 public:
  // The COPY starts here and stays open until `finish`, so rows may be appended only between
  // construction and `finish`.
  CopyStream(PgConnection& conn, const CopyTarget& target, RowProgress& progress)
      : conn_(conn), statement_(fmt::format("COPY {} ({}) FROM STDIN", target.table, target.columns)),
        progress_(progress) {
    guarded([&] { conn_.copy_begin(statement_); });
    // Extra headroom because a flush happens only after a whole row, so the buffer can pass
    // `kChunk` by one row's length.
    buffer_.reserve(kChunk + 4096);
  }
  std::string& buffer() { return buffer_; }
  void row_done() {
    ++rows_;
    // Flushing only at row boundaries keeps the reported row counts in step with the bytes
    // actually sent.
    if (buffer_.size() >= kChunk) flush();
  }
  std::uint64_t finish() {
    // Sends the remainder, which may be empty, before ending the COPY, then returns the row count
    // for `DatabaseCounts`.
    flush();
    guarded([&] { conn_.copy_end(); });
    return rows_;
  }

 private:
  // 1 MiB of COPY text per `copy_data` call.
  static constexpr std::size_t kChunk = 1 << 20;
  void flush() {
    guarded([&] { conn_.copy_data(buffer_); });
    buffer_.clear();
    // Reports only the rows since the last flush: for example, with `rows_` at 12000 and
    // `reported_` at 8000 it advances by 4000.
    progress_.advance(rows_ - reported_);
    reported_ = rows_;
  }
  template <typename F>
  void guarded(F&& step) {
    try {
      step();
    } catch (const Error& e) {
      throw e.context(fmt::format("Statement failed: {}", statement_));
    }
  }

  PgConnection& conn_;
  std::string statement_;
  RowProgress& progress_;
  std::string buffer_;
  std::uint64_t rows_ = 0;
  std::uint64_t reported_ = 0;
};

// An empty text becomes `\N`, SQL NULL, so an empty string is never stored as ''. `last` picks a
// newline instead of a tab to end the row.
void field(std::string& out, std::string_view text, bool last = false) {
  if (text.empty()) {
    out += "\\N";
  } else {
    out += copy_escape(text);
  }
  out += last ? '\n' : '\t';
}
void null_field(std::string& out, bool last = false) { out += last ? "\\N\n" : "\\N\t"; }
template <typename T>
void number(std::string& out, T value, bool last = false) {
  // fmt's `{}` prints floating-point values in their shortest round-trip form, so no precision is
  // lost in the text.
  fmt::format_to(std::back_inserter(out), "{}", value);
  out += last ? '\n' : '\t';
}
// Extended WKT with longitude as X. `last` defaults to true because geometry is the final column
// of every table that uses it.
void point(std::string& out, double lat, double lon, bool last = true) {
  fmt::format_to(std::back_inserter(out), "SRID=4326;POINT({} {})", lon, lat);
  out += last ? '\n' : '\t';
}

}  // namespace

// Every other byte passes through unchanged: for example, a tab inside a name becomes the two
// characters backslash and t.
std::string copy_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// `LIMIT 0` checks that the table and every listed column exist without reading any rows.
PgConnection open_database(const std::string& conninfo) {
  PgConnection conn = voltaro_routing::connect(conninfo);
  for (const CopyTarget& target : kTargets) {
    try {
      conn.query(fmt::format("SELECT {} FROM {} LIMIT 0", target.columns, target.table));
    } catch (const Error& e) {
      throw e.context(fmt::format("The database lacks the import's table {} ({}): load sql/schema.sql first",
                                  target.table, target.columns));
    }
  }
  return conn;
}

DatabaseCounts load_database(PgConnection& conn, const Network& net, const OsmData& data, Progress& progress) {
  RowProgress rows{progress, 0};
  // The total counts every way, but ways with fewer than two nodes send no segment row, so the
  // phase can end slightly below it.
  progress.phase("loading the database", std::uint64_t{net.node_count()} + net.edge_count() + net.ways.size() +
                                             net.way_nodes.size() + data.stations.size() +
                                             data.addresses.size());
  std::string tables;
  // Builds the list "nodes, routing_edges, road_segments, way_nodes, charging_stations,
  // address_points".
  for (const CopyTarget& target : kTargets) tables += std::string(tables.empty() ? "" : ", ") + target.table;
  DatabaseCounts counts;
  try {
    exec(conn, "BEGIN");
    // Counted inside the transaction and before the TRUNCATE, so it reflects the rows this import
    // replaces.
    counts.replaced_nodes = static_cast<std::uint64_t>(voltaro_routing::query_int64(conn, "SELECT count(*) FROM nodes"));
    exec(conn, "TRUNCATE " + tables);

    {
      CopyStream copy(conn, kNodes, rows);
      std::string& b = copy.buffer();
      for (std::uint32_t v = 0; v < net.node_count(); ++v) {
        number(b, net.osm_id[v]);
        const LatLon p = net.position(v);
        number(b, p.lat);
        number(b, p.lon);
        point(b, p.lat, p.lon);
        copy.row_done();
      }
      counts.nodes = copy.finish();
    }
    {
      CopyStream copy(conn, kEdges, rows);
      std::string& b = copy.buffer();
      // Adjacency in CSR form: the outgoing edges of `source` are `first_out[source]` up to
      // `first_out[source + 1]`.
      for (std::uint32_t source = 0; source < net.node_count(); ++source) {
        for (std::uint32_t i = net.first_out[source]; i < net.first_out[source + 1]; ++i) {
          const NetworkEdge& e = net.edges[i];
          const WayInput& way = net.ways[e.way];
          number(b, net.osm_id[source]);
          number(b, net.osm_id[e.target]);
          number(b, way.id);
          number(b, net.edge_length_m(source, i));
          field(b, road_class_name(way.road_class));
          // A zero speed limit is stored as NULL; otherwise the value is widened to `unsigned`
          // before formatting.
          if (way.max_speed_kmh == 0) {
            null_field(b);
          } else {
            number(b, unsigned{way.max_speed_kmh});
          }
          field(b, way.toll ? "t" : "f");
          field(b, net.surfaces.name(way.surface));
          // An empty country name, entry 0 of the names, goes in as NULL through `field`.
          field(b, net.country_names[net.country[source]]);
          const float from = net.elevation_at(source);
          const float to = net.elevation_at(e.target);
          // Both elevations are written or neither: one NaN endpoint nulls the two columns.
          if (std::isnan(from) || std::isnan(to)) {
            null_field(b);
            null_field(b, true);
          } else {
            number(b, from);
            number(b, to, true);
          }
          copy.row_done();
        }
      }
      counts.edges = copy.finish();
    }
    {
      // Way geometries from the network's node positions (nodes outside the extract are absent).
      CopyStream segments(conn, kSegments, rows);
      std::string& b = segments.buffer();
      for (const WayInput& way : net.ways) {
        // Skipped because a LINESTRING needs at least two points, which is why `counts.ways` can
        // be below `net.ways.size()`.
        if (way.node_count < 2) continue;
        // The row is written by hand: the id, a tab, then lon/lat pairs joined by commas, as in
        // "17\tSRID=4326;LINESTRING(8.5 47.3,8.51 47.31)\n".
        fmt::format_to(std::back_inserter(b), "{}\tSRID=4326;LINESTRING(", way.id);
        for (std::uint32_t k = 0; k < way.node_count; ++k) {
          const LatLon p = net.position(net.way_nodes[way.first_node + k]);
          fmt::format_to(std::back_inserter(b), "{}{} {}", k == 0 ? "" : ",", p.lon, p.lat);
        }
        b += ")\n";
        segments.row_done();
      }
      counts.ways = segments.finish();
    }
    {
      CopyStream copy(conn, kWayNodes, rows);
      std::string& b = copy.buffer();
      for (const WayInput& way : net.ways) {
        // One row for each position in the way, so a node that appears twice in a way gives two
        // rows.
        for (std::uint32_t k = 0; k < way.node_count; ++k) {
          number(b, way.id);
          number(b, net.osm_id[net.way_nodes[way.first_node + k]], true);
          copy.row_done();
        }
      }
      counts.way_nodes = copy.finish();
    }
    {
      CopyStream copy(conn, kStations, rows);
      std::string& b = copy.buffer();
      for (const StationInput& s : data.stations) {
        number(b, s.id);
        field(b, "osm");
        number(b, s.lat);
        number(b, s.lon);
        // An absent power value is stored as NULL; a present one is narrowed to float.
        if (s.power_kw) {
          number(b, static_cast<float>(*s.power_kw));
        } else {
          null_field(b);
        }
        field(b, s.operator_name);
        field(b, s.network);
        field(b, s.plug_types);
        field(b, s.is_fast_ac ? "t" : "f");
        field(b, s.is_fast_dc ? "t" : "f");
        point(b, s.lat, s.lon);
        copy.row_done();
      }
      counts.stations = copy.finish();
    }
    {
      CopyStream copy(conn, kAddresses, rows);
      std::string& b = copy.buffer();
      for (const AddressInput& a : data.addresses) {
        number(b, a.lat);
        number(b, a.lon);
        // These pointers follow the column order of `kAddresses` from name to operator.
        for (const std::string* text : {&a.name, &a.street, &a.housenumber, &a.city, &a.postcode, &a.country,
                                        &a.category, &a.brand, &a.operator_name}) {
          field(b, *text);
        }
        point(b, a.lat, a.lon);
        copy.row_done();
      }
      counts.addresses = copy.finish();
    }
    exec(conn, "COMMIT");
    // Statistics for the new contents: without them the planner takes the refilled tables for
    // nearly empty, and the first route queries after an import took over a minute, not a second.
    exec(conn, "ANALYZE " + tables);
  } catch (const Error& e) {
    // Wraps any failure of the transaction, the counting or the copies under one top-level
    // message.
    throw e.context("Failed to load the database");
  }
  // Reached only on success; on failure the phase is left open for the caller's handler.
  progress.done();
  return counts;
}

}  // namespace gridnav_import
