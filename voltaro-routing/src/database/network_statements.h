#pragma once

// The node and edge statements of the network loaders, with sinks that decode their rows
// straight into a NetworkRows: shared by the route's loader and the analysis's.

#include <optional>
#include <vector>

#include <libpq-fe.h>

#include "pipeline.h"
#include "voltaro_routing/database/network.h"

namespace voltaro_routing::detail {

// Decodes routing_edges rows (the columns of edges_statement) onto the end of `rows.edges`,
// checking the column types first when `check` is set.
void decode_edge_rows(const PGresult* result, NetworkRows& rows, bool check);

class NetworkStatements {
 public:
  // Logs the start of the node loading, as load_nodes does.
  NetworkStatements(const std::optional<BoundingBox>& bbox, bool edges_row_by_row);
  NetworkStatements(const NetworkStatements&) = delete;
  NetworkStatements& operator=(const NetworkStatements&) = delete;

  // Sends the edge statement, followed by `after_edges`, on the first connection, and the node
  // statement, followed by `after_nodes`, on the second.
  void send(StatementPipelines& pipelines, const std::vector<QueuedStatement*>& after_edges,
            const std::vector<QueuedStatement*>& after_nodes);

  // Waits for the nodes, then the edges, logging as load_nodes and load_edges do, and returns the
  // numbered network. Throws the loaders' errors, the nodes' first.
  NetworkRows take(StatementPipelines& pipelines);

  QueuedStatement nodes;
  QueuedStatement edges;

 private:
  NetworkRows rows_;
  bool edge_columns_checked_ = false;
};

}  // namespace voltaro_routing::detail
