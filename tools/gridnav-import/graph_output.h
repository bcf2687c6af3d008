#pragma once

#include <cstdint>
#include <string>

#include "voltaro_routing/graph/graph_writer.h"

#include "network.h"
#include "progress.h"

// The graph file written from a `Network`: a thin adapter onto the library's graph writer, which
// owns the byte layout, the grid and the embedded reverse adjacency; the main component it embeds
// is the network's largest strongly connected component.
namespace gridnav_import {

// The writer's content for `network` in format `version` (1..7). Version 1 stores horizontal
// lengths (its reader adds the climb); later versions store the length including the climb.
voltaro_routing::GraphFileContent graph_content(const Network& network, std::uint32_t version);

// Writes the file through a temporary name that is renamed over `path` only when complete,
// showing the encoding's progress on `progress` (in a phase the caller opened); refuses a `path`
// that is the OpenStreetMap `input` itself.
void write_graph(const std::string& path, const Network& network, std::uint32_t version, const std::string& input,
                 Progress& progress);

}  // namespace gridnav_import
