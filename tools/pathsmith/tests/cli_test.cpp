/*
 * Tests the command-line parser in process. parse_cli turns an argument list into either a Cli
 * holding one command record (Calculate, CalculateFast or Analyse) or a ParserExit with an exit
 * status and the text meant for standard output and standard error. Expected records start from a
 * default record and change only the fields a case names. They are compared whole with ==, so any
 * field the parser sets that a case does not mention fails the test. The number conversions
 * parse_float and parse_unsigned are also tested directly for what they accept and refuse.
 */
#include "cli.h"

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace pathsmith {
namespace {

using Args = std::vector<std::string>;

// Joins the arguments with single spaces into a trace label for failing cases.
std::string joined(const Args& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Wraps parse_cli so tests can pass an Args value or a braced list of strings.
std::variant<Cli, ParserExit> parse(const Args& args) { return parse_cli(args); }

using Codes = std::vector<std::string>;

// Default-constructs the record and then applies the callable, so the expected value differs from
// the defaults only where the lambda assigns. The auto parameter makes each of these helpers a
// function template that accepts any lambda.
Calculate calculate_with(auto change) {
  Calculate c;
  change(c);
  return c;
}
CalculateFast fast_with(auto change) {
  CalculateFast c;
  change(c);
  return c;
}
Analyse analyse_with(auto change) {
  Analyse c;
  change(c);
  return c;
}

// Each case checks both that parsing succeeds and that the whole record equals the expected one,
// including every field left at its default.
TEST(Cli, ParsesIntoTheCommandRecords) {
  struct Case {
    Args args;
    Commands expected;
  };
  const Case cases[] = {
      // Defaults.
      {{"calculate"}, Calculate{}},
      {{"calculate-fast"}, CalculateFast{}},
      {{"analyse"}, Analyse{}},
      // Every option of `calculate`, long names with separate values.
      {{"calculate", "--config-dir", "cfg", "--target", "local", "--start-lat", "47.1", "--start-lon", "8.5",
        "--end-lat", "46.9", "--end-lon", "7.4", "--start-address", "Bahnhof Bern", "--end-address", "Zürich HB",
        "--bbox-margin", "0.25", "--profile", "car-short", "--avoid-tolls", "CH", "--allow-tolls", "AT",
        "--allow-all-tolls", "--initial-charge", "60", "--min-charge", "7.5", "--output", "route.geojson"},
       calculate_with([](Calculate& c) {
         c.config_dir = "cfg";
         c.target = "local";
         c.start_lat = 47.1;
         c.start_lon = 8.5;
         c.end_lat = 46.9;
         c.end_lon = 7.4;
         c.start_address = "Bahnhof Bern";
         c.end_address = "Zürich HB";
         c.bbox_margin = 0.25;
         c.profile = "car-short";
         c.avoid_tolls = Codes{"CH"};
         c.allow_tolls = Codes{"AT"};
         c.allow_all_tolls = true;
         c.initial_charge = 60.0;
         c.min_charge = 7.5;
         c.output = "route.geojson";
       })},
      // Joined with "=", and the short forms.
      {{"calculate", "--config-dir=cfg", "-t", "production", "--start-lat=-33.9", "-o", "out.json"},
       calculate_with([](Calculate& c) {
         c.config_dir = "cfg";
         c.target = "production";
         c.start_lat = -33.9;
         c.output = "out.json";
       })},
      // Every option of `calculate-fast`.
      {{"calculate-fast", "-g", "g.bin", "--config-dir", "cfg", "-t", "local", "--start-lat", "47.1", "--start-lon",
        "8.5", "--end-lat", "46.9", "--end-lon", "7.4", "--start-address", "a", "--end-address", "b", "--profile",
        "ev-default", "--avoid-tolls", "ch,at", "--allow-all-tolls", "--initial-charge", "50", "--min-charge", "5",
        "-o", "r.geojson", "--max-steps", "1000"},
       fast_with([](CalculateFast& c) {
         c.graph_file = "g.bin";
         c.config_dir = "cfg";
         c.target = "local";
         c.start_lat = 47.1;
         c.start_lon = 8.5;
         c.end_lat = 46.9;
         c.end_lon = 7.4;
         c.start_address = "a";
         c.end_address = "b";
         c.profile = "ev-default";
         c.avoid_tolls = Codes{"ch", "at"};  // kept as typed
         c.allow_all_tolls = true;
         c.initial_charge = 50.0;
         c.min_charge = 5.0;
         c.output = "r.geojson";
         c.max_steps = 1000;
       })},
      {{"calculate-fast", "--graph-file=x.bin", "--max-steps=+7", "--end-lon", "-0.1275"},
       fast_with([](CalculateFast& c) {
         c.graph_file = "x.bin";
         c.max_steps = 7;
         c.end_lon = -0.1275;
       })},
      {{"calculate-fast", "--max-steps", "18446744073709551615"},
       fast_with([](CalculateFast& c) { c.max_steps = std::numeric_limits<std::uint64_t>::max(); })},
      // The drawn forms of the route, on both route commands.
      {{"calculate", "--map", "r.html", "--gpx=r.gpx"}, calculate_with([](Calculate& c) {
         c.map = "r.html";
         c.gpx = "r.gpx";
       })},
      {{"calculate-fast", "--gpx", "t.gpx", "--map=m.html"}, fast_with([](CalculateFast& c) {
         c.map = "m.html";
         c.gpx = "t.gpx";
       })},
      // Every option of `analyse`.
      {{"analyse", "--config-dir", "cfg", "-t", "local", "--bbox-margin", "0.05", "--output", "a.json"},
       analyse_with([](Analyse& c) {
         c.config_dir = "cfg";
         c.target = "local";
         c.bbox_margin = 0.05;
         c.output = "a.json";
       })},
      {{"analyse", "--bbox-margin", "0"}, analyse_with([](Analyse& c) { c.bbox_margin = 0.0; })},
      // Toll lists: split at commas, occurrences appended in order, empty pieces kept, each
      // option its own list.
      {{"calculate", "--avoid-tolls", "CH,AT", "--avoid-tolls", "DE"},
       calculate_with([](Calculate& c) { c.avoid_tolls = Codes{"CH", "AT", "DE"}; })},
      {{"calculate", "--allow-tolls=FR", "--avoid-tolls", "IT", "--allow-tolls", "ES,PT"},
       calculate_with([](Calculate& c) {
         c.avoid_tolls = Codes{"IT"};
         c.allow_tolls = Codes{"FR", "ES", "PT"};
       })},
      {{"calculate", "--avoid-tolls", ""}, calculate_with([](Calculate& c) { c.avoid_tolls = Codes{""}; })},
      {{"calculate-fast", "--avoid-tolls", "CH,"}, fast_with([](CalculateFast& c) { c.avoid_tolls = Codes{"CH", ""}; })},
      // Option values that look like options or numbers are still values when they are the value.
      {{"calculate", "--start-address", "-"}, calculate_with([](Calculate& c) { c.start_address = "-"; })},
      {{"calculate", "--output", ""}, calculate_with([](Calculate& c) { c.output = ""; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto result = parse(c.args);
    // On an unexpected exit, the parser's error text is printed to show why the case was refused.
    ASSERT_TRUE(std::holds_alternative<Cli>(result)) << std::get<ParserExit>(result).err;
    EXPECT_TRUE(std::get<Cli>(result).command == c.expected);
  }
}

// parse_float must accept the whole text as a decimal number. It takes signs, a leading or
// trailing dot, exponents, leading zeros and the infinity spellings, and values beyond double's
// range turn into signed infinity (1e400 gives inf).
TEST(Cli, FloatValuesFollowTheDecimalConversion) {
  struct Case {
    const char* text;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case accepted[] = {
      {"47.1", 47.1},   {"-33.9", -33.9}, {"+2.5", 2.5}, {"0", 0.0},        {".5", 0.5},
      {"5.", 5.0},      {"1e3", 1000.0},  {"1E-2", 0.01}, {"-1.5e+2", -150.0}, {"inf", inf},
      {"-Infinity", -inf}, {"+INF", inf}, {"1e400", inf}, {"-1e400", -inf},  {"007", 7.0},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.text);
    const auto value = parse_float(c.text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.expected);
  }
  // NaN is checked apart with isnan, because NaN never compares equal to itself and EXPECT_EQ
  // could not pass.
  for (const char* text : {"nan", "NaN", "-nan"}) {
    SCOPED_TRACE(text);
    const auto value = parse_float(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(std::isnan(*value));
  }
  // Refused: surrounding spaces, hex, incomplete exponents or signs, doubled signs, a decimal
  // comma, digit separators, a "nan(...)" payload, a truncated "infinit" and a type suffix.
  for (const char* text : {"", "north", " 1", "1 ", "0x10", "1e", "e5", ".", "-", "+", "1.2.3", "nan(1)", "1,5",
                           "--5", "+-5", "infinit", "1e+", "1_000", "5f"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_float(text).has_value());
  }
}

// parse_unsigned accepts a plus sign and leading zeros, up to 2^64 - 1.
TEST(Cli, MaxStepsIsAnUnsigned64BitInteger) {
  EXPECT_EQ(parse_unsigned("0"), 0u);
  EXPECT_EQ(parse_unsigned("+5"), 5u);
  EXPECT_EQ(parse_unsigned("00042"), 42u);
  EXPECT_EQ(parse_unsigned("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  // Refused: any minus sign, even "-0", and 2^64 (18446744073709551616), which is one past the
  // maximum and must fail rather than wrap. Spaces, exponents, decimals and hex are refused too.
  for (const char* text : {"", "+", "-5", "-0", "++5", "18446744073709551616", "99999999999999999999999", " 5",
                           "5 ", "5x", "1e3", "1.0", "0x10"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_unsigned(text).has_value());
  }
}

// Usage errors go to standard error with the usage line of the subcommand in use and status 2.
TEST(Cli, UsageErrors) {
  struct Case {
    Args args;
    const char* usage;
    // The text the error must contain. The empty string for "--verbose" always matches, since
    // find("") returns 0, so that case checks only the status and the usage line.
    const char* mentions;
  };
  // The cases expect a single-valued option to be refused when given twice, even as -t then
  // --target, with the long name in the message. A flag given a value, options of other
  // subcommands, and help for an unknown subcommand (with its own usage line) are refused as well.
  const Case cases[] = {
      {{"route"}, "Usage: pathsmith [OPTIONS] SUBCOMMAND", "route"},
      {{"--verbose"}, "Usage: pathsmith [OPTIONS] SUBCOMMAND", ""},
      {{"calculate", "--bogus"}, "Usage: pathsmith calculate [OPTIONS]", "--bogus"},
      {{"calculate", "extra"}, "Usage: pathsmith calculate [OPTIONS]", "extra"},
      {{"calculate", "analyse"}, "Usage: pathsmith calculate [OPTIONS]", "analyse"},
      {{"calculate", "--start-lat"}, "Usage: pathsmith calculate [OPTIONS]", "--start-lat"},
      {{"calculate", "--start-lat", "north"}, "Usage: pathsmith calculate [OPTIONS]", "north"},
      {{"calculate", "--bbox-margin", "wide"}, "Usage: pathsmith calculate [OPTIONS]", "wide"},
      {{"calculate", "--target", "a", "--target", "b"}, "Usage: pathsmith calculate [OPTIONS]", "--target"},
      {{"calculate", "-t", "a", "--target", "b"}, "Usage: pathsmith calculate [OPTIONS]", "--target"},
      {{"calculate", "--profile", "car-fast", "--profile", "car-short"}, "Usage: pathsmith calculate [OPTIONS]",
       "--profile"},
      {{"calculate", "--start-lat", "1", "--start-lat", "2"}, "Usage: pathsmith calculate [OPTIONS]", "--start-lat"},
      {{"calculate", "--allow-all-tolls=false"}, "Usage: pathsmith calculate [OPTIONS]", "allow-all-tolls"},
      {{"calculate-fast", "--max-steps", "-5"}, "Usage: pathsmith calculate-fast [OPTIONS]", "-5"},
      {{"calculate-fast", "--max-steps", "18446744073709551616"}, "Usage: pathsmith calculate-fast [OPTIONS]",
       "18446744073709551616"},
      {{"calculate-fast", "--max-steps", "1", "--max-steps", "2"}, "Usage: pathsmith calculate-fast [OPTIONS]",
       "--max-steps"},
      {{"calculate-fast", "--start-lat", "north"}, "Usage: pathsmith calculate-fast [OPTIONS]", "north"},
      {{"calculate-fast", "--allow-tolls", "CH"}, "Usage: pathsmith calculate-fast [OPTIONS]", "--allow-tolls"},
      {{"calculate-fast", "--bbox-margin", "1"}, "Usage: pathsmith calculate-fast [OPTIONS]", "--bbox-margin"},
      {{"analyse", "--profile", "car-fast"}, "Usage: pathsmith analyse [OPTIONS]", "--profile"},
      {{"analyse", "--bbox-margin", "0.1", "--bbox-margin", "0.2"}, "Usage: pathsmith analyse [OPTIONS]",
       "--bbox-margin"},
      {{"help", "route"}, "Usage: pathsmith help", "route"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto result = parse(c.args);
    // The result must be a ParserExit, not a Cli: a usage error never yields a command.
    ASSERT_TRUE(std::holds_alternative<ParserExit>(result));
    const ParserExit& exit = std::get<ParserExit>(result);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.out, "");
    EXPECT_TRUE(exit.err.starts_with("error: ")) << exit.err;
    EXPECT_NE(exit.err.find(c.usage), std::string::npos) << exit.err;
    EXPECT_NE(exit.err.find(c.mentions), std::string::npos) << exit.err;
  }
}

// Version output is exactly one line on standard output: the tool name, a space, the build's
// PATHSMITH_VERSION and a newline.
TEST(Cli, VersionNamesTheToolAndTheProjectVersion) {
  const auto result = parse({"--version"});
  ASSERT_TRUE(std::holds_alternative<ParserExit>(result));
  const ParserExit& exit = std::get<ParserExit>(result);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.out, std::string("pathsmith ") + PATHSMITH_VERSION + "\n");
  EXPECT_EQ(exit.err, "");
}

TEST(Cli, HelpGoesToStandardOutput) {
  // A subcommand's help lists its options, however it is asked for.
  struct Case {
    Args args;
    const char* usage;
    const char* option;  // one option the help must list, or nullptr for the overview
  };
  // "calculate --start-lat 1 -h" shows that help requested after other options still wins and
  // prints the subcommand's help.
  const Case cases[] = {
      {{"--help"}, "Usage: pathsmith [OPTIONS] SUBCOMMAND\n", nullptr},
      {{"-h"}, "Usage: pathsmith [OPTIONS] SUBCOMMAND\n", nullptr},
      {{"help"}, "Usage: pathsmith [OPTIONS] SUBCOMMAND\n", nullptr},
      {{"calculate", "--help"}, "Usage: pathsmith calculate [OPTIONS]\n", "--bbox-margin"},
      {{"calculate", "--start-lat", "1", "-h"}, "Usage: pathsmith calculate [OPTIONS]\n", "--allow-tolls"},
      {{"help", "calculate"}, "Usage: pathsmith calculate [OPTIONS]\n", "--start-address"},
      {{"calculate-fast", "-h"}, "Usage: pathsmith calculate-fast [OPTIONS]\n", "--graph-file"},
      {{"help", "calculate-fast"}, "Usage: pathsmith calculate-fast [OPTIONS]\n", "--max-steps"},
      {{"analyse", "--help"}, "Usage: pathsmith analyse [OPTIONS]\n", "--bbox-margin"},
      {{"help", "analyse"}, "Usage: pathsmith analyse [OPTIONS]\n", "--output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto result = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParserExit>(result));
    const ParserExit& exit = std::get<ParserExit>(result);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.err, "");
    EXPECT_NE(exit.out.find(c.usage), std::string::npos) << exit.out;
    if (c.option != nullptr) {
      EXPECT_NE(exit.out.find(c.option), std::string::npos) << exit.out;
    }
  }
}

// The overview is printed on standard error with status 2, the same text the e2e test sees from
// the binary.
TEST(Cli, NoArgumentsIsAUsageErrorShowingTheHelp) {
  const auto result = parse({});
  ASSERT_TRUE(std::holds_alternative<ParserExit>(result));
  const ParserExit& exit = std::get<ParserExit>(result);
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.out, "");
  EXPECT_NE(exit.err.find("Calculate routes using Postgres Master DB and gridnav"), std::string::npos);
  // Each subcommand must be listed on its own line, indented two spaces. The trailing space keeps
  // "calculate" from matching the start of "calculate-fast".
  for (const char* sub : {"calculate ", "calculate-fast ", "analyse ", "help "}) {
    EXPECT_NE(exit.err.find(std::string("\n  ") + sub), std::string::npos) << sub;
  }
}

}  // namespace
}  // namespace pathsmith
