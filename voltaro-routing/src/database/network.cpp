#include "voltaro_routing/database/network.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <libpq-fe.h>

#include "database_rows.h"
#include "database_text.h"
#include "network_statements.h"
#include "pipeline.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/format.h"

namespace voltaro_routing {
namespace {

spdlog::logger& database_log() {
  static spdlog::logger& logger = log::logger("voltaro_routing::database");
  return logger;
}

std::string blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// The home slot of an id. Ids come in dense runs (OSM numbers the nodes of a way one after the
// other, and the loaders deliver edges in table order), so runs of 16 consecutive ids keep 16
// consecutive slots, one or a few cache lines, and a run of lookups stays in them; the runs
// themselves are scattered by a well-mixing hash (splitmix64 finaliser), since linear probing
// with the identity hash would pile the runs up.
std::uint64_t home_slot(std::int64_t id) {
  const auto value = static_cast<std::uint64_t>(id);
  return mix(value >> 4) << 4 | (value & 15);
}

using detail::ColumnType;

constexpr std::initializer_list<ColumnType> kEdgeColumns = {
    ColumnType::int8, ColumnType::int8,    ColumnType::int8, ColumnType::float4, ColumnType::text,  ColumnType::int2,
    ColumnType::boolean, ColumnType::text, ColumnType::text, ColumnType::float4, ColumnType::float4};

// The value of a fixed-size column, or nullptr for NULL. Binary values of fixed-size types have
// exactly that size, so the length alone tells a value from NULL.
template <int size>
const char* fixed_value(const PGresult* result, int row, int column) {
  const int length = PQgetlength(result, row, column);
  if (length == size) return PQgetvalue(result, row, column);
  if (PQgetisnull(result, row, column) != 0) return nullptr;
  detail::throw_bad_length(result, column, length);
}

template <int size>
const char* required_value(const PGresult* result, int row, int column) {
  const char* value = fixed_value<size>(result, row, column);
  if (value == nullptr) detail::throw_null_column(result, column);
  return value;
}

// The code of a text column's value in `codes`.
std::uint16_t text_code(const PGresult* result, int row, int column, TextCodes& codes) {
  const int length = PQgetlength(result, row, column);
  if (length == 0 && PQgetisnull(result, row, column) != 0) return TextCodes::null_code;
  return codes.code_of(std::string_view(PQgetvalue(result, row, column), static_cast<std::size_t>(length)));
}

EdgeRow decode_edge(const PGresult* r, int i, NetworkRows& rows) {
  using detail::load_be16;
  using detail::load_be32;
  using detail::load_be64;
  EdgeRow e;
  e.from_node = static_cast<std::int64_t>(load_be64(required_value<8>(r, i, 0)));
  e.to_node = static_cast<std::int64_t>(load_be64(required_value<8>(r, i, 1)));
  if (const char* way = fixed_value<8>(r, i, 2)) {
    e.way_id = static_cast<std::int64_t>(load_be64(way));
    e.flags |= EdgeRow::has_way_id;
  }
  e.distance_m = std::bit_cast<float>(load_be32(required_value<4>(r, i, 3)));
  e.highway_type = text_code(r, i, 4, rows.highway_types);
  if (const char* limit = fixed_value<2>(r, i, 5)) {
    e.speed_limit_kmh = static_cast<std::int16_t>(load_be16(limit));
    e.flags |= EdgeRow::has_speed_limit;
  }
  if (*required_value<1>(r, i, 6) != 0) e.flags |= EdgeRow::is_toll;
  e.surface = text_code(r, i, 7, rows.surfaces);
  e.country_code = text_code(r, i, 8, rows.country_codes);
  if (const char* from = fixed_value<4>(r, i, 9)) {
    e.from_elevation_m = std::bit_cast<float>(load_be32(from));
    e.flags |= EdgeRow::has_from_elevation;
  }
  if (const char* to = fixed_value<4>(r, i, 10)) {
    e.to_elevation_m = std::bit_cast<float>(load_be32(to));
    e.flags |= EdgeRow::has_to_elevation;
  }
  return e;
}

// Settings of the two loaders' statements, for their own transaction only:
// - jit off: the statements run for milliseconds to seconds; compiling them costs 40 ms and more
//   and saves less;
// - the node statement with the smallest work_mem: its two EXISTS tests then probe the edge
//   indexes once per node instead of hashing every edge of the table, which costs more at every
//   size measured (Andorra, a grid of a million nodes) and much more for a small rectangle in a
//   large network;
// - the edge statement without hash aggregation: the planner takes the rectangle's node set (a
//   CTE) for 200 ids whatever its size, and removing duplicates from a million ids in a hash
//   table costs twice the whole statement's time otherwise; sorted instead, the ids also make a
//   nested loop probe the edge index in order, which keeps it cheap at scale;
// - and enough work_mem for that sort and the hashes of the join to stay in memory.
constexpr const char* kNodeSettings = "SELECT set_config('jit', 'off', true), set_config('work_mem', '64kB', true)";
constexpr const char* kEdgeSettings =
    "SELECT set_config('jit', 'off', true), set_config('work_mem', '128MB', true), "
    "set_config('enable_hashagg', 'off', true)";

void log_loading_nodes(const std::optional<BoundingBox>& bbox) {
  auto& log = database_log();
  log.info("Loading nodes from database...");
  if (bbox) {
    log.info("Using bounding box: ({}, {}) to ({}, {})", format::shortest(bbox->min_lon),
             format::shortest(bbox->min_lat), format::shortest(bbox->max_lon), format::shortest(bbox->max_lat));
  } else {
    log.info("Loading all nodes (no bounding box)");
  }
}

// A node at NaN or infinity has no place on the map and no distance to anything: the searches
// could not order it. The rows are named so that they can be mended in the table.
void refuse_unusable_coordinates(const std::vector<NodeRow>& nodes) {
  constexpr std::size_t shown = 10;
  std::vector<std::string> named;
  std::size_t count = 0;
  for (const NodeRow& node : nodes) {
    if (std::isfinite(node.lat) && std::isfinite(node.lon)) continue;
    if (++count <= shown) {
      named.push_back(fmt::format("{} ({}, {})", node.id, format::shortest(node.lat), format::shortest(node.lon)));
    }
  }
  if (count == 0) return;
  throw Error(fmt::format("{} rows of table nodes have a latitude or longitude that is not a finite number", count),
              {fmt::format("nodes {}{}: correct or remove these rows", fmt::join(named, ", "),
                           count > shown ? ", …" : "")});
}


}  // namespace

// ---- IdIndex ----

IdIndex::IdIndex(std::size_t expected_ids)
    : slots_(std::bit_ceil(std::max<std::size_t>(16, expected_ids * 2))) {}

std::size_t IdIndex::slot_of(std::int64_t id) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = home_slot(id) & mask;
  while (slots_[slot].index != free && slots_[slot].id != id) slot = (slot + 1) & mask;
  return slot;
}

