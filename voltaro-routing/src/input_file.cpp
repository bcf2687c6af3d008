/*
 * Opens an input file and checks its kind with fstat on the already open descriptor, so the check
 * is made on the same file that will be read. Regular files and directories are returned; any
 * other kind is closed and refused with a message that names its kind.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "voltaro_routing/error.h"

namespace voltaro_routing::detail {
namespace {

const char* file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "an unknown kind of file";
}

}  // namespace

int open_for_reading(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw os_error(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // errno is saved first because the close call below may overwrite it before the exception is
    // built.
    const int err = errno;
    ::close(fd);
    throw os_error(err);
  }
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw Error(fmt::format("not a regular file ({})", file_kind(info.st_mode)));
  }
  return fd;
}

}  // namespace voltaro_routing::detail
