/*
 * Defines the gridnav-import command line. It binds every option to a field of one ImportOptions,
 * lets command_line::parse handle help, version and CLI11 errors, and then rejects a run that
 * writes nothing. The result is either the filled options or the exit the parser chose.
 */
#include "cli.h"

#include <optional>

#include <CLI/CLI.hpp>

#include <voltaro_routing/graph/graph_format.h>

namespace gridnav_import {
namespace {

constexpr const char* kProgram = "gridnav-import";

// Builds the usage line with the program's name instead of the executable's path.
std::string usage_line(const CLI::App& app) { return CLI::Formatter().make_usage(&app, kProgram); }

// An optional text option: set only when given, so that "--srtm ''" still counts as given.
void text_option(CLI::App& app, const std::string& name, std::optional<std::string>& field, const std::string& help) {
  // The callback captures `field` by reference, so the options object must outlive parsing, as it
  // does within parse_cli.
  app.add_option_function<std::string>(name, [&field](const std::string& v) { field = v; }, help);
}

}  // namespace

std::variant<ImportOptions, ParserExit> parse_cli(std::span<const std::string> args) {
  ImportOptions options;
  CLI::App app{"Imports an OpenStreetMap extract into a pathsmith graph file and/or database", kProgram};
  // The version text comes from PATHSMITH_VERSION, which must be defined when this file is
  // compiled.
  app.set_version_flag("--version", std::string(kProgram) + " " + PATHSMITH_VERSION);
  // A missing input is a CLI11 error, so it ends as a usage error with status 2.
  app.add_option("input", options.input, "OpenStreetMap file (.osm, .osm.pbf)")->required();
  text_option(app, "-g,--graph-file,--graph", options.graph, "graph file to write");
  namespace format = voltaro_routing::graph_format;
  // The help text reads the field's initial value, so the default it shows is the one
  // ImportOptions sets.
  app.add_option("--format-version", options.format_version,
                 "graph file format version " + std::to_string(format::min_version) + ".." +
                     std::to_string(format::max_version) + " (default " + std::to_string(options.format_version) + ")");
  text_option(app, "--database", options.database, "PostgreSQL connection text of the database to load");
  text_option(app, "--srtm", options.srtm, "directory of SRTM .hgt tiles for elevations");
  text_option(app, "--country", options.country, "two-letter country code for roads outside every boundary");
  // No range is checked here. A value like 0 passes through unchanged.
  app.add_option("--landmarks", options.landmarks, "landmarks written beside the graph file (default 8, 0 for none)");

  // The lambda captures `app` by reference. It is called only inside parse and only for a usage
  // error.
  if (auto exit = command_line::parse(app, args, [&] { return usage_line(app); })) return *exit;
  // Checked after parsing. For example, giving only an input file yields status 2 with this
  // message.
  if (!options.graph && !options.database) {
    return command_line::usage_error(usage_line(app),
                                     "nothing to write: give a graph file (-g/--graph-file) and/or --database");
  }
  return options;
}

}  // namespace gridnav_import
