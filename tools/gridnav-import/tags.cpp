/*
 * Turns OpenStreetMap tag values into the codes the graph file stores. Road class and country
 * lookups delegate to the routing library's tables. The speed and power parsers cut a value down
 * to one item, read a leading number with from_chars, and convert its trailing unit. The direction
 * and access rules take raw C strings, where null means the tag is absent.
 */
#include "tags.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "voltaro_routing/graph/road_class.h"

namespace gridnav_import {
namespace {

// One entry of the implicit speed table: the exact tag text and its limit in km/h.
struct ImplicitSpeed {
  std::string_view value;
  std::uint8_t kmh;
};

// The country-implicit limits most often found in Europe. Zero means "no general limit"
// (German motorways), which the router reads as "none posted".
constexpr ImplicitSpeed kImplicitSpeeds[] = {
    {"AT:urban", 50},      {"AT:rural", 100},     {"AT:trunk", 100},     {"AT:motorway", 130},
    {"BE:urban", 50},      {"BE:rural", 70},      {"BE-VLG:rural", 70},  {"BE-WAL:rural", 90},
    {"BE:motorway", 120},  {"CH:urban", 50},      {"CH:rural", 80},      {"CH:trunk", 100},
    {"CH:motorway", 120},  {"CZ:urban", 50},      {"CZ:rural", 90},      {"CZ:motorway", 130},
    {"DE:urban", 50},      {"DE:rural", 100},     {"DE:motorway", 0},    {"DE:living_street", 7},
    {"DE:bicycle_road", 30}, {"DK:urban", 50},    {"DK:rural", 80},      {"DK:motorway", 130},
    {"ES:urban", 50},      {"ES:rural", 90},      {"ES:trunk", 100},     {"ES:motorway", 120},
    {"FI:urban", 50},      {"FI:rural", 80},      {"FI:motorway", 120},  {"FR:urban", 50},
    {"FR:rural", 80},      {"FR:trunk", 110},     {"FR:motorway", 130},  {"GB:nsl_single", 97},
    {"GB:nsl_dual", 113},  {"GB:motorway", 113},  {"HU:urban", 50},      {"HU:rural", 90},
    {"HU:motorway", 130},  {"IT:urban", 50},      {"IT:rural", 90},      {"IT:trunk", 110},
    {"IT:motorway", 130},  {"LI:urban", 50},      {"LI:rural", 80},      {"NL:urban", 50},
    {"NL:rural", 80},      {"NL:trunk", 100},     {"NL:motorway", 100},  {"NO:urban", 50},
    {"NO:rural", 80},      {"NO:motorway", 110},  {"PL:urban", 50},      {"PL:rural", 90},
    {"PL:motorway", 140},  {"PT:urban", 50},      {"PT:rural", 90},      {"PT:motorway", 120},
    {"SE:urban", 50},      {"SE:rural", 70},      {"SE:motorway", 110},  {"SI:urban", 50},
    {"SI:rural", 90},      {"SI:motorway", 130},  {"SK:urban", 50},      {"SK:rural", 90},
    {"SK:motorway", 130},  {"RO:urban", 50},      {"RO:rural", 90},      {"RO:motorway", 130},
    {"AD:urban", 50},      {"AD:rural", 90},      {"MC:urban", 50}};

// Strips only spaces and tabs, not other whitespace.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // OR-ing with 0x20 sets the ASCII lower-case bit on both characters, so "KM/H" matches
           // "km/h".
           return (x | 0x20) == (y | 0x20);
         });
}

// Leading decimal number of `s` (digits with an optional fraction); the rest is returned in `rest`.
std::optional<double> leading_number(std::string_view s, std::string_view& rest) {
  double value = 0.0;
  // from_chars accepts no leading whitespace or '+', so " 50" or "+50" yields no number. Example:
  // "50 mph" gives 50, with " mph" left over.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end == s.data()) return std::nullopt;
  rest = std::string_view(end, static_cast<std::size_t>(s.data() + s.size() - end));
  return value;
}

std::uint8_t clamp_kmh(double kmh) {
  // The negated comparison also sends NaN to 0, along with zero and negative values.
  if (!(kmh > 0.0)) return 0;
  // Rounds first, then caps. Example: 30 mph × 1.609344 = 48.28, which becomes 48.
  return static_cast<std::uint8_t>(std::min(255.0, std::round(kmh)));
}

bool is_one_of(const char* value, std::initializer_list<std::string_view> options) {
  // A null pointer stands for an absent tag and matches no option.
  if (value == nullptr) return false;
  const std::string_view v(value);
  return std::find(options.begin(), options.end(), v) != options.end();
}

}  // namespace

std::optional<std::uint8_t> road_class_code(std::string_view highway) {
  return voltaro_routing::road_class_code(highway);
}

std::string_view road_class_name(std::uint8_t code) {
  // An unknown code yields an empty name.
  return voltaro_routing::road_class_name(code).value_or(std::string_view{});
}

