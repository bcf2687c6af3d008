/*
 * Exercises write_file_atomically and StagedFile on real files in a temporary directory. The tests
 * cover replacement, error reports, permissions, refusing to overwrite an input, symbolic links,
 * devices and FIFOs, very long names, termination by signal, content produced in chunks, and
 * staging before commit. Most tests end by counting the directory's entries with entry_count,
 * which is how a leftover temporary file would show. The device test needs root for mknod, and the
 * signal test forks a child and watches the directory with inotify.
 */
#include "voltaro_routing/output/output_file.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"
#include "test_support/text_file.h"
#include "voltaro_routing/error.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_text_file;
using test_support::TempDir;
using test_support::write_text_file;

// Counts every entry, hidden ones included, so a temporary file of any name is noticed.
std::size_t entry_count(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(OutputFile, SecondWriteReplacesTheFirstAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir.path() / "route.geojson";
  // The second content is shorter, so a tail left over from the first would show.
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
    // The message names the target, and the system error comes as its single cause.
    EXPECT_EQ(e.message(), "Failed to write " + missing_dir_target.string());
    EXPECT_EQ(e.causes(), std::vector<std::string>{"No such file or directory (os error 2)"});
  }

  // A directory standing where the file should go cannot be replaced; nothing else is touched.
  const auto blocked = dir.path() / "blocked";
  std::filesystem::create_directory(blocked);
  // A directory in the target's place makes the write throw. The directory survives and stays the
  // only entry.
  EXPECT_THROW(voltaro_routing::write_file_atomically(blocked.string(), "x"), voltaro_routing::Error);
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(OutputFile, NewFileGetsTheUsualPermissions) {
  TempDir dir;
  const auto target = dir.path() / "out.json";
  // 0644 is 0666 under umask 022. The old mask comes back before any assert can return early.
  const mode_t old_mask = ::umask(022);
  voltaro_routing::write_file_atomically(target.string(), "{}");
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(OutputFile, AnOutputThatIsAnInputIsRefusedAndLeftAsItWas) {
  TempDir dir;
  const std::string input = dir.file("graph.bin");
  write_text_file(input, "the graph");
  fs::create_symlink(input, dir.file("link.bin"));
  fs::create_hard_link(input, dir.file("hard.bin"));
  // config.yaml is never created, yet the error still names graph.bin. So an input that does not
  // exist is passed over rather than failing the check.
  const std::vector<std::string> inputs = {dir.file("config.yaml"), input};
  // The same file by its own name, through a symbolic link and through a second hard link.
  for (const std::string& output : {input, dir.file("link.bin"), dir.file("hard.bin")}) {
    SCOPED_TRACE(output);
    try {
      voltaro_routing::write_file_atomically(output, "{}", inputs);
      FAIL() << "replaced an input";
    } catch (const voltaro_routing::Error& e) {
      EXPECT_EQ(e.message(), "Refusing to write " + output + ": it is the same file as the input " + input);
    }
    EXPECT_EQ(read_text_file(input), "the graph");
  }
  // Three entries (the graph, the link and the hard link) show that nothing was replaced or added
  // and the link was not turned into a file.
  EXPECT_TRUE(fs::is_symlink(dir.file("link.bin")));
  EXPECT_EQ(entry_count(dir.path()), 3u);
}

TEST(OutputFile, ASymbolicLinkStaysAndItsTargetIsWritten) {
  TempDir dir;
  fs::create_directory(dir.path() / "data");
  write_text_file(dir.path() / "data" / "route.json", "old");
  // The link's target is relative, so it resolves from the link's own directory.
  fs::create_symlink("data/route.json", dir.path() / "link.json");
  // A dangling link gets its target created.
  fs::create_symlink("data/new.json", dir.path() / "dangling.json");

  voltaro_routing::write_file_atomically(dir.file("link.json"), "new");
  voltaro_routing::write_file_atomically(dir.file("dangling.json"), "created");

  // Both names stay links: the writes went through them to the files in data. data holds just
  // those two files, so no temporary file is left there.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.json"));
  EXPECT_EQ(read_text_file(dir.path() / "data" / "route.json"), "new");
  EXPECT_EQ(read_text_file(dir.path() / "data" / "new.json"), "created");
  EXPECT_EQ(entry_count(dir.path() / "data"), 2u);
}

TEST(OutputFile, DevicesAndFifosAreWrittenWhereTheyAre) {
  TempDir dir;
  // A private copy of /dev/null: replacing it would show as a regular file in its place.
  const std::string device = dir.file("null");
  // makedev(1, 3) is the device number of /dev/null, and creating a device node needs root.
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod needs root";
  // The write must go into the device itself; replacing it would leave a regular file here.
  voltaro_routing::write_file_atomically(device, "discarded");
  EXPECT_TRUE(fs::is_character_file(device));

  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the read end non-blocking succeeds with no writer yet. A writer can then open the FIFO
  // without waiting for a reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  voltaro_routing::write_file_atomically(fifo, "through the pipe");
  char buffer[64] = {};
  // 16 is the length of the text, so all of it came through the pipe. The zeroed buffer terminates
  // the string.
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 16);
  EXPECT_EQ(std::string(buffer), "through the pipe");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  // Only the device and the FIFO remain in the directory.
  EXPECT_EQ(entry_count(dir.path()), 2u);
}

TEST(OutputFile, ANameNearTheLimitStillGetsATemporaryFile) {
  TempDir dir;
  const long name_max = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 20);
  // The name is name_max − 5 characters plus ".json", exactly the longest name allowed. A
  // temporary name made by adding to it would therefore be too long.
  const std::string target = dir.file(std::string(static_cast<std::size_t>(name_max) - 5, 'r') + ".json");
  voltaro_routing::write_file_atomically(target, "long");
  EXPECT_EQ(read_text_file(target), "long");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(OutputFile, TerminationDuringTheWriteRemovesTheTemporaryFile) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    // inotify reports the first file created in the directory, which is the temporary file. The
    // signal is therefore sent while the write is under way.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child uses _exit, so neither its copy of TempDir nor the test framework's teardown runs.
    // Exit code 2 marks a thrown error, 0 a finished write.
    if (child == 0) {
      // Large enough that the write is still running when the signal arrives.
      try {
        const std::string content(std::size_t{256} << 20, 'x');
        voltaro_routing::write_file_atomically((dir.path() / "big.bin").string(), content);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    ASSERT_GT(::read(watch, event, sizeof event), 0);  // the temporary file was created
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(watch);
    // If the child exited instead of dying from the signal, the write ended first and the case
    // shows nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write finished before the signal; status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    // The child must die from the very signal sent and leave the directory empty, so the temporary
    // file was removed even though the process ended by that signal.
    EXPECT_EQ(entry_count(dir.path()), 0u);
  }
}

TEST(OutputFile, ContentInPiecesLandsWholeAndAFailingProducerKeepsTheOldFile) {
  TempDir dir;
  const auto target = dir.path() / "results.json";
  // The producer receives a ChunkWriter and may call it any number of times; the pieces land in
  // the target in call order.
  voltaro_routing::write_file_atomically(target.string(), [](const voltaro_routing::ChunkWriter& write) {
    write("{\n");
    write("  \"a\": 1\n");
    write("}");
  });
  EXPECT_EQ(read_text_file(target), "{\n  \"a\": 1\n}");

  try {
    voltaro_routing::write_file_atomically(target.string(), [](const voltaro_routing::ChunkWriter& write) {
      write("half a docu");
      throw voltaro_routing::Error("producer failed");
    });
    FAIL() << "the producer's error was swallowed";
  } catch (const voltaro_routing::Error& e) {
    EXPECT_EQ(e.message(), "producer failed");  // not wrapped as a failure of the file
  }
  // The partial chunk never reaches the target, and the single entry shows the temporary file is
  // gone.
  EXPECT_EQ(read_text_file(target), "{\n  \"a\": 1\n}");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

// A staged file is complete on disk but stays out of sight until committed: an import that fails
// between writing and committing leaves the old file and no temporary one.
TEST(OutputFile, AStagedFileAppearsOnlyWhenCommitted) {
  TempDir dir;
  const auto target = dir.path() / "graph.bin";
  write_text_file(target, "old");
  // Builds a producer that writes one fixed text. The captured pointer is to a string literal, so
  // it outlives the producer.
  const auto content = [](const char* text) {
    return [text](const voltaro_routing::ChunkWriter& write) { write(text); };
  };
  {
    // Constructing a StagedFile writes the content to disk at once: two entries exist while the
    // target still reads old.
    voltaro_routing::StagedFile staged(target.string(), content("abandoned"));
    EXPECT_EQ(read_text_file(target), "old");
    EXPECT_EQ(entry_count(dir.path()), 2u);
  }
  // Leaving the scope without commit removes the staged file and keeps the old target.
  EXPECT_EQ(read_text_file(target), "old");
  EXPECT_EQ(entry_count(dir.path()), 1u);

  voltaro_routing::StagedFile staged(target.string(), content("new"));
  // The move hands the pending file to moved, which then commits it. The commit puts the new
  // content in place and leaves one entry.
  voltaro_routing::StagedFile moved = std::move(staged);
  EXPECT_EQ(read_text_file(target), "old");
  moved.commit();
  EXPECT_EQ(read_text_file(target), "new");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}
