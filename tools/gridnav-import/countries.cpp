/*
 * Maps a coordinate to an interned two-letter country code by a point-in-polygon test against each
 * country's boundary rings. add records a bounding box and splits the edges into horizontal
 * latitude bands, so a query scans only one band. lookup tries countries in the order they were
 * added and returns the first containing one, or the caller's fallback.
 */
#include "countries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gridnav_import {
namespace {
// Caps the number of bands per country, however many segments it has.
constexpr std::size_t kMaxBands = 1024;
}

// Occupies index 0 with a fixed entry, so the first interned code gets 1.
CountryIndex::CountryIndex() : names_{""} {}

// A linear search: repeating a code returns its earlier index.
std::uint16_t CountryIndex::intern(const std::string& iso2) {
  const auto it = std::find(names_.begin(), names_.end(), iso2);
  if (it != names_.end()) return static_cast<std::uint16_t>(it - names_.begin());
  names_.push_back(iso2);
  return static_cast<std::uint16_t>(names_.size() - 1);
}

void CountryIndex::add(const std::string& iso2, const std::vector<std::vector<LatLon>>& rings) {
  Country country;
  country.name = intern(iso2);
  std::vector<Segment> segments;
  country.min_lat = country.min_lon = std::numeric_limits<double>::max();
  country.max_lat = country.max_lon = std::numeric_limits<double>::lowest();
  for (const auto& ring : rings) {
    // Rings with fewer than three points have no area and are skipped.
    if (ring.size() < 3) continue;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const LatLon& a = ring[i];
      const LatLon& b = ring[(i + 1) % ring.size()];  // closes an open ring; a zero segment otherwise
      country.min_lat = std::min(country.min_lat, a.lat);
      country.max_lat = std::max(country.max_lat, a.lat);
      country.min_lon = std::min(country.min_lon, a.lon);
      country.max_lon = std::max(country.max_lon, a.lon);
      // Horizontal segments can never satisfy the crossing test, and dropping them also keeps the
      // division in contains nonzero.
      if (a.lat != b.lat) segments.push_back({a.lat, a.lon, b.lat, b.lon});
    }
  }
  // A country with no usable segment is not stored, so lookup never returns it, though its code
  // stays interned.
  if (segments.empty()) return;
  // Aims for about eight segments per band. Example: 100 segments give 12 bands, and 3 give 1.
  const std::size_t band_count = std::clamp<std::size_t>(segments.size() / 8, 1, kMaxBands);
  // The lower bound keeps the band height, used as a divisor, above zero.
  country.band_height = std::max((country.max_lat - country.min_lat) / static_cast<double>(band_count), 1e-12);
  country.bands.resize(band_count);
  auto band_of = [&](double lat) {
    const auto b = static_cast<std::ptrdiff_t>(std::floor((lat - country.min_lat) / country.band_height));
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(b, 0, static_cast<std::ptrdiff_t>(band_count) - 1));
  };
  for (const Segment& s : segments) {
    const std::size_t lo = band_of(std::min(s.lat1, s.lat2));
    const std::size_t hi = band_of(std::max(s.lat1, s.lat2));
    // A segment spanning several bands is copied into each of them, so a query needs only its own
    // band.
    for (std::size_t b = lo; b <= hi; ++b) country.bands[b].push_back(s);
  }
  countries_.push_back(std::move(country));
}

bool CountryIndex::contains(const Country& country, double lat, double lon) const {
  if (lat < country.min_lat || lat > country.max_lat || lon < country.min_lon || lon > country.max_lon) {
    return false;
  }
  // Uses the same mapping as band_of. A point at max_lat would land one past the end and is
  // clamped into the last band.
  const auto b = static_cast<std::size_t>(std::clamp<double>(
      std::floor((lat - country.min_lat) / country.band_height), 0.0, static_cast<double>(country.bands.size() - 1)));
  bool inside = false;
  for (const Segment& s : country.bands[b]) {
    // Half-open in latitude so that a ray through a vertex counts once.
    if ((s.lat1 > lat) != (s.lat2 > lat)) {
      // Interpolates the segment's longitude at the query latitude.
      const double cross_lon = s.lon1 + (lat - s.lat1) * (s.lon2 - s.lon1) / (s.lat2 - s.lat1);
      if (cross_lon > lon) inside = !inside;
    }
  }
  return inside;
}

// The first country added wins where boundaries overlap.
std::uint16_t CountryIndex::lookup(double lat, double lon, std::uint16_t fallback) const {
  for (const Country& country : countries_) {
    if (contains(country, lat, lon)) return country.name;
  }
  return fallback;
}

}  // namespace gridnav_import
