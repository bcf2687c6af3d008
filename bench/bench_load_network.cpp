// Loads a synthetic network of 1,000,000 nodes and 2,500,000 edges with load_nodes + load_edges
// and compares the time with psql copying the same two statements' rows to /dev/null, which is
// what the server and the wire cost without any decoding on our side.
//
// Needs a cluster from scripts/pg (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE). The network is
// written into it once (about a minute) and reused while the counts still match.
//
//   bench_load_network [--runs N] [--refill]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <libpq-fe.h>
#include <spdlog/spdlog.h>

#include "voltaro_routing/database/database.h"
#include "voltaro_routing/database/network.h"
#include "voltaro_routing/error.h"

namespace vr = voltaro_routing;
using Clock = std::chrono::steady_clock;

namespace {

// Counts of the network fill_network writes (a 1000 × 1000 grid and 2.5 million generated edges).
// A table holding other counts is refilled.
constexpr std::int64_t node_count = 1'000'000;
constexpr std::int64_t edge_count = 2'500'000;

// Reads the first column of the first row as eight raw bytes and reverses their order, reading the
// value as a big-endian 64-bit integer on a little-endian host. Each query passed here returns one
// bigint: count(*) is bigint, and the sum is cast to it.
std::int64_t scalar(vr::PgConnection& conn, const std::string& sql) {
  const vr::PgResultPtr result = conn.query(sql);
  std::uint64_t raw = 0;
  std::memcpy(&raw, PQgetvalue(result.get(), 0, 0), sizeof raw);
  return static_cast<std::int64_t>(__builtin_bswap64(raw));
}

// A 1000 × 1000 grid of nodes 0.001° apart; every node has an edge east and north, and half of
// the eastward edges also run back west. Attributes vary and are NULL in part, like real data.
void fill_network(vr::PgConnection& conn) {
  fmt::print("filling the synthetic network ({} nodes, {} edges)...\n", node_count, edge_count);
  std::fflush(stdout);
  // Emptying both tables first lets a refill replace an earlier network instead of adding to it.
  conn.query("TRUNCATE nodes, routing_edges");
  conn.query(
      "INSERT INTO nodes SELECT g, 46.0 + (g / 1000) * 0.001, 7.0 + (g % 1000) * 0.001, "
      "ST_SetSRID(ST_MakePoint(7.0 + (g % 1000) * 0.001, 46.0 + (g / 1000) * 0.001), 4326) "
      "FROM generate_series(0, 999999) g");
  // g / 1000000 picks the kind of edge. 0 gives an eastward edge g → g + 1, 1 gives a northward
  // edge g → g + 1000, and 2 gives a back edge to g % 1000000 from the next node, all modulo the
  // node count. For example, g = 1,000,005 runs from 5 to 1005. The other columns use moduli of g
  // so that a fixed share of them is NULL.
  conn.query(
      "INSERT INTO routing_edges SELECT "
      "CASE g / 1000000 WHEN 2 THEN (g % 1000000 + 1) % 1000000 ELSE g % 1000000 END, "
      "CASE g / 1000000 WHEN 0 THEN (g % 1000000 + 1) % 1000000 WHEN 1 THEN (g % 1000000 + 1000) % 1000000 "
      "ELSE g % 1000000 END, "
      "CASE WHEN g % 20 = 0 THEN NULL ELSE g / 10 END, "
      "(50 + (g * 7919 % 1000) / 10.0)::real, "
      "(ARRAY['residential','primary','secondary','tertiary','motorway','service','unclassified'])[1 + g % 7], "
      "CASE WHEN g % 3 = 0 THEN NULL ELSE (30 + (g % 10) * 10)::smallint END, "
      "g % 50 = 0, "
      "CASE WHEN g % 4 = 0 THEN NULL ELSE 'asphalt' END, "
      "CASE WHEN g % 2 = 0 THEN 'CH' ELSE 'LI' END, "
      "CASE WHEN g % 5 = 0 THEN NULL ELSE (400 + g % 1000)::real END, "
      "CASE WHEN g % 5 = 0 THEN NULL ELSE (401 + g % 1000)::real END "
      "FROM generate_series(0::bigint, 2499999) g");
  // Refreshes the tables' statistics and visibility after the bulk insert, before the timed loads
  // read them.
  conn.query("VACUUM ANALYZE nodes");
  conn.query("VACUUM ANALYZE routing_edges");
}

// Uses the directory in PATHSMITH_PG_BIN, or the default one. If no psql is there, it falls back
// to the psql found on PATH.
std::string psql_binary() {
  const char* dir = std::getenv("PATHSMITH_PG_BIN");
  const std::string candidate = std::string(dir != nullptr ? dir : "/usr/lib/postgresql/15/bin") + "/psql";
  return std::filesystem::exists(candidate) ? candidate : "psql";
}

// psql writing the rows of `statement` as COPY text to /dev/null.
double psql_copy_seconds(const std::string& statement) {
  // Each single quote becomes '\'' (close, escaped quote, reopen), so the statement survives being
  // wrapped in shell single quotes.
  std::string quoted;
  for (char c : "COPY (" + statement + ") TO STDOUT") {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  // -X skips the user's psqlrc, and ON_ERROR_STOP makes a failing statement exit nonzero.
  // Connection settings come from the PG* variables in the environment. The timing includes
  // starting the process.
  const std::string command = psql_binary() + " -X -q -v ON_ERROR_STOP=1 -c '" + quoted + "' >/dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw vr::Error("psql failed: " + command);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's copy alone. An even count averages the
// two middle values: {1, 3, 4, 9} gives 3.5. Callers always pass at least one value, because runs
// is at least 1.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// getrusage reports ru_maxrss in KiB on Linux; the callers divide by 1024 to print MiB.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool refill = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      // atoi returns 0 for text that is not a number, which max raises to 1 run.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--refill") {
      refill = true;
    } else {
      fmt::print(stderr, "usage: bench_load_network [--runs N] [--refill]\n");
      return 2;
    }
  }
  spdlog::set_level(spdlog::level::err);  // the loaders' progress lines would distort the timings
  const char* host = std::getenv("PGHOST");
  const char* port = std::getenv("PGPORT");
  const char* user = std::getenv("PGUSER");
  const char* password = std::getenv("PGPASSWORD");
  const char* database = std::getenv("PGDATABASE");
  if (!host || !port || !user || !password || !database) {
    fmt::print(stderr, "no database: start one with eval \"$(scripts/pg start DIR)\"\n");
    return 1;
  }
  try {
    const vr::DatabaseConnection db{host, static_cast<std::uint16_t>(std::atoi(port)), user, password, database};
    vr::PgConnection conn = vr::connect(db);
    // The || short-circuits, so the edge count is queried only when the node count matches.
    if (refill || scalar(conn, "SELECT count(*) FROM nodes") != node_count ||
        scalar(conn, "SELECT count(*) FROM routing_edges") != edge_count) {
      fill_network(conn);
    }
    // This sum of from_node over all edges is the checksum each load is compared against.
    const std::int64_t expected_from_sum = scalar(conn, "SELECT sum(from_node)::bigint FROM routing_edges");
    const std::string nodes_sql = vr::nodes_statement(std::nullopt);
    const std::string edges_sql = vr::edges_statement(std::nullopt);
    // Taken after any fill, so the final print separates loading from filling.
    const long rss_before = peak_rss_kib();

    std::vector<double> ours, psql;
    for (int run = 0; run < runs; ++run) {
      // psql runs first in each run and copies both statements, as the loaders do.
      psql.push_back(psql_copy_seconds(nodes_sql) + psql_copy_seconds(edges_sql));

      const auto start = Clock::now();
      const std::vector<vr::NodeRow> nodes = vr::load_nodes(conn, std::nullopt);
      const std::vector<vr::EdgeData> edges = vr::load_edges(conn, std::nullopt);
      ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());

      std::int64_t from_sum = 0;
      for (const vr::EdgeData& e : edges) from_sum += e.from_node;
      // Checking the first and last id expects load_nodes to return the nodes ordered by id.
      if (static_cast<std::int64_t>(nodes.size()) != node_count || static_cast<std::int64_t>(edges.size()) != edge_count ||
          from_sum != expected_from_sum || nodes.front().id != 0 || nodes.back().id != node_count - 1) {
        fmt::print(stderr, "wrong result: {} nodes, {} edges, from_node sum {} (expected {})\n", nodes.size(),
                   edges.size(), from_sum, expected_from_sum);
        return 1;
      }
      fmt::print("run {}: load_nodes + load_edges {:.3f} s, psql COPY to /dev/null {:.3f} s\n", run + 1, ours.back(),
                 psql.back());
      std::fflush(stdout);
    }
    const double m_ours = median(ours);
    const double m_psql = median(psql);
    fmt::print("median of {} runs: load_nodes + load_edges {:.3f} s, psql {:.3f} s, ratio {:.2f} (target <= 1.5)\n",
               runs, m_ours, m_psql, m_ours / m_psql);
    // The result-vector figure is computed from sizeof and the counts, not measured, for
    // comparison with the peak RSS.
    fmt::print("peak RSS: {} MiB (before loading: {} MiB); result vectors: {} MiB (sizeof(EdgeData) = {})\n",
               peak_rss_kib() / 1024, rss_before / 1024,
               (node_count * sizeof(vr::NodeRow) + edge_count * sizeof(vr::EdgeData)) >> 20, sizeof(vr::EdgeData));
  } catch (const vr::Error& e) {
    fmt::print(stderr, "{}", vr::error_report(e));
    return 1;
  }
  return 0;
}
