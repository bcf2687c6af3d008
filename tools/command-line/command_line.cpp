/*
 * Runs a CLI11 parser over the arguments and turns help, version and parse errors into a
 * ParserExit with a status and text.
 */
#include "command_line.h"

#include <vector>

#include <CLI/CLI.hpp>

namespace command_line {

ParserExit usage_error(const std::string& usage, const std::string& message) {
  return ParserExit{2, "", "error: " + message + "\n\n" + usage + "\nFor more information, try '--help'.\n"};
}

std::optional<ParserExit> parse(CLI::App& app, std::span<const std::string> args,
                                const std::function<std::string()>& usage) {
  // CLI11 takes the arguments last to first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // A successful parse only fills the bound options and returns nullopt.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return ParserExit{0, app.help(), ""};
  } catch (const CLI::CallForVersion& e) {
    return ParserExit{0, std::string(e.what()) + "\n", ""};
  } catch (const CLI::ParseError& e) {
    // usage() runs only here, after parsing, so it can reflect what was parsed.
    return usage_error(usage(), e.what());
  }
  return std::nullopt;
}

}  // namespace command_line
