/*
 * Redirects one named logger into memory for a test's lifetime. The constructor saves the logger's
 * sinks and level, installs a single capturing Sink, and lowers the level to trace. The destructor
 * puts the saved sinks and level back. Each query copies the captured lines under the sink's mutex
 * and then filters the copy.
 */
#include "test_support/log_capture.h"

#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "voltaro_routing/log.h"

namespace test_support {

// spdlog's base_sink locks mutex_ around each sink_it_ call. snapshot and reset take the same
// mutex, so they never see a half-appended line.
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
    // The payload is copied, because the message's text is only a view for the duration of the
    // call.
    lines_.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<LogLine> lines_;
};

LogCapture::LogCapture(const std::string& target)
    : logger_(voltaro_routing::log::logger(target)),
      saved_sinks_(logger_.sinks()),
      saved_level_(logger_.level()),
      sink_(std::make_shared<Sink>()) {
  // Replaces every sink with the capture sink, so nothing reaches the normal output while
  // capturing.
  logger_.sinks().assign(1, sink_);
  // Trace lets messages at every level through the logger's own filter.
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

std::vector<std::string> LogCapture::messages_from(spdlog::level::level_enum level) const {
  std::vector<std::string> result;
  for (const LogLine& line : lines()) {
    // Relies on spdlog's level order, from trace up to critical.
    if (line.level >= level) result.push_back(line.message);
  }
  return result;
}

void LogCapture::clear() { sink_->reset(); }

}  // namespace test_support
