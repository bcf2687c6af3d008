/*
 * Great-circle distance and initial bearing between two points given in degrees, using the earth
 * radius kEarthRadiusM.
 */
#include "voltaro_routing/geo.h"

#include <cmath>
#include <numbers>

namespace voltaro_routing {
namespace {
constexpr double kDegToRad = std::numbers::pi / 180.0;
}

double haversine_m(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = lat1 * kDegToRad;
  const double phi2 = lat2 * kDegToRad;
  const double sin_dphi = std::sin((phi2 - phi1) / 2.0);
  const double sin_dlambda = std::sin((lon2 - lon1) * kDegToRad / 2.0);
  const double a = sin_dphi * sin_dphi + std::cos(phi1) * std::cos(phi2) * sin_dlambda * sin_dlambda;
  // Takes the haversine of the central angle, a, and turns it back into an angle with 2·asin(√a),
  // then scales that angle by the radius.
  return 2.0 * kEarthRadiusM * std::asin(std::sqrt(a));
}

double bearing_deg(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = lat1 * kDegToRad;
  const double phi2 = lat2 * kDegToRad;
  const double dlambda = (lon2 - lon1) * kDegToRad;
  const double theta = std::atan2(std::sin(dlambda) * std::cos(phi2),
                                  std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlambda));
  // atan2 yields -180..180 degrees; adding 360 and taking fmod maps this to [0, 360), so -90
  // becomes 270.
  return std::fmod(theta * 180.0 / std::numbers::pi + 360.0, 360.0);
}

}  // namespace voltaro_routing
