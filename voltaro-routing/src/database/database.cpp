#include "voltaro_routing/database/database.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <libpq-fe.h>

#include "database_rows.h"
#include "database_text.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/log.h"

namespace voltaro_routing {

void PgConnDeleter::operator()(pg_conn* conn) const noexcept { PQfinish(conn); }
void PgResultDeleter::operator()(pg_result* result) const noexcept { PQclear(result); }

namespace {

spdlog::logger& database_log() {
  static spdlog::logger& logger = log::logger("voltaro_routing::database");
  return logger;
}

// A value of a libpq key=value connection text: always in single quotes, with backslash and
// quote escaped, so blanks, quotes and backslashes in a password reach the server unchanged.
std::string quote_conninfo_value(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

constexpr Oid int8_oid = 20;
constexpr Oid int2_oid = 21;
constexpr Oid text_oid = 25;
constexpr Oid float4_oid = 700;
constexpr Oid float8_oid = 701;
constexpr Oid bool_oid = 16;
constexpr Oid name_oid = 19;
constexpr Oid bpchar_oid = 1042;
constexpr Oid varchar_oid = 1043;

const char* type_name(detail::ColumnType type) {
  switch (type) {
    case detail::ColumnType::int8: return "bigint";
    case detail::ColumnType::int2: return "smallint";
    case detail::ColumnType::float8: return "double precision";
    case detail::ColumnType::float4: return "real";
    case detail::ColumnType::boolean: return "boolean";
    case detail::ColumnType::text: return "text";
  }
  return "?";
}

bool type_matches(detail::ColumnType type, Oid oid) {
  switch (type) {
    case detail::ColumnType::int8: return oid == int8_oid;
    case detail::ColumnType::int2: return oid == int2_oid;
    case detail::ColumnType::float8: return oid == float8_oid;
    case detail::ColumnType::float4: return oid == float4_oid;
    case detail::ColumnType::boolean: return oid == bool_oid;
    case detail::ColumnType::text:
      // Any character type: their binary form is the bare text.
      return oid == text_oid || oid == varchar_oid || oid == bpchar_oid || oid == name_oid;
  }
  return false;
}

std::string oid_name(Oid oid) {
  switch (oid) {
    case int8_oid: return "bigint";
    case int2_oid: return "smallint";
    case 23: return "integer";
    case text_oid: return "text";
    case float4_oid: return "real";
    case float8_oid: return "double precision";
    case bool_oid: return "boolean";
    case 1700: return "numeric";
    case varchar_oid: return "character varying";
    default: return fmt::format("type with OID {}", oid);
  }
}

std::string column_label(const PGresult* result, int column) {
  const char* name = PQfname(result, column);
  return fmt::format("column {} ({})", column, name != nullptr ? name : "?");
}

// The client library's complaint about a malformed connection text quotes pieces of it (the URI,
// a keyword, a value), any of which may hold the password: each quoted piece longer than one
// character becomes "…". One-character pieces are the library's own (a missing "=" or "]").
std::string without_quoted_pieces(std::string_view message) {
  std::string out;
  std::size_t pos = 0;
  while (pos < message.size()) {
    const std::size_t open = message.find('"', pos);
    const std::size_t close = open == std::string_view::npos ? open : message.find('"', open + 1);
    if (close == std::string_view::npos) {
      // An unpaired quote: drop the rest, which may be a cut-off piece of the text.
      out.append(message.substr(pos, open == std::string_view::npos ? open : open - pos));
      if (open != std::string_view::npos) out += "\"…";
      break;
    }
    out.append(message.substr(pos, open - pos));
    out += close - open - 1 > 1 ? std::string("\"…\"") : std::string(message.substr(open, close - open + 1));
    pos = close + 1;
  }
  return out;
}

// What of a connection text may be user information: in a URI, everything between "://" and the
// last "@" (the client library ends it at the first, so a password with "@" spills into the host);
// empty for key=value texts and URIs without "@".
std::string_view uri_user_info(std::string_view conninfo) {
  if (!conninfo.starts_with("postgresql://") && !conninfo.starts_with("postgres://")) return {};
  const std::size_t begin = conninfo.find("://") + 3;
  const std::size_t at = conninfo.rfind('@');
  if (at == std::string_view::npos || at < begin) return {};
  return conninfo.substr(begin, at - begin);
}

bool is_word_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || (c & 0x80) != 0; }

// The words (runs of letters and digits) of `text`.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && !is_word_byte(text[pos])) ++pos;
    const std::size_t begin = pos;
    while (pos < text.size() && is_word_byte(text[pos])) ++pos;
    if (pos > begin) words.push_back(text.substr(begin, pos - begin));
  }
  return words;
}

