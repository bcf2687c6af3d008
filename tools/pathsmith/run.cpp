#include "run.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "analyse.h"
#include "calculate.h"
#include "calculate_fast.h"
#include "cli.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/log.h"

namespace pathsmith {

void dispatch(const Cli& cli) {
  std::visit(
      [](const auto& command) {
        using Command = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Command, CalculateFast>) {
          run_calculate_fast(command);
        } else if constexpr (std::is_same_v<Command, Calculate>) {
          run_calculate(command);
        } else {
          static_assert(std::is_same_v<Command, Analyse>);
          run_analyse(command);
        }
      },
      cli.command);
}

namespace {

int run_command(int argc, char** argv) {
  voltaro_routing::log::init_from_env();

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parse_cli(args);
  if (const auto* exit = std::get_if<ParserExit>(&parsed)) {
    std::fputs(exit->out.c_str(), stdout);
    std::fputs(exit->err.c_str(), stderr);
    return exit->status;
  }

  const Cli& cli = std::get<Cli>(parsed);
  try {
    dispatch(cli);
  } catch (const UsageError& e) {
    std::fflush(stdout);
    std::fputs(usage_error_in(cli, e.what()).err.c_str(), stderr);
    return 2;
  } catch (const voltaro_routing::Error& e) {
    std::fflush(stdout);
    std::fputs(voltaro_routing::error_report(e).c_str(), stderr);
    return 1;
  } catch (const std::exception& e) {
    // A library error that no layer wrapped still ends as a reported failure, not an abort.
    std::fflush(stdout);
    std::fputs(voltaro_routing::error_report(voltaro_routing::Error(e.what())).c_str(), stderr);
    return 1;
  }
  return 0;
}

// Standard output is buffered, so a report lost to a full disk or a closed pipe shows only here;
// it must not end as a success. The system's error text is known only when this last flush fails.
int finish_standard_output(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  const int err = errno;
  std::vector<std::string> causes;
  if (err != 0) causes.push_back(voltaro_routing::os_error_text(err));
  const voltaro_routing::Error error("Failed to write the report to standard output", std::move(causes));
  std::fputs(voltaro_routing::error_report(error).c_str(), stderr);
  return 1;
}

}  // namespace

int run(int argc, char** argv) { return finish_standard_output(run_command(argc, argv)); }

}  // namespace pathsmith
