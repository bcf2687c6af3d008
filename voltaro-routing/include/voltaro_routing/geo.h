#pragma once

// Great-circle helpers on the WGS 84 sphere used by snapping, routing and reports.
namespace voltaro_routing {

inline constexpr double kEarthRadiusM = 6'371'000.0;

// Haversine distance in metres between two points in degrees.
double haversine_m(double lat1, double lon1, double lat2, double lon2);

// Initial bearing from the first point to the second, degrees in [0, 360).
double bearing_deg(double lat1, double lon1, double lat2, double lon2);

}  // namespace voltaro_routing
