#pragma once

#include "cli.h"

namespace pathsmith {

// `pathsmith analyse`: loads the network (all of it, or a rectangle around the configured route),
// prints the connectivity report and, with --output, writes the results as JSON. Throws
// voltaro_routing::Error.
void run_analyse(const Analyse& options);

}  // namespace pathsmith
