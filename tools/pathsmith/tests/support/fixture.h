#pragma once

#include <filesystem>
#include <string>

#include "test_support/temp_dir.h"

// Small on-disk fixtures for the flows: the shared temporary directory and a configuration directory.
namespace pathsmith::testing {

using test_support::TempDir;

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
