#pragma once

#include <filesystem>
#include <string>

// Small on-disk fixtures for the flows: a temporary directory and a configuration directory.
namespace pathsmith::testing {

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct ConfigPoint {
  double lat = 0.0;
  double lon = 0.0;
};

// Writes a configuration directory `dir` (created if needed) with a `local` database target
// that points nowhere, the given configured route, and an empty `vehicles/urban_ev.yaml`.
void write_config_dir(const std::filesystem::path& dir, ConfigPoint start, ConfigPoint end,
                      const std::string& vehicle_yaml = "{}\n");

void write_text_file(const std::filesystem::path& path, const std::string& text);
std::string read_text_file(const std::filesystem::path& path);

}  // namespace pathsmith::testing
