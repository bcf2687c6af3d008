#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"
#include "voltaro_routing/graph/graph.h"

// Helpers shared by the importer tests: paths of the sample data, the shared temporary directory,
// opening a graph that must load without warnings, and running the built binary.
namespace gridnav_import::testing {

// Directory of the repository.
std::filesystem::path source_dir();
// The sample town shipped in examples/.
std::filesystem::path sample_town();
// The real extracts, beside the repository (never copied into it).
std::filesystem::path osm_data_dir();

using test_support::TempDir;

// Opens `path` and fails the current test if the reader warned about anything.
voltaro_routing::MappedGraph open_without_warnings(const std::string& path);

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs the built gridnav-import binary with `args`, capturing both streams; after two minutes it
// is stopped and the status is 124.
RunResult run_importer(const std::vector<std::string>& args);

// Index of the graph node nearest to (lat, lon).
voltaro_routing::NodeIndex nearest_node(const voltaro_routing::MappedGraph& graph, double lat, double lon);

}  // namespace gridnav_import::testing
