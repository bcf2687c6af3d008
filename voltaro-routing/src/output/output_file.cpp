#include "voltaro_routing/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "voltaro_routing/error.h"

namespace voltaro_routing {
namespace {

namespace fs = std::filesystem;

// A failure of the file itself (open, write, sync, rename), carried out of the producer's calls as
// an errno; only these get the path as context, the producer's own errors pass unchanged.
struct WriteFailure {
  int errnum;
};

constexpr std::string_view temp_suffix = ".tmp.XXXXXX";
// The kernel's own limit on following links; more hops means a loop.
constexpr int max_link_hops = 40;

// Writes the whole buffer, retrying short writes and interrupted calls.
void write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw WriteFailure{errno};
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Hands `produce` a writer of the open file `fd`.
void produce_into(int fd, const ContentProducer& produce) {
  produce([fd](std::string_view chunk) { write_all(fd, chunk); });
}

// The file a write to `path` lands in: symbolic links at the end of the path are followed, also a
// dangling one (its target is created), so that the link itself is never replaced.
std::string follow_links(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < max_link_hops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code ec;
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) throw WriteFailure{ec.value()};
    current = target.is_absolute() ? target.string() : (fs::path(current).parent_path() / target).string();
  }
  throw WriteFailure{ELOOP};
}

void refuse_inputs(const std::string& path, const struct stat& output, std::span<const std::string> inputs) {
  for (const std::string& input : inputs) {
    struct stat info {};
    if (::stat(input.c_str(), &info) == 0 && info.st_dev == output.st_dev && info.st_ino == output.st_ino) {
      throw Error(fmt::format("Refusing to write {}: it is the same file as the input {}", path, input));
    }
  }
}

// A device or FIFO is written where it is: renaming a regular file over it would replace it.
void write_in_place(const std::string& path, const ContentProducer& produce) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw WriteFailure{errno};
  try {
    produce_into(fd, produce);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw WriteFailure{errno};
}

// "{dir}/{name}.tmp.XXXXXX", with the name shortened where needed so that the temporary name
// stays within the directory's file-name limit even when the target's name is near it.
std::string temp_template(const std::string& target) {
  const fs::path path(target);
  const fs::path dir = path.parent_path();
  const long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
  std::string name = path.filename().string();
  if (name.size() + temp_suffix.size() > name_max) name.resize(name_max - temp_suffix.size());
  return (dir / (name + std::string(temp_suffix))).string();
}

// The temporary file being written, for the signal handler. A fixed buffer, because the handler
// may only read memory that is never reallocated.
char pending_temp[PATH_MAX];
volatile std::sig_atomic_t has_pending_temp = 0;

extern "C" void remove_temp_and_reraise(int signal) {
  if (has_pending_temp != 0) ::unlink(pending_temp);
  // Back to the default action (installed only over it), which ends the program once the handler returns.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The signals that end the program by default and are sent to stop it: an interrupt, a kill
// request, and the hang-up of a closed terminal or session.
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t cleanup_signal_count = std::size(cleanup_signals);

// Owns the temporary file while it is written: the cleanup signals remove it before they end the
// program, and the destructor removes it unless it was renamed into place. Signals whose action
// the program changed (ignored, or its own handler) are left alone.
class TempFile {
 public:
  explicit TempFile(const std::string& target) : name_(temp_template(target)) {
    for (std::size_t i = 0; i < cleanup_signal_count; ++i) install_handler(cleanup_signals[i], old_actions_[i]);
    const SignalsBlocked blocked;
    fd_ = ::mkstemp(name_.data());
    if (fd_ < 0) {
      const int err = errno;
      restore_handlers();
      throw WriteFailure{err};
    }
    if (name_.size() < sizeof pending_temp) {
      std::memcpy(pending_temp, name_.c_str(), name_.size() + 1);
      has_pending_temp = 1;
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  ~TempFile() {
    {
      const SignalsBlocked blocked;
      if (fd_ >= 0) ::close(fd_);
      if (!renamed_) ::unlink(name_.c_str());
      has_pending_temp = 0;
    }
    restore_handlers();
  }

  int fd() const { return fd_; }

  // Closes the file; false with errno set when the close reports a failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

  void rename_to(const std::string& target) {
    const SignalsBlocked blocked;
    if (std::rename(name_.c_str(), target.c_str()) != 0) throw WriteFailure{errno};
    renamed_ = true;
    has_pending_temp = 0;
  }

 private:
  // The cleanup signals held back for the life of the object, so that the temporary file and the
  // handler's record of it change together.
  class SignalsBlocked {
   public:
    SignalsBlocked() {
      sigset_t set;
      sigemptyset(&set);
      for (const int signal : cleanup_signals) sigaddset(&set, signal);
      ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

   private:
    sigset_t old_;
  };

  static void install_handler(int signal, std::optional<struct sigaction>& old) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0) {
      return;
    }
    struct sigaction action {};
    action.sa_handler = remove_temp_and_reraise;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal, &action, nullptr) == 0) old = current;
  }

  void restore_handlers() {
    for (std::size_t i = 0; i < cleanup_signal_count; ++i) {
      if (old_actions_[i]) ::sigaction(cleanup_signals[i], &*old_actions_[i], nullptr);
      old_actions_[i].reset();
    }
  }

  std::string name_;
  int fd_ = -1;
  bool renamed_ = false;
  // The actions replaced, by position in `cleanup_signals`.
  std::optional<struct sigaction> old_actions_[cleanup_signal_count];
};

// Writes `produce` into a new temporary file beside `target`, complete and synced, not yet in place.
std::unique_ptr<TempFile> write_temporary(const std::string& target, const ContentProducer& produce) {
  auto temp = std::make_unique<TempFile>(target);
  // mkstemp creates 0600; give the file the usual permissions of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(temp->fd(), 0666 & ~mask);
  produce_into(temp->fd(), produce);  // the temporary file goes with `temp` if this throws
  if (::fsync(temp->fd()) != 0) throw WriteFailure{errno};
  if (!temp->close()) throw WriteFailure{errno};
  return temp;
}

}  // namespace

struct StagedFile::Pending {
  std::unique_ptr<TempFile> temp;
  std::string target;  // the file the path leads to, links followed
};

StagedFile::StagedFile(const std::string& path, const ContentProducer& produce, std::span<const std::string> inputs)
    : path_(path) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists) refuse_inputs(path, existing, inputs);
  try {
    // Opened by the given path, so that links such as /dev/stdout reach what they stand for.
    if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
      write_in_place(path, produce);
    } else {
      std::string target = follow_links(path);
      pending_ = std::make_unique<Pending>(Pending{write_temporary(target, produce), std::move(target)});
    }
  } catch (const WriteFailure& failure) {
    throw os_error(failure.errnum).context(fmt::format("Failed to write {}", path));
  }
}

void refuse_overwriting_inputs(const std::string& path, std::span<const std::string> inputs) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) refuse_inputs(path, existing, inputs);
}

StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

void StagedFile::commit() {
  if (!pending_) return;
  try {
    pending_->temp->rename_to(pending_->target);
  } catch (const WriteFailure& failure) {
    throw os_error(failure.errnum).context(fmt::format("Failed to write {}", path_));
  }
  pending_.reset();
}

void write_file_atomically(const std::string& path, const ContentProducer& produce,
                           std::span<const std::string> inputs) {
  StagedFile(path, produce, inputs).commit();
}

void write_file_atomically(const std::string& path, std::string_view content, std::span<const std::string> inputs) {
  write_file_atomically(path, [content](const ChunkWriter& write) { write(content); }, inputs);
}

}  // namespace voltaro_routing
