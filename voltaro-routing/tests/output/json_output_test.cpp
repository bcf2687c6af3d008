/*
 * Checks to_pretty_json from the output directory. The cases cover sorted keys, two-space
 * indentation and no trailing newline, then the JSON text of doubles, widened floats, NaN and
 * infinity, 64-bit integers, booleans and escaped strings.
 */
#include "voltaro_routing/output/json_output.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

TEST(JsonOutput, PrettyPrintsSortedMembersWithTwoSpaceIndentAndNoTrailingNewline) {
  nlohmann::json doc;
  doc["type"] = "FeatureCollection";
  doc["features"] = nlohmann::json::array({nlohmann::json{{"b", 1}, {"a", nlohmann::json::array()}}});
  doc["properties"] = nlohmann::json::object();
  // The whole document is compared as one string, so any change in spacing, key order or the final
  // newline fails.
  EXPECT_EQ(voltaro_routing::to_pretty_json(doc),
            "{\n"
            "  \"features\": [\n"
            "    {\n"
            "      \"a\": [],\n"
            "      \"b\": 1\n"
            "    }\n"
            "  ],\n"
            "  \"properties\": {},\n"
            "  \"type\": \"FeatureCollection\"\n"
            "}");
}

TEST(JsonOutput, WritesNumbersInTheirJsonForms) {
  struct Case { nlohmann::json value; const char* expected; };
  // 12.0 keeps its fraction, and NaN and infinity become null because JSON has no such numbers.
  const Case cases[] = {
      {12.0, "12.0"},
      {static_cast<double>(47.1f), "47.099998474121094"},  // a widened float shows its binary expansion
      {1e-7, "1e-7"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::uint64_t{18446744073709551615ULL}, "18446744073709551615"},
      {std::int64_t{-42}, "-42"},
      {true, "true"},
      {"quote \" backslash \\ tab \t ctrl \x01 ünïcode", "\"quote \\\" backslash \\\\ tab \\t ctrl \\u0001 ünïcode\""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(voltaro_routing::to_pretty_json(cases[i].value), cases[i].expected);
  }
}
