#include "cli.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <voltaro_routing/graph/graph_format.h>
#include <voltaro_routing/search/landmark_format.h>
#include <voltaro_routing/search/landmarks.h>

namespace gridnav_import {
namespace {

constexpr const char* kProgram = "gridnav-import";

std::string usage_line(const CLI::App& app) { return CLI::Formatter().make_usage(&app, kProgram); }

// An optional text option: set only when given, so that "--srtm ''" still counts as given.
void text_option(CLI::App& app, const std::string& name, std::optional<std::string>& field, const std::string& help) {
  app.add_option_function<std::string>(name, [&field](const std::string& v) { field = v; }, help);
}

// --landmarks: a whole number within what a landmark file holds. CLI11 would read "" as 0 (which
// removes the landmark file) and the importer would cap a larger count silently.
constexpr std::uint32_t most_landmarks = voltaro_routing::landmark_format::max_landmarks;

void landmarks_option(CLI::App& app, std::uint32_t& field) {
  const std::string name = "--landmarks";
  app.add_option_function<std::string>(
      name,
      [&field, name](const std::string& v) {
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
        if (v.empty() || ec != std::errc() || end != v.data() + v.size() || value > most_landmarks) {
          throw CLI::ValidationError(
              name, fmt::format("invalid value '{}': give a whole number of landmarks from 0 (none) to {}", v, most_landmarks));
        }
        field = value;
      },
      fmt::format("landmarks written beside the graph file (default {}, 0 for none, at most {})",
                  voltaro_routing::default_landmark_count, most_landmarks));
}

}  // namespace

std::variant<ImportOptions, ParserExit> parse_cli(std::span<const std::string> args) {
  ImportOptions options;
  CLI::App app{"Imports an OpenStreetMap extract into a pathsmith graph file and/or database", kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + PATHSMITH_VERSION);
  app.add_option("input", options.input, "OpenStreetMap file (.osm, .osm.pbf)")->required();
  text_option(app, "-g,--graph-file,--graph", options.graph, "graph file to write");
  namespace format = voltaro_routing::graph_format;
  app.add_option("--format-version", options.format_version,
                 "graph file format version " + std::to_string(format::min_version) + ".." +
                     std::to_string(format::max_version) + " (default " + std::to_string(options.format_version) + ")");
  text_option(app, "--database", options.database, "PostgreSQL connection text of the database to load");
  text_option(app, "--srtm", options.srtm, "directory of SRTM .hgt tiles for elevations");
  text_option(app, "--country", options.country, "two-letter country code for roads outside every boundary");
  landmarks_option(app, options.landmarks);

  if (auto exit = command_line::parse(app, args, [&] { return usage_line(app); })) return *exit;
  if (!options.graph && !options.database) {
    return command_line::usage_error(usage_line(app),
                                     "nothing to write: give a graph file (-g/--graph-file) and/or --database");
  }
  return options;
}

}  // namespace gridnav_import
