/*
 * Looks up elevations from SRTM height tiles named after the integer south-west corner of each
 * degree square. at floors the coordinates, fetches the tile through tile, and interpolates
 * between the four surrounding samples. tile reads a file once and caches it in tiles_, including
 * as an empty entry when the file is absent, so each square touches the disk at most once.
 */
#include "srtm.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include <voltaro_routing/error.h>

namespace gridnav_import {
namespace {
// The SRTM marker for a sample with no data.
constexpr std::int16_t kVoid = -32768;
}

SrtmElevation::SrtmElevation(std::string directory) : directory_(std::move(directory)) {}

std::string SrtmElevation::tile_name(int lat_floor, int lon_floor) {
  // Example: lat_floor -3, lon_floor 12 gives "S03E012.hgt".
  return fmt::format("{}{:02d}{}{:03d}.hgt", lat_floor < 0 ? 'S' : 'N', std::abs(lat_floor), lon_floor < 0 ? 'W' : 'E',
                     std::abs(lon_floor));
}

std::size_t SrtmElevation::tiles_loaded() const {
  std::size_t count = 0;
  // Missing tiles are cached with size 0, so only tiles that were actually read are counted.
  for (const auto& [key, t] : tiles_) count += t.size > 0 ? 1 : 0;
  return count;
}

const SrtmElevation::Tile& SrtmElevation::tile(int lat_floor, int lon_floor) {
  const auto key = std::make_pair(lat_floor, lon_floor);
  // A cache hit also covers missing tiles, so a file that does not exist is looked for only once.
  if (const auto it = tiles_.find(key); it != tiles_.end()) return it->second;
  Tile t;
  const std::string path = directory_ + "/" + tile_name(lat_floor, lon_floor);
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int size = 0;
    // Only the exact byte counts of the two grid sizes are accepted; for example 1201 × 1201
    // samples × 2 bytes = 2,884,802 bytes.
    if (bytes.size() == 1201u * 1201u * 2u) size = 1201;
    if (bytes.size() == 3601u * 3601u * 2u) size = 3601;
    if (size == 0) {
      throw voltaro_routing::Error(fmt::format("Not an SRTM tile (unexpected size {} bytes): {}", bytes.size(), path));
    }
    t.size = size;
    t.samples.resize(static_cast<std::size_t>(size) * size);
    for (std::size_t i = 0; i < t.samples.size(); ++i) {
      // Samples are big-endian 16-bit signed metres, rows from north to south.
      const auto hi = static_cast<unsigned char>(bytes[2 * i]);
      const auto lo = static_cast<unsigned char>(bytes[2 * i + 1]);
      // The bytes are joined as unsigned and then reinterpreted as signed, so 0xFF 0xFF becomes -1
      // and not 65535.
      t.samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((hi << 8) | lo));
    }
  }
  // The entry is stored even when the file was missing (size 0). References to std::map elements
  // stay valid across later insertions, so the returned reference remains usable.
  return tiles_.emplace(key, std::move(t)).first->second;
}

std::optional<double> SrtmElevation::at(double lat, double lon) {
  const int lat_floor = static_cast<int>(std::floor(lat));
  const int lon_floor = static_cast<int>(std::floor(lon));
  const Tile& t = tile(lat_floor, lon_floor);
  if (t.size == 0) return std::nullopt;
  const int last = t.size - 1;
  // Example: lat 47.25 in the tile with floor 47 and size 1201 gives y = 0.75 × 1200 = 900.
  const double y = (static_cast<double>(lat_floor) + 1.0 - lat) * last;  // rows from the north edge
  const double x = (lon - static_cast<double>(lon_floor)) * last;
  // The clamp keeps row r0 + 1 inside the grid when y reaches the last row. Example: a fractional
  // position of 1200 on a 1201 grid gives r0 = 1199 and fy = 1, which selects the bottom sample.
  const int r0 = std::min(static_cast<int>(std::floor(y)), last - 1);
  const int c0 = std::min(static_cast<int>(std::floor(x)), last - 1);
  const double fy = y - r0;
  const double fx = x - c0;
  auto sample = [&](int r, int c) { return t.samples[static_cast<std::size_t>(r) * t.size + c]; };
  const std::int16_t s00 = sample(r0, c0), s01 = sample(r0, c0 + 1);
  const std::int16_t s10 = sample(r0 + 1, c0), s11 = sample(r0 + 1, c0 + 1);
  // A void corner would pull the blend toward -32768, so any void among the four gives no value.
  if (s00 == kVoid || s01 == kVoid || s10 == kVoid || s11 == kVoid) return std::nullopt;
  // The four samples are blended along the row first and then between the two rows.
  const double top = s00 + (s01 - s00) * fx;
  const double bottom = s10 + (s11 - s10) * fx;
  return top + (bottom - top) * fy;
}

}  // namespace gridnav_import
