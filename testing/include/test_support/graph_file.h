#pragma once

#include <optional>
#include <utility>

#include "voltaro_routing/graph/graph_writer.h"

namespace test_support {

// Adds a residential road between nodes `a` and `b` of `g`, one edge each way, as long as the
// great-circle distance between them, with the elevations (at a, at b) when given.
void add_two_way(voltaro_routing::GraphFileContent& g, voltaro_routing::NodeIndex a, voltaro_routing::NodeIndex b,
                 std::optional<std::pair<float, float>> elevations = std::nullopt);

}  // namespace test_support
