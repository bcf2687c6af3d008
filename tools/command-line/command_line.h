#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

// CLI11 is included only where a parser is built: its header defines validator objects that every
// including source would construct at start-up.
namespace CLI {
class App;
}

// The command-line convention of both tools: help and --version go to standard output with
// status 0; a usage error is a short message and the usage line on standard error with status 2
// (the whole help would bury the message).
namespace command_line {

// A run that the parser ends by itself, with what to print on each stream.
struct ParserExit {
  int status = 0;
  std::string out;
  std::string err;
};

// "error: {message}", then `usage` (a usage line) and where to find more.
ParserExit usage_error(const std::string& usage, const std::string& message);

// Parses `args` (the arguments after the program name) with `app`. Returns nothing when the run
// goes on, otherwise its end: help, version, or a usage error shown with `usage()`, which is
// asked only then (it may look at what was parsed, for instance the subcommand in use).
std::optional<ParserExit> parse(CLI::App& app, std::span<const std::string> args,
                                const std::function<std::string()>& usage);

}  // namespace command_line
