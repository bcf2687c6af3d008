/*
 * Compares earth_distance against fixed distances for zero, one-degree and
 * antipodal-on-the-equator separations.
 */
#include "gridnav/earth_distance.h"

#include <iterator>

#include <gtest/gtest.h>

TEST(EarthDistance, MatchesKnownGreatCircleDistances) {
  struct Case { float lat1, lon1, lat2, lon2; double expected_km; };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, 0.0},
      {0.0f, 0.0f, 0.0f, 1.0f, 111.19508},   // one degree on the equator
      {0.0f, 0.0f, 1.0f, 0.0f, 111.19508},   // one degree of latitude
      {0.0f, 0.0f, 0.0f, 180.0f, 20015.1152},  // half the circumference
      {47.2f, 9.5f, 47.2f, 9.5f, 0.0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    // The tolerance of 1e-3 km (one metre) leaves room for the float inputs and the float result.
    EXPECT_NEAR(gridnav::earth_distance(c.lat1, c.lon1, c.lat2, c.lon2), c.expected_km, 1e-3);
  }
}
