#include "run.h"

#include <cstdio>

#include "voltaro_routing/error.h"
#include "voltaro_routing/log.h"

namespace pathsmith {

int run(int, char**) {
  voltaro_routing::log::init_from_env();
  std::fputs(voltaro_routing::error_report(voltaro_routing::Error("the command line is not built yet")).c_str(), stderr);
  return 1;
}

}  // namespace pathsmith
