#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "countries.h"
#include "network.h"
#include "progress.h"

// Reading an OpenStreetMap file (.osm, .osm.pbf, …) with libosmium: the roads and their nodes,
// turn restrictions, country boundaries, charging stations and address points.
namespace gridnav_import {

struct StationInput {
  std::int64_t id = 0;  // station_id of the node or way
  double lat = 0.0;
  double lon = 0.0;
  std::optional<double> power_kw;
  std::string operator_name;
  std::string network;
  std::string plug_types;  // comma-separated plug names, empty when no socket is tagged
  bool is_fast_ac = false;
  bool is_fast_dc = false;
};

struct AddressInput {
  std::int64_t osm_id = 0;
  char osm_type = 'n';  // 'n' node, 'w' way (point at the centroid)
  double lat = 0.0;
  double lon = 0.0;
  std::string name, street, housenumber, city, postcode, country, category, brand, operator_name;
};

struct OsmData {
  RoadInput roads;
  CountryIndex countries;
  std::vector<StationInput> stations;
  std::vector<AddressInput> addresses;
};

// Reads `path` in two passes (relations first, then nodes and ways). Throws Error
// "Failed to read OSM file {path}" with the reader's error as cause on unreadable or malformed
// input.
OsmData read_osm(const std::string& path, Progress& progress);

// The id of a charging station mapped as a node ('n') or a way ('w'), distinct across both:
// the node's id, or the way's id moved 10^15 away from zero (way 12 is station
// 1000000000000012, way -3 station -1000000000000003). OSM ids stay far below 10^15; a larger
// one throws Error rather than risk two stations with one id.
inline constexpr std::int64_t station_way_offset = 1'000'000'000'000'000;
std::int64_t station_id(char osm_type, std::int64_t osm_id);

// A station record from its tags (position and id set by the caller). Exposed for tests.
using TagPairs = std::vector<std::pair<std::string, std::string>>;
StationInput station_from_tags(const TagPairs& tags);

}  // namespace gridnav_import
