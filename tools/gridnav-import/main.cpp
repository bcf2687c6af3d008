#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include <voltaro_routing/error.h>

#include "importer.h"

// gridnav-import INPUT.osm.pbf|.osm [--graph OUT.bin] [--format-version 1..7]
//                [--database CONNINFO] [--srtm DIR] [--country CC] [--landmarks K]
int main(int argc, char** argv) {
  gridnav_import::ImportOptions options;
  CLI::App app{"Imports an OpenStreetMap extract into a pathsmith graph file and/or database", "gridnav-import"};
  std::string graph, database, srtm, country;
  app.add_option("input", options.input, "OpenStreetMap file (.osm, .osm.pbf)")->required();
  app.add_option("--graph", graph, "graph file to write");
  app.add_option("--format-version", options.format_version, "graph file format version 1..7 (default 7)");
  app.add_option("--database", database, "PostgreSQL connection text of the database to load");
  app.add_option("--srtm", srtm, "directory of SRTM .hgt tiles for elevations");
  app.add_option("--country", country, "two-letter country code for roads outside every boundary");
  app.add_option("--landmarks", options.landmarks, "landmarks written beside the graph file (default 8, 0 for none)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "Error: %s\n%s", e.what(), app.help().c_str());
    return 1;
  }
  if (!graph.empty()) options.graph = graph;
  if (!database.empty()) options.database = database;
  if (!srtm.empty()) options.srtm = srtm;
  if (!country.empty()) options.country = country;

  auto progress = gridnav_import::Progress::to_stderr();
  try {
    const auto summary = gridnav_import::run_import(options, progress);
    std::fputs(gridnav_import::format_summary(options, summary).c_str(), stderr);
    return 0;
  } catch (const voltaro_routing::Error& e) {
    progress.interrupt();
    std::fputs(voltaro_routing::error_report(e).c_str(), stderr);
  } catch (const std::exception& e) {
    progress.interrupt();
    std::fprintf(stderr, "Error: %s\n", e.what());
  }
  return 1;
}
