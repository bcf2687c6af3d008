#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

// Helpers for the graph file tests: a temporary directory removed with the fixture, and a capture
// of one logger's messages in place of its normal output.
namespace voltaro_routing::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

struct LogLine {
  spdlog::level::level_enum level;
  std::string message;
};

// While alive, the messages of `target` (all levels) go to lines() instead of standard output.
class LogCapture {
 public:
  explicit LogCapture(const std::string& target);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  std::vector<std::string> messages(spdlog::level::level_enum level) const;
  void clear();

 private:
  struct Sink;
  spdlog::logger& logger_;
  std::vector<spdlog::sink_ptr> saved_sinks_;
  spdlog::level::level_enum saved_level_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace voltaro_routing::testing
