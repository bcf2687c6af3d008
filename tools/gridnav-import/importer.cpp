/*
 * Runs one import from validated options through to the files and database it produces.
 * `run_import` checks the options and opens the database before any input is read.
 * `build_and_load` then reads the OSM data, builds the network with country and elevation lookups,
 * stages the graph file and loads the database. The staged graph is committed only after that
 * returns; the old landmark file is removed first and the landmarks are recomputed from the
 * committed file. `format_summary` renders the counts gathered along the way.
 */
#include "importer.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <utility>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <voltaro_routing/error.h>
#include <voltaro_routing/graph/graph.h>
#include <voltaro_routing/graph/graph_format.h>

#include "database_output.h"
#include "graph_output.h"
#include "network.h"
#include "osm_reader.h"
#include "srtm.h"

namespace gridnav_import {

using voltaro_routing::Error;

void validate_options(const ImportOptions& options) {
  voltaro_routing::graph_format::require_supported_version(options.format_version);
  if (options.country) {
    const std::string& cc = *options.country;
    // The `unsigned char` casts keep `std::isupper` defined for bytes above 127. Inputs such as
    // "ch" or "CHE" are rejected.
    if (cc.size() != 2 || !std::isupper(static_cast<unsigned char>(cc[0])) ||
        !std::isupper(static_cast<unsigned char>(cc[1]))) {
      throw Error(fmt::format("Invalid country code '{}': expected two upper-case letters such as CH", cc));
    }
  }
  struct stat input {};
  // Only an existing path that is not a regular file is rejected here; a `stat` failure such as a
  // missing file falls through to the reader.
  if (::stat(options.input.c_str(), &input) == 0 && !S_ISREG(input.st_mode)) {
    throw Error(fmt::format("Cannot read OSM file {}: it is not a regular file (a directory, FIFO or device); "
                            "give the file itself",
                            options.input));
  }
  if (options.graph) {
    const std::filesystem::path path(*options.graph);
    // A bare name such as "out.bin" has an empty parent, so the current directory is checked.
    const std::filesystem::path dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec) || ::access(dir.c_str(), W_OK) != 0) {
      throw Error(fmt::format("Cannot write graph file {}: directory {} is missing or not writable", path.string(),
                              dir.string()));
    }
    // The `error_code` overload returns false rather than throwing when the path does not exist
    // yet.
    if (std::filesystem::is_directory(path, ec)) {
      throw Error(fmt::format("Cannot write graph file {}: it is a directory", path.string()));
    }
  }
  if (options.srtm && !std::filesystem::is_directory(*options.srtm)) {
    throw Error(fmt::format("SRTM directory not found: {}", *options.srtm));
  }
}

namespace {

// Reads the input, builds the network, stages the graph file and loads the database, which
// commits. The OSM data and the network live only in here: they are gone before the landmarks are
// computed.
std::optional<StagedGraph> build_and_load(const ImportOptions& options, voltaro_routing::PgConnection* database,
                                          Progress& progress, ImportSummary& summary) {
  OsmData data = read_osm(options.input, progress);

  NodeLookups lookups;
  // Interned before the names are copied on the next line, so the fallback name is among
  // `lookups.country_names`. Zero means no fallback.
  const std::uint16_t fallback = options.country ? data.countries.intern(*options.country) : 0;
  lookups.country_names = data.countries.names();
  // Without boundaries or a fallback the lookup stays unset. The lambda refers to `data` and
  // `fallback`, both of which outlive the network build.
  if (data.countries.country_count() > 0 || fallback != 0) {
    lookups.country = [&](double lat, double lon) { return data.countries.lookup(lat, lon, fallback); };
  }
  std::optional<SrtmElevation> srtm;
  if (options.srtm) {
    // Held in an optional local so the tile reader outlives the lambda that refers to it.
    srtm.emplace(*options.srtm);
    lookups.elevation = [&](double lat, double lon) { return srtm->at(lat, lon); };
  }
  progress.phase("building the network", 0);
  // Only the roads are moved out; the stations, addresses and boundaries in `data` are still used
  // below.
  const Network network = build_network(std::move(data.roads), lookups, &progress, database != nullptr);
  progress.done();

  summary.nodes = network.node_count();
  summary.edges = network.edge_count();
  summary.restrictions_written = network.restrictions_written;
  summary.restriction_pairs = network.restriction_pairs.size();
  summary.osm_triples = network.osm_triples.size();
  summary.restrictions_via_way = network.restrictions_via_way;
  summary.restrictions_broken = network.restrictions_broken;
  summary.stations = data.stations.size();
  summary.addresses = data.addresses.size();
  summary.main_component_nodes = network.main_component.members;
  // Counts the boundaries that were added; a fallback name interned without rings is not counted.
  summary.countries = data.countries.country_count();

  std::optional<StagedGraph> graph;
  if (options.graph) {
    progress.phase("writing the graph file", 0);
    graph.emplace(stage_graph(*options.graph, network, options.format_version, options.input, progress));
    progress.done();
    summary.graph_bytes = graph->bytes;
  }
  if (database != nullptr) {
    // Commits the database before the staged graph file is put in place by the caller.
    const DatabaseCounts counts = load_database(*database, network, data, progress);
    summary.database_rows =
        counts.nodes + counts.edges + counts.ways + counts.way_nodes + counts.stations + counts.addresses;
    summary.replaced_nodes = counts.replaced_nodes;
  }
  // Empty when no graph file was requested, which also skips the commit and the landmark steps.
  return graph;
}

}  // namespace

