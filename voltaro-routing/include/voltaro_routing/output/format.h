#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Every number form the program writes into text: messages, reports, SQL text and JSON.
namespace voltaro_routing::format {

// Shortest decimal text that reads back to the same value, never with an exponent and without
// trailing zero decimals: 8.5, 47, 0.1, -0. Non-finite values print as inf, -inf and NaN.
std::string shortest(double value);
std::string shortest(float value);

// Exactly `decimals` decimals, rounded half to even on the exact binary value (12.34 → "12.3").
std::string fixed(double value, int decimals);

// `value` rounded half away from zero to `decimals` decimals, as a number (for JSON documents):
// round(value × 10^decimals) / 10^decimals in 64-bit arithmetic.
double round_half_away(double value, int decimals);
// The same computed in 32-bit arithmetic, for the values that documents round as 32-bit floats.
// It can differ from the 64-bit form: 0.45f gives 0.5f here but 0.4 there, because 0.45f × 10
// rounds to exactly 4.5 in 32 bits. A separate name, so that a float never switches form silently.
float round_half_away_32(float value, int decimals);

// A duration in milliseconds with one decimal, computed as (seconds + nanoseconds / 1e9) × 1000.
std::string duration_ms(std::chrono::nanoseconds elapsed);
double to_ms(std::chrono::nanoseconds elapsed);

// An integer with a comma between groups of three digits: 1234567 → "1,234,567".
std::string grouped(std::uint64_t value);
std::string grouped(std::int64_t value);

// The JSON form of a number: shortest round-trip digits, always with a fraction or an exponent
// (2.0, 0.001, 1e-7, 1.5e21); non-finite values become null.
std::string json_number(double value);

}  // namespace voltaro_routing::format
