// The README's examples on the demo town, run as written: the town imported as scripts/demo
// imports it, every command of a README block that names build/demo/ run with the built pathsmith
// from a copy of the checkout's top (the sample config/ and build/demo/),
// and the output the README shows after a command found in what it prints. The README cannot drift
// from the programs without this test failing.

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/process.h"

namespace pathsmith {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using Lines = std::vector<std::string>;

// A fenced block of the README: its info string ("sh" or empty) and its lines.
struct Block {
  std::string info;
  Lines lines;
  bool follows_block = false;  // only blank lines between it and the block before
};

std::vector<Block> fenced_blocks(const std::string& markdown) {
  std::vector<Block> blocks;
  std::istringstream in(markdown);
  std::string line;
  bool inside = false;
  bool only_blank_since_block = false;
  while (std::getline(in, line)) {
    if (line.starts_with("```")) {
      if (inside) {
        inside = false;
        only_blank_since_block = true;
      } else {
        inside = true;
        blocks.push_back({line.substr(3), {}, only_blank_since_block});
      }
      continue;
    }
    if (inside) {
      blocks.back().lines.push_back(line);
    } else if (!line.empty()) {
      only_blank_since_block = false;
    }
  }
  return blocks;
}

// The commands of a shell block: continued lines joined, comment lines dropped.
Lines commands_of(const Lines& lines) {
  Lines commands;
  std::string current;
  for (const std::string& line : lines) {
    if (current.empty() && (line.empty() || line.front() == '#')) continue;
    if (line.ends_with("\\")) {
      current += line.substr(0, line.size() - 1);
      continue;
    }
    commands.push_back(current + line);
    current.clear();
  }
  return commands;
}

// The words of a command as a shell splits them: blanks separate, quotes group.
Lines shell_words(const std::string& command) {
  Lines words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (const char c : command) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// Each line of `expected` other than "..." and blank lines is a line of `output`, in this order.
void expect_excerpt(const Lines& expected, const std::string& output) {
  Lines printed;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) printed.push_back(line);
  std::size_t next = 0;
  for (const std::string& line : expected) {
    if (line.empty() || line == "...") continue;
    std::size_t found = next;
    while (found < printed.size() && printed[found] != line) ++found;
    if (found == printed.size()) {
      ADD_FAILURE() << "the README shows \"" << line << "\", the program printed:\n" << output;
      return;
    }
    next = found + 1;
  }
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class ReadmeDbE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto db = testing::test_database();
    // A checkout as the README's commands see it: the sample configuration in config/ and what
    // scripts/demo leaves in build/demo/.
    fs::copy(source_ / "config", checkout_ / "config", fs::copy_options::recursive);
    fs::create_directories(demo_);
#ifdef GRIDNAV_IMPORT_BIN
    const ProcessResult imported =
        testing::run_process(GRIDNAV_IMPORT_BIN, {(source_ / "examples" / "feldau.osm").string(), "--graph",
                                                  (demo_ / "feldau.bin").string(), "--database", env("PATHSMITH_TEST_DB")});
    ASSERT_EQ(imported.status, 0) << imported.err;
#else
    GTEST_SKIP() << "needs gridnav-import";
#endif
    // The demo's configuration: the sample vehicles, the town's addresses as the route.
    const fs::path config = demo_ / "config";
    fs::create_directories(config / "vehicles");
    for (const auto& vehicle : fs::directory_iterator(source_ / "config" / "vehicles")) {
      fs::copy_file(vehicle.path(), config / "vehicles" / vehicle.path().filename());
    }
    testing::write_database_yaml(config, db);
    testing::write_text_file(config / "navigation.yaml",
                             "vehicle: urban_ev\nroute:\n  start:\n    address: Landstrasse 12 Feldau\n"
                             "  end:\n    address: Dorfstrasse 3 Unterried\n  profile: car-fast\n");
  }

  // Runs a README command with the built pathsmith, from the top of the checkout.
  ProcessResult run_command(const std::string& command) {
    Lines words = shell_words(command);
    EXPECT_FALSE(words.empty());
    if (words.empty()) return {};
    EXPECT_EQ(words.front(), "build/tools/pathsmith/pathsmith") << command;
    words.erase(words.begin());
    testing::ProcessOptions options;
    options.working_dir = checkout_.string();
    return testing::run_pathsmith(words, options);
  }

  fs::path source_ = PATHSMITH_SOURCE_DIR;
  testing::TempDir dir_;
  fs::path checkout_ = dir_.path();
  fs::path demo_ = checkout_ / "build" / "demo";
};

TEST_F(ReadmeDbE2e, DemoTownExamplesRunAndPrintWhatTheReadmeShows) {
  const std::vector<Block> blocks = fenced_blocks(testing::read_text_file(source_ / "README.md"));
  std::size_t commands_run = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& block = blocks[i];
    Lines commands;
    Lines expected;
    if (block.info == "sh") {
      commands = commands_of(block.lines);
      // The output shown right after a shell block is that of its last command.
      if (i + 1 < blocks.size() && blocks[i + 1].info.empty() && blocks[i + 1].follows_block) expected = blocks[i + 1].lines;
    } else if (!block.lines.empty() && block.lines.front().starts_with("$ ")) {
      // A transcript: the command after "$ ", then what it prints.
      commands = {block.lines.front().substr(2)};
      expected.assign(block.lines.begin() + 1, block.lines.end());
    }
    for (std::size_t c = 0; c < commands.size(); ++c) {
      if (commands[c].find("build/demo/") == std::string::npos) continue;
      SCOPED_TRACE(commands[c]);
      const ProcessResult r = run_command(commands[c]);
      ++commands_run;
      EXPECT_EQ(r.status, 0) << r.err;
      if (c + 1 == commands.size()) expect_excerpt(expected, r.out);
    }
  }
  // The route, map and analyse examples on the town: a README without them has lost its examples.
  EXPECT_GE(commands_run, 4u);
}

// The first output the README shows is the demo's electric van route with its charging stop: the
// van of examples/delivery_van.yaml, run as scripts/demo runs it.
TEST_F(ReadmeDbE2e, DemoExcerptIsWhatTheDemosElectricVanPrints) {
  const std::vector<Block> blocks = fenced_blocks(testing::read_text_file(source_ / "README.md"));
  const Block* excerpt = nullptr;
  for (const Block& block : blocks) {
    if (block.info.empty()) {
      excerpt = &block;
      break;
    }
  }
  ASSERT_NE(excerpt, nullptr);
  const fs::path config = demo_ / "config";
  fs::copy_file(source_ / "examples" / "delivery_van.yaml", config / "vehicles" / "delivery_van.yaml");
  testing::write_text_file(config / "navigation.yaml",
                           "vehicle: delivery_van\nroute:\n  start:\n    address: Landstrasse 12 Feldau\n"
                           "  end:\n    address: Dorfstrasse 3 Unterried\n  profile: car-fast\n");
  const ProcessResult r = testing::run_pathsmith(
      {"calculate-fast", "--config-dir", config.string(), "--target", "local", "--graph-file",
       (demo_ / "feldau.bin").string(), "--profile", "ev-default", "--start-address", "Landstrasse 12 Feldau",
       "--end-address", "Dorfstrasse 3 Unterried", "--initial-charge", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_excerpt(excerpt->lines, r.out);
}

}  // namespace
}  // namespace pathsmith
