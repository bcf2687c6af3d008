#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// Writing the files the programs produce (route documents, graph files) so that a reader never
// sees a half-written file and no file the user did not name as output is lost.
namespace voltaro_routing {

// Writes `content` to `path` through a temporary file in the same directory that is renamed over
// the target once complete, so a failed write never leaves a half document or damages an existing
// file. A new file gets the usual permissions (0666 less the umask).
//
// - A symbolic link at `path` stays: the file it points to is written.
// - An existing file that is not a regular file (a device, a FIFO) cannot be replaced by a rename
//   and is written directly.
// - An output that is the same file as one of `inputs` (same device and inode once links are
//   followed) is refused with Error "Refusing to write {path}: it is the same file as the input
//   {input}", and nothing is touched.
// - SIGINT, SIGTERM or SIGHUP during the write removes the temporary file before the program ends.
//
// Any other failure throws Error "Failed to write {path}" with the operating system's error text
// as its cause, e.g. "No such file or directory (os error 2)".
void write_file_atomically(const std::string& path, std::string_view content,
                           std::span<const std::string> inputs = {});

// Throws Error "Refusing to write {path}: it is the same file as the input {input}" when `path`
// names the same file as one of `inputs` (as the writers above do), so that a run can refuse an
// output before it does the work whose result would be written.
void refuse_overwriting_inputs(const std::string& path, std::span<const std::string> inputs);

// Receives the next piece of a file's content; throws when it cannot be written.
using ChunkWriter = std::function<void(std::string_view chunk)>;
// Hands a file's content, piece by piece, to the writer it is given.
using ContentProducer = std::function<void(const ChunkWriter&)>;

// The same for content too large to hold in memory at once. An exception from `produce` itself
// discards the temporary file and propagates unchanged.
void write_file_atomically(const std::string& path, const ContentProducer& produce,
                           std::span<const std::string> inputs = {});

// A file written in full under a temporary name beside `path` and put in place by commit(), so
// that a program can make several outputs appear together, or none of them: the temporary file
// is removed when the object goes uncommitted, also on SIGINT or SIGTERM (for one staged file at
// a time). The rules of write_file_atomically hold; an existing device or FIFO is written at once.
class StagedFile {
 public:
  // Writes the content and syncs it; throws as write_file_atomically does.
  StagedFile(const std::string& path, const ContentProducer& produce, std::span<const std::string> inputs = {});
  StagedFile(StagedFile&&) noexcept;
  StagedFile& operator=(StagedFile&&) noexcept;
  ~StagedFile();

  // Renames the file into place. Throws Error "Failed to write {path}" with the cause.
  void commit();

 private:
  struct Pending;
  std::string path_;
  std::unique_ptr<Pending> pending_;  // absent once committed or when written in place
};

}  // namespace voltaro_routing
