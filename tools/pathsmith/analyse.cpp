/*
 * Runs the analyse command from start to finish. It loads the configuration, connects to the
 * chosen database and loads nodes and edges, limited to a rectangle around the configured route
 * when a margin is given. It builds the undirected graph, fills one AnalysisResult from the graph
 * and from further database queries, prints the text report and, when asked, saves the JSON. The
 * coordinate check runs only when a rectangle was built, so without --bbox-margin the report has
 * no coordinate section.
 */
#include "analyse.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "voltaro_routing/analysis/analysis.h"
#include "voltaro_routing/analysis/analysis_report.h"
#include "voltaro_routing/database/database.h"
#include "voltaro_routing/database/statistics.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/profile/config.h"

namespace pathsmith {

namespace vr = voltaro_routing;
namespace an = voltaro_routing::analysis;

void run_analyse(const Analyse& options) {
  spdlog::logger& flow_log = vr::log::logger("pathsmith");
  spdlog::logger& log = vr::log::logger("pathsmith::analysis");

  flow_log.info("Loading configuration from {}", options.config_dir);
  const vr::Config config = vr::Config::load_from_dir(options.config_dir);
  flow_log.info("Connecting to {} database...", options.target);
  vr::PgConnection conn = vr::connect_target(config.database, options.target);

  // Addresses are not resolved here: the rectangle and the point check use the configured
  // coordinates as they stand.
  const vr::RouteConfig& route = config.navigation.route;
  std::optional<vr::BoundingBox> bbox;
  // The rectangle exists only when a margin was given; otherwise bbox stays empty, and every load
  // and query below receives that empty optional.
  if (options.bbox_margin) {
    bbox = vr::bounding_box_around(route.start.latitude, route.start.longitude, route.end.latitude,
                                   route.end.longitude, *options.bbox_margin);
  }

  log.info("Starting graph analysis...");
  log.info("Loading nodes and edges from database...");
  const std::vector<vr::NodeRow> nodes = vr::load_nodes(conn, bbox);
  std::vector<vr::EdgeData> edges = vr::load_edges(conn, bbox);
  // Both checks run after both loads and before the graph is built, so an empty area ends the run
  // with a hint about the margin or the import.
  if (nodes.empty()) {
    throw vr::Error(
        "No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.");
  }
  if (edges.empty()) {
    throw vr::Error(
        "No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges table is "
        "populated (use gridnav-import).");
  }
  log.info("Loaded {} nodes and {} edges", nodes.size(), edges.size());

  log.info("Building analysis graph...");
  const an::AnalysisGraph graph = an::build_analysis_graph(nodes, edges);
  // The edge records with their texts are the largest thing held; the graph has all it needs.
  std::vector<vr::EdgeData>().swap(edges);

  an::AnalysisResult result;
  log.info("Calculating graph statistics...");
  result.graph_stats = an::calculate_graph_statistics(graph);
  log.info("Finding connected components...");
  result.components = an::find_connected_components(graph);

  log.info("Loading way statistics...");
  result.way_stats = vr::load_way_statistics(conn, bbox);
  log.info("Loading one-way road statistics...");
  result.oneway_stats = vr::load_oneway_statistics(conn, bbox);
  log.info("Loading intersection nodes...");
  // Only the number of returned intersection nodes is kept; the vector itself is dropped at the
  // end of the statement.
  result.intersection_count = vr::load_intersection_nodes(conn, bbox).size();

  // The point check needs the rectangle, so a run over the whole network leaves
  // coordinate_analysis empty.
  if (bbox) {
    log.info("Analyzing coordinates...");
    result.coordinate_analysis =
        an::analyze_coordinates(conn, graph, result.components, route.start.latitude, route.start.longitude,
                                route.end.latitude, route.end.longitude, bbox);
  }

  const std::string report = an::analysis_report(result);
  // The report is written as raw bytes, so nothing in it is read as a format directive. The flush
  // puts it out before the file is saved.
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  // The JSON is saved only after the report has been printed, so a failing save still leaves the
  // report on screen.
  if (options.output) {
    an::save_results_to_file(result, *options.output);
    flow_log.info("Detailed results saved to {}", *options.output);
  }
}

}  // namespace pathsmith
