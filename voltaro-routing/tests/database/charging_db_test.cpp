// Charging station loading against the live cluster.

#include "voltaro_routing/database/charging.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "database_fixture.h"
#include "test_support/log_capture.h"

namespace vr = voltaro_routing;

namespace {

using test_support::LogCapture;

// Adds to DbTest, which empties charging_stations before each test, a helper that inserts stations
// and one that lists result ids.
class ChargingDb : public DbTest {
 protected:
  // `power` and `plugs` are spliced into the SQL as raw text, so "NULL" inserts a NULL and a plug
  // list must bring its own quotes. ST_MakePoint takes x first, so lon ({2}) comes before lat
  // ({1}). The operator and network columns are always NULL here.
  void add_station(std::int64_t id, double lat, double lon, const char* power, bool fast_ac, bool fast_dc,
                   const char* plugs = "NULL") {
    exec(fmt::format(
        "INSERT INTO charging_stations VALUES ({0}, 'osm', {1}, {2}, {3}, NULL, NULL, {4}, {5}, {6}, "
        "ST_SetSRID(ST_MakePoint({2}, {1}), 4326))",
        id, lat, lon, power, plugs, fast_ac, fast_dc));
  }

  // Comparing ids only checks which stations are returned and in what order.
  static std::vector<std::int64_t> ids(const std::vector<vr::ChargingStation>& stations) {
    std::vector<std::int64_t> out;
    for (const auto& s : stations) out.push_back(s.id);
    return out;
  }
};

}  // namespace

// Stations are inserted as 7, 3, 5, 9, 1 but are expected back in ascending id order.
TEST_F(ChargingDb, FiltersByRectangleAndPowerInIdOrder) {
  add_station(7, 46.0, -0.5, "22", true, false);   // power exactly at the limit
  add_station(3, 46.0, -0.2, "150", false, true);
  add_station(5, 46.0, -0.3, "NULL", false, false);  // unknown power
  add_station(9, 46.0, -0.3, "11", true, false);
  add_station(1, 46.0, 0.5, "300", false, true);   // east of the rectangle

  // In min lon, min lat, max lon, max lat order, this box ends just west of lon 0, so station 1 at
  // lon 0.5 is outside it.
  const vr::BoundingBox west{-1.0, 45.0, -0.0001, 47.0};
  // At a 22 kW limit the comparison is inclusive: station 7 (22) is kept, while 9 (11) and 5
  // (unknown power) are dropped.
  EXPECT_EQ(ids(vr::load_charging_stations(conn(), west, 22.0f)), (std::vector<std::int64_t>{3, 7}));
  // Without a power limit, station 5 with NULL power comes back too, so only the power condition
  // drops unknown power.
  EXPECT_EQ(ids(vr::load_charging_stations(conn(), west, std::nullopt)), (std::vector<std::int64_t>{3, 5, 7, 9}));
  EXPECT_EQ(ids(vr::load_charging_stations(conn(), std::nullopt, 22.0f)), (std::vector<std::int64_t>{1, 3, 7}));
  EXPECT_EQ(ids(vr::load_charging_stations(conn(), std::nullopt, std::nullopt)),
            (std::vector<std::int64_t>{1, 3, 5, 7, 9}));
}

TEST_F(ChargingDb, DecodesEveryColumnAndLogsTheCounts) {
  exec("INSERT INTO charging_stations VALUES (1, 'osm', 47.5, 8.25, 150, 'Ionity', 'IONITY', 'ccs,type2', false, true, "
       "ST_SetSRID(ST_MakePoint(8.25, 47.5), 4326))");
  add_station(2, 47.0, 8.0, "NULL", true, false);
  add_station(3, 47.0, 8.0, "22", true, false);

  // The capture starts before the load so that every debug line of the call is collected.
  LogCapture log("voltaro_routing::charging");
  const auto stations = vr::load_charging_stations(conn(), std::nullopt, std::nullopt);
  ASSERT_EQ(stations.size(), 3u);
  EXPECT_EQ(stations[0], (vr::ChargingStation{1, "osm", 47.5, 8.25, 150.0f, "Ionity", "IONITY", "ccs,type2", false, true}));
  EXPECT_EQ(stations[1], (vr::ChargingStation{2, "osm", 47.0, 8.0, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, true, false}));
  // The counts come from the flags and from non-null power, not from the kW values. Station 1 is
  // the only fast_dc; stations 2 and 3 are fast_ac; stations 1 (150) and 3 (22) have known power,
  // which makes 2.
  EXPECT_EQ(log.messages_from(spdlog::level::debug), (std::vector<std::string>{"Loading charging stations...", "Loaded 3 charging stations",
                                                   "  1 fast_dc (>=50kW), 2 fast_ac (>=19kW), 2 with known power output"}));
}

// The tables are empty, so nothing lies in the box; the breakdown line is expected to be absent
// when zero stations are loaded.
TEST_F(ChargingDb, EmptyResultLogsTheCountOnly) {
  LogCapture log("voltaro_routing::charging");
  EXPECT_TRUE(vr::load_charging_stations(conn(), vr::BoundingBox{0, 0, 1, 1}, 22.0f).empty());
  EXPECT_EQ(log.messages_from(spdlog::level::debug), (std::vector<std::string>{"Loading charging stations...", "Loaded 0 charging stations"}));
}

// The column is dropped inside a transaction so the ROLLBACK restores it for later tests. The
// error chain starts with the load's own message and then gives the server's error text.
TEST_F(ChargingDb, FailedStatementIsReportedWithTheServerError) {
  exec("BEGIN");
  exec("ALTER TABLE charging_stations DROP COLUMN network");
  EXPECT_EQ(error_chain([&] { vr::load_charging_stations(conn(), std::nullopt, std::nullopt); }),
            "Failed to query charging stations | ERROR: column \"network\" does not exist");
  exec("ROLLBACK");
}

// varchar, name and char(n) columns are all expected to decode into the string fields.
TEST_F(ChargingDb, TextColumnsMayBeAnyCharacterType) {
  exec("BEGIN");
  exec("ALTER TABLE charging_stations ALTER COLUMN source TYPE varchar(20), ALTER COLUMN operator TYPE name, "
       "ALTER COLUMN plug_types TYPE char(9)");
  exec("INSERT INTO charging_stations VALUES (1, 'osm', 47.5, 8.25, NULL, 'Ionity', NULL, 'ccs', false, true, "
       "ST_SetSRID(ST_MakePoint(8.25, 47.5), 4326))");
  const auto stations = vr::load_charging_stations(conn(), std::nullopt, std::nullopt);
  // The ROLLBACK comes before the assertions so an ASSERT that returns early cannot skip it.
  exec("ROLLBACK");
  ASSERT_EQ(stations.size(), 1u);
  EXPECT_EQ(stations[0].source, "osm");
  EXPECT_EQ(stations[0].operator_name, "Ionity");
  // "ccs" in char(9) comes back as 3 letters followed by 6 blanks.
  EXPECT_EQ(stations[0].plug_types, "ccs      ");  // char(n) keeps its padding
}

// The column positions count from 0 in SELECT order: id 0, source 1, lat 2, lon 3, power_kw 4.
TEST_F(ChargingDb, WrongNumericTypeFailsNamingThePosition) {
  exec("BEGIN");
  exec("ALTER TABLE charging_stations ALTER COLUMN power_kw TYPE numeric");
  EXPECT_EQ(error_chain([&] { vr::load_charging_stations(conn(), std::nullopt, std::nullopt); }),
            "Failed to decode charging stations | error decoding column 4 (power_kw): expected real, found numeric");
  exec("ROLLBACK");
}
