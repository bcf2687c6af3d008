#pragma once

#include "cli.h"

namespace pathsmith {

// The `calculate-fast` flow: a route over the binary graph file. Throws voltaro_routing::Error.
void run_calculate_fast(const CalculateFast& options);

}  // namespace pathsmith
