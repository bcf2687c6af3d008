#include "voltaro_routing/log.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>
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

// Guards `current_filter`, `spdlog_started` and the creation of loggers, so that a logger never
// misses a filter installed while it is being created.
std::mutex& state_mutex() {
  static std::mutex mutex;
  return mutex;
}

Filter& current_filter() {
  static Filter filter;
  return filter;
}

// Whether a logger exists, and with it spdlog's registry, which builds a formatter of its own when
// it starts: a run that asks for no logger (help, --version, a usage error) never starts spdlog.
bool& spdlog_started() {
  static bool started = false;
  return started;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool level_from_name(std::string_view text, spdlog::level::level_enum& level) {
  std::string name(trim(text));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name.empty()) return false;
  // spdlog::level::from_str answers "off" for unknown names, so "off" itself is checked by name.
  level = spdlog::level::from_str(name);
  return level != spdlog::level::off || name == "off";
}

}  // namespace

spdlog::level::level_enum Filter::level_for(std::string_view target) const {
  spdlog::level::level_enum level = default_level;
  std::size_t best = 0;
  bool found = false;
  for (const auto& [name, directive_level] : targets) {
    const bool covers =
        target.starts_with(name) && (target.size() == name.size() || target.substr(name.size()).starts_with("::"));
    // ">=" so that of two directives for the same name the later one wins.
    if (covers && (!found || name.size() >= best)) {
      level = directive_level;
      best = name.size();
      found = true;
    }
  }
  return level;
}

Filter parse_filter(std::string_view text) {
  Filter filter;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view directive = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);

    const auto equals = directive.find('=');
    spdlog::level::level_enum level{};
    if (equals == std::string_view::npos) {
      if (level_from_name(directive, level)) filter.default_level = level;
      continue;
    }
    const std::string_view target = trim(directive.substr(0, equals));
    if (!level_from_name(directive.substr(equals + 1), level)) continue;
    if (target.empty()) {
      filter.default_level = level;
    } else {
      filter.targets.emplace_back(std::string(target), level);
    }
  }
  return filter;
}

void init(const Filter& filter) {
  std::lock_guard<std::mutex> lock(state_mutex());
  current_filter() = filter;
  if (!spdlog_started()) return;
  spdlog::apply_all([&filter](const std::shared_ptr<spdlog::logger>& existing) {
    existing->set_level(filter.level_for(existing->name()));
  });
}

void init_from_env() {
  const char* text = std::getenv("SPDLOG_LEVEL");
  init(parse_filter(text == nullptr ? "" : text));
}

spdlog::logger& logger(const std::string& target) {
  std::lock_guard<std::mutex> lock(state_mutex());
  if (auto existing = spdlog::get(target)) return *existing;
  auto created = std::make_shared<spdlog::logger>(target, shared_sink());
  created->set_formatter(line_formatter());
  created->set_level(current_filter().level_for(target));
  created->flush_on(spdlog::level::trace);
  spdlog::register_logger(created);  // in the registry, spdlog::set_level and spdlog::get reach it
  spdlog_started() = true;
  return *created;
}

}  // namespace voltaro_routing::log
