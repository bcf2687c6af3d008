#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace voltaro_routing {

// One directed road edge as the database delivers it; the routing profiles turn it into a cost.
struct EdgeData {
  std::int64_t from_node = 0;  // OSM node ids
  std::int64_t to_node = 0;
  std::optional<std::int64_t> way_id;
  float distance_m = 0.0f;
  std::optional<std::string> highway_type;  // road class, e.g. "motorway"
  std::optional<std::int16_t> speed_limit_kmh;
  bool is_toll = false;
  std::optional<std::string> surface;
  std::optional<std::string> country_code;  // two-letter ISO code
  std::optional<float> from_elevation_m;
  std::optional<float> to_elevation_m;

  bool operator==(const EdgeData&) const = default;
};

}  // namespace voltaro_routing
