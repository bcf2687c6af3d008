#include "analyse.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "configuration.h"
#include "voltaro_routing/analysis/analysis.h"
#include "voltaro_routing/analysis/analysis_report.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/database/network.h"
#include "voltaro_routing/database/statistics.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/output/output_file.h"
#include "voltaro_routing/profile/config.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
namespace an = voltaro_routing::analysis;

// Why nothing was loaded. A wider rectangle helps only when the database has a network and the
// rectangle lies where the configured points are.
vr::Error no_nodes_error(vr::PgConnection& conn, const std::optional<vr::BoundingBox>& bbox,
                         const vr::RouteConfig& route) {
  if (vr::network_is_empty(conn)) {
    return vr::Error("No nodes found: the database holds no road network. Check if data is imported (use "
                     "gridnav-import).");
  }
  const auto unresolved = [](const vr::Coordinate& p) {
    return p.address && p.latitude == 0.0 && p.longitude == 0.0;
  };
  if (bbox && (unresolved(route.start) || unresolved(route.end))) {
    return vr::Error(std::string("No nodes found in the specified area. The configured ") +
                     (unresolved(route.start) ? "start" : "end") +
                     " point has only an address, which analyse does not look up: give its latitude and longitude "
                     "in navigation.yaml.");
  }
  return vr::Error("No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.");
}

}  // namespace

void run_analyse(const Analyse& options) {
  spdlog::logger& flow_log = vr::log::logger("pathsmith");
  spdlog::logger& log = vr::log::logger("pathsmith::analysis");

  flow_log.info("Loading configuration from {}", config_dir_text(options.config_dir));
  const vr::Config config = load_config(options.config_dir);
  // Refused before the work, whose result would otherwise replace a configuration file.
  if (options.output) vr::refuse_overwriting_inputs(*options.output, config.files);
  flow_log.info("Connecting to {} database...", options.target);
  vr::PgConnection conn = vr::connect_target(config.database, options.target);

  // Addresses are not resolved here: the rectangle and the point check use the configured
  // coordinates as they stand.
  const vr::RouteConfig& route = config.navigation.route;
  std::optional<vr::BoundingBox> bbox;
  if (options.bbox_margin) {
    bbox = vr::bounding_box_around(route.start.latitude, route.start.longitude, route.end.latitude,
                                   route.end.longitude, *options.bbox_margin);
  }

  log.info("Starting graph analysis...");
  log.info("Loading nodes and edges from database...");
  // All five statements go out now; the statistics run on the server while the graph is analysed.
  std::optional<vr::AnalysisStatements> statements(std::in_place, conn, bbox, true);
  vr::NetworkRows rows = statements->network();
  if (rows.nodes.empty() || rows.edges.empty()) {
    statements.reset();  // the connection is free again
    if (rows.nodes.empty()) throw no_nodes_error(conn, bbox, route);
    throw vr::Error(
        "No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges table is "
        "populated (use gridnav-import).");
  }
  log.info("Loaded {} nodes and {} edges", rows.nodes.size(), rows.edges.size());

  log.info("Building analysis graph...");
  const an::AnalysisGraph graph = an::build_analysis_graph(std::move(rows));

  an::AnalysisResult result;
  result.bbox_margin_deg = options.bbox_margin;
  log.info("Calculating graph statistics...");
  result.graph_stats = an::calculate_graph_statistics(graph);
  log.info("Finding connected components...");
  result.components = an::find_connected_components(graph);

  log.info("Loading way statistics...");
  result.way_stats = statements->way_statistics();
  log.info("Loading one-way road statistics...");
  result.oneway_stats = statements->oneway_statistics();
  log.info("Loading intersection nodes...");
  result.intersection_count = statements->intersection_nodes().size();
  statements.reset();

  if (bbox) {
    log.info("Analyzing coordinates...");
    result.coordinate_analysis =
        an::analyze_coordinates(conn, graph, result.components, route.start.latitude, route.start.longitude,
                                route.end.latitude, route.end.longitude, bbox);
  }

  const std::string report = an::analysis_report(result);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  if (options.output) {
    an::save_results_to_file(result, *options.output, config.files);
    flow_log.info("Detailed results saved to {}", *options.output);
  }
}

}  // namespace pathsmith