std::uint32_t IdIndex::insert(std::int64_t id, std::uint32_t next) {
  std::size_t slot = slot_of(id);
  if (slots_[slot].index != free) return slots_[slot].index;
  // Keep the table at most half full so that probe runs stay short.
  if ((size_ + 1) * 2 > slots_.size()) {
    grow();
    slot = slot_of(id);
  }
  slots_[slot] = Slot{id, next};
  ++size_;
  return next;
}

std::optional<std::uint32_t> IdIndex::find(std::int64_t id) const {
  const Slot& slot = slots_[slot_of(id)];
  if (slot.index == free) return std::nullopt;
  return slot.index;
}

void IdIndex::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  for (const Slot& s : old) {
    if (s.index != free) slots_[slot_of(s.id)] = s;
  }
}

// ---- TextCodes ----

std::uint16_t TextCodes::code_of(std::string_view text) {
  if (last_code_ != null_code && texts_[last_code_ - 1] == text) return last_code_;
  // A column has a handful of texts (road classes, countries): comparing them is cheaper than
  // hashing the text.
  if (texts_.size() <= 16) {
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i] == text) return last_code_ = static_cast<std::uint16_t>(i + 1);
    }
  }
  const auto found = codes_.find(text);
  if (found != codes_.end()) return last_code_ = found->second;
  if (texts_.size() >= std::numeric_limits<std::uint16_t>::max()) {
    throw Error("more than 65535 different texts in one column");
  }
  texts_.emplace_back(text);
  last_code_ = static_cast<std::uint16_t>(texts_.size());
  codes_.emplace(texts_.back(), last_code_);
  return last_code_;
}

