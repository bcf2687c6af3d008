/*
 * Checks the sentence no_node_near_explanation writes when no routable node lies near a point. The
 * sentence states the extent's bounds to four decimals, then says whether the point lies inside
 * (giving the search radius) or outside (giving its distance). When the point with its coordinates
 * exchanged would fall inside, it adds a hint that latitude and longitude may be swapped. An empty
 * Extent gets a sentence of its own.
 */
#include "voltaro_routing/extent.h"

#include <gtest/gtest.h>

#include <string>

namespace voltaro_routing {
namespace {

// Adds two opposite corners given crosswise, the lower latitude with the higher longitude, so the
// expected bounds only come out right if each added point widens the minimum and maximum of each
// axis on its own.
Extent rectangle(double min_lat, double min_lon, double max_lat, double max_lon) {
  Extent extent;
  extent.add(min_lat, max_lon);
  extent.add(max_lat, min_lon);
  return extent;
}

// Distances by the haversine formula, worked separately: 0.08° and 0.0005° of longitude along the
// parallel 47° are 6,067 m and 38 m; from (1.5, 42.5) to the corner (42.4, 1.8) is 6,087 km.
TEST(Extent, ExplainsWhereTheNetworkLiesSeenFromAPointWithoutNode) {
  const Extent town = rectangle(47.0, 9.0, 47.01, 9.02);
  const Extent andorra = rectangle(42.4, 1.4, 42.7, 1.8);
  const std::string town_area = "The graph covers latitudes 47.0000 to 47.0100 and longitudes 9.0000 to 9.0200; ";
  struct Case {
    Extent extent;
    double lat, lon, radius_m;
    std::string expected;
  };
  // Radii and distances switch from metres to kilometres at 1,000 m: 2000 becomes "2.0 km", 500
  // stays "500 m", and 38 m stays whole. Kilometres keep one decimal at 6.1 km but none at 6087
  // km.
  const Case cases[] = {
      {town, 47.005, 9.01, 2000.0, town_area + "the point lies inside, but no routable node is within 2.0 km of it."},
      {town, 47.005, 9.01, 500.0, town_area + "the point lies inside, but no routable node is within 500 m of it."},
      {town, 47.0, 9.1, 2000.0, town_area + "the point lies 6.1 km outside."},
      {town, 47.0, 9.0205, 2000.0, town_area + "the point lies 38 m outside."},
      {andorra, 1.5, 42.5, 2000.0,
       "The graph covers latitudes 42.4000 to 42.7000 and longitudes 1.4000 to 1.8000; the point lies 6087 km "
       "outside. Latitude and longitude may be swapped: (42.5, 1.5) lies inside."},
      {Extent{}, 47.0, 9.0, 2000.0, "The graph has no nodes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(no_node_near_explanation(c.extent, "graph", c.lat, c.lon, c.radius_m), c.expected);
  }
  // The name passed in is put into the sentence with its first letter capitalised, so "loaded
  // network" opens it as "The loaded network". The radius only appears for points inside, so 500
  // here changes nothing.
  EXPECT_EQ(no_node_near_explanation(town, "loaded network", 47.0, 9.1, 500.0),
            "The loaded network covers latitudes 47.0000 to 47.0100 and longitudes 9.0000 to 9.0200; the point lies "
            "6.1 km outside.");
}

}  // namespace
}  // namespace voltaro_routing
