#include "voltaro_routing/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "voltaro_routing/error.h"

namespace voltaro_routing {
namespace {

// Writes the whole buffer, retrying short writes and interrupted calls.
bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

void write_file_atomically(const std::string& path, std::string_view content) {
  write_file_atomically(path, [content](const ChunkWriter& write) { write(content); });
}

void write_file_atomically(const std::string& path, const std::function<void(const ChunkWriter&)>& produce) {
  // The temporary file sits in the target's directory, so the final rename stays on one file system.
  std::string temp = path + ".tmp.XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw os_error(errno);
  // mkstemp creates 0600; give the file the usual permissions of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  try {
    produce([fd](std::string_view chunk) {
      if (!write_all(fd, chunk)) throw os_error(errno);
    });
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  const bool ok = ::fsync(fd) == 0;
  const int write_errno = errno;
  if (::close(fd) != 0 || !ok) {
    const int err = ok ? errno : write_errno;
    ::unlink(temp.c_str());
    throw os_error(err);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw os_error(err);
  }
}

}  // namespace voltaro_routing