// ---- NetworkRows ----

EdgeData NetworkRows::edge_data(std::size_t e) const {
  const EdgeRow& row = edges[e];
  const auto text = [](const TextCodes& codes, std::uint16_t code) -> std::optional<std::string> {
    const auto value = codes.text(code);
    if (!value) return std::nullopt;
    return std::string(*value);
  };
  const auto when = [&row](EdgeRow::Flag flag, auto value) -> std::optional<decltype(value)> {
    if (!row.has(flag)) return std::nullopt;
    return value;
  };
  return EdgeData{row.from_node,
                  row.to_node,
                  when(EdgeRow::has_way_id, row.way_id),
                  row.distance_m,
                  text(highway_types, row.highway_type),
                  when(EdgeRow::has_speed_limit, row.speed_limit_kmh),
                  row.has(EdgeRow::is_toll),
                  text(surfaces, row.surface),
                  text(country_codes, row.country_code),
                  when(EdgeRow::has_from_elevation, row.from_elevation_m),
                  when(EdgeRow::has_to_elevation, row.to_elevation_m)};
}

void NetworkRows::number_ids() {
  if (nodes.size() + 2 * edges.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw Error("The network has too many nodes");
  }
  index = IdIndex(nodes.size());
  ids.clear();
  ids.reserve(nodes.size());
  const auto number = [this](std::int64_t id) {
    const std::uint32_t dense = index.insert(id, static_cast<std::uint32_t>(ids.size()));
    if (dense == ids.size()) ids.push_back(id);
    return dense;
  };
  row_index.resize(nodes.size());
  for (std::size_t r = 0; r < nodes.size(); ++r) row_index[r] = number(nodes[r].id);
  row_id_count = static_cast<std::uint32_t>(ids.size());
  ends.resize(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) ends[e] = EdgeEnds{number(edges[e].from_node), number(edges[e].to_node)};
}

// ---- Statements and loaders ----

std::string nodes_statement(const std::optional<BoundingBox>& bbox) {
  using detail::line;
  if (bbox) {
    std::string sql = "\n";
    sql += line(12, "SELECT n.id, n.lat, n.lon") + line(12, "FROM nodes n") +
           line(12, "WHERE n.geometry && " + envelope_sql(*bbox)) + line(14, "AND (") +
           line(16, "EXISTS (SELECT 1 FROM routing_edges re WHERE re.from_node = n.id)") +
           line(16, "OR EXISTS (SELECT 1 FROM routing_edges re WHERE re.to_node = n.id)") + line(14, ")") +
           line(12, "ORDER BY n.id") + blanks(12);
    return sql;
  }
  std::string sql = "\n";
  sql += line(8, "SELECT n.id, n.lat, n.lon") + line(8, "FROM nodes n") +
         line(8, "WHERE EXISTS (SELECT 1 FROM routing_edges re WHERE re.from_node = n.id)") +
         line(11, "OR EXISTS (SELECT 1 FROM routing_edges re WHERE re.to_node = n.id)") + line(8, "ORDER BY n.id") +
         blanks(8);
  return sql;
}

std::string edges_statement(const std::optional<BoundingBox>& bbox) {
  using detail::line;
  if (bbox) {
    std::string sql = "\n";
    sql += line(12, "WITH bbox_nodes AS (") + line(16, "SELECT id FROM nodes") +
           line(16, "WHERE geometry && " + envelope_sql(*bbox)) + line(12, ")") +
           line(12, "SELECT re.from_node, re.to_node, re.way_id, re.distance_m,") +
           line(19, "re.highway_type, re.speed_limit_kmh, re.is_toll, re.surface, re.country_code,") +
           line(19, "re.from_elevation_m, re.to_elevation_m") + line(12, "FROM routing_edges re") +
           line(12, "WHERE re.from_node IN (SELECT id FROM bbox_nodes)") +
           line(14, "AND re.to_node IN (SELECT id FROM bbox_nodes)") + blanks(12);
    return sql;
  }
  std::string sql = "\n";
  sql += line(8, "SELECT from_node, to_node, way_id, distance_m,") +
         line(15, "highway_type, speed_limit_kmh, is_toll, surface, country_code,") +
         line(15, "from_elevation_m, to_elevation_m") + line(8, "FROM routing_edges") + blanks(8);
  return sql;
}

