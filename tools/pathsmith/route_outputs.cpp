/*
 * Decides whether two output paths of a route run would land in one file, and refuses a run where
 * any two of -o, --map and --gpx do. Paths that exist are compared by device and inode through
 * stat, which follows links. Paths not yet created are compared by where they would resolve,
 * through place_of.
 */
#include "route_outputs.h"

#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "voltaro_routing/error.h"

namespace pathsmith {
namespace {

namespace fs = std::filesystem;

// Where a file still to be created would be: the existing part of the path with its links
// resolved, the rest as written.
fs::path place_of(const std::string& path) {
  std::error_code ec;
  // Errors go to `ec` instead of throwing. When resolving fails, the path is only made absolute
  // and normalised, so "out/../r.gpx" and "r.gpx" still compare equal.
  fs::path place = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) place = fs::absolute(path, ec).lexically_normal();
  return place;
}

}  // namespace

bool same_output_file(const std::string& a, const std::string& b) {
  struct stat info_a {};
  struct stat info_b {};
  const bool a_exists = ::stat(a.c_str(), &info_a) == 0;
  const bool b_exists = ::stat(b.c_str(), &info_b) == 0;
  if (a_exists && b_exists) {
    // Only a regular file counts, so two names of one device or pipe give false here.
    return S_ISREG(info_a.st_mode) && info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
  }
  // An existing path and an absent one can never be the same file.
  if (a_exists != b_exists) return false;
  return place_of(a) == place_of(b);
}

void refuse_shared_outputs(const RouteOptions& options) {
  const std::pair<const char*, const std::optional<std::string>*> outputs[] = {
      {"--output", &options.output}, {"--map", &options.map}, {"--gpx", &options.gpx}};
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
      const auto& [first_option, first] = outputs[i];
      const auto& [second_option, second] = outputs[j];
      // Each of the three pairs is checked once, and the first shared pair found throws.
      if (*first && *second && same_output_file(**first, **second)) {
        throw voltaro_routing::Error(fmt::format("{} {} and {} {} name the same file: give each output a path of its own",
                                                 first_option, **first, second_option, **second));
      }
    }
  }
}

}  // namespace pathsmith
