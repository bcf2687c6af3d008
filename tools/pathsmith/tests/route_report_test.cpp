#include "route_report.h"

#include <string>

#include <gtest/gtest.h>

namespace pathsmith {
namespace {

TEST(EstimatedTimeLine, RoundsTheTotalMinutesBeforeSplittingHours) {
  struct Case {
    double seconds;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, "Estimated time: 0 min\n"},
      {29.9, "Estimated time: 0 min\n"},
      {30.0, "Estimated time: 1 min\n"},             // half a minute rounds up
      {2700.0, "Estimated time: 45 min\n"},
      {3569.0, "Estimated time: 59 min\n"},
      {3570.0, "Estimated time: 1h 00min\n"},        // 59.5 min: one hour, not "60 min"
      {7180.0, "Estimated time: 2h 00min\n"},        // 1 h 59 min 40 s, not "1h 60min"
      {7500.0, "Estimated time: 2h 05min\n"},
      {36000.0 + 754.0, "Estimated time: 10h 13min\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(estimated_time_line(c.seconds), c.expected);
  }
}

}  // namespace
}  // namespace pathsmith
