/*
 * Maps a graph file read-only into memory and owns the mapping through a movable handle.
 * map_read_only opens the file, rejects directories and returns an empty handle for a zero-length
 * file. Otherwise it maps the whole length privately, then closes the descriptor, which the
 * mapping does not need; failures raise Error. Moves hand over the pointer and size and leave the
 * source empty, and unmap releases the mapping on destruction or reassignment.
 */
#include "voltaro_routing/graph/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "input_file.h"
#include "voltaro_routing/error.h"

namespace voltaro_routing {

FileMapping FileMapping::map_read_only(const std::string& path) {
  int fd = -1;
  try {
    fd = detail::open_for_reading(path);
  } catch (const Error& e) {
    throw e.context("Failed to open graph file: " + path);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    throw Error("Failed to memory-map graph file", {os_error_text(err)});
  }
  if (S_ISDIR(info.st_mode)) {
    // It opens, but mapping it fails with a cause ("No such device") that does not say why.
    ::close(fd);
    throw Error("Failed to open graph file: " + path, {os_error_text(EISDIR)});
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size == 0) {
    // mmap refuses a zero length; an empty file is simply too small, which open reports.
    ::close(fd);
    return FileMapping();
  }
  void* addr = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is saved before close, which may overwrite it, so a failed mmap reports its own cause.
  const int err = errno;
  ::close(fd);
  if (addr == MAP_FAILED) throw Error("Failed to memory-map graph file", {os_error_text(err)});
  return FileMapping(static_cast<const std::uint8_t*>(addr), size);
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

FileMapping::~FileMapping() { unmap(); }

void FileMapping::unmap() noexcept {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace voltaro_routing