namespace detail {

void decode_edge_rows(const PGresult* result, NetworkRows& rows, bool check) {
  if (check) check_columns(result, kEdgeColumns);
  const int count = PQntuples(result);
  if (count > 1) rows.edges.reserve(rows.edges.size() + static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) rows.edges.push_back(decode_edge(result, i, rows));
}

NetworkStatements::NetworkStatements(const std::optional<BoundingBox>& bbox, bool edges_row_by_row) {
  log_loading_nodes(bbox);
  nodes.sql = nodes_statement(bbox);
  nodes.settings = kNodeSettings;
  nodes.sink = [this](const PGresult* result) {
    rows_.nodes = with_context("Failed to decode nodes", [&] { return decode_node_rows(result); });
  };
  edges.sql = edges_statement(bbox);
  edges.settings = kEdgeSettings;
  edges.row_by_row = edges_row_by_row;
  edges.sink = [this](const PGresult* result) {
    with_context("Failed to decode routing edges", [&] {
      decode_edge_rows(result, rows_, !edge_columns_checked_);
      edge_columns_checked_ = true;
    });
  };
}

void NetworkStatements::send(StatementPipelines& pipelines, const std::vector<QueuedStatement*>& after_edges,
                             const std::vector<QueuedStatement*>& after_nodes) {
  // The edges first: the longer statement starts while the second connection is being opened.
  std::vector<QueuedStatement*> first{&edges};
  first.insert(first.end(), after_edges.begin(), after_edges.end());
  pipelines.send_first(first);
  std::vector<QueuedStatement*> second{&nodes};
  second.insert(second.end(), after_nodes.begin(), after_nodes.end());
  pipelines.send_second(second);
}

NetworkRows NetworkStatements::take(StatementPipelines& pipelines) {
  auto& log = database_log();
  pipelines.wait_for(nodes);
  nodes.throw_if_failed("Failed to query nodes");
  refuse_unusable_coordinates(rows_.nodes);
  log.info("Loaded {} nodes", rows_.nodes.size());
  log.info("Loading edges from routing_edges table...");
  pipelines.wait_for(edges);
  edges.throw_if_failed("Failed to query routing edges");
  log.info("Loaded {} edges", rows_.edges.size());
  rows_.number_ids();
  return std::move(rows_);
}

}  // namespace detail

std::vector<NodeRow> load_nodes(PgConnection& conn, const std::optional<BoundingBox>& bbox) {
  log_loading_nodes(bbox);
  const PgResultPtr result =
      detail::with_context("Failed to query nodes", [&] { return conn.query(nodes_statement(bbox)); });
  std::vector<NodeRow> nodes =
      detail::with_context("Failed to decode nodes", [&] { return detail::decode_node_rows(result.get()); });
  refuse_unusable_coordinates(nodes);
  database_log().info("Loaded {} nodes", nodes.size());
  return nodes;
}

std::vector<EdgeData> load_edges(PgConnection& conn, const std::optional<BoundingBox>& bbox) {
  auto& log = database_log();
  log.info("Loading edges from routing_edges table...");
  const PgResultPtr result =
      detail::with_context("Failed to query routing edges", [&] { return conn.query(edges_statement(bbox)); });
  NetworkRows rows;
  detail::with_context("Failed to decode routing edges", [&] { detail::decode_edge_rows(result.get(), rows, true); });
  std::vector<EdgeData> edges;
  edges.reserve(rows.edges.size());
  for (std::size_t e = 0; e < rows.edges.size(); ++e) edges.push_back(rows.edge_data(e));
  log.info("Loaded {} edges", edges.size());
  return edges;
}

bool network_is_empty(PgConnection& conn) {
  return detail::with_context("Failed to query routing edges", [&] {
    const PgResultPtr result = conn.query("SELECT 1 FROM routing_edges LIMIT 1");
    return PQntuples(result.get()) == 0;
  });
}

NetworkRows load_network(PgConnection& conn, const std::optional<BoundingBox>& bbox, bool row_by_row) {
  detail::NetworkStatements statements(bbox, row_by_row);
  detail::StatementPipelines pipelines(conn);
  statements.send(pipelines, {}, {});
  return statements.take(pipelines);
}

}  // namespace voltaro_routing
