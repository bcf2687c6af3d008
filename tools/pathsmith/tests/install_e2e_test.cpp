// `cmake --install` into a fresh prefix, then the installed pathsmith run from a directory that
// has no configuration of its own, as a user who installed it would run it.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/process.h"
#include "voltaro_routing/graph/graph_writer.h"

namespace pathsmith {
namespace {

namespace fs = std::filesystem;
namespace vr = voltaro_routing;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::run_process;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class InstallE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = fs::canonical(dir_.path()) / "prefix";
    const ProcessResult install = run_process(CMAKE_COMMAND_PATH, {"--install", PATHSMITH_BUILD_DIR, "--prefix", prefix_.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // Two levels deep, so that neither `config` nor `../../config` exists from there.
    fs::create_directories(elsewhere_);
    vr::GraphFileContent g;
    g.nodes = {{100, 47.0, 9.0}, {101, 47.0, 9.01}};
    testing::add_two_way(g, 0, 1);
    vr::write_graph_file(graph_, g, vr::GraphWriteOptions{});
  }

  // The installed pathsmith, run from `elsewhere_` with its own XDG_CONFIG_HOME.
  ProcessResult run_installed(std::vector<std::string> extra) {
    std::vector<std::string> args = {"calculate-fast", "--graph-file", graph_};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessOptions options;
    options.working_dir = elsewhere_.string();
    options.env["XDG_CONFIG_HOME"] = xdg_.string();
    return run_process((prefix_ / "bin" / "pathsmith").string(), args, options);
  }

  testing::TempDir dir_;
  fs::path prefix_;
  fs::path elsewhere_ = dir_.path() / "home" / "user" / "trips";
  fs::path xdg_ = dir_.path() / "xdg";
  std::string graph_ = dir_.file("town.bin");
};

TEST_F(InstallE2e, InstallsBothToolsTheSampleConfigurationAndTheManPages) {
  for (const std::string tool : {"pathsmith", "gridnav-import"}) {
    SCOPED_TRACE(tool);
    if (tool == "gridnav-import" && !PATHSMITH_HAS_IMPORTER) continue;
    const ProcessResult version = run_process((prefix_ / "bin" / tool).string(), {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_TRUE(version.out.starts_with(tool + " ")) << version.out;
    if (PATHSMITH_HAS_MAN_PAGES) {
      const fs::path page = prefix_ / "share" / "man" / "man1" / (tool + ".1");
      ASSERT_TRUE(fs::exists(page)) << page;
      EXPECT_TRUE(contains(testing::read_text_file(page), ".TH")) << page;
    }
  }
  if (PATHSMITH_HAS_MAN_PAGES) {
    // The page of pathsmith carries the help of every subcommand.
    const std::string page = testing::read_text_file(prefix_ / "share" / "man" / "man1" / "pathsmith.1");
    for (const char* sub : {"calculate", "calculate-fast", "analyse"}) {
      EXPECT_TRUE(contains(page, std::string(".SS \"pathsmith ") + sub + "\"\n")) << sub;
    }
  }
  for (const char* file : {"database.yaml", "navigation.yaml", "vehicles/urban_ev.yaml"}) {
    EXPECT_TRUE(fs::exists(prefix_ / "share" / "pathsmith" / "config" / file)) << file;
  }
}

// Without --config-dir the installed program reads the installed sample: the route between the
// two points given runs (the sample's own points lie far from this graph).
TEST_F(InstallE2e, RoutesFromAnotherDirectoryWithTheInstalledSampleConfiguration) {
  const ProcessResult r = run_installed({"--start-lat", "47", "--start-lon", "9", "--end-lat", "47", "--end-lon", "9.01"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Route nodes: 2\n")) << r.out;
}

// $XDG_CONFIG_HOME/pathsmith comes before the installed sample; with neither, the error names
// every place looked at.
TEST_F(InstallE2e, TheUsersConfigurationComesFirstAndTheErrorListsEveryPlace) {
  testing::write_config_dir(xdg_ / "pathsmith", {47.0, 9.0}, {47.0, 9.01});
  const ProcessResult users = run_installed({});
  ASSERT_EQ(users.status, 0) << users.err;
  EXPECT_TRUE(contains(users.out, "Start: (47, 9)\nEnd: (47, 9.01)\n")) << users.out;

  fs::remove_all(xdg_);
  fs::remove_all(prefix_ / "share" / "pathsmith" / "config");
  const ProcessResult none = run_installed({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error: Config directory not found: 'config' (also tried '../../config', '" +
                          (xdg_ / "pathsmith").string() + "', '" +
                          (prefix_ / "share" / "pathsmith" / "config").string() + "')\n");
}

}  // namespace
}  // namespace pathsmith
