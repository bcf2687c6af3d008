#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The attributes of one directed edge that the profiles cost, with road class and country as text
// (the graph file's coded form is its EdgeView). Borrows the texts. The elevations count only when
// both are present.
struct EdgeAttributes {
  std::optional<std::string_view> highway_type;  // road class; none: "unclassified"
  std::optional<std::int16_t> speed_limit_kmh;
  bool is_toll = false;
  std::optional<std::string_view> country_code;
  float distance_m = 0.0f;
  std::optional<float> from_elevation_m;
  std::optional<float> to_elevation_m;

  // The attributes of `edge`, borrowing its texts for as long as `edge` lives.
  static EdgeAttributes of(const EdgeData& edge) {
    return {edge.highway_type, edge.speed_limit_kmh, edge.is_toll, edge.country_code,
            edge.distance_m, edge.from_elevation_m, edge.to_elevation_m};
  }
};

}  // namespace voltaro_routing
