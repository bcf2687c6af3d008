/*
 * Checks how log filter strings are parsed into levels per target, and how the loggers write their
 * lines to stdout. parse_filter turns a comma-separated list of directives into a filter.
 * level_for asks that filter for the level of a target. init applies a filter to every logger,
 * including loggers created earlier. logger returns the logger for a target name.
 */
#include "voltaro_routing/log.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace vlog = voltaro_routing::log;
using Level = spdlog::level::level_enum;

// A directive is either a bare level, which sets the default, or target=level. A target directive
// also covers names below it after "::", and the more specific target wins whatever the order.
// When the same target appears twice, the later directive wins.
TEST(Log, FilterDirectives) {
  struct Case {
    const char* filter;
    const char* target;
    Level expected;
  };
  // The "=info" case shows that an empty target name acts like a bare level and sets the default.
  const Case cases[] = {
      // Unset, empty or nothing valid: errors only.
      {"", "pathsmith", Level::err},
      {"nonsense", "pathsmith", Level::err},
      {"pathsmith=loud", "pathsmith", Level::err},
      {"pathsmith=", "pathsmith", Level::err},
      {",,", "pathsmith", Level::err},
      // A bare level sets the default; names in any case, blanks ignored; spdlog's aliases.
      {"info", "voltaro_routing::graph", Level::info},
      {" Debug ", "pathsmith", Level::debug},
      {"warn", "pathsmith", Level::warn},
      {"warning", "pathsmith", Level::warn},
      {"err", "pathsmith", Level::err},
      {"trace", "pathsmith", Level::trace},
      {"critical", "pathsmith", Level::critical},
      {"off", "pathsmith", Level::off},
      {"=info", "pathsmith", Level::info},
      // Target directives, also for the targets below them.
      {"off,pathsmith=info", "pathsmith", Level::info},
      {"off,pathsmith=info", "pathsmith::analysis", Level::info},
      {"off,pathsmith=info", "voltaro_routing::graph", Level::off},
      {"pathsmith=info", "pathsmith_other", Level::err},  // a prefix only counts at "::"
      {"pathsmith::analysis=debug", "pathsmith", Level::err},
      {"voltaro_routing=debug,voltaro_routing::graph=warn", "voltaro_routing::graph", Level::warn},
      {"voltaro_routing::graph=warn,voltaro_routing=debug", "voltaro_routing::graph", Level::warn},
      {"voltaro_routing::graph=warn,voltaro_routing=debug", "voltaro_routing::router", Level::debug},
      {" pathsmith = INFO ", "pathsmith", Level::info},
      // Later directives win; invalid ones are skipped without dropping the valid ones.
      {"info,warn", "pathsmith", Level::warn},
      {"pathsmith=info,pathsmith=off", "pathsmith", Level::off},
      {"bogus,pathsmith=info,pathsmith=bogus", "pathsmith", Level::info},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " for " + c.target);
    EXPECT_EQ(vlog::parse_filter(c.filter).level_for(c.target), c.expected);
  }
}

TEST(Log, LineLayoutAndLevels) {
  // The default is off, so only test::log and the names under it log, and they log from info
  // upward.
  vlog::init(vlog::parse_filter("off,test::log=info"));
  spdlog::logger& logger = vlog::logger("test::log");
  spdlog::logger& below = vlog::logger("test::log::below");
  spdlog::logger& other = vlog::logger("test::other");

  ::testing::internal::CaptureStdout();
  logger.debug("hidden");
  logger.info("Loading configuration from {}", "config");
  logger.warn("careful");
  logger.error("broken");
  below.info("from below");
  other.error("silenced");
  const std::string out = ::testing::internal::GetCapturedStdout();

  // Each line starts with a UTC timestamp with microseconds and a trailing Z, then a space. The
  // level name is padded on the left to five characters, so " INFO" and " WARN" line up with
  // "ERROR".
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )";
  const std::regex expected(stamp + " INFO test::log: Loading configuration from config\n" +  //
                            stamp + " WARN test::log: careful\n" +                            //
                            stamp + "ERROR test::log: broken\n" +                             //
                            stamp + " INFO test::log::below: from below\n");
  // regex_match must cover the whole captured output, so this also proves that the debug line and
  // the error from test::other were not written, and that the lines came in this order.
  EXPECT_TRUE(std::regex_match(out, expected)) << out;

  // A new filter applies to loggers that already exist.
  vlog::init(vlog::parse_filter(""));
  ::testing::internal::CaptureStdout();
  logger.warn("now hidden");
  other.error("now shown");
  const std::string after = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(after, std::regex(stamp + "ERROR test::other: now shown\n"))) << after;
}
