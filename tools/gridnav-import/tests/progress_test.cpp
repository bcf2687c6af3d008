/*
 * Tests Progress in its plain and terminal modes. The captured helper runs a body against a
 * Progress writing into a temporary file and returns everything written once the Progress has been
 * destroyed. Plain mode is checked line by line. Terminal mode is checked for in-place redraws,
 * skipped redraws when the percentage has not changed, and the newline that done and interrupt
 * add.
 */
#include "progress.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace gridnav_import {
namespace {

// Runs `body` with a Progress writing into a temporary file and returns what it wrote.
template <typename F>
std::string captured(bool terminal, F body) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  {
    Progress progress(file, terminal);
    body(progress);
  }
  // Progress is destroyed by the closing brace above, so everything it wrote is in the file before
  // it is rewound and read.
  std::rewind(file);
  std::string text;
  char buffer[256];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// With a total of 1000 and steps of 7, each tenth is printed once. The "writing" phase has a total
// of 0, so update(5) prints nothing between its start and done lines.
TEST(Progress, PlainLinesEveryTenthWithoutCarriageReturns) {
  const std::string text = captured(false, [](Progress& p) {
    p.phase("reading", 1000);
    for (std::uint64_t done = 0; done <= 1000; done += 7) p.update(done);
    p.done();
    p.phase("writing", 0);
    p.update(5);
    p.done();
  });
  EXPECT_EQ(text,
            "reading...\nreading: 10%\nreading: 20%\nreading: 30%\nreading: 40%\nreading: 50%\nreading: 60%\n"
            "reading: 70%\nreading: 80%\nreading: 90%\nreading: done\nwriting...\nwriting: done\n");
}

// With a total of 4, update(1) draws 25%, the repeat draws nothing, and update(2) draws 50%. After
// update(3) of 10, interrupt ends the line, so the text ends in " 30%\n".
TEST(Progress, TerminalBarIsRedrawnInPlaceAndEndsItsLine) {
  const std::string text = captured(true, [](Progress& p) {
    p.phase("reading", 4);
    p.update(1);
    p.update(1);  // same percentage: not redrawn
    p.update(2);
    p.done();
    p.phase("writing", 10);
    p.update(3);
    p.interrupt();  // a failure ends the half-drawn line
  });
  EXPECT_NE(text.find("\rreading"), std::string::npos);
  EXPECT_NE(text.find(" 25%"), std::string::npos);
  EXPECT_NE(text.find(" 50%"), std::string::npos);
  EXPECT_EQ(text.find(" 25%"), text.rfind(" 25%"));
  EXPECT_NE(text.find("] done\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 5), " 30%\n");
}

}  // namespace
}  // namespace gridnav_import
