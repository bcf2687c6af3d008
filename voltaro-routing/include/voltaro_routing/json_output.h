#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Writing the JSON documents the program produces (route GeoJSON, analysis results).
namespace voltaro_routing {

// Pretty-prints `value` with two-space indentation, every member and element on its own line,
// ": " between key and value, members in ascending byte order of their keys, and no trailing
// newline. Floating-point numbers are written in their shortest round-trip form, always with a
// fraction or exponent (2.0, 1e-7); non-finite ones as null. Integers are written as integers.
std::string to_pretty_json(const nlohmann::json& value);

// Writes `content` to `path` through a temporary file in the same directory that is renamed over
// the target once complete, so a failed write never leaves a half document or damages an existing
// file. Throws Error with the operating system's error text.
void write_file_atomically(const std::string& path, std::string_view content);

}  // namespace voltaro_routing
