#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// Runs the built pathsmith binary the way a user's shell would, for end-to-end tests.
namespace pathsmith::testing {

struct ProcessResult {
  int status = -1;  // the exit status; 128 + signal number when a signal ended the process
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

struct ProcessOptions {
  // Changes to the inherited environment: a value sets the variable, nullopt removes it.
  // SPDLOG_LEVEL is always removed unless set here, so that the caller's shell cannot change
  // what a test sees.
  std::map<std::string, std::optional<std::string>> env;
  std::string working_dir;  // empty: the test's own
};

// The path of the pathsmith binary under test (PATHSMITH_BIN, set by CTest). Throws when it is
// unset, which fails the calling test.
std::string pathsmith_binary();

// Runs `program` with `args` (not including the program name), standard input from /dev/null.
// Throws std::runtime_error when the process cannot be started.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// run_process(pathsmith_binary(), args, options).
ProcessResult run_pathsmith(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace pathsmith::testing
