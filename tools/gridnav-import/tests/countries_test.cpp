#include "countries.h"

#include <gtest/gtest.h>

namespace gridnav_import {
namespace {

std::vector<LatLon> square(double lat0, double lon0, double lat1, double lon1) {
  return {{lat0, lon0}, {lat0, lon1}, {lat1, lon1}, {lat1, lon0}, {lat0, lon0}};
}

TEST(CountryIndex, PointsInsideOutsideAndInHoles) {
  CountryIndex index;
  // CH: a square with a hole; LI: a square inside that hole (an enclave seen from CH).
  index.add("CH", {square(46.0, 8.0, 47.0, 9.0), square(46.4, 8.4, 46.6, 8.6)});
  index.add("LI", {square(46.4, 8.4, 46.6, 8.6)});
  const std::uint16_t fallback = index.intern("AT");
  const auto name = [&](double lat, double lon) { return index.names()[index.lookup(lat, lon, fallback)]; };
  EXPECT_EQ(name(46.2, 8.2), "CH");
  EXPECT_EQ(name(46.5, 8.5), "LI");
  EXPECT_EQ(name(46.5, 8.35), "CH");
  EXPECT_EQ(name(47.5, 8.5), "AT");  // outside every boundary: the fallback
  EXPECT_EQ(name(46.5, 9.2), "AT");
  EXPECT_EQ(index.lookup(47.5, 8.5), 0);  // without a fallback: none
  EXPECT_EQ(index.country_count(), 2u);
}

TEST(CountryIndex, ConcaveRingWithManySegments) {
  // A comb: teeth pointing north between lon 0 and 10; gaps between the teeth are outside.
  std::vector<LatLon> ring{{0, 0}};
  for (int t = 0; t < 10; ++t) {
    ring.push_back({0, t + 0.0});
    ring.push_back({10, t + 0.0});
    ring.push_back({10, t + 0.5});
    ring.push_back({1, t + 0.5});
    ring.push_back({1, t + 1.0});
  }
  ring.push_back({0, 10});
  CountryIndex index;
  index.add("SM", {ring});
  for (int t = 0; t < 10; ++t) {
    EXPECT_EQ(index.lookup(5, t + 0.25), 1) << t;   // in a tooth
    EXPECT_EQ(index.lookup(5, t + 0.75), 0) << t;   // in a gap
    EXPECT_EQ(index.lookup(0.5, t + 0.75), 1) << t; // in the back of the comb
  }
}

}  // namespace
}  // namespace gridnav_import
