#include "calculate_fast.h"

#include "voltaro_routing/error.h"

namespace pathsmith {

void run_calculate_fast(const CalculateFast&) {
  throw voltaro_routing::Error("The calculate-fast command is not available in this build yet");
}

}  // namespace pathsmith
