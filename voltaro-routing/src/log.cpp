#include "voltaro_routing/log.h"

#include <cstdlib>
#include <mutex>

#include <spdlog/cfg/env.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace voltaro_routing::log {
namespace {

// The level in upper case, right-aligned in five characters ("  INFO", " WARN", "ERROR").
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    static constexpr const char* names[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "ERROR", "  OFF"};
    const auto index = static_cast<std::size_t>(msg.level);
    const char* name = index < std::size(names) ? names[index] : "     ";
    dest.append(name, name + 5);
  }
  std::unique_ptr<spdlog::custom_flag_formatter> clone() const override {
    return std::make_unique<UpperLevelFlag>();
  }
};

std::shared_ptr<spdlog::sinks::sink> shared_sink() {
  static const auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  return sink;
}

std::unique_ptr<spdlog::formatter> line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<UpperLevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %n: %v");
  return formatter;
}

std::mutex& creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void init_from_env() {
  spdlog::set_formatter(line_formatter());
  spdlog::set_level(spdlog::level::err);
  // Directives that do not parse are ignored by spdlog; the error level set above then stays.
  spdlog::cfg::load_env_levels();
}

spdlog::logger& logger(const std::string& target) {
  std::lock_guard<std::mutex> lock(creation_mutex());
  if (auto existing = spdlog::get(target)) return *existing;
  auto created = std::make_shared<spdlog::logger>(target, shared_sink());
  spdlog::initialize_logger(created);
  created->flush_on(spdlog::level::trace);
  return *created;
}

}  // namespace voltaro_routing::log
