/*
 * Tests the tag interpretation used by the importer. Road classes and countries map to the graph
 * file's numeric codes, and maxspeed values are parsed into whole km/h. oneway and junction decide
 * a way's direction, and access keys are ranked by specificity. Power values are parsed into kW,
 * and charging-station tags become plug lists, power and fast-charging flags.
 */
#include "tags.h"

#include <gtest/gtest.h>

#include "osm_reader.h"

namespace gridnav_import {
namespace {

// Matching is exact and case-sensitive: "Motorway" and non-car ways such as "footway" have no
// code.
TEST(RoadClass, CodesFollowTheGraphFileTable) {
  EXPECT_EQ(road_class_code("motorway"), 0);
  EXPECT_EQ(road_class_code("trunk_link"), 3);
  EXPECT_EQ(road_class_code("residential"), 11);
  EXPECT_EQ(road_class_code("living_street"), 13);
  for (const char* other : {"footway", "track", "construction", "path", "cycleway", "", "Motorway"}) {
    EXPECT_FALSE(road_class_code(other).has_value()) << other;
  }
  // Each of the codes 0–13 has a name that maps back to the same code.
  for (std::uint8_t code = 0; code < 14; ++code) EXPECT_EQ(road_class_code(road_class_name(code)), code);
}

// Countries outside the table, the empty string and lower-case codes all give 0.
TEST(CountryCode, TableEntriesAndOthers) {
  EXPECT_EQ(country_code("AT"), 1);
  EXPECT_EQ(country_code("CH"), 3);
  EXPECT_EQ(country_code("AD"), 38);
  EXPECT_EQ(country_code("LI"), 40);
  EXPECT_EQ(country_code("TR"), 46);
  EXPECT_EQ(country_code("US"), 0);
  EXPECT_EQ(country_code(""), 0);
  EXPECT_EQ(country_code("ch"), 0);
}

TEST(Maxspeed, ParsesNumbersUnitsAndCountryValues) {
  const struct {
    const char* value;
    int kmh;
  } cases[] = {
      {"50", 50},           {" 80 ", 80},          {"50 km/h", 50},      {"30 mph", 48},
      {"20mph", 32},        {"70 MPH", 113},       {"10 knots", 19},     {"DE:urban", 50},
      {"DE:rural", 100},    {"DE:motorway", 0},    {"CH:motorway", 120}, {"FR:rural", 80},
      {"50;30", 50},        {"none", 0},           {"signals", 0},       {"walk", 0},
      {"", 0},              {"XX:urban", 0},       {"300", 255},         {"1000 mph", 255},
      {"-20", 0},           {"50 furlongs", 0},    {"47.6", 48},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_maxspeed(c.value), c.kmh) << c.value;
}

// motorway, motorway_link and roundabouts are one-way unless tagged otherwise. oneway=no overrides
// that, -1 turns it around, and unknown values such as "maybe" leave the way two-way.
TEST(Direction, OnewayTagsAndImpliedOneways) {
  const struct {
    const char* highway;
    const char* oneway;
    const char* junction;
    Direction expected;
  } cases[] = {
      {"residential", nullptr, nullptr, Direction::both},
      {"residential", "yes", nullptr, Direction::forward},
      {"residential", "true", nullptr, Direction::forward},
      {"residential", "1", nullptr, Direction::forward},
      {"residential", "-1", nullptr, Direction::backward},
      {"residential", "reverse", nullptr, Direction::backward},
      {"residential", "no", nullptr, Direction::both},
      {"residential", "maybe", nullptr, Direction::both},
      {"motorway", nullptr, nullptr, Direction::forward},
      {"motorway_link", nullptr, nullptr, Direction::forward},
      {"motorway", "no", nullptr, Direction::both},
      {"motorway", "-1", nullptr, Direction::backward},
      {"trunk", nullptr, nullptr, Direction::both},
      {"primary", nullptr, "roundabout", Direction::forward},
      {"primary", "no", "roundabout", Direction::both},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(way_direction(c.highway, c.oneway, c.junction), c.expected)
        << c.highway << " oneway=" << (c.oneway ? c.oneway : "-") << " junction=" << (c.junction ? c.junction : "-");
  }
}

// Priority runs motorcar, motor_vehicle, vehicle, access. Codes: 0 open or untagged, 1
// destination, 2 delivery or customers, 4 private, 5 no, agricultural or forestry.
TEST(Access, MostSpecificKeyWins) {
  const struct {
    const char* access;
    const char* vehicle;
    const char* motor_vehicle;
    const char* motorcar;
    int expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"yes", nullptr, nullptr, nullptr, 0},
      {"destination", nullptr, nullptr, nullptr, 1},
      {"delivery", nullptr, nullptr, nullptr, 2},
      {"customers", nullptr, nullptr, nullptr, 2},
      {"private", nullptr, nullptr, nullptr, 4},
      {"no", nullptr, nullptr, nullptr, 5},
      {"agricultural", nullptr, nullptr, nullptr, 5},
      {"forestry", nullptr, nullptr, nullptr, 5},
      {"no", nullptr, "destination", nullptr, 1},
      {"no", "private", nullptr, nullptr, 4},
      {"private", nullptr, "no", "yes", 0},
      {"no", nullptr, "forestry", nullptr, 5},
      // A value that says nothing about cars leaves the less specific key in charge.
      {"private", nullptr, nullptr, "unknown", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(access_class(c.access, c.vehicle, c.motor_vehicle, c.motorcar), c.expected)
        << (c.access ? c.access : "-") << "/" << (c.vehicle ? c.vehicle : "-") << "/"
        << (c.motor_vehicle ? c.motor_vehicle : "-") << "/" << (c.motorcar ? c.motorcar : "-");
  }
}

TEST(Power, ParsesUnitsAndLists) {
  // A bare number, kW and kVA are all read as kW, and W is divided by 1000. Text or other units
  // give no value.
  EXPECT_EQ(parse_power_kw("22 kW"), 22.0);
  EXPECT_EQ(parse_power_kw("50kW"), 50.0);
  EXPECT_EQ(parse_power_kw("11000 W"), 11.0);
  EXPECT_EQ(parse_power_kw("150 kW;50 kW"), 150.0);
  EXPECT_EQ(parse_power_kw("22"), 22.0);
  EXPECT_EQ(parse_power_kw("43 kVA"), 43.0);
  EXPECT_FALSE(parse_power_kw("fast").has_value());
  EXPECT_FALSE(parse_power_kw("").has_value());
  EXPECT_FALSE(parse_power_kw("22 volts").has_value());
}

TEST(Station, PlugsPowerAndFastFlagsFromTags) {
  {
    const auto s = station_from_tags({{"amenity", "charging_station"},
                                      {"socket:type2", "2"},
                                      {"socket:type2:output", "22 kW"},
                                      {"operator", "Rheinwerk"},
                                      {"network", "RW"}});
    // The socket's own output of 22 kW becomes power_kw and makes the station fast AC.
    EXPECT_EQ(s.plug_types, "type2");
    EXPECT_EQ(s.power_kw, 22.0);
    EXPECT_TRUE(s.is_fast_ac);
    EXPECT_FALSE(s.is_fast_dc);
    EXPECT_EQ(s.operator_name, "Rheinwerk");
    EXPECT_EQ(s.network, "RW");
  }
  {
    const auto s = station_from_tags({{"socket:type2_combo", "4"},
                                      {"socket:type2_combo:output", "150 kW"},
                                      {"socket:chademo", "1"},
                                      {"socket:chademo:output", "50 kW"}});
    // type2_combo is reported as "ccs"; plug names are joined by commas.
    EXPECT_EQ(s.plug_types, "ccs,chademo");
    EXPECT_EQ(s.power_kw, 150.0);  // the largest socket output when the station gives none
    EXPECT_TRUE(s.is_fast_dc);
    EXPECT_FALSE(s.is_fast_ac);
  }
  {
    // A station-wide output applies to sockets without their own; a socket counted "no" is absent.
    const auto s = station_from_tags({{"charging_station:output", "11 kW"},
                                      {"socket:type2", "1"},
                                      {"socket:schuko", "no"},
                                      {"socket:type2_cable", "1"}});
    // A socket counted "no" is left out, and the station-wide 11 kW applies because type2 has no
    // output of its own.
    EXPECT_EQ(s.plug_types, "type2");
    EXPECT_EQ(s.power_kw, 11.0);
    EXPECT_FALSE(s.is_fast_ac);
    EXPECT_FALSE(s.is_fast_dc);
  }
  {
    // With no sockets, the station-wide 50 kW alone makes the station fast DC.
    const auto s = station_from_tags({{"charging_station:output", "50 kW"}});
    EXPECT_EQ(s.plug_types, "");
    EXPECT_TRUE(s.is_fast_dc);
  }
  {
    const auto s = station_from_tags({{"amenity", "charging_station"}});
    // Without any output tags there is no power and neither fast flag is set.
    EXPECT_FALSE(s.power_kw.has_value());
    EXPECT_FALSE(s.is_fast_ac || s.is_fast_dc);
  }
}

}  // namespace
}  // namespace gridnav_import
