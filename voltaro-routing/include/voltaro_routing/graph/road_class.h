#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The fixed code tables of the graph file's edge records: road class (byte 6) and country (byte 9).
// Both the graph reader and the routing profiles use them, so a code means the same everywhere.
namespace voltaro_routing {

// Road class codes 0 to 13; any other code is an unknown class (decoded as no road class).
inline constexpr std::size_t road_class_count = 14;
inline constexpr std::array<std::string_view, road_class_count> road_class_names = {
    "motorway",     "motorway_link", "trunk",          "trunk_link",    "primary",
    "primary_link", "secondary",     "secondary_link", "tertiary",      "tertiary_link",
    "unclassified", "residential",   "service",        "living_street",
};

// The name of road class `code`, or nullopt for a code outside the table.
constexpr std::optional<std::string_view> road_class_name(std::uint8_t code) {
  if (code < road_class_count) return road_class_names[code];
  return std::nullopt;
}

// The code of road class `name`, or nullopt when the graph file has no code for it.
constexpr std::optional<std::uint8_t> road_class_code(std::string_view name) {
  for (std::size_t i = 0; i < road_class_count; ++i) {
    if (road_class_names[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// Country codes 1 to 46 (two-letter ISO codes); 0 and values above 46 mean no country.
inline constexpr std::size_t country_code_max = 46;
inline constexpr std::array<std::string_view, country_code_max + 1> country_code_names = {
    "",   "AT", "BE", "CH", "CZ", "DE", "DK", "ES", "FI", "FR", "GB", "HR", "HU", "IE", "IT", "LU",
    "NL", "NO", "PL", "PT", "RO", "SE", "SI", "SK", "BA", "BG", "GR", "LT", "LV", "EE", "RS", "ME",
    "MK", "AL", "XK", "BY", "UA", "MD", "AD", "MC", "LI", "SM", "VA", "MT", "CY", "IS", "TR",
};

// The ISO code of country `code`, or nullopt for 0 and codes above 46.
constexpr std::optional<std::string_view> country_code_name(std::uint8_t code) {
  if (code >= 1 && code <= country_code_max) return country_code_names[code];
  return std::nullopt;
}

// The graph-file code of ISO country `name` (as written, upper case), or nullopt.
constexpr std::optional<std::uint8_t> country_code_of(std::string_view name) {
  for (std::size_t i = 1; i <= country_code_max; ++i) {
    if (country_code_names[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

}  // namespace voltaro_routing