std::uint8_t country_code(std::string_view iso2) {
  return voltaro_routing::country_code_of(iso2).value_or(std::uint8_t{0});
}

std::uint8_t parse_maxspeed(std::string_view value) {
  // Lists ("50;30") and conditional parts are common; the first entry is the general limit.
  if (const auto semi = value.find(';'); semi != std::string_view::npos) value = value.substr(0, semi);
  value = trim(value);
  if (value.empty()) return 0;
  // Matching is exact and case-sensitive, so "de:urban" falls through to number parsing and gives
  // 0.
  for (const auto& implicit : kImplicitSpeeds) {
    if (implicit.value == value) return implicit.kmh;
  }
  std::string_view rest;
  const auto number = leading_number(value, rest);
  // Text without a leading number, such as "none" or "walk", gives 0, the same result as no limit.
  if (!number) return 0;
  rest = trim(rest);
  // A bare number is taken as km/h: "80" gives 80.
  if (rest.empty() || iequals(rest, "km/h") || iequals(rest, "kmh") || iequals(rest, "kph")) {
    return clamp_kmh(*number);
  }
  if (iequals(rest, "mph")) return clamp_kmh(*number * 1.609344);
  if (iequals(rest, "knots")) return clamp_kmh(*number * 1.852);
  // An unrecognised unit gives 0 rather than guessing.
  return 0;
}

Direction way_direction(std::string_view highway, const char* oneway, const char* junction) {
  // Explicit oneway values are checked before the implicit rules, so oneway=no on a motorway or
  // roundabout keeps both directions.
  if (is_one_of(oneway, {"yes", "true", "1"})) return Direction::forward;
  if (is_one_of(oneway, {"-1", "reverse"})) return Direction::backward;
  if (is_one_of(oneway, {"no", "false", "0"})) return Direction::both;
  // Motorways and their links are implicitly one-way when oneway says nothing recognised.
  if (highway == "motorway" || highway == "motorway_link") return Direction::forward;
  if (is_one_of(junction, {"roundabout", "circular"})) return Direction::forward;
  return Direction::both;
}

std::optional<std::uint8_t> access_value_class(std::string_view value) {
  if (value == "yes" || value == "permissive" || value == "designated") return 0;
  if (value == "destination") return 1;
  if (value == "delivery" || value == "customers") return 2;
  if (value == "private" || value == "permit") return 4;
  if (value == "no" || value == "agricultural" || value == "forestry") return 5;
  return std::nullopt;
}

std::uint8_t access_class(const char* access, const char* vehicle, const char* motor_vehicle,
                          const char* motorcar) {
  // Keys are tried from most to least specific. Example: motorcar=yes with access=no gives 0. A
  // value that is present but not understood falls through to the next key.
  for (const char* value : {motorcar, motor_vehicle, vehicle, access}) {
    if (value == nullptr) continue;
    if (const auto cls = access_value_class(value)) return *cls;
  }
  // With no understood value on any key, the way is open.
  return 0;
}

std::optional<double> parse_power_kw(std::string_view value) {
  std::optional<double> best;
  // Each ';'-separated item is parsed on its own, and the largest valid one wins. Example: "150
  // kW;50 kW" gives 150 and "11000 W" gives 11.
  while (!value.empty()) {
    const auto semi = value.find(';');
    std::string_view item = trim(value.substr(0, semi));
    // With no ';' left, the remainder becomes empty and the loop ends after this item.
    value = semi == std::string_view::npos ? std::string_view{} : value.substr(semi + 1);
    std::string_view rest;
    const auto number = leading_number(item, rest);
    // Unreadable or negative items are skipped without affecting the others.
    if (!number || *number < 0.0) continue;
    rest = trim(rest);
    double kw = *number;
    if (iequals(rest, "w")) {
      kw /= 1000.0;
    } else if (iequals(rest, "mw")) {
      kw *= 1000.0;
    } else if (!(rest.empty() || iequals(rest, "kw") || iequals(rest, "kva"))) {
      continue;
    }
    // Keeps the largest power seen so far. If every item was skipped, the result stays nullopt.
    if (!best || kw > *best) best = kw;
  }
  return best;
}

std::string plug_name(std::string_view socket_kind) {
  if (socket_kind == "type2" || socket_kind == "type2_cable") return "type2";
  if (socket_kind == "type2_combo" || socket_kind == "type1_combo") return "ccs";
  if (socket_kind == "tesla_supercharger" || socket_kind == "tesla_supercharger_ccs") return "tesla";
  // Kinds without a mapping pass through unchanged, for example "chademo".
  return std::string(socket_kind);
}

bool is_dc_socket(std::string_view socket_kind) {
  // Plain "type2" and "type2_cable" are AC and therefore not listed.
  return socket_kind == "type2_combo" || socket_kind == "type1_combo" || socket_kind == "chademo" ||
         socket_kind == "tesla_supercharger" || socket_kind == "tesla_supercharger_ccs";
}

}  // namespace gridnav_import
