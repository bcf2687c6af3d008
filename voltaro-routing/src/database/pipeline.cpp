#include "pipeline.h"

#include <poll.h>

#include <cerrno>

namespace voltaro_routing::detail {
namespace {

bool send_statement(PGconn* conn, const std::string& sql) {
  return PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) == 1;
}

}  // namespace

void QueuedStatement::throw_if_failed(const char* query_failure) const {
  if (server_error) throw Error(query_failure, {*server_error});
  if (sink_error) throw *sink_error;
}

StatementPipelines::StatementPipelines(PgConnection& conn) {
  lanes_.reserve(2);
  lanes_.emplace_back(conn);
}

StatementPipelines::~StatementPipelines() {
  for (Lane& lane : lanes_) {
    while (!idle(lane)) {
      read_available(lane);
      if (!idle(lane)) wait_for_input();
    }
  }
}

void StatementPipelines::send_first(const std::vector<QueuedStatement*>& statements) { send(lanes_[0], statements); }

void StatementPipelines::send_second(const std::vector<QueuedStatement*>& statements) {
  if (!second_tried_) {
    second_tried_ = true;
    second_ = lanes_[0].conn->open_twin();
    if (second_) lanes_.emplace_back(*second_);
  }
  send(lanes_.back(), statements);
}

void StatementPipelines::send(Lane& lane, const std::vector<QueuedStatement*>& statements) {
  if (statements.empty()) return;
  PGconn* conn = lane.conn->conn_.get();
  bool sent = !lane.finished && (lane.syncs_pending > 0 || PQenterPipelineMode(conn) == 1);
  for (QueuedStatement* statement : statements) {
    if (!statement->settings.empty()) {
      lane.entries.push_back(nullptr);
      sent = sent && send_statement(conn, statement->settings);
    }
    lane.entries.push_back(statement);
    sent = sent && send_statement(conn, statement->sql);
    // Single-row mode of the statement whose results come next is chosen right after sending it;
    // of later ones when their turn comes (next_entry).
    if (sent && statement->row_by_row && lane.entries.size() - 1 == lane.current) PQsetSingleRowMode(conn);
    sent = sent && PQpipelineSync(conn) == 1;
    ++lane.syncs_pending;
  }
  if (!sent) {
    const std::string text = lane.finished ? "not run: the connection failed" : lane.conn->failure_text(nullptr);
    lane.conn->note_failure(text);
    fail_rest(lane, text);
  }
}

void StatementPipelines::wait_for(const QueuedStatement& statement) {
  while (!statement.done) {
    for (Lane& lane : lanes_) read_available(lane);
    if (!statement.done) wait_for_input();
  }
}

// Takes every result the client library has complete, without blocking.
void StatementPipelines::read_available(Lane& lane) {
  PGconn* conn = lane.conn->conn_.get();
  while (!idle(lane) && PQisBusy(conn) == 0) {
    PGresult* result = PQgetResult(conn);
    if (result == nullptr) {
      // The end of the current entry's results (a library may also end a Sync with one).
      if (lane.current_has_result) next_entry(lane);
      continue;
    }
    take(lane, result);
  }
}

void StatementPipelines::take(Lane& lane, PGresult* raw) {
  const PgResultPtr result(raw);
  const ExecStatusType status = PQresultStatus(raw);
  if (status == PGRES_PIPELINE_SYNC) {
    if (--lane.syncs_pending > 0) return;
    // Back to one statement at a time for the connection's later users.
    PGconn* conn = lane.conn->conn_.get();
    while (PgResultPtr rest{PQgetResult(conn)}) {
    }
    PQexitPipelineMode(conn);
    return;
  }
  if (lane.current >= lane.entries.size()) return;  // nothing was sent for it
  lane.current_has_result = true;
  QueuedStatement* statement = lane.entries[lane.current];
  switch (status) {
    case PGRES_SINGLE_TUPLE:
    case PGRES_TUPLES_OK:
      if (statement == nullptr || statement->server_error || statement->sink_error) return;
      try {
        statement->sink(raw);
      } catch (const Error& e) {
        statement->sink_error = e;
      }
      return;
    case PGRES_COMMAND_OK:
      return;
    case PGRES_PIPELINE_ABORTED:
      // The statement's settings failed; that failure is already recorded.
      return;
    default: {
      const std::string text = lane.conn->failure_text(raw);
      lane.conn->note_failure(text);
      if (PQstatus(lane.conn->conn_.get()) == CONNECTION_BAD) {
        fail_rest(lane, text);
        return;
      }
      // A failure of the settings is the failure of the statement they precede.
      QueuedStatement* failed = statement != nullptr ? statement : lane.entries[lane.current + 1];
      failed->server_error = text;
    }
  }
}

// The current entry has all its results: the next one becomes current.
void StatementPipelines::next_entry(Lane& lane) {
  if (QueuedStatement* done = lane.entries[lane.current]) done->done = true;
  ++lane.current;
  lane.current_has_result = false;
  // Single-row mode is chosen after the previous entry's results and before this one's first.
  if (lane.current < lane.entries.size() && lane.entries[lane.current] != nullptr &&
      lane.entries[lane.current]->row_by_row) {
    PQsetSingleRowMode(lane.conn->conn_.get());
  }
}

// Every statement of the lane that is not done fails with `text`; the lane reads nothing more.
void StatementPipelines::fail_rest(Lane& lane, const std::string& text) {
  for (QueuedStatement* statement : lane.entries) {
    if (statement == nullptr || statement->done) continue;
    if (!statement->server_error) statement->server_error = text;
    statement->done = true;
  }
  lane.finished = true;
}

// Blocks until a connection with unread results has input, and reads it.
void StatementPipelines::wait_for_input() {
  std::vector<pollfd> fds;
  std::vector<Lane*> waiting;
  for (Lane& lane : lanes_) {
    if (idle(lane)) continue;
    fds.push_back(pollfd{PQsocket(lane.conn->conn_.get()), POLLIN, 0});
    waiting.push_back(&lane);
  }
  if (fds.empty()) return;
  while (::poll(fds.data(), fds.size(), -1) < 0) {
    if (errno == EINTR) continue;
    const std::string text = "waiting for the server failed: " + os_error_text(errno);
    for (Lane* lane : waiting) fail_rest(*lane, text);
    return;
  }
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    Lane& lane = *waiting[i];
    if (PQconsumeInput(lane.conn->conn_.get()) == 0) {
      const std::string text = lane.conn->failure_text(nullptr);
      lane.conn->note_failure(text);
      fail_rest(lane, text);
    }
  }
}

}  // namespace voltaro_routing::detail
