#pragma once

namespace gridnav {

// Great-circle distance in kilometres between two points given in degrees, computed in double
// precision with the haversine formula (mean Earth diameter 12742.0176 km) and rounded to float.
float earth_distance(float lat1, float lon1, float lat2, float lon2);

}  // namespace gridnav
