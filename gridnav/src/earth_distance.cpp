/*
 * Computes the great-circle distance between two latitude/longitude points in degrees with the
 * haversine formula. The math runs in double and only the result is narrowed to float.
 */
#include "gridnav/earth_distance.h"

#include <cmath>
#include <numbers>

namespace gridnav {

float earth_distance(float lat1, float lon1, float lat2, float lon2) {
  constexpr double to_rad = std::numbers::pi / 180.0;
  const double phi1 = static_cast<double>(lat1) * to_rad;
  const double phi2 = static_cast<double>(lat2) * to_rad;
  const double half_dphi = (phi2 - phi1) / 2.0;
  const double half_dlambda = (static_cast<double>(lon2) - static_cast<double>(lon1)) * to_rad / 2.0;
  const double a = std::sin(half_dphi) * std::sin(half_dphi) +
                   std::cos(phi1) * std::cos(phi2) * std::sin(half_dlambda) * std::sin(half_dlambda);
  // The constant multiplies asin(sqrt(a)), so it stands for twice the sphere's radius, and the
  // result is in kilometres.
  return static_cast<float>(12742.0176 * std::asin(std::sqrt(a)));
}

}  // namespace gridnav
