#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "voltaro_routing/database/database.h"
#include "voltaro_routing/database/network.h"

// Statistics of the source data that the analysis asks the database for.
namespace voltaro_routing {

// How the ways of `road_segments` connect through shared nodes.
struct WayStatistics {
  std::int64_t total_ways = 0;
  std::int64_t total_road_segments = 0;  // always equal to total_ways
  double avg_nodes_per_way = 0.0;
  std::int64_t ways_with_no_connections = 0;

  bool operator==(const WayStatistics&) const = default;
};

// Directed edges with and without an edge running the opposite way. Counts are join rows: an edge
// with k opposite edges counts k times as bidirectional.
struct OneWayStatistics {
  std::int64_t oneway_edges = 0;
  std::int64_t bidirectional_edges = 0;
  std::int64_t total_edges = 0;

  bool operator==(const OneWayStatistics&) const = default;
};

// A node shared by more than one way.
struct IntersectionNode {
  std::int64_t id = 0;
  std::int64_t way_count = 0;
  double lat = 0.0;
  double lon = 0.0;

  bool operator==(const IntersectionNode&) const = default;
};

std::string way_statistics_statement(const std::optional<BoundingBox>& bbox);
std::string oneway_statistics_statement(const std::optional<BoundingBox>& bbox);
std::string intersection_nodes_statement(const std::optional<BoundingBox>& bbox);

// Each throws Error "Failed to query way statistics", "Failed to query one-way statistics" or
// "Failed to query intersection nodes" with the database error as cause. A rectangle limits the
// ways (by geometry), the edges (both end nodes) and the nodes considered.
WayStatistics load_way_statistics(PgConnection& conn, const std::optional<BoundingBox>& bbox);
OneWayStatistics load_oneway_statistics(PgConnection& conn, const std::optional<BoundingBox>& bbox);
// Ordered by way_count descending, then id.
std::vector<IntersectionNode> load_intersection_nodes(PgConnection& conn, const std::optional<BoundingBox>& bbox);

// The five statements of the analysis, sent at construction on two connections as load_network
// sends its two: the edges and the one-way statistics on `conn`, the nodes, the way statistics and
// the intersection nodes on the second connection. Each accessor waits for its statements and
// throws the error its loader above throws; call each once, in the order declared, so that the
// errors come in the order of the statements. Borrows `conn` until destroyed, which reads whatever
// is still coming.
class AnalysisStatements {
 public:
  AnalysisStatements(PgConnection& conn, const std::optional<BoundingBox>& bbox, bool row_by_row);
  ~AnalysisStatements();

  NetworkRows network();
  WayStatistics way_statistics();
  OneWayStatistics oneway_statistics();
  std::vector<IntersectionNode> intersection_nodes();

 private:
  struct Pending;
  std::unique_ptr<Pending> pending_;
};

}  // namespace voltaro_routing
