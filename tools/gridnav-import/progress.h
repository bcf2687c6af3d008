#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Progress of the import phases on standard error: a redrawn bar on a terminal, one plain line
// per tenth otherwise (so that logs stay readable).
namespace gridnav_import {

class Progress {
 public:
  // `out` may be null to stay silent. `terminal` chooses the bar.
  Progress(std::FILE* out, bool terminal);
  // Standard error, with a bar when it is a terminal.
  static Progress to_stderr();

  // Starts a phase of `total` units (0 when unknown).
  void phase(const std::string& name, std::uint64_t total);
  // Sets the size of the current phase once it is known (a phase may start with 0).
  void set_total(std::uint64_t total) { total_ = total; }
  void update(std::uint64_t done);
  void done();
  // Ends a phase that failed: a half-drawn bar gets its line ended so an error starts afresh.
  void interrupt();

 private:
  std::FILE* out_;
  bool terminal_;
  std::string name_;
  std::uint64_t total_ = 0;
  int last_shown_ = -1;
  bool open_ = false;
};

}  // namespace gridnav_import
