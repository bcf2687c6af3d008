#pragma once

// Statements sent ahead and read as their rows arrive, on one or two connections at once: the
// loaders of the network and of the statistics are independent of each other, so the server can
// run them side by side while the program decodes what has already come.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "voltaro_routing/database/database.h"
#include "voltaro_routing/error.h"

namespace voltaro_routing::detail {

// One statement: its text, the settings it runs under, where its rows go, and how it ended.
struct QueuedStatement {
  std::string sql;
  // A statement that sets the settings for `sql` alone, e.g. "SELECT set_config('jit', 'off',
  // true)"; empty: the session's settings.
  std::string settings;
  // Receives the statement's rows: one result holding all of them, or with `row_by_row` one
  // result per row (the server's rows never pile up in one result). An Error it throws is kept
  // in `sink_error` and the statement's remaining rows are skipped.
  std::function<void(const PGresult*)> sink;
  bool row_by_row = false;

  bool done = false;
  std::optional<std::string> server_error;  // the server's (or the client library's) failure text
  std::optional<Error> sink_error;

  // Throws Error(`query_failure`) with the server's text as cause, or the sink's Error.
  void throw_if_failed(const char* query_failure) const;
};

// Statements on one or two connections at once. Each statement goes out behind its settings and
// before a Sync, so the settings end with the implicit transaction at the Sync and hold for it
// alone, and the server never waits for the program between statements. The statements must
// outlive this object; the destructor reads what is still coming, so that `conn` is ready for
// the next statement afterwards.
class StatementPipelines {
 public:
  explicit StatementPipelines(PgConnection& conn);
  StatementPipelines(const StatementPipelines&) = delete;
  StatementPipelines& operator=(const StatementPipelines&) = delete;
  ~StatementPipelines();

  // Sends `statements` on `conn`, behind those sent before.
  void send_first(const std::vector<QueuedStatement*>& statements);
  // Sends `statements` on a second connection to the same database, opened at the first call
  // (on `conn` when no second connection can be opened).
  void send_second(const std::vector<QueuedStatement*>& statements);

  // Reads both connections until `statement` is done, then returns (its failure, if any, stays
  // in it).
  void wait_for(const QueuedStatement& statement);

 private:
  // The statements sent on one connection, in the order their results come back; the settings
  // of a statement are an entry without statement before it.
  struct Lane {
    explicit Lane(PgConnection& connection) : conn(&connection) {}

    PgConnection* conn;
    std::vector<QueuedStatement*> entries;
    std::size_t current = 0;  // the entry whose results are being read
    bool current_has_result = false;
    int syncs_pending = 0;   // in pipeline mode while above 0
    bool finished = false;  // the connection broke
  };

  void send(Lane& lane, const std::vector<QueuedStatement*>& statements);
  void read_available(Lane& lane);
  void take(Lane& lane, PGresult* result);
  void next_entry(Lane& lane);
  void fail_rest(Lane& lane, const std::string& text);
  bool idle(const Lane& lane) const { return lane.finished || lane.syncs_pending == 0; }
  void wait_for_input();

  std::optional<PgConnection> second_;
  bool second_tried_ = false;
  std::vector<Lane> lanes_;  // the first connection's, then the second's
};

}  // namespace voltaro_routing::detail
