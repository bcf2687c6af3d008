/*
 * Tests parse_cli against two tables of argument lists. The first table lists arguments that must
 * yield particular ImportOptions. The second lists arguments that must end the run with a
 * ParserExit. Exits are checked by status, by output prefixes, and, for usage errors, by a
 * standard usage footer.
 */
#include "cli.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace gridnav_import {
namespace {

using Args = std::vector<std::string>;

// Builds expected options from the defaults with only the input set, so each case states just the
// fields its arguments change.
ImportOptions options_with(auto change) {
  ImportOptions o;
  o.input = "in.osm.pbf";
  change(o);
  return o;
}

// Covers short, long and "=" spellings of the graph option, options placed before the positional
// input, and the landmark bounds 0 and 32.
TEST(ImporterCli, ParsesIntoTheImportOptions) {
  const struct {
    Args args;
    ImportOptions expected;
  } cases[] = {
      {{"in.osm.pbf", "-g", "out.bin"}, options_with([](ImportOptions& o) { o.graph = "out.bin"; })},
      {{"in.osm.pbf", "--graph-file", "out.bin"}, options_with([](ImportOptions& o) { o.graph = "out.bin"; })},
      {{"in.osm.pbf", "--graph=out.bin"}, options_with([](ImportOptions& o) { o.graph = "out.bin"; })},
      {{"--database", "dbname=x", "in.osm.pbf"}, options_with([](ImportOptions& o) { o.database = "dbname=x"; })},
      {{"in.osm.pbf", "-g", "out.bin", "--format-version", "3", "--srtm", "tiles", "--country", "LI", "--database",
        "dbname=x"},
       options_with([](ImportOptions& o) {
         o.graph = "out.bin";
         o.format_version = 3;
         o.srtm = "tiles";
         o.country = "LI";
         o.database = "dbname=x";
       })},
      {{"in.osm.pbf", "-g", "out.bin", "--landmarks", "0"}, options_with([](ImportOptions& o) {
         o.graph = "out.bin";
         // 0 is accepted as a valid landmark count, distinct from the invalid empty value tested
         // below.
         o.landmarks = 0;
       })},
      {{"in.osm.pbf", "-g", "out.bin", "--landmarks=32"}, options_with([](ImportOptions& o) {
         o.graph = "out.bin";
         o.landmarks = 32;
       })},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_cli(c.args);
    // On failure, prints the parser's error text instead of crashing on the wrong variant.
    ASSERT_TRUE(std::holds_alternative<ImportOptions>(parsed)) << std::get<ParserExit>(parsed).err;
    // Compares the whole options struct; the last argument labels which case failed.
    EXPECT_TRUE(std::get<ImportOptions>(parsed) == c.expected) << c.args.back();
  }
}

// Each case lists the expected exit status and the expected starts of standard output and standard
// error.
TEST(ImporterCli, UsageErrorsHelpAndVersionEndTheRun) {
  const struct {
    Args args;
    int status;
    std::string out_start;
    std::string err_start;
  } cases[] = {
      {{"in.osm.pbf"}, 2, "", "error: nothing to write: give a graph file (-g/--graph-file) and/or --database\n"},
      {{}, 2, "", "error: input is required\n"},
      {{"in.osm.pbf", "-g"}, 2, "", "error: --graph-file: 1 required TEXT missing\n"},
      {{"in.osm.pbf", "-g", "out.bin", "--format-version", "seven"}, 2, "", "error: Could not convert"},
      {{"a.osm", "b.osm", "-g", "out.bin"}, 2, "", "error: The following argument was not expected: b.osm\n"},
      // A landmark count out of range or empty is not silently capped or taken for 0.
      {{"in.osm.pbf", "-g", "out.bin", "--landmarks", "1000"}, 2, "",
       "error: --landmarks: invalid value '1000': give a whole number of landmarks from 0 (none) to 32\n"},
      {{"in.osm.pbf", "-g", "out.bin", "--landmarks", "33"}, 2, "", "error: --landmarks: invalid value '33'"},
      {{"in.osm.pbf", "-g", "out.bin", "--landmarks", ""}, 2, "", "error: --landmarks: invalid value ''"},
      {{"in.osm.pbf", "-g", "out.bin", "--landmarks=-1"}, 2, "", "error: --landmarks: invalid value '-1'"},
      {{"in.osm.pbf", "-g", "out.bin", "--landmarks", "8x"}, 2, "", "error: --landmarks: invalid value '8x'"},
      {{"--help"}, 0, "Imports an OpenStreetMap extract", ""},
      {{"--version"}, 0, std::string("gridnav-import ") + PATHSMITH_VERSION + "\n", ""},
  };
  for (const auto& c : cases) {
    // The trace labels each iteration by its expected message, so failures inside the loop can be
    // told apart.
    SCOPED_TRACE(c.err_start + c.out_start);
    const auto parsed = parse_cli(c.args);
    // Every case here must end the run, whether by an error, help or version.
    ASSERT_TRUE(std::holds_alternative<ParserExit>(parsed));
    const ParserExit& exit = std::get<ParserExit>(parsed);
    EXPECT_EQ(exit.status, c.status);
    // rfind with position 0 only matches at the start, so this is a starts-with check. An empty
    // expected prefix matches anything, which means "no requirement on this stream".
    EXPECT_EQ(exit.out.rfind(c.out_start, 0), 0u) << exit.out;
    EXPECT_EQ(exit.err.rfind(c.err_start, 0), 0u) << exit.err;
    // Only usage errors (status 2) must end with the usage hint; help and version output is not
    // checked for it.
    if (c.status == 2) {
      EXPECT_TRUE(exit.err.ends_with("\nUsage: gridnav-import [OPTIONS] input\n\nFor more information, try '--help'.\n"))
          << exit.err;
    }
  }
}

}  // namespace
}  // namespace gridnav_import
