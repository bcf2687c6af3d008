#include "database_output.h"

#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <libpq-fe.h>

#include <voltaro_routing/error.h>

namespace gridnav_import {
namespace {

using voltaro_routing::Error;

std::string server_message(PGconn* conn) {
  std::string text = PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

struct ConnectionCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
using Result = std::unique_ptr<PGresult, ResultCloser>;

void exec(PGconn* conn, const char* sql) {
  Result r(PQexec(conn, sql));
  const auto status = PQresultStatus(r.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw Error(fmt::format("Statement failed: {}", sql), {server_message(conn)});
  }
}

// Streams the rows of one COPY, flushing in large chunks.
class CopyStream {
 public:
  CopyStream(PGconn* conn, std::string statement) : conn_(conn), statement_(std::move(statement)) {
    Result r(PQexec(conn_, statement_.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COPY_IN) {
      throw Error(fmt::format("Statement failed: {}", statement_), {server_message(conn_)});
    }
    buffer_.reserve(kChunk + 4096);
  }
  std::string& buffer() { return buffer_; }
  void row_done() {
    ++rows_;
    if (buffer_.size() >= kChunk) flush();
  }
  std::uint64_t finish() {
    flush();
    if (PQputCopyEnd(conn_, nullptr) != 1) fail();
    Result r(PQgetResult(conn_));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail();
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    return rows_;
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  void flush() {
    if (!buffer_.empty() && PQputCopyData(conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1) fail();
    buffer_.clear();
  }
  [[noreturn]] void fail() { throw Error(fmt::format("Statement failed: {}", statement_), {server_message(conn_)}); }

  PGconn* conn_;
  std::string statement_;
  std::string buffer_;
  std::uint64_t rows_ = 0;
};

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
  fmt::format_to(std::back_inserter(out), "{}", value);
  out += last ? '\n' : '\t';
}
void point(std::string& out, double lat, double lon, bool last = true) {
  fmt::format_to(std::back_inserter(out), "SRID=4326;POINT({} {})", lon, lat);
  out += last ? '\n' : '\t';
}

}  // namespace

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

DatabaseCounts load_database(const std::string& conninfo, const Network& net, const OsmData& data) {
  Connection conn(PQconnectdb(conninfo.c_str()));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    throw Error("Failed to connect to database", {conn ? server_message(conn.get()) : "out of memory"});
  }
  DatabaseCounts counts;
  try {
    exec(conn.get(), "BEGIN");
    exec(conn.get(), "TRUNCATE nodes, routing_edges, road_segments, way_nodes, charging_stations, address_points");

    {
      CopyStream copy(conn.get(), "COPY nodes (id, lat, lon, geometry) FROM STDIN");
      std::string& b = copy.buffer();
      for (std::uint32_t v = 0; v < net.node_count(); ++v) {
        number(b, net.osm_id[v]);
        number(b, net.lat_exact[v]);
        number(b, net.lon_exact[v]);
        point(b, net.lat_exact[v], net.lon_exact[v]);
        copy.row_done();
      }
      counts.nodes = copy.finish();
    }
    {
      CopyStream copy(conn.get(),
                      "COPY routing_edges (from_node, to_node, way_id, distance_m, highway_type, speed_limit_kmh, "
                      "is_toll, surface, country_code, from_elevation_m, to_elevation_m) FROM STDIN");
      std::string& b = copy.buffer();
      for (const NetworkEdge& e : net.edges) {
        const WayInput& way = net.ways[e.way];
        number(b, net.osm_id[e.source]);
        number(b, net.osm_id[e.target]);
        number(b, way.id);
        number(b, e.length_m);
        field(b, road_class_name(way.road_class));
        if (way.max_speed_kmh == 0) {
          null_field(b);
        } else {
          number(b, unsigned{way.max_speed_kmh});
        }
        field(b, way.toll ? "t" : "f");
        field(b, way.surface);
        field(b, net.country_names[net.country[e.source]]);
        const float from = net.elevation_m[e.source];
        const float to = net.elevation_m[e.target];
        if (std::isnan(from) || std::isnan(to)) {
          null_field(b);
          null_field(b, true);
        } else {
          number(b, from);
          number(b, to, true);
        }
        copy.row_done();
      }
      counts.edges = copy.finish();
    }
    {
      // Way geometries from the network's node positions (nodes outside the extract are absent).
      CopyStream segments(conn.get(), "COPY road_segments (id, geometry) FROM STDIN");
      std::string& b = segments.buffer();
      for (const WayInput& way : net.ways) {
        const auto begin = data.roads.way_node_locations.begin() + way.first_node;
        std::size_t located = 0;
        for (std::uint32_t k = 0; k < way.node_count; ++k) located += begin[k] ? 1 : 0;
        if (located < 2) continue;
        fmt::format_to(std::back_inserter(b), "{}\tSRID=4326;LINESTRING(", way.id);
        bool first = true;
        for (std::uint32_t k = 0; k < way.node_count; ++k) {
          if (!begin[k]) continue;
          fmt::format_to(std::back_inserter(b), "{}{} {}", first ? "" : ",", begin[k]->lon, begin[k]->lat);
          first = false;
        }
        b += ")\n";
        segments.row_done();
      }
      counts.ways = segments.finish();
    }
    {
      CopyStream copy(conn.get(), "COPY way_nodes (way_id, node_id) FROM STDIN");
      std::string& b = copy.buffer();
      for (const WayInput& way : net.ways) {
        for (std::uint32_t k = 0; k < way.node_count; ++k) {
          if (!data.roads.way_node_locations[way.first_node + k]) continue;
          number(b, way.id);
          number(b, data.roads.way_node_ids[way.first_node + k], true);
          copy.row_done();
        }
      }
      counts.way_nodes = copy.finish();
    }
    {
      CopyStream copy(conn.get(),
                      "COPY charging_stations (id, source, lat, lon, power_kw, operator, network, plug_types, "
                      "is_fast_ac, is_fast_dc, geometry) FROM STDIN");
      std::string& b = copy.buffer();
      for (const StationInput& s : data.stations) {
        number(b, s.id);
        field(b, "osm");
        number(b, s.lat);
        number(b, s.lon);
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
      CopyStream copy(conn.get(),
                      "COPY address_points (lat, lon, name, street, housenumber, city, postcode, country, category, "
                      "brand, operator, geometry) FROM STDIN");
      std::string& b = copy.buffer();
      for (const AddressInput& a : data.addresses) {
        number(b, a.lat);
        number(b, a.lon);
        for (const std::string* text : {&a.name, &a.street, &a.housenumber, &a.city, &a.postcode, &a.country,
                                        &a.category, &a.brand, &a.operator_name}) {
          field(b, *text);
        }
        point(b, a.lat, a.lon);
        copy.row_done();
      }
      counts.addresses = copy.finish();
    }
    exec(conn.get(), "COMMIT");
  } catch (const Error& e) {
    throw e.context("Failed to load the database");
  }
  return counts;
}

}  // namespace gridnav_import
