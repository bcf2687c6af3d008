// Address search and nearby routable nodes against the live cluster.

#include "voltaro_routing/database/address.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "database_fixture.h"
#include "test_support/log_capture.h"

namespace vr = voltaro_routing;

namespace {

using test_support::LogCapture;

class AddressDb : public DbTest {
 protected:
  struct Place {
    double lat;
    double lon;
    const char* name;
    const char* street;
    const char* housenumber;
    const char* city;
    const char* postcode;
    const char* category;
    const char* brand;
    const char* op;
  };

  void add_place(const Place& p) {
    const auto text = [](const char* value) {
      if (value == nullptr) return std::string("NULL");
      std::string quoted = "'";
      for (const char* c = value; *c != '\0'; ++c) {
        if (*c == '\'') quoted += '\'';
        quoted += *c;
      }
      return quoted + "'";
    };
    exec(fmt::format(
        "INSERT INTO address_points (lat, lon, name, street, housenumber, city, postcode, country, category, brand, "
        "operator, geometry) VALUES ({0}, {1}, {2}, {3}, {4}, {5}, {6}, 'CH', {7}, {8}, {9}, "
        "ST_SetSRID(ST_MakePoint({1}, {0}), 4326))",
        p.lat, p.lon, text(p.name), text(p.street), text(p.housenumber), text(p.city), text(p.postcode),
        text(p.category), text(p.brand), text(p.op)));
  }

  std::string resolve(const std::string& query) {
    try {
      const vr::ResolvedAddress r = vr::resolve_address(conn(), query);
      return fmt::format("{} {} {}", r.lat, r.lon, r.label);
    } catch (const vr::Error& e) {
      return error_chain([&] { throw e; });
    }
  }
};

}  // namespace

