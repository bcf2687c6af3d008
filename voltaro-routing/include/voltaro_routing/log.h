#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

// Logging: one spdlog logger per target name, all writing to one stdout sink in the layout
//   2026-12-13T10:00:00.123456Z  INFO voltaro_routing::graph: message
// (UTC, microseconds, the level upper case and right-aligned in five characters, no colour).
//
// The filter comes from SPDLOG_LEVEL in spdlog's syntax: comma-separated directives, each either
// a level ("info") that sets the default or "target=level" ("off,pathsmith=info"). Level names are
// spdlog's (trace, debug, info, warn/warning, err/error, critical, off), in any case; blanks around
// names are ignored; a directive with an unknown level is skipped; a later directive for the same
// target wins. Unset, empty or without a valid directive, only errors pass.
//
// Unlike spdlog's own loader, a target directive also covers the targets below it:
// "pathsmith=info" enables "pathsmith::analysis" too, and the longest matching target wins
// ("pathsmith=info,pathsmith::analysis=off" silences only the analysis). Targets are module
// paths, and being able to switch on a whole subsystem with one directive is what users of
// module-path filters expect.
namespace voltaro_routing::log {

struct Filter {
  spdlog::level::level_enum default_level = spdlog::level::err;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;

  // The level in force for `target`: the directive of the longest target name equal to `target`
  // or a "::"-separated ancestor of it, else the default.
  spdlog::level::level_enum level_for(std::string_view target) const;
};

// Parses a filter text as described above. Never fails: what does not parse is skipped.
Filter parse_filter(std::string_view text);

// Installs `filter`, also for loggers created before. Call at start-up; it does not start spdlog,
// which the first `logger` call does.
void init(const Filter& filter);

// init(parse_filter(SPDLOG_LEVEL)).
void init_from_env();

// The logger of `target`, created on first use. Thread-safe. Cache the result outside hot loops.
spdlog::logger& logger(const std::string& target);

}  // namespace voltaro_routing::log
