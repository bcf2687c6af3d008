/*
 * Pins down the text produced by each helper in voltaro_routing::format: shortest, fixed,
 * duration_ms, grouped and json_number. It also checks the value-returning round_half_away and its
 * 32-bit form. Every expectation is an exact string or number, so any change to rounding, exponent
 * switching or float handling fails a case.
 */
#include "voltaro_routing/output/format.h"

#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace fmtn = voltaro_routing::format;

TEST(Format, ShortestHasNoExponentAndNoTrailingZeros) {
  struct Case { double value; const char* expected; };
  // shortest never switches to an exponent, so 1e21 prints all 22 digits and 1e-7 keeps its
  // leading zeros.
  const Case cases[] = {
      {8.5, "8.5"}, {47.0, "47"}, {0.1, "0.1"}, {-0.0, "-0"}, {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"}, {123456.789, "123456.789"}, {std::numeric_limits<double>::infinity(), "inf"},
      {std::nan(""), "NaN"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fmtn::shortest(cases[i].value), cases[i].expected);
  }
  // A float prints its own shortest form, not that of the double it widens to.
  EXPECT_EQ(fmtn::shortest(0.65f), "0.65");
  // FLT_MAX prints as its eight significant float digits followed by zeros, 39 digits in all.
  EXPECT_EQ(fmtn::shortest(3.4028235e38f), "340282350000000000000000000000000000000");
}

TEST(Format, FixedRoundsHalfToEvenOnTheBinaryValue) {
  struct Case { double value; int decimals; const char* expected; };
  // 0.25 and 2.5 are exact ties and go down to the even digit, while 0.75 and 3.5 go up to it.
  // 1.005 is stored just below its decimal value and stays 1.00.
  const Case cases[] = {
      {12.34, 1, "12.3"}, {0.25, 1, "0.2"}, {0.75, 1, "0.8"}, {2.5, 0, "2"}, {3.5, 0, "4"},
      {0.15, 1, "0.1"},  // 0.15 is just below .15 in binary
      {1.005, 2, "1.00"}, {-1.25, 1, "-1.2"}, {7.0, 2, "7.00"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fmtn::fixed(cases[i].value, cases[i].decimals), cases[i].expected);
  }
}

TEST(Format, DurationIsMillisecondsWithOneDecimal) {
  // 12,340 µs is 12.34 ms and shows as 12.3. 2,000,050,000 ns is 2000.05 ms and shows as 2000.0.
  EXPECT_EQ(fmtn::duration_ms(std::chrono::microseconds(12340)), "12.3");
  EXPECT_EQ(fmtn::duration_ms(std::chrono::nanoseconds(2'000'050'000)), "2000.0");
  EXPECT_EQ(fmtn::duration_ms(std::chrono::nanoseconds(0)), "0.0");
}

TEST(Format, RoundHalfAwayFromZero) {
  EXPECT_EQ(fmtn::round_half_away(2.5, 0), 3.0);
  EXPECT_EQ(fmtn::round_half_away(-2.5, 0), -3.0);
  EXPECT_DOUBLE_EQ(fmtn::round_half_away(1.23456789, 6), 1.234568);
  // In 32 bits the product is rounded to a float before round(): 0.45f × 10 becomes exactly 4.5.
  EXPECT_EQ(fmtn::round_half_away_32(0.45f, 1), 0.5f);
  // In double the same product stays just below 4.5, so it rounds to 4 and gives 0.4.
  EXPECT_EQ(fmtn::round_half_away(static_cast<double>(0.45f), 1), 0.4);
  EXPECT_EQ(fmtn::round_half_away_32(-2.5f, 0), -3.0f);
  // 431.25f times 10 is exactly 4312.5, which rounds away from zero to 4313.
  EXPECT_EQ(fmtn::round_half_away_32(431.25f, 1), 431.3f);
}

TEST(Format, GroupedThousands) {
  EXPECT_EQ(fmtn::grouped(std::uint64_t{0}), "0");
  EXPECT_EQ(fmtn::grouped(std::uint64_t{999}), "999");
  EXPECT_EQ(fmtn::grouped(std::uint64_t{1000}), "1,000");
  EXPECT_EQ(fmtn::grouped(std::uint64_t{1234567}), "1,234,567");
  // The minus sign comes before the grouped digits.
  EXPECT_EQ(fmtn::grouped(std::int64_t{-1234567}), "-1,234,567");
}

TEST(Format, JsonNumberAlwaysShowsItIsAFloat) {
  struct Case { double value; const char* expected; };
  // Whole values keep .0. Exponent form is used for 1e-7, 1e16 and 1.5e21 but not for 0.0001 or
  // 1234567890123456. NaN and infinity become null.
  const Case cases[] = {
      {2.0, "2.0"}, {0.0, "0.0"}, {-0.5, "-0.5"}, {1e-7, "1e-7"}, {0.0001, "0.0001"},
      {1.5e21, "1.5e21"}, {1e16, "1e16"}, {1234567890123456.0, "1234567890123456.0"},
      {47.123456, "47.123456"}, {std::nan(""), "null"}, {std::numeric_limits<double>::infinity(), "null"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fmtn::json_number(cases[i].value), cases[i].expected);
  }
}
