#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network.h"

// Country boundaries (the extract's admin_level=2 relations) and the point-in-country lookup.
// Each country is a set of closed rings tested with the even-odd rule, so holes and exclaves need
// no special treatment; segments are bucketed into latitude bands so a lookup tests only the
// few segments that cross the point's latitude.
namespace gridnav_import {

class CountryIndex {
 public:
  CountryIndex();

  // Adds the rings of one boundary (each ring closed: first point equals last, or is joined to it).
  void add(const std::string& iso2, const std::vector<std::vector<LatLon>>& rings);

  // Index into names() of the first country containing the point, or `fallback` when none does.
  std::uint16_t lookup(double lat, double lon, std::uint16_t fallback = 0) const;

  // Index of a name, added when new. Entry 0 is "" (no country).
  std::uint16_t intern(const std::string& iso2);
  const std::vector<std::string>& names() const { return names_; }
  std::size_t country_count() const { return countries_.size(); }

 private:
  struct Segment {
    double lat1, lon1, lat2, lon2;
  };
  struct Country {
    std::uint16_t name = 0;
    double min_lat = 0, max_lat = 0, min_lon = 0, max_lon = 0;
    double band_height = 1;
    std::vector<std::vector<Segment>> bands;
  };
  bool contains(const Country& country, double lat, double lon) const;

  std::vector<std::string> names_;
  std::vector<Country> countries_;
};

}  // namespace gridnav_import
