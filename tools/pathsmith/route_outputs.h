#pragma once

#include <string>

#include "cli.h"

namespace pathsmith {

// True when `a` and `b` would be written as one file: the same existing regular file (also through
// links), or the same place for a file still to be created. Devices and pipes are written where
// they are, each output in turn, so they never count as shared.
bool same_output_file(const std::string& a, const std::string& b);

// Refuses, before any work, a route run whose outputs (-o, --map, --gpx) name the same file: one
// would replace the other while both were reported as saved. Throws Error
// "--map {a} and --gpx {b} name the same file: give each output a path of its own".
void refuse_shared_outputs(const RouteOptions& options);

}  // namespace pathsmith
