/*
 * Tests to_pretty_json's text layout and number forms, and write_file_atomically's replacement,
 * failure and permission behaviour. Each write goes into a fresh directory from the local TempDir
 * class. The to_pretty_json cases compare the whole output string. The file tests inspect the
 * target and count the directory's entries to show that no temporary file is left.
 */
#include "voltaro_routing/json_output.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "voltaro_routing/error.h"

namespace {

// Binary mode returns the bytes unchanged, and rdbuf copies the whole stream at once.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer of a
    // non-const string.
    std::string pattern = (std::filesystem::temp_directory_path() / "json_output_test.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // Removes the directory and everything left in it when the test ends.
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

TEST(JsonOutput, PrettyPrintsSortedMembersWithTwoSpaceIndentAndNoTrailingNewline) {
  nlohmann::json doc;
  doc["type"] = "FeatureCollection";
  doc["features"] = nlohmann::json::array({nlohmann::json{{"b", 1}, {"a", nlohmann::json::array()}}});
  doc["properties"] = nlohmann::json::object();
  // Members come out sorted by key whatever the insertion order, empty containers print as [] and
  // {}, and the text ends at the closing brace.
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
  // Doubles keep a fractional part (12.0), exponents have no plus sign or padding, NaN and
  // infinity become null, and the full uint64 range prints exactly. Strings escape quote,
  // backslash, tab and control characters, while other UTF-8 passes through.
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

TEST(JsonOutput, SecondWriteReplacesTheFirstAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir.path() / "route.geojson";
  // The second content is shorter, so any leftover tail of the first would show. A single entry
  // afterwards means no temporary file remains.
  voltaro_routing::write_file_atomically(target.string(), "first, longer document");
  voltaro_routing::write_file_atomically(target.string(), "second");
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(JsonOutput, FailedWriteReportsTheSystemErrorAndKeepsTheOldFile) {
  TempDir dir;
  const auto missing_dir_target = dir.path() / "no-such-dir" / "route.geojson";
  try {
    voltaro_routing::write_file_atomically(missing_dir_target.string(), "x");
    FAIL() << "expected an error";
  } catch (const voltaro_routing::Error& e) {
    // ENOENT is reported as its message followed by its errno, 2.
    EXPECT_EQ(e.message(), "No such file or directory (os error 2)");
  }

  // A directory standing where the file should go cannot be replaced; nothing else is touched.
  const auto blocked = dir.path() / "blocked";
  std::filesystem::create_directory(blocked);
  // The target is a directory, so the write throws. The directory survives and stays the only
  // entry, so no temporary file is left.
  EXPECT_THROW(voltaro_routing::write_file_atomically(blocked.string(), "x"), voltaro_routing::Error);
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(JsonOutput, NewFileGetsTheUsualPermissions) {
  TempDir dir;
  const auto target = dir.path() / "out.json";
  // The expected 0644 is 0666 masked by 022. The old mask is restored before any assert, so a
  // failure cannot leave it changed.
  const mode_t old_mask = ::umask(022);
  voltaro_routing::write_file_atomically(target.string(), "{}");
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}