// `message` with its quoted pieces hidden and every word that is, or holds, a word of
// `user_info` replaced by "…". Short words must match whole, so that "pa" does not take the
// "pa" out of "password"; longer ones are hidden wherever they appear.
std::string without_user_info(std::string_view message, std::string_view user_info) {
  const std::string quoted_hidden = without_quoted_pieces(message);
  const std::vector<std::string_view> secrets = words_of(user_info);
  const auto reveals = [&](std::string_view word) {
    return std::any_of(secrets.begin(), secrets.end(), [&](std::string_view secret) {
      return word == secret || (secret.size() >= 4 && word.find(secret) != std::string_view::npos);
    });
  };
  const std::string_view text = quoted_hidden;
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_word_byte(text[pos])) {
      out += text[pos++];
      continue;
    }
    const std::size_t begin = pos;
    while (pos < text.size() && is_word_byte(text[pos])) ++pos;
    const std::string_view word = text.substr(begin, pos - begin);
    out += reveals(word) ? std::string_view("…") : word;
  }
  return out;
}

// Server notices (NOTICE, WARNING) go to the log instead of the client library's default, stderr.
void log_notice(void*, const char* message) { database_log().debug("{}", detail::one_line(message)); }

}  // namespace

namespace detail {

std::string one_line(std::string_view text) {
  std::string out;
  bool pending_blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.push_back(c);
  }
  return out;
}

void check_columns(const PGresult* result, std::initializer_list<ColumnType> expected, bool allow_more_columns) {
  const int count = PQnfields(result);
  const int want = static_cast<int>(expected.size());
  if (count < want || (count > want && !allow_more_columns)) {
    throw Error(fmt::format("expected {} columns, the statement returned {}", expected.size(), count));
  }
  int column = 0;
  for (ColumnType type : expected) {
    const Oid oid = PQftype(result, column);
    if (!type_matches(type, oid)) {
      throw Error(fmt::format("error decoding {}: expected {}, found {}", column_label(result, column),
                              type_name(type), oid_name(oid)));
    }
    if (PQfformat(result, column) != 1) {
      throw Error(fmt::format("error decoding {}: not in binary format", column_label(result, column)));
    }
    ++column;
  }
}

void throw_null_column(const PGresult* result, int column) {
  throw Error(fmt::format("error decoding {}: unexpected NULL", column_label(result, column)));
}

void throw_bad_length(const PGresult* result, int column, int length) {
  throw Error(fmt::format("error decoding {}: unexpected value length {}", column_label(result, column), length));
}

std::vector<NodeRow> decode_node_rows(const PGresult* result, bool allow_more_columns) {
  return decode_rows<NodeRow>(
      result, {ColumnType::int8, ColumnType::float8, ColumnType::float8},
      [](const PGresult* r, int i) {
        return NodeRow{read<ColumnType::int8>(r, i, 0), read<ColumnType::float8>(r, i, 1),
                       read<ColumnType::float8>(r, i, 2)};
      },
      allow_more_columns);
}

}  // namespace detail

