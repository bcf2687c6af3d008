#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

namespace test_support {

struct LogLine {
  spdlog::level::level_enum level;
  std::string message;
};

// While alive, every message of the logger `target` (all levels) goes to lines() instead of the
// logger's normal output; the sinks and level are restored on destruction.
class LogCapture {
 public:
  explicit LogCapture(const std::string& target);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  LogCapture(LogCapture&&) = delete;
  LogCapture& operator=(LogCapture&&) = delete;

  std::vector<LogLine> lines() const;
  // The messages logged at exactly `level`, oldest first.
  std::vector<std::string> messages(spdlog::level::level_enum level) const;
  // Every message at `level` or above, oldest first.
  std::vector<std::string> messages_from(spdlog::level::level_enum level) const;
  void clear();

 private:
  struct Sink;
  spdlog::logger& logger_;
  std::vector<spdlog::sink_ptr> saved_sinks_;
  spdlog::level::level_enum saved_level_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace test_support
