#include "voltaro_routing/output/output_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"
#include "test_support/text_file.h"
#include "voltaro_routing/error.h"

namespace {

using test_support::read_text_file;
using test_support::TempDir;

}  // namespace

TEST(OutputFile, SecondWriteReplacesTheFirstAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir.path() / "route.geojson";
  voltaro_routing::write_file_atomically(target.string(), "first, longer document");
  voltaro_routing::write_file_atomically(target.string(), "second");
  EXPECT_EQ(read_text_file(target), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(OutputFile, FailedWriteReportsTheSystemErrorAndKeepsTheOldFile) {
  TempDir dir;
  const auto missing_dir_target = dir.path() / "no-such-dir" / "route.geojson";
  try {
    voltaro_routing::write_file_atomically(missing_dir_target.string(), "x");
    FAIL() << "expected an error";
  } catch (const voltaro_routing::Error& e) {
    EXPECT_EQ(e.message(), "No such file or directory (os error 2)");
  }

  // A directory standing where the file should go cannot be replaced; nothing else is touched.
  const auto blocked = dir.path() / "blocked";
  std::filesystem::create_directory(blocked);
  EXPECT_THROW(voltaro_routing::write_file_atomically(blocked.string(), "x"), voltaro_routing::Error);
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(OutputFile, NewFileGetsTheUsualPermissions) {
  TempDir dir;
  const auto target = dir.path() / "out.json";
  const mode_t old_mask = ::umask(022);
  voltaro_routing::write_file_atomically(target.string(), "{}");
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(OutputFile, ContentInPiecesLandsWholeAndAFailingProducerKeepsTheOldFile) {
  TempDir dir;
  const auto target = dir.path() / "results.json";
  voltaro_routing::write_file_atomically(target.string(), [](const voltaro_routing::ChunkWriter& write) {
    write("{\n");
    write("  \"a\": 1\n");
    write("}");
  });
  EXPECT_EQ(read_text_file(target), "{\n  \"a\": 1\n}");

  EXPECT_THROW(voltaro_routing::write_file_atomically(target.string(),
                                                      [](const voltaro_routing::ChunkWriter& write) {
                                                        write("half a docu");
                                                        throw voltaro_routing::Error("producer failed");
                                                      }),
               voltaro_routing::Error);
  EXPECT_EQ(read_text_file(target), "{\n  \"a\": 1\n}");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}
