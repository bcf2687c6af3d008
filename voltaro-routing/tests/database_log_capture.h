/*
 * The header gives tests a scoped capture of one named logger's output. The constructor swaps that
 * logger's sinks for a 256-entry ring buffer that keeps only message text, and lowers the level to
 * debug. The destructor puts back the saved sinks and level.
 */
#pragma once

// Test helper: collects the messages one logger emits while it is alive, at debug level and up,
// instead of printing them.

#include <memory>
#include <string>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "voltaro_routing/log.h"

class LogCapture {
 public:
  // saved_sinks_ and saved_level_ are declared after logger_, so they copy the logger's state
  // before the body replaces it.
  explicit LogCapture(const std::string& target)
      : logger_(voltaro_routing::log::logger(target)),
        sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)),
        saved_sinks_(logger_.sinks()),
        saved_level_(logger_.level()) {
    // The "%v" pattern keeps only the message text, with no time, level or logger name.
    sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::utc, ""));
    logger_.sinks() = {sink_};
    logger_.set_level(spdlog::level::debug);
  }
  ~LogCapture() {
    logger_.sinks() = saved_sinks_;
    logger_.set_level(saved_level_);
  }
  // Copy and move are deleted, so exactly one object restores the logger.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  LogCapture(LogCapture&&) = delete;
  LogCapture& operator=(LogCapture&&) = delete;

  // This returns at most the 256 most recent messages, oldest first.
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  spdlog::logger& logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::vector<spdlog::sink_ptr> saved_sinks_;
  spdlog::level::level_enum saved_level_;
};
