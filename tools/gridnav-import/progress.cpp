/*
 * Reports the progress of named phases to a stream, either as a bar redrawn in place or as one
 * line per tenth. phase opens a phase and closes any open one, update redraws it, and done or
 * interrupt closes it. A null stream keeps the open state but prints nothing. A total of 0
 * suppresses updates until set_total gives a size.
 */
#include "progress.h"

#include <algorithm>

#include <unistd.h>

namespace gridnav_import {

Progress::Progress(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

Progress Progress::to_stderr() { return Progress(stderr, isatty(STDERR_FILENO) == 1); }

void Progress::phase(const std::string& name, std::uint64_t total) {
  // Starting a phase while one is open finishes the old one first, so its "done" line is printed
  // before the new name.
  if (open_) done();
  name_ = name;
  total_ = total;
  // -1 matches no percentage, so the first terminal update of a phase always draws.
  last_shown_ = -1;
  open_ = true;
  if (out_ == nullptr) return;
  if (terminal_) {
    // With a total of 0, update returns at once, so no bar appears until set_total gives a size.
    update(0);
  } else {
    std::fprintf(out_, "%s...\n", name_.c_str());
    std::fflush(out_);
  }
}

void Progress::update(std::uint64_t done_units) {
  if (out_ == nullptr || !open_ || total_ == 0) return;
  // Example: 250 of 1000 units gives 25. The min holds the percentage at 100 when more units are
  // reported than the total.
  const int percent = static_cast<int>(std::min<std::uint64_t>(100, done_units * 100 / total_));
  if (terminal_) {
    if (percent == last_shown_) return;
    constexpr int kWidth = 30;
    // Example: 25% of a 30-character bar fills 7 cells with '#'.
    const int filled = percent * kWidth / 100;
    // The leading carriage return moves back to the start of the line, so each call overwrites the
    // previous bar; the name is padded to 28 columns to keep the bar aligned.
    std::fprintf(out_, "\r%-28s [%s%s] %3d%%", name_.c_str(), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), percent);
    std::fflush(out_);
    last_shown_ = percent;
  } else {
    const int tenth = percent / 10;
    // Prints only when the tenth changes. 0 and 10 are skipped because phase already wrote
    // "name..." and done writes "name: done". The starting -1 divides to 0 in C++, so it counts as
    // tenth 0.
    if (tenth == last_shown_ / 10 || tenth == 0 || tenth == 10) return;
    std::fprintf(out_, "%s: %d%%\n", name_.c_str(), tenth * 10);
    std::fflush(out_);
    last_shown_ = tenth * 10;
  }
}

void Progress::interrupt() {
  if (!open_) return;
  open_ = false;
  // Only the bar leaves the cursor mid-line; line mode has already ended each line.
  if (out_ != nullptr && terminal_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
}

void Progress::done() {
  if (!open_) return;
  open_ = false;
  if (out_ == nullptr) return;
  if (terminal_) {
    // A full bar followed by "done" overwrites the last redraw and ends the line.
    std::fprintf(out_, "\r%-28s [%s] done\n", name_.c_str(), std::string(30, '#').c_str());
  } else {
    std::fprintf(out_, "%s: done\n", name_.c_str());
  }
  std::fflush(out_);
}

}  // namespace gridnav_import