TEST_F(AddressDb, RequiredWordsMustMatchAndOptionalOnesRankTheRows) {
  add_place({47.1, 8.1, nullptr, "Bahnhofstrasse", "12", "Zurich", "8001", nullptr, nullptr, nullptr});
  add_place({47.2, 8.2, nullptr, "Bahnhofstrasse", "12", "Basel", "4051", nullptr, nullptr, nullptr});
  add_place({47.3, 8.3, "Migros", "Seestrasse", "3", "Zurich", "8002", "shop", nullptr, nullptr});

  struct Case {
    std::string query;
    std::string result;
  };
  const Case cases[] = {
      // All three words match the first row (3.0); the second matches only the required ones (2.5).
      {"Bahnhofstrasse 12 Zurich", "47.1 8.1 Bahnhofstrasse 12, 8001 Zurich"},
      {"bahnhofSTRASSE 12 basel", "47.2 8.2 Bahnhofstrasse 12, 4051 Basel"},
      // A missed required word costs a point that a matching optional word makes up (1 + 0 + 1 = 2).
      {"Bahnhofstrasse 99 Zurich", "47.1 8.1 Bahnhofstrasse 12, 8001 Zurich"},
      {"Bahnhofstrasse 99 Bern", "No match found for address: 'Bahnhofstrasse 99 Bern'"},
      // Two unmatched required words (0 + 0) made up by four optional ones (4 x 0.5), one of which
      // matches a row: the row still qualifies, because a word matched.
      {"Nirgendweg 77 Basel Genf Bern Chur", "47.2 8.2 Bahnhofstrasse 12, 4051 Basel"},
      // Unmatched optional words alone make up for an unmatched required one, but no word matches.
      {"Nirgendweg Genf Chur", "No match found for address: 'Nirgendweg Genf Chur'"},
      {"Migros", "47.3 8.3 Migros, Seestrasse 3, 8002 Zurich"},
      // Wildcards inside a word keep working.
      {"B_hnhofstr%e 12 Basel", "47.2 8.2 Bahnhofstrasse 12, 4051 Basel"},
      {" \t ", "Empty address query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(resolve(c.query), c.result);
  }
}

TEST_F(AddressDb, OptionalWordsMustMatchAtLeastOnce) {
  EXPECT_EQ(resolve("Nothing Here"), "No match found for address: 'Nothing Here'");
  add_place({46.5, 7.5, nullptr, nullptr, nullptr, nullptr, nullptr, "charging_station", nullptr, "Ionity"});
  EXPECT_EQ(resolve("xyzzy"), "No match found for address: 'xyzzy'");
  EXPECT_EQ(resolve("'; DROP TABLE addresses; --"), "No match found for address: ''; DROP TABLE addresses; --'");
  EXPECT_EQ(resolve("Nothing Ionity Here"), "46.5 7.5 Ionity");
}

TEST_F(AddressDb, QuotesAndPatternBreakoutsAreSearchedForLiterally) {
  add_place({47.0, 8.0, "O'Brien's Pub", nullptr, nullptr, nullptr, nullptr, "pub", nullptr, nullptr});
  add_place({47.5, 8.5, nullptr, "x%')) OR 1=1 --strasse", "1", nullptr, nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(resolve("O'Brien's"), "47 8 O'Brien's Pub");
  // A required word that tries to close the pattern and the condition: it matches only the row
  // that holds that very text, and the statement stays intact.
  EXPECT_EQ(resolve("x%'))+OR+1=1+--strasse"), "No match found for address: 'x%'))+OR+1=1+--strasse'");
  EXPECT_EQ(resolve("%'))"), "47.5 8.5 x%')) OR 1=1 --strasse 1");
  EXPECT_EQ(resolve("'));DROP-TABLE-nodes;--strasse"), "No match found for address: ''));DROP-TABLE-nodes;--strasse'");
  EXPECT_EQ(count("SELECT count(*) FROM nodes"), 0);
}

TEST_F(AddressDb, LogsTheSearchAndTheResult) {
  add_place({47.25, 8.5, "Cafe", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
  LogCapture log("voltaro_routing::database");
  vr::resolve_address(conn(), "Cafe");
  EXPECT_EQ(log.messages_from(spdlog::level::debug), (std::vector<std::string>{"Resolving address: 'Cafe'", "Resolved 'Cafe' -> (47.25, 8.5) 'Cafe'"}));
}

TEST_F(AddressDb, FailedStatementNamesTheQuery) {
  exec("BEGIN");
  exec("DROP VIEW addresses");
  EXPECT_EQ(resolve("Cafe"), "Failed to resolve address: 'Cafe' | ERROR: relation \"addresses\" does not exist");
  exec("ROLLBACK");
}

// Nodes along a meridian, 0.8e-4 degrees (about 8.9 m) apart; node 100 is isolated.
TEST_F(AddressDb, NearbyNodesHaveEdgesAndComeNearestFirst) {
  const double lat = 47.0;
  const double lon = 8.0;
  for (int i = 1; i <= 5; ++i) add_node(i, lat + i * 0.8e-4, lon);
  add_node(100, lat, lon);  // on the point itself, but without an edge
  add_edge(1, 2);
  add_edge(3, 2);  // node 3 has an outgoing edge only, node 2 incoming ones only
  add_edge(4, 5);  // nodes 4 and 5 are 35.6 m and 44.5 m away

  const auto near = vr::find_routable_nodes_near(conn(), lat, lon, 30.0, std::nullopt);
  std::vector<std::int64_t> ids;
  for (const auto& n : near) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
  ASSERT_FALSE(near.empty());
  EXPECT_DOUBLE_EQ(near[0].lat, lat + 0.8e-4);

  // The rectangle cuts off node 3.
  const auto boxed = vr::find_routable_nodes_near(conn(), lat, lon, 30.0, vr::BoundingBox{7.9, 46.9, 8.1, lat + 2.0e-4});
  EXPECT_EQ(boxed.size(), 2u);
}

TEST_F(AddressDb, NearbyNodesAreAtMostTwenty) {
  for (int i = 0; i < 25; ++i) {
    add_node(1000 + i, 47.0 + (25 - i) * 1e-5, 8.0);  // the highest id is the nearest
    add_edge(1000 + i, 1000 + (i + 1) % 25);
  }
  const auto near = vr::find_routable_nodes_near(conn(), 47.0, 8.0, 30.0, std::nullopt);
  ASSERT_EQ(near.size(), 20u);
  EXPECT_EQ(near.front().id, 1024);
  EXPECT_EQ(near.back().id, 1005);
}
