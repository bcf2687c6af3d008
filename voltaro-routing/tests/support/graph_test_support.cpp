#include "support/graph_test_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include <spdlog/sinks/base_sink.h>

#include "voltaro_routing/log.h"

namespace voltaro_routing::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pathsmith-graph-test.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

struct LogCapture::Sink final : spdlog::sinks::base_sink<std::mutex> {
  std::vector<LogLine> snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end())});
  }

 private:
  std::vector<LogLine> lines_;

 protected:
  void flush_() override {}
};

LogCapture::LogCapture(const std::string& target)
    : logger_(log::logger(target)),
      saved_sinks_(logger_.sinks()),
      saved_level_(logger_.level()),
      sink_(std::make_shared<Sink>()) {
  logger_.sinks().assign(1, sink_);
  logger_.set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() {
  logger_.sinks() = saved_sinks_;
  logger_.set_level(saved_level_);
}

std::vector<LogLine> LogCapture::lines() const { return sink_->snapshot(); }

std::vector<std::string> LogCapture::messages(spdlog::level::level_enum level) const {
  std::vector<std::string> result;
  for (const LogLine& line : lines()) {
    if (line.level == level) result.push_back(line.message);
  }
  return result;
}

void LogCapture::clear() { sink_->reset(); }

}  // namespace voltaro_routing::testing
