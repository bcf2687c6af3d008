// The command line as a user meets it: the built binary, its exit status and where text goes.

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/process.h"

namespace pathsmith {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::run_pathsmith;
using Args = std::vector<std::string>;

// Returns the text before the first newline. If there is none, find gives npos and substr keeps
// the whole string, so a one-line error with no trailing newline still compares whole.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// With no subcommand the top-level help is a usage error: it goes to standard error, standard
// output stays empty, and the status is 2. The "calculate-fast" check confirms the subcommand list
// is printed as well as the usage line.
TEST(CliE2e, NoArgumentsPrintsHelpOnStandardErrorWithStatus2) {
  const ProcessResult r = run_pathsmith({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Usage: pathsmith [OPTIONS] SUBCOMMAND"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("calculate-fast"), std::string::npos) << r.err;
}

// Help that is asked for is not an error: status 0, nothing on standard error, and the usage line
// on standard output. The trailing newline in each expected usage pins the end of the line.
TEST(CliE2e, HelpPrintsOnStandardOutputWithStatus0) {
  struct Case {
    Args args;
    const char* usage;
  };
  // "help analyse" must print the same usage line as "analyse --help", so the help subcommand
  // shows the named subcommand's help, not the overview.
  const Case cases[] = {
      {{"--help"}, "Usage: pathsmith [OPTIONS] SUBCOMMAND\n"},
      {{"help"}, "Usage: pathsmith [OPTIONS] SUBCOMMAND\n"},
      {{"calculate", "--help"}, "Usage: pathsmith calculate [OPTIONS]\n"},
      {{"calculate-fast", "-h"}, "Usage: pathsmith calculate-fast [OPTIONS]\n"},
      {{"help", "analyse"}, "Usage: pathsmith analyse [OPTIONS]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usage);
    const ProcessResult r = run_pathsmith(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.usage), std::string::npos) << r.out;
  }
}

// Each subcommand's help shows every option with its value name and its help text.
TEST(CliE2e, SubcommandHelpListsEveryOption) {
  // Each expected string is searched for separately, so an option's flags with value name and its
  // help text are checked as two pieces. A trailing "\n" ends the help text so that a longer
  // sentence with the same start fails; "--allow-all-tolls " ends in a space because that flag
  // takes no value name.
  struct Case {
    const char* subcommand;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"calculate",
       {"Calculate route from config file",
        "--config-dir CONFIG_DIR", "Path to shared config directory [default: config]",
        "-t,--target TARGET", "Target database: master or local [default: master]",
        "--start-lat START_LAT", "Override start latitude",
        "--start-lon START_LON", "Override start longitude",
        "--end-lat END_LAT", "Override end latitude",
        "--end-lon END_LON", "Override end longitude",
        "--start-address START_ADDRESS",
        "Override start point with an address / POI / station search (resolved via `addresses` view)",
        "--end-address END_ADDRESS",
        "Override end point with an address / POI / station search (resolved via `addresses` view)",
        "--bbox-margin BBOX_MARGIN", "Use bounding box around route (degrees) to limit data loading [default: 0.1]",
        "--profile PROFILE", "Routing profile: car-fast, car-short, ev-default, ev-efficient\n",
        "--avoid-tolls AVOID_TOLLS",
        "Countries where tolls should be avoided (comma-separated ISO codes, overrides config)",
        "--allow-tolls ALLOW_TOLLS",
        "Countries where tolls should be allowed (comma-separated ISO codes, overrides config)",
        "--allow-all-tolls ", "Allow tolls everywhere (ignore config defaults)",
        "--initial-charge INITIAL_CHARGE",
        "Initial battery charge in kWh (EV profiles only, default: battery capacity)",
        "--min-charge MIN_CHARGE",
        "Minimum battery reserve in kWh -- never route below this (EV profiles only, default: 10% capacity)",
        "-o,--output OUTPUT",
        "Output file path for route (GeoJSON format). Includes geometry, elevation profile, and route metadata"}},
      {"calculate-fast",
       {"Calculate route using the binary graph file (fast, no database needed)",
        "-g,--graph-file GRAPH_FILE", "Path to the binary graph file [default: routing_graph.bin]",
        "--config-dir CONFIG_DIR", "Path to shared config directory [default: config]",
        "-t,--target TARGET",
        "Target database (only used for address resolution and, with an EV profile, the charging stations) "
        "[default: master]",
        "--start-lat START_LAT", "Start latitude\n", "--start-lon START_LON", "Start longitude\n",
        "--end-lat END_LAT", "End latitude\n", "--end-lon END_LON", "End longitude\n",
        "--start-address START_ADDRESS", "Override start point with an address search\n",
        "--end-address END_ADDRESS", "Override end point with an address search\n",
        "--profile PROFILE", "Routing profile: car-fast, car-short, ev-default, ev-efficient [default: car-fast]",
        "--avoid-tolls AVOID_TOLLS", "Countries where tolls should be avoided (comma-separated ISO codes)\n",
        "--allow-all-tolls ", "Allow tolls everywhere\n",
        "--initial-charge INITIAL_CHARGE",
        "Initial battery charge in kWh (EV profiles only, default: battery capacity)",
        "--min-charge MIN_CHARGE",
        "Minimum battery reserve in kWh -- never route below this (EV profiles only, default: 10% capacity)",
        "-o,--output OUTPUT", "Output file path for route (GeoJSON format)\n",
        "--max-steps MAX_STEPS", "Maximum search steps (default: 50 million) [default: 50000000]"}},
      {"analyse",
       {"Analyze the routing graph to diagnose connectivity issues",
        "--config-dir CONFIG_DIR", "Path to shared config directory [default: config]",
        "-t,--target TARGET", "Target database: master or local [default: master]",
        "--bbox-margin BBOX_MARGIN",
        "Use bounding box around route (degrees) to limit data loading. If not specified, analyzes entire "
        "database\n",
        "-o,--output OUTPUT", "Optional output file path for detailed results (JSON format)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subcommand);
    const ProcessResult r = run_pathsmith({c.subcommand, "--help"});
    // The status is asserted, so a failed help run skips the text checks for that subcommand.
    ASSERT_EQ(r.status, 0);
    for (const std::string& text : c.expected) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  // `calculate-fast` has no toll allow list and no bounding box.
  const ProcessResult fast = run_pathsmith({"calculate-fast", "--help"});
  // Absence is checked only on calculate-fast: its help must not list the toll allow list or the
  // bounding-box margin that calculate offers.
  EXPECT_EQ(fast.out.find("--allow-tolls"), std::string::npos);
  EXPECT_EQ(fast.out.find("--bbox-margin"), std::string::npos);
}

TEST(CliE2e, UsageErrorsEndWithStatus2OnStandardError) {
  // The cases are a negative step count, a latitude that is not a number, a repeated --target, an
  // unknown option and an unknown subcommand. The trace shows only the last argument, enough to
  // tell the cases apart.
  const Args cases[] = {
      {"calculate-fast", "--max-steps", "-5"},
      {"calculate-fast", "--start-lat", "north"},
      {"calculate", "--target", "local", "--target", "master"},
      {"calculate", "--no-such-option"},
      {"navigate"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(args.back());
    const ProcessResult r = run_pathsmith(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Every usage error starts with "error: " and also prints a usage line, whichever subcommand
    // failed.
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    EXPECT_NE(r.err.find("Usage: pathsmith"), std::string::npos) << r.err;
  }
}

// A flow that fails reports "Error: …" on standard error and ends with status 1; with the log
// filter unset nothing reaches standard output.
TEST(CliE2e, FlowErrorEndsWithStatus1) {
  // A config directory under the temp directory that is not expected to exist. Parsing succeeds,
  // so the failure comes from the command's own work and must use status 1, not the parser's 2.
  const auto missing = std::filesystem::temp_directory_path() / "pathsmith-e2e-no-such-config";
  for (const char* subcommand : {"calculate", "calculate-fast", "analyse"}) {
    SCOPED_TRACE(subcommand);
    const ProcessResult r = run_pathsmith({subcommand, "--config-dir", missing.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the first line must start with "Error: ", so further lines of detail may follow it.
    EXPECT_TRUE(first_line(r.err).starts_with("Error: ")) << r.err;
  }
}

// The PostgreSQL client library is loaded on the first database call. A damaged one on the search
// path fails the command that needs the database with an error that names it, and leaves the
// commands that do not need it alone (linked the usual way, the program would not even start).
TEST(CliE2e, AnUnloadableDatabaseLibraryFailsOnlyTheRunThatUsesTheDatabase) {
  const testing::TempDir dir;
  // A text file named like the client library, found first through LD_LIBRARY_PATH, makes the
  // dynamic loader refuse it with "file too short".
  testing::write_text_file(dir.path() / "libpq.so.5", "not a library\n");
  testing::write_config_dir(dir.path() / "config", {47.1, 9.5}, {47.2, 9.5});
  ProcessOptions broken;
  broken.env["LD_LIBRARY_PATH"] = dir.path().string();

  // calculate with -t local needs the database, so it is the run that loads the library. Its first
  // line must name the library, and the loader's own reason must appear later in the message.
  const ProcessResult db = run_pathsmith({"calculate", "--config-dir", dir.file("config"), "-t", "local"}, broken);
  EXPECT_EQ(db.status, 1);
  EXPECT_EQ(first_line(db.err), "Error: Failed to load the PostgreSQL client library libpq.so.5") << db.err;
  EXPECT_NE(db.err.find("libpq.so.5: file too short"), std::string::npos) << db.err;

  // --version never touches the database, so it must succeed with the broken library on the path.
  const ProcessResult version = run_pathsmith({"--version"}, broken);
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_TRUE(version.out.starts_with("pathsmith ")) << version.out;
}

// The log line layout, and the filter read from SPDLOG_LEVEL. `calculate` logs its first step at
// info level with target `pathsmith` before it loads the configuration, which then fails.
TEST(CliE2e, LogLinesFollowTheFilter) {
  // A UTC timestamp with microseconds and a trailing Z, then a space. In any_line the level is
  // padded to five characters (" INFO", " WARN"), and the target allows letters, underscores and
  // colons before ": ".
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )";
  const std::regex any_line(stamp + R"((TRACE|DEBUG| INFO| WARN|ERROR) [A-Za-z_:]+: .*)");
  const std::regex first_step(stamp + " INFO pathsmith: Loading configuration from /nonexistent/cfg");
  struct Case {
    const char* filter;  // nullptr: unset
    bool shown;
  };
  // The cases expect an unset, empty or unparsable filter to hide info lines, and levels to ignore
  // case and surrounding spaces. A directive for a child target ("pathsmith::analysis") must not
  // enable the parent target, and "pathsmith=off" must override a general "info".
  const Case cases[] = {
      {nullptr, false},        {"", false},        {"info", true},     {"INFO", true},
      {"debug", true},         {"warn", false},    {"error", false},   {"off", false},
      {"nonsense", false},     {"pathsmith=info", true},               {"off,pathsmith=info", true},
      {"off,pathsmith::analysis=info", false},     {"info,pathsmith=off", false},
      {"voltaro_routing=info", false},             {" info ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter == nullptr ? "(unset)" : c.filter);
    ProcessOptions options;
    if (c.filter != nullptr) options.env["SPDLOG_LEVEL"] = c.filter;
    // The configuration path does not exist, so every run ends with status 1 just after the first
    // step's log line.
    const ProcessResult r = run_pathsmith({"calculate", "--config-dir", "/nonexistent/cfg"}, options);
    EXPECT_EQ(r.status, 1);
    // Standard output is either empty or ends in a newline, so the loop below only sees complete
    // lines.
    EXPECT_TRUE(r.out.empty() || r.out.ends_with("\n")) << r.out;
    bool seen = false;
    std::size_t begin = 0;
    // Splits standard output at newlines. Every line must match the general layout, so no stray
    // text reaches standard output. If no newline follows, end is npos, substr takes the rest, and
    // begin jumps to the size to end the loop.
    while (begin < r.out.size()) {
      const std::size_t end = r.out.find('\n', begin);
      const std::string line = r.out.substr(begin, end - begin);
      EXPECT_TRUE(std::regex_match(line, any_line)) << line;
      seen = seen || std::regex_match(line, first_step);
      begin = end == std::string::npos ? r.out.size() : end + 1;
    }
    // The first-step line must appear exactly when the filter admits info for target pathsmith.
    EXPECT_EQ(seen, c.shown) << r.out;
  }
}

}  // namespace
}  // namespace pathsmith
