/*
 * Throws Error unless the version lies in the inclusive range min_version to max_version, naming
 * both bounds.
 */
#include "voltaro_routing/graph/graph_format.h"

#include <fmt/format.h>

#include "voltaro_routing/error.h"

namespace voltaro_routing::graph_format {

void require_supported_version(std::uint32_t version) {
  if (version >= min_version && version <= max_version) return;
  throw Error(fmt::format("Unsupported graph format version: {} (expected {}\u2013{})", version, min_version,
                          max_version));
}

}  // namespace voltaro_routing::graph_format
