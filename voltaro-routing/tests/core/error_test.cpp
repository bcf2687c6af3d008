/*
 * Checks the text error_report builds from an Error and its context chain: the outermost message
 * follows "Error:", and the causes it wraps come after a blank line under "Caused by:", each
 * indented by four spaces and numbered from zero only when there are several.
 */
#include "voltaro_routing/error.h"

#include <gtest/gtest.h>

using voltaro_routing::Error;

TEST(Error, ReportWithoutCauseIsOneLine) {
  EXPECT_EQ(voltaro_routing::error_report(Error("boom")), "Error: boom\n");
}

TEST(Error, ReportWithOneCauseIndentsIt) {
  const Error e = Error("No such file or directory (os error 2)").context("Failed to read config/database.yaml");
  EXPECT_EQ(voltaro_routing::error_report(e),
            "Error: Failed to read config/database.yaml\n\nCaused by:\n    No such file or directory (os error 2)\n");
}

TEST(Error, ReportWithSeveralCausesNumbersThemFromZero) {
  const Error e = Error("inner").context("middle").context("outer");
  EXPECT_EQ(voltaro_routing::error_report(e), "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n");
}
