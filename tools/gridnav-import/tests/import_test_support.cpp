#include "import_test_support.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>

#include "test_support/log_capture.h"
#include "test_support/text_file.h"

namespace gridnav_import::testing {
namespace {

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::filesystem::path source_dir() { return PATHSMITH_SOURCE_DIR; }
std::filesystem::path sample_town() { return source_dir() / "examples" / "feldau.osm"; }
std::filesystem::path osm_data_dir() { return PATHSMITH_OSM_DATA; }

voltaro_routing::MappedGraph open_without_warnings(const std::string& path) {
  test_support::LogCapture capture("voltaro_routing::graph");
  auto graph = voltaro_routing::MappedGraph::open(path);
  std::string warnings;
  for (const test_support::LogLine& line : capture.lines()) {
    if (line.level < spdlog::level::warn) continue;
    const auto level = spdlog::level::to_string_view(line.level);
    warnings += std::string(level.data(), level.size()) + ": " + line.message + "\n";
  }
  EXPECT_EQ(warnings, "") << path;
  return graph;
}

RunResult run_importer(const std::vector<std::string>& args) {
  const std::filesystem::path bin = GRIDNAV_IMPORT_BIN;
  TempDir dir;
  // A hanging importer fails its test (status 124) instead of stopping the whole run.
  std::string command = "timeout -k 5 120 " + shell_quote(bin.string());
  for (const auto& a : args) {
    command.push_back(' ');
    command += shell_quote(a);
  }
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for `" " + std::string`.
  command += " >";
  command += shell_quote(dir.file("out"));
  command += " 2>";
  command += shell_quote(dir.file("err"));
  command += " </dev/null";
  const int raw = std::system(command.c_str());
  RunResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = test_support::read_text_file(dir.file("out"));
  result.err = test_support::read_text_file(dir.file("err"));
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
