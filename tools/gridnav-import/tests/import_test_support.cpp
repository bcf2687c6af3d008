#include "import_test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace gridnav_import::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::filesystem::path source_dir() { return PATHSMITH_SOURCE_DIR; }
std::filesystem::path sample_town() { return source_dir() / "examples" / "feldau.osm"; }
std::filesystem::path osm_data_dir() { return PATHSMITH_OSM_DATA; }

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("gridnav-import-test-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

GraphWarnings::GraphWarnings() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
  auto& logger = voltaro_routing::log::logger("voltaro_routing::graph");
  saved_ = logger.sinks();
  saved_level_ = logger.level();
  sink_->set_level(spdlog::level::warn);
  sink_->set_pattern("%l: %v");
  logger.sinks() = {sink_};
  logger.set_level(spdlog::level::trace);
}
GraphWarnings::~GraphWarnings() {
  auto& logger = voltaro_routing::log::logger("voltaro_routing::graph");
  logger.sinks() = saved_;
  logger.set_level(saved_level_);
}

voltaro_routing::MappedGraph open_without_warnings(const std::string& path) {
  GraphWarnings warnings;
  auto graph = voltaro_routing::MappedGraph::open(path);
  EXPECT_EQ(warnings.text(), "") << path;
  return graph;
}

RunResult run_importer(const std::vector<std::string>& args) {
  const std::filesystem::path bin = GRIDNAV_IMPORT_BIN;
  TempDir dir;
  std::string command = shell_quote(bin.string());
  for (const auto& a : args) command += " " + shell_quote(a);
  command += " >" + shell_quote(dir.file("out")) + " 2>" + shell_quote(dir.file("err")) + " </dev/null";
  const int raw = std::system(command.c_str());
  RunResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_file(dir.file("out"));
  result.err = read_file(dir.file("err"));
  return result;
}

voltaro_routing::NodeIndex nearest_node(const voltaro_routing::MappedGraph& graph, double lat, double lon) {
  voltaro_routing::NodeIndex best = 0;
  double best_d = 1e300;
  for (voltaro_routing::NodeIndex v = 0; v < graph.node_count(); ++v) {
    const auto c = graph.node_coord(v);
    const double d = (c.lat - lat) * (c.lat - lat) + (c.lon - lon) * (c.lon - lon);
    if (d < best_d) {
      best_d = d;
      best = v;
    }
  }
  return best;
}

}  // namespace gridnav_import::testing
