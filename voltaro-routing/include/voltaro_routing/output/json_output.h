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

}  // namespace voltaro_routing