BoundingBox bounding_box_around(double lat_a, double lon_a, double lat_b, double lon_b, double margin_deg) {
  return {std::min(lon_a, lon_b) - margin_deg, std::min(lat_a, lat_b) - margin_deg, std::max(lon_a, lon_b) + margin_deg,
          std::max(lat_a, lat_b) + margin_deg};
}

std::string DatabaseConnection::connection_string() const {
  return fmt::format("host={} port={} user={} password={} dbname={}", quote_conninfo_value(host), port,
                     quote_conninfo_value(user), quote_conninfo_value(password), quote_conninfo_value(database));
}

const DatabaseConnection& get_database_connection(const DatabaseConfig& config, const std::string& target) {
  const std::optional<DatabaseConnection>* selected = nullptr;
  if (target == "master") {
    selected = &config.master;
  } else if (target == "production") {
    selected = &config.production;
  } else if (target == "local") {
    selected = &config.local;
  } else {
    throw Error(fmt::format("Invalid target '{}'. Use 'master', 'production', or 'local'", target));
  }
  if (!selected->has_value()) throw Error(fmt::format("'{}' database not configured", target));
  return **selected;
}

PgConnection connect_target(const DatabaseConfig& config, const std::string& target) {
  return connect(get_database_connection(config, target));
}

PgConnection& LazyConnection::get() {
  if (!conn_) conn_.emplace(connect_target(config_, target_));
  return *conn_;
}

PgConnection PgConnection::open(const char* const* keywords, const char* const* values, bool expand_dbname,
                                std::string_view user_info) {
  PgConnPtr conn(PQconnectdbParams(keywords, values, expand_dbname ? 1 : 0));
  if (conn == nullptr || PQstatus(conn.get()) != CONNECTION_OK) {
    const std::string cause = conn == nullptr ? "out of memory" : detail::one_line(PQerrorMessage(conn.get()));
    // Where the host or port may be a piece of the user information, neither is shown.
    if (!user_info.empty()) throw Error("Failed to connect to database", {without_user_info(cause, user_info)});
    // The server the client library tried, from the parsed options: never the password.
    const char* host = conn == nullptr ? nullptr : PQhost(conn.get());
    const char* port = conn == nullptr ? nullptr : PQport(conn.get());
    if (host == nullptr || *host == '\0') throw Error("Failed to connect to database", {cause});
    throw Error(fmt::format("Failed to connect to database at {}:{}", host, port == nullptr ? "" : port), {cause});
  }
  PQsetNoticeProcessor(conn.get(), log_notice, nullptr);
  return PgConnection(std::move(conn));
}

PgConnection connect(const DatabaseConnection& db) {
  const std::string conninfo = db.connection_string();
  const std::string timeout = std::to_string(db.connect_timeout_s);
  // The connection text is expanded from `dbname`; the later keywords turn encryption off, so
  // the connection is plain as intended and never negotiates TLS or GSSAPI, and bound the wait
  // for a server that accepts but never answers.
  const char* keywords[] = {"dbname", "sslmode", "gssencmode", "connect_timeout", nullptr};
  const char* values[] = {conninfo.c_str(), "disable", "disable", timeout.c_str(), nullptr};
  return PgConnection::open(keywords, values, true);
}

PgConnection connect(const std::string& conninfo) {
  char* complaint = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &complaint);
  if (options == nullptr) {
    const std::string cause =
        complaint == nullptr ? "out of memory" : without_user_info(detail::one_line(complaint), uri_user_info(conninfo));
    PQfreemem(complaint);
    throw Error("Invalid database connection text", {cause});
  }
  PQconninfoFree(options);
  // The default bound on the wait for a server that accepts but never answers, as for a configured
  // target; given first, so that a connect_timeout in the text (expanded from dbname) wins.
  const std::string timeout = std::to_string(DatabaseConnection{}.connect_timeout_s);
  const char* keywords[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {timeout.c_str(), conninfo.c_str(), nullptr};
  return PgConnection::open(keywords, values, true, uri_user_info(conninfo));
}