ImportSummary run_import(const ImportOptions& options, Progress& progress) {
  validate_options(options);
  const auto started = std::chrono::steady_clock::now();
  // A database that cannot take the import fails before the input is read and any file written.
  std::optional<voltaro_routing::PgConnection> database;
  if (options.database) database.emplace(open_database(*options.database));

  // The graph file takes its place only once the database holds the same import: a failure up
  // to here leaves both as they were.
  ImportSummary summary;
  if (std::optional<StagedGraph> graph = build_and_load(options, database ? &*database : nullptr, progress, summary)) {
    // The old graph's landmarks must not stay beside the new graph, even if the landmark phase
    // never ends. Should the file refuse to go, it is still never used with the new graph: it
    // records the graph it was built for.
    const std::string landmarks = voltaro_routing::landmark_path_for(*options.graph);
    ::unlink(landmarks.c_str());
    graph->file.commit();
    if (options.landmarks > 0) {
      progress.phase("computing landmarks", 0);
      // Reopens the committed file, and passes the digest from staging to tie the landmarks to
      // this graph's bytes.
      voltaro_routing::write_landmark_file(voltaro_routing::MappedGraph::open(*options.graph), landmarks,
                                           options.landmarks, graph->digest);
      progress.done();
    }
  }
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return summary;
}

std::string format_summary(const ImportOptions& options, const ImportSummary& s) {
  // Guards the percentage against an empty network.
  const double share = s.nodes == 0 ? 0.0 : 100.0 * s.main_component_nodes / s.nodes;
  std::string out = fmt::format("Imported {}\n", options.input);
  out += fmt::format("  nodes:              {}\n", s.nodes);
  out += fmt::format("  edges:              {}\n", s.edges);
  out += fmt::format("  restrictions:       {} written ({} edge pairs, {} OSM triples), {} skipped ({} via way, {} broken)\n",
                     s.restrictions_written, s.restriction_pairs, s.osm_triples,
                     s.restrictions_via_way + s.restrictions_broken, s.restrictions_via_way, s.restrictions_broken);
  out += fmt::format("  charging stations:  {}\n", s.stations);
  out += fmt::format("  addresses:          {}\n", s.addresses);
  out += fmt::format("  country boundaries: {}\n", s.countries);
  out += fmt::format("  main component:     {} nodes ({:.1f}%)\n", s.main_component_nodes, share);
  if (options.graph) {
    out += fmt::format("  graph file:         {} (version {}, {:.1f} MB)\n", *options.graph, options.format_version,
                       static_cast<double>(s.graph_bytes) / 1048576.0);
  }
  if (options.database) {
    out += fmt::format("  database:           {} rows loaded", s.database_rows);
    // Mentions the replaced import only when the tables held nodes before.
    if (s.replaced_nodes > 0) out += fmt::format(", replacing an earlier import of {} nodes", s.replaced_nodes);
    out += '\n';
  }
  out += fmt::format("  time:               {:.2f} s\n", s.seconds);
  return out;
}

}  // namespace gridnav_import
