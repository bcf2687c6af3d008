#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "voltaro_routing/database/database_config.h"

struct pg_conn;
struct pg_result;

// The PostgreSQL/PostGIS side of the program: the connection, the road network loaders and the
// statement texts they send. The program only reads the database; sql/schema.sql holds the schema.
//
// Thread safety: a PgConnection is used by one thread at a time. Statement builders are pure.
namespace voltaro_routing {

namespace detail {
class StatementPipelines;
}

struct PgConnDeleter {
  void operator()(pg_conn* conn) const noexcept;
};
struct PgResultDeleter {
  void operator()(pg_result* result) const noexcept;
};
using PgConnPtr = std::unique_ptr<pg_conn, PgConnDeleter>;
using PgResultPtr = std::unique_ptr<pg_result, PgResultDeleter>;

// A rectangle in degrees (WGS 84).
struct BoundingBox {
  double min_lon = 0.0;
  double min_lat = 0.0;
  double max_lon = 0.0;
  double max_lat = 0.0;
};

// The rectangle around two points, widened by `margin_deg` on every side.
BoundingBox bounding_box_around(double lat_a, double lon_a, double lat_b, double lon_b, double margin_deg);

// The margin in degrees of the rectangle that `pathsmith calculate` loads unless told otherwise.
inline constexpr double route_bbox_margin_deg = 0.1;

// A network node as loaded: OSM id and position in degrees.
struct NodeRow {
  std::int64_t id = 0;
  double lat = 0.0;
  double lon = 0.0;

  bool operator==(const NodeRow&) const = default;
};

// One open client connection. Move-only; closing happens in the destructor.
class PgConnection {
 public:
  PgConnection(PgConnection&&) noexcept = default;
  PgConnection& operator=(PgConnection&&) noexcept = default;
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;
  ~PgConnection() = default;

  // Runs `sql` (no parameters, or `params` as text values bound to $1, $2, …) and returns all
  // rows, every column in binary form. A failed statement throws Error with the server's message.
  // When the failure is a broken connection, "Database connection error: {error}" is first written
  // to standard error, once per connection.
  PgResultPtr query(const std::string& sql, std::span<const std::string> params = {});

  // COPY … FROM STDIN: copy_begin sends `statement`, copy_data sends rows in the COPY text format
  // (any split into pieces), copy_end finishes the copy. Each throws Error with the failure text.
  void copy_begin(const std::string& statement);
  void copy_data(std::string_view data);
  void copy_end();

  // A second connection to the same server, database and login, or nullopt when it cannot be
  // opened (the reason goes to the debug log).
  std::optional<PgConnection> open_twin() const;

 private:
  friend PgConnection connect(const DatabaseConnection& db);
  friend PgConnection connect(const std::string& conninfo);
  friend class detail::StatementPipelines;
  // `expand_dbname`: whether `dbname` may hold a whole connection text. `user_info`: what of the
  // connection text may be user information; when there is some, no message names the server or
  // repeats a piece of it.
  static PgConnection open(const char* const* keywords, const char* const* values, bool expand_dbname,
                           std::string_view user_info = {});
  explicit PgConnection(PgConnPtr conn) : conn_(std::move(conn)) {}
  [[noreturn]] void fail(const pg_result* result);
  // "{severity}: {message}" of a failed result, else the client library's message, on one line.
  std::string failure_text(const pg_result* result) const;
  // Writes "Database connection error: {text}" to standard error when the connection itself is
  // gone, once per connection.
  void note_failure(const std::string& text);

  PgConnPtr conn_;
  bool reported_broken_ = false;
};

// The connection of `target` ("master", "production" or "local", exactly). Throws Error
// "Invalid target '{target}'. Use 'master', 'production', or 'local'" for any other name and
// "'{target}' database not configured" when that target is absent. Borrows from `config`.
const DatabaseConnection& get_database_connection(const DatabaseConfig& config, const std::string& target);

// Opens an unencrypted connection to `db`, waiting at most `db.connect_timeout_s` for the server.
// Throws Error "Failed to connect to database at {host}:{port}" with the client library's message
// as cause; the password never appears in it.
PgConnection connect(const DatabaseConnection& db);

// connect(get_database_connection(config, target)): the connection every command opens.
PgConnection connect_target(const DatabaseConfig& config, const std::string& target);

// The connection of a run that may need the database more than once, or not at all: the first
// `get` opens it with connect_target (and throws its errors), later calls return the same one.
// Borrows `config`.
class LazyConnection {
 public:
  LazyConnection(const DatabaseConfig& config, std::string target) : config_(config), target_(std::move(target)) {}
  PgConnection& get();

 private:
  const DatabaseConfig& config_;
  std::string target_;
  std::optional<PgConnection> conn_;
};

// Opens a connection from a libpq connection text as a user types it (key=value pairs or a
// postgresql:// URI). Connecting waits at most DatabaseConnection's default connect timeout
// unless the text sets connect_timeout. A malformed text throws Error "Invalid database
// connection text" with the client library's complaint as cause, every quoted piece of the text
// in it replaced by "…" (it may hold the password); a failed connection throws like connect(db),
// naming the host and port the client library tried. No message shows the password. A URI with
// user information ("postgresql://user:password@host/db", where an unencoded "@" or "/" in the
// password moves the client library's idea of the host into it) fails with "Failed to connect to
// database" alone, and no message shows any word of its user information.
PgConnection connect(const std::string& conninfo);

// The value of a statement that returns one row of one bigint column, such as a count. Throws
// Error when the statement fails or its result has another shape.
std::int64_t query_int64(PgConnection& conn, const std::string& sql);

// "ST_MakeEnvelope({min_lon}, {min_lat}, {max_lon}, {max_lat}, 4326)".
std::string envelope_sql(const BoundingBox& bbox);

}  // namespace voltaro_routing
