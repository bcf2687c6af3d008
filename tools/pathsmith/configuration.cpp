#include "configuration.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace pathsmith {
namespace {

namespace fs = std::filesystem;

// The XDG base directory rule: a relative or empty value is ignored.
std::optional<fs::path> user_config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && fs::path(home).is_absolute()) return fs::path(home) / ".config";
  return std::nullopt;
}

// The installed sample, found from where the running program lies so that an installation works
// under any prefix (PATHSMITH_SAMPLE_CONFIG is the path from the bin/ directory to it).
std::optional<fs::path> installed_sample() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return (program.parent_path() / PATHSMITH_SAMPLE_CONFIG).lexically_normal();
}

}  // namespace

std::vector<std::string> default_config_dirs() {
  std::vector<std::string> dirs;
  if (const auto home = user_config_home()) dirs.push_back((*home / "pathsmith").string());
  if (const auto sample = installed_sample()) dirs.push_back(sample->string());
  return dirs;
}

voltaro_routing::Config load_config(const std::optional<std::string>& config_dir) {
  if (config_dir) return voltaro_routing::Config::load_from_dir(*config_dir);
  return voltaro_routing::Config::load_from_dir(config_dir_text(config_dir), default_config_dirs());
}

std::string config_dir_text(const std::optional<std::string>& config_dir) { return config_dir.value_or("config"); }

std::string configured_point_note(const voltaro_routing::Config& config, const char* which) {
  return fmt::format("The {} comes from {} (no {} was given on the command line).", which,
                     (fs::path(config.dir) / "navigation.yaml").string(), which);
}

}  // namespace pathsmith
