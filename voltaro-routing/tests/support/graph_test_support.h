#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

// Helpers for the graph file tests; the temporary directory and the log capture are the shared ones.
namespace voltaro_routing::testing {

using test_support::LogCapture;
using test_support::LogLine;
using test_support::TempDir;

// The whole content of `path`; empty when it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::string& path);

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace voltaro_routing::testing
