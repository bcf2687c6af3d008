#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Interpretation of the OpenStreetMap tags the importer reads: road classes, speed limits,
// direction, access and the two-letter country table of the graph file. Pure functions, no
// libosmium types, so that every rule can be tested on plain strings.
namespace gridnav_import {

// Graph-file road class code of a `highway` value, or nullopt when the way is not a road the
// router may use (footway, track, construction, …).
std::optional<std::uint8_t> road_class_code(std::string_view highway);
std::string_view road_class_name(std::uint8_t code);

// Graph-file country code 1..46 of a two-letter ISO code (upper case), or 0 when the table has
// no entry for it.
std::uint8_t country_code(std::string_view iso2);

// `maxspeed` in km/h: plain numbers, "N mph", "N knots", the usual country-implicit values
// ("DE:urban", "FR:motorway", …). Rounded to whole km/h, capped at 255. 0 when absent, "none",
// or not understood (0 means "no posted limit" to the router).
std::uint8_t parse_maxspeed(std::string_view value);

enum class Direction : std::uint8_t { both, forward, backward };

// Travel direction from `oneway`, `junction` and the road class: "yes"/"true"/"1" forward,
// "-1"/"reverse" backward; motorways, motorway links and roundabouts are one-way unless
// `oneway=no`.
Direction way_direction(std::string_view highway, const char* oneway, const char* junction);

// Access class of one access value: 0 open, 1 destination, 2 delivery/customers, 4 private,
// 5 closed (no, agricultural, forestry); nullopt for values that say nothing about cars.
std::optional<std::uint8_t> access_value_class(std::string_view value);

// Access class of a way from its `access`, `vehicle`, `motor_vehicle` and `motorcar` values
// (null when absent); the most specific key with a value we understand wins; open by default.
std::uint8_t access_class(const char* access, const char* vehicle, const char* motor_vehicle,
                          const char* motorcar);

// Power in kW from a charging output such as "22 kW", "50kW", "11000 W" or "150 kW;50 kW"
// (largest of a list). nullopt when no number can be read.
std::optional<double> parse_power_kw(std::string_view value);

// Plug name used by the router's plug filter for a `socket:*` key suffix ("type2_combo" → "ccs"),
// or the suffix itself for kinds without a common name.
std::string plug_name(std::string_view socket_kind);
// True for the direct-current socket kinds (ccs, chademo, tesla superchargers).
bool is_dc_socket(std::string_view socket_kind);

}  // namespace gridnav_import
