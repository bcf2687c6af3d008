#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Elevations from SRTM `.hgt` tiles (1 or 3 arc-second; the size of the file tells which),
// interpolated bilinearly between the four surrounding samples. Tiles are read on first use and
// kept; a missing tile or a void sample gives no elevation.
namespace gridnav_import {

class SrtmElevation {
 public:
  explicit SrtmElevation(std::string directory);

  // Elevation in metres, nullopt when no tile covers the point or a needed sample is void.
  std::optional<double> at(double lat, double lon);

  // File name of the tile holding the point, e.g. "N47E009.hgt".
  static std::string tile_name(int lat_floor, int lon_floor);

  std::size_t tiles_loaded() const;

 private:
  struct Tile {
    int size = 0;  // samples per row: 1201 or 3601; 0 = missing
    std::vector<std::int16_t> samples;
  };
  const Tile& tile(int lat_floor, int lon_floor);

  std::string directory_;
  std::map<std::pair<int, int>, Tile> tiles_;
};

}  // namespace gridnav_import
