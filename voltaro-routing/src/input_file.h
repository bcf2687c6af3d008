#pragma once

#include <string>

// Opening the files the library reads (graph file, configuration files).
namespace voltaro_routing::detail {

// Opens `path` read-only and returns the descriptor. Never blocks: a FIFO, device or socket is
// closed again and refused with Error "not a regular file ({kind})", because reading one would
// wait for a writer or never end. A directory opens; its readers report why it cannot be read.
// Throws the operating-system error when the open fails.
int open_for_reading(const std::string& path);

}  // namespace voltaro_routing::detail