PgResultPtr PgConnection::query(const std::string& sql, std::span<const std::string> params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  // Binary results: numbers arrive as fixed-size machine values, which decode far faster than text.
  PgResultPtr result(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(params.size()), nullptr,
                                  values.empty() ? nullptr : values.data(), nullptr, nullptr, 1));
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return result;

  const std::string text = failure_text(result.get());
  note_failure(text);
  throw Error(text);
}

std::string PgConnection::failure_text(const pg_result* result) const {
  if (result != nullptr) {
    const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (severity != nullptr && primary != nullptr) return fmt::format("{}: {}", severity, primary);
    const std::string text = detail::one_line(PQresultErrorMessage(result));
    if (!text.empty()) return text;
  }
  return detail::one_line(PQerrorMessage(conn_.get()));
}

void PgConnection::note_failure(const std::string& text) {
  if (PQstatus(conn_.get()) != CONNECTION_BAD || reported_broken_) return;
  // The connection itself is gone: say so once, as its own event, before the statement fails.
  reported_broken_ = true;
  std::fprintf(stderr, "Database connection error: %s\n", text.c_str());
  std::fflush(stderr);
}

void PgConnection::fail(const pg_result* result) { throw Error(failure_text(result)); }

std::optional<PgConnection> PgConnection::open_twin() const {
  // The options this connection was opened with, the password among them, as the library parsed
  // them: the twin needs no configuration of its own.
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfo(conn_.get()), PQconninfoFree);
  if (options == nullptr) return std::nullopt;
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    if (o->val == nullptr || *o->val == '\0') continue;
    keywords.push_back(o->keyword);
    values.push_back(o->val);
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  try {
    return open(keywords.data(), values.data(), false);
  } catch (const Error& e) {
    database_log().debug("No second connection: {}", e.causes().empty() ? e.message() : e.causes().front());
    return std::nullopt;
  }
}

void PgConnection::copy_begin(const std::string& statement) {
  const PgResultPtr result(PQexec(conn_.get(), statement.c_str()));
  if (PQresultStatus(result.get()) != PGRES_COPY_IN) fail(result.get());
}

void PgConnection::copy_data(std::string_view data) {
  while (!data.empty()) {
    // libpq takes an int length: send very large pieces in parts.
    const std::size_t piece = std::min<std::size_t>(data.size(), 1u << 30);
    if (PQputCopyData(conn_.get(), data.data(), static_cast<int>(piece)) != 1) fail(nullptr);
    data.remove_prefix(piece);
  }
}

void PgConnection::copy_end() {
  if (PQputCopyEnd(conn_.get(), nullptr) != 1) fail(nullptr);
  const PgResultPtr result(PQgetResult(conn_.get()));
  const bool ok = PQresultStatus(result.get()) == PGRES_COMMAND_OK;
  // Drain what remains, so the connection is ready for the next statement.
  while (PgResultPtr extra{PQgetResult(conn_.get())}) {
  }
  if (!ok) fail(result.get());
}

std::int64_t query_int64(PgConnection& conn, const std::string& sql) {
  const PgResultPtr result = conn.query(sql);
  detail::check_columns(result.get(), {detail::ColumnType::int8});
  if (const int rows = PQntuples(result.get()); rows != 1) throw Error(fmt::format("{} rows where one was expected", rows));
  return detail::read<detail::ColumnType::int8>(result.get(), 0, 0);
}

std::string envelope_sql(const BoundingBox& bbox) {
  return fmt::format("ST_MakeEnvelope({}, {}, {}, {}, 4326)", format::shortest(bbox.min_lon),
                     format::shortest(bbox.min_lat), format::shortest(bbox.max_lon), format::shortest(bbox.max_lat));
}

}  // namespace voltaro_routing
