#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <voltaro_routing/graph/graph_format.h>
#include <voltaro_routing/search/landmarks.h>

#include "progress.h"

// One import run: read the OSM file, build the network and write the graph file and/or the
// database. The command line of `gridnav-import` is a thin layer over `run_import`.
namespace gridnav_import {

struct ImportOptions {
  std::string input;                     // .osm, .osm.pbf, … (format from the file name)
  std::optional<std::string> graph;      // graph file to write
  std::uint32_t format_version = voltaro_routing::graph_format::max_version;  // the newest
  std::optional<std::string> database;   // libpq connection text
  std::optional<std::string> srtm;       // directory of .hgt tiles
  std::optional<std::string> country;    // two-letter code for edges outside every boundary
  std::uint32_t landmarks = voltaro_routing::default_landmark_count;  // beside the graph file; 0: none

  bool operator==(const ImportOptions&) const = default;
};

struct ImportSummary {
  std::uint32_t nodes = 0;
  std::uint32_t edges = 0;
  std::uint64_t restrictions_written = 0;
  std::uint64_t restriction_pairs = 0;
  std::uint64_t osm_triples = 0;
  std::uint64_t restrictions_via_way = 0;
  std::uint64_t restrictions_broken = 0;
  std::uint64_t stations = 0;
  std::uint64_t addresses = 0;
  std::uint32_t main_component_nodes = 0;
  std::uint64_t countries = 0;       // boundaries found in the extract
  std::uint64_t graph_bytes = 0;     // 0 when no graph file was written
  std::uint64_t database_rows = 0;   // rows copied into the database, 0 without --database
  std::uint64_t replaced_nodes = 0;  // nodes of an earlier import the database held
  double seconds = 0.0;
};

// Checks the options before any work (input a regular file, version range, country form, output
// directory writable, SRTM directory present). Throws Error with a message naming the problem.
void validate_options(const ImportOptions& options);

// Runs the import: the graph file is put in place only after the database (when given) has
// committed, so that a failure leaves both as they were; then the landmarks follow. Throws Error
// on any failure.
ImportSummary run_import(const ImportOptions& options, Progress& progress);

// The closing summary as printed on standard error.
std::string format_summary(const ImportOptions& options, const ImportSummary& summary);

}  // namespace gridnav_import
