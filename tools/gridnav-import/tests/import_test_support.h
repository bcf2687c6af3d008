#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include <voltaro_routing/graph.h>
#include <voltaro_routing/log.h>

// Helpers shared by the importer tests: paths of the sample data, a temporary directory, the
// warnings of the graph reader, and running the built binary.
namespace gridnav_import::testing {

// Directory of the repository.
std::filesystem::path source_dir();
// The sample town shipped in examples/.
std::filesystem::path sample_town();
// The real extracts, beside the repository (never copied into it).
std::filesystem::path osm_data_dir();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// While alive, warnings (and worse) of the graph reader are collected instead of printed.
class GraphWarnings {
 public:
  GraphWarnings();
  ~GraphWarnings();
  GraphWarnings(const GraphWarnings&) = delete;
  GraphWarnings& operator=(const GraphWarnings&) = delete;
  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::vector<spdlog::sink_ptr> saved_;
  spdlog::level::level_enum saved_level_;
};

// Opens `path` and fails the current test if the reader warned about anything.
voltaro_routing::MappedGraph open_without_warnings(const std::string& path);

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs the built gridnav-import binary with `args`, capturing both streams.
RunResult run_importer(const std::vector<std::string>& args);

// Index of the graph node nearest to (lat, lon).
voltaro_routing::NodeIndex nearest_node(const voltaro_routing::MappedGraph& graph, double lat, double lon);

}  // namespace gridnav_import::testing
