#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

// Great-circle helpers on a sphere of radius 6,371,000 m, used by snapping, routing, reports and
// the importer. Inline: the searches call them once per relaxation.
namespace voltaro_routing {

inline constexpr double kEarthRadiusM = 6'371'000.0;
inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Haversine distance in metres between two points given in radians, with the cosines of their
// latitudes: a caller measuring many points against one fixed point computes its cosine once.
inline double haversine_radians_m(double phi1, double lambda1, double cos_phi1, double phi2, double lambda2,
                                  double cos_phi2) {
  const double sin_half_dphi = std::sin((phi2 - phi1) / 2.0);
  const double sin_half_dlambda = std::sin((lambda2 - lambda1) / 2.0);
  const double a = sin_half_dphi * sin_half_dphi + cos_phi1 * cos_phi2 * sin_half_dlambda * sin_half_dlambda;
  // Rounding can push `a` a hair above 1 for antipodal points; asin would then give NaN.
  return 2.0 * kEarthRadiusM * std::asin(std::sqrt(std::min(a, 1.0)));
}

// Haversine distance in metres between two points in degrees. Each coordinate is converted to
// radians before the differences are taken.
inline double haversine_m(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = lat1 * kRadiansPerDegree;
  const double phi2 = lat2 * kRadiansPerDegree;
  return haversine_radians_m(phi1, lon1 * kRadiansPerDegree, std::cos(phi1), phi2, lon2 * kRadiansPerDegree,
                             std::cos(phi2));
}

// Initial bearing from the first point to the second, degrees in [0, 360).
inline double bearing_deg(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = lat1 * kRadiansPerDegree;
  const double phi2 = lat2 * kRadiansPerDegree;
  const double dlambda = lon2 * kRadiansPerDegree - lon1 * kRadiansPerDegree;
  const double theta = std::atan2(std::sin(dlambda) * std::cos(phi2),
                                  std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlambda));
  return std::fmod(theta * 180.0 / std::numbers::pi + 360.0, 360.0);
}

}  // namespace voltaro_routing
