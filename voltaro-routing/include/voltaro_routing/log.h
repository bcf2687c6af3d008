#pragma once

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

// Logging: one spdlog logger per target name, all writing to one stdout sink in the layout
//   2026-12-13T10:00:00.123456Z  INFO voltaro_routing::graph: message
// Levels come from SPDLOG_LEVEL ("info", "off,pathsmith=info"); unset, empty or without a valid
// directive, only errors pass.
namespace voltaro_routing::log {

// Reads SPDLOG_LEVEL and installs the line layout. Call once at start-up, before any logging.
void init_from_env();

// The logger of `target`, created on first use. Thread-safe. Cache the result outside hot loops.
spdlog::logger& logger(const std::string& target);

}  // namespace voltaro_routing::log
