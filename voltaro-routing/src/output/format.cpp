/*
 * Turns numbers and durations into text: shortest round-trip decimals without an exponent, fixed
 * decimals, half-away rounding, milliseconds from nanoseconds, comma-grouped integers and JSON
 * number text. shortest_digits is the shared step. It reads std::to_chars scientific output and
 * splits it into a sign, the significant digits and the position of the decimal point.
 * shortest_fixed and json_number then lay these parts out in different ways. Non-finite values are
 * caught before that step and become "NaN", "inf" or "-inf", or null in JSON.
 */
#include "voltaro_routing/output/format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace voltaro_routing::format {
namespace {

template <typename T>
std::string non_finite(T value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// Shortest round-trip digits of `value` and the decimal exponent of the first one:
// value = 0.d1d2d3… × 10^point. Returns false for non-finite values.
struct Digits {
  bool negative = false;
  std::string digits;
  int point = 0;
};

template <typename T>
Digits shortest_digits(T value) {
  std::array<char, 64> buf{};
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view text(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));
  Digits out;
  if (text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  // Scientific notation puts the point after the first digit, and adding one converts that to the
  // 0.d1d2… form. For example, "1.5e+00" gives point 1 and "2.5e-03" gives point -2.
  out.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  return out;
}

template <typename T>
std::string shortest_fixed(T value) {
  if (!std::isfinite(value)) return non_finite(value);
  const Digits d = shortest_digits(value);
  const auto length = static_cast<int>(d.digits.size());
  // Built by appending in place: GCC 12 at -O3 reports a false -Wrestrict inside libstdc++ for
  // `"literal" + std::string` temporaries.
  std::string out;
  if (d.negative) out.push_back('-');
  // Negative zero keeps its sign and prints as "-0".
  if (d.digits == "0") {
    out.push_back('0');
    return out;
  }
  // For example, 0.0025 (digits "25", point -2) gives "0.0025"; 1500 (digits "15", point 4) pads
  // to "1500"; 1.5 (digits "15", point 1) splits into "1.5".
  if (d.point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-d.point), '0');
    out.append(d.digits);
  } else if (d.point >= length) {
    out.append(d.digits);
    out.append(static_cast<std::size_t>(d.point - length), '0');
  } else {
    const auto point = static_cast<std::size_t>(d.point);
    out.append(d.digits, 0, point);
    out.push_back('.');
    out.append(d.digits, point);
  }
  return out;
}

}  // namespace

std::string shortest(double value) { return shortest_fixed(value); }
std::string shortest(float value) { return shortest_fixed(value); }

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite(value);
  std::array<char, 512> buf{};
  const auto result =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  return std::string(buf.data(), result.ptr);
}

// std::round moves halves away from zero. For example, -1.25 with one decimal scales to -12.5,
// rounds to -13 and returns -1.3.
double round_half_away(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// The scale and the product are floats, so the rounding happens at single precision.
float round_half_away_32(float value, int decimals) {
  const auto scale = static_cast<float>(std::pow(10.0, decimals));
  return std::round(value * scale) / scale;
}

// Whole seconds are split off so that the nanosecond part converted to double stays below 1e9 and
// keeps its precision for long durations. For example, 1,500,000 ns gives 0 s plus 0.0015 s, which
// is 1.5 ms.
double to_ms(std::chrono::nanoseconds elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = elapsed - seconds;
  return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

std::string duration_ms(std::chrono::nanoseconds elapsed) { return fixed(to_ms(elapsed), 1); }

// A comma goes before each digit whose remaining count is a multiple of three. For 1234567 (seven
// digits) that happens at i=1 and i=4, giving "1,234,567".
std::string grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string grouped(std::int64_t value) {
  if (value >= 0) return grouped(static_cast<std::uint64_t>(value));
  std::string out = "-";
  // The negation is done in unsigned arithmetic, so INT64_MIN yields 9223372036854775808 without
  // signed overflow.
  out.append(grouped(static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value)));
  return out;
}

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  // Shortest digits, laid out the way JSON writers commonly do: plain decimals for magnitudes
  // from 1e-5 up to 1e16, an exponent outside that range.
  const Digits d = shortest_digits(value);
  const std::string& digits = d.digits;
  const int length = static_cast<int>(digits.size());
  const int kk = d.point;  // 10^(kk-1) <= |value| < 10^kk
  std::string out;
  if (d.negative) out.push_back('-');
  // For example, 1500 (digits "15", kk 4) gives "1500.0", 12.5 gives "12.5", and zero (digits "0",
  // kk 1) gives "0.0".
  if (kk > 0 && kk <= 16) {
    const auto point = static_cast<std::size_t>(kk);
    if (length <= kk) {
      out.append(digits);
      out.append(static_cast<std::size_t>(kk - length), '0');
      out.append(".0");
    } else {
      out.append(digits, 0, point);
      out.push_back('.');
      out.append(digits, point);
    }
  } else if (kk > -5 && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits);
  } else {
    out.push_back(digits.front());
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.append(std::to_string(kk - 1));
  }
  return out;
}

}  // namespace voltaro_routing::format
