/*
 * Tests, without a database, the plug-compatibility check, the plug filter and the text of the
 * charging-station statement. `station` builds a bare station that carries only an id, a source
 * and a plug list, and `ids` reduces a result to its id order. The matching cases run from one
 * table and use the trace index to tell them apart. The filter tests compare both the stations
 * kept and the single debug line logged to the charging logger. The statement tests compare the
 * SQL text exactly, including its line breaks and indentation.
 */
#include "voltaro_routing/database/charging.h"

#include <gtest/gtest.h>

#include "test_support/log_capture.h"

namespace vr = voltaro_routing;

namespace {

using test_support::LogCapture;

// Only `plug_types` takes part in matching; every other field keeps its default value.
vr::ChargingStation station(std::int64_t id, std::optional<std::string> plugs) {
  vr::ChargingStation s;
  s.id = id;
  s.source = "test";
  s.plug_types = std::move(plugs);
  return s;
}

std::vector<std::int64_t> ids(const std::vector<vr::ChargingStation>& stations) {
  std::vector<std::int64_t> out;
  for (const auto& s : stations) out.push_back(s.id);
  return out;
}

}  // namespace

TEST(PlugMatching, ComparesWholeNamesTrimmedAndAsciiLowerCased) {
  struct Case {
    std::optional<std::string> station_plugs;
    std::vector<std::string> vehicle;
    bool compatible;
  };
  // Each case gives the station's comma-separated plug list, the vehicle's plug names and the
  // expected result. The cases show that station names are split at commas and trimmed (Unicode
  // blanks too), ASCII letters are lower-cased on both sides, and only whole names are compared.
  const Case cases[] = {
      {"type2,chademo", {"Type2", "CCS"}, true},
      {"CHAdeMO", {"Type2", "CCS"}, false},
      {std::nullopt, {"Type2", "CCS"}, false},
      {" , ,, ", {"Type2", "CCS"}, false},        // only separators: no names
      {"Type2, CCS", {"  ccs\t"}, true},          // blanks around either side do not matter
      {"ccs2,ccs combo", {"CCS"}, false},         // no prefix matching
      {"Type 2", {"type2"}, false},               // inner blanks stay
      {"\uFF34ype2", {"type2"}, false},           // full-width T is not an ASCII letter
      {"\u00a0type2\u3000", {"TYPE2"}, true},     // Unicode white space is trimmed
      {"type2", {}, false},
  };
  // The cases have no names, so SCOPED_TRACE tags any failure with the case index.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vr::station_has_compatible_plug(station(1, cases[i].station_plugs), cases[i].vehicle),
              cases[i].compatible);
  }
}

// `i % 8 < 3` keeps residues 0, 1 and 2 of each block of 8: 120 / 8 = 15 blocks × 3 = 45 stations,
// and the last one kept is 112 + 2 = 114.
TEST(PlugFilter, KeepsCompatibleStationsInOrderAndLogsTheCounts) {
  std::vector<vr::ChargingStation> stations;
  for (int i = 0; i < 120; ++i) stations.push_back(station(i, i % 8 < 3 ? "type2, CCS" : "chademo"));
  const std::vector<std::string> plugs = {"ccs"};
  LogCapture log("voltaro_routing::charging");
  // `plugs` holds the lower-case name "ccs", while the stations write "CCS", so the match here
  // depends on case folding.
  const auto kept = vr::filter_by_plug_types(std::move(stations), plugs);
  ASSERT_EQ(kept.size(), 45u);
  EXPECT_EQ(kept.front().id, 0);
  EXPECT_EQ(kept.back().id, 114);
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.id < b.id; }));
  // The line gives the count before and after the filter, then the vehicle's plugs.
  EXPECT_EQ(log.messages_from(spdlog::level::debug), std::vector<std::string>{"Plug filter: 120 -> 45 stations (vehicle supports: ccs)"});
}

// The vehicle plugs are logged as the caller wrote them ("Type2", "CCS"), joined with ", ", not
// lower-cased.
TEST(PlugFilter, ListsVehiclePlugsAsWritten) {
  const std::vector<std::string> plugs = {"Type2", "CCS"};
  LogCapture log("voltaro_routing::charging");
  const auto kept = vr::filter_by_plug_types({station(1, "type2,chademo"), station(2, "CHAdeMO"), station(3, std::nullopt)},
                                             plugs);
  EXPECT_EQ(ids(kept), std::vector<std::int64_t>{1});
  EXPECT_EQ(log.messages_from(spdlog::level::debug), std::vector<std::string>{"Plug filter: 3 -> 1 stations (vehicle supports: Type2, CCS)"});
}

// With no vehicle plugs the filter keeps every station, even one with no plug list, and logs
// nothing. A single match with an empty vehicle list is false, so the filter must handle the empty
// list before matching.
TEST(PlugFilter, EmptyVehicleListKeepsEverythingSilently) {
  LogCapture log("voltaro_routing::charging");
  const auto kept = vr::filter_by_plug_types({station(1, std::nullopt), station(2, "chademo")}, {});
  EXPECT_EQ(ids(kept), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(log.messages_from(spdlog::level::debug).empty());
}

// The conditions are joined with " AND " on one WHERE line; the envelope is written in min lon,
// min lat, max lon, max lat order.
TEST(ChargingStatement, FilterLineHoldsTheConditionsInOrder) {
  EXPECT_EQ(vr::charging_stations_statement(vr::BoundingBox{6.5, 45.8, 10.5, 47.8}, 22.0f),
            "\n"
            "        SELECT id, source, lat, lon, power_kw, operator, network, plug_types, is_fast_ac, is_fast_dc\n"
            "        FROM charging_stations\n"
            "        WHERE ST_Intersects(geometry, ST_MakeEnvelope(6.5, 45.8, 10.5, 47.8, 4326)) AND power_kw >= 22\n"
            "        ORDER BY id\n"
            "        ");
  // With neither filter, the WHERE line is left as just its eight-space indent.
  EXPECT_EQ(vr::charging_stations_statement(std::nullopt, std::nullopt),
            "\n"
            "        SELECT id, source, lat, lon, power_kw, operator, network, plug_types, is_fast_ac, is_fast_dc\n"
            "        FROM charging_stations\n"
            "        \n"
            "        ORDER BY id\n"
            "        ");
  // 11.1f is written as the shortest text that gives back the same 32-bit float.
  EXPECT_NE(vr::charging_stations_statement(std::nullopt, 11.1f).find("\n        WHERE power_kw >= 11.1\n"),
            std::string::npos);  // shortest for 32 bits, not 11.100000381469727
  // -0.0001 is written without an exponent, and 1.0 as "1".
  EXPECT_NE(vr::charging_stations_statement(vr::BoundingBox{-0.0001, -1.5, 0.5, 1}, std::nullopt)
                .find("\n        WHERE ST_Intersects(geometry, ST_MakeEnvelope(-0.0001, -1.5, 0.5, 1, 4326))\n"),
            std::string::npos);
}
