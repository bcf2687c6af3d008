#include "command_line.h"

#include <algorithm>
#include <vector>

#include <CLI/CLI.hpp>

namespace command_line {

ParserExit usage_error(const std::string& usage, const std::string& message) {
  return ParserExit{2, "", "error: " + message + "\n\n" + usage + "\nFor more information, try '--help'.\n"};
}

namespace {

// Edits between `a` and `b`: insertions, deletions, substitutions and swaps of neighbours.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back (for swaps), the previous and the current one.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace

std::optional<std::string> similar_name(std::string_view typed, std::span<const std::string> names) {
  constexpr std::size_t max_edits = 2;
  std::optional<std::string> best;
  std::size_t best_edits = max_edits + 1;
  for (const std::string& name : names) {
    const std::size_t edits = edit_distance(typed, name);
    if (edits < best_edits) {
      best = name;
      best_edits = edits;
    }
  }
  return best;
}

std::optional<ParserExit> parse(CLI::App& app, std::span<const std::string> args,
                                const std::function<std::string()>& usage) {
  // CLI11 takes the arguments last to first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return ParserExit{0, app.help(), ""};
  } catch (const CLI::CallForVersion& e) {
    return ParserExit{0, std::string(e.what()) + "\n", ""};
  } catch (const CLI::ParseError& e) {
    return usage_error(usage(), e.what());
  }
  return std::nullopt;
}

}  // namespace command_line
