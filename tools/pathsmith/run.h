#pragma once

#include "cli.h"

namespace pathsmith {

// Parses the command line, runs one command and returns the process exit status: 0 on success,
// 1 when the command fails (the error chain goes to standard error) or standard output cannot be
// written, 2 for a usage error.
int run(int argc, char** argv);

// Runs the flow of an already parsed command line. Throws voltaro_routing::Error.
void dispatch(const Cli& cli);

}  // namespace pathsmith
