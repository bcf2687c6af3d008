/*
 * Unit tests for the pieces of the address search that need no database. The query is split into
 * words, and each word is sorted into required or optional. address_statement then builds a scored
 * SQL statement that takes each word as a numbered parameter, and address_pattern turns each word
 * into the ILIKE pattern bound to it. The tests also cover how address_label names a result row,
 * and the text of the statement that finds routable nodes near a point.
 */
#include "voltaro_routing/database/address.h"

#include <gtest/gtest.h>

namespace vr = voltaro_routing;

// Words keep their letter case and any punctuation stuck to them, such as the comma in "5,". Runs
// of white space, including leading and trailing ones, give no empty words.
TEST(AddressWords, SplitAtUnicodeWhiteSpaceKeepingCaseAndPunctuation) {
  struct Case {
    std::string query;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"Bahnhofstrasse 12 Zurich", {"Bahnhofstrasse", "12", "Zurich"}},
      {"  \tMain\t\tStreet 5,  ", {"Main", "Street", "5,"}},
      {"a\u00a0b\u3000c\u2003d\ne", {"a", "b", "c", "d", "e"}},  // no-break, ideographic, em space
      {"Caf\u00e9 M\u00fcller", {"Caf\u00e9", "M\u00fcller"}},   // letters with multi-byte UTF-8 stay whole
      {" \t \u2028 ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(vr::address_words(c.query), c.words);
  }
}

// A word is required if it is a whole integer that fits in 32 signed bits, with at most one
// leading sign and at least one digit. It is also required if it ends in a street word (strasse,
// street, road, weg, platz, gasse) in any letter case. "Straße" with ß does not count, and neither
// do words such as "Avenue".
TEST(AddressWords, RequiredAreIntegersAndStreetWords) {
  struct Case {
    const char* word;
    bool required;
  };
  const Case cases[] = {
      {"12", true},          {"+5", true},           {"-3", true},
      {"2147483647", true},  {"-2147483648", true},  {"2147483648", false},  // beyond 32 bits
      {"12a", false},        {"1e3", false},         {"5,", false},
      {"+", false},          {"-", false},           {"+-5", false},
      {"Street", true},      {"Hauptstrasse", true}, {"ROAD", true},
      {"Feldweg", true},     {"Marktplatz", true},   {"Spitalgasse", true},
      {"Zurich", false},     {"Stra\u00dfe", false}, {"Avenue", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(vr::is_required_address_word(c.word), c.required);
  }
}

// With one word, the same parameter $1 is tested with ILIKE against all nine text columns, so a
// match in any one column counts for the word.
TEST(AddressStatement, OneWordIsBoundAsParameterInEveryColumnTest) {
  const std::vector<std::string> words = {"Hauptstrasse"};
  const std::string condition =
      "(\n"
      "                    a.street ILIKE $1 OR\n"
      "                    a.housenumber ILIKE $1 OR\n"
      "                    a.city ILIKE $1 OR\n"
      "                    a.postcode ILIKE $1 OR\n"
      "                    a.country ILIKE $1 OR\n"
      "                    a.name ILIKE $1 OR\n"
      "                    a.category ILIKE $1 OR\n"
      "                    a.brand ILIKE $1 OR\n"
      "                    a.operator ILIKE $1\n"
      "                )";
  // A required word scores 1.0 when it matches and 0.0 otherwise.
  const std::string score = "((CASE WHEN " + condition + " THEN 1.0 ELSE 0.0 END))";
  // The first WHERE bound is the number of required words (1 here). The second is what a row
  // matching no word would score, which is 0 with no optional words. So the row must match, it is
  // the single best row by score, and text columns come back as '' rather than NULL.
  EXPECT_EQ(vr::address_statement(words),
            "\n"
            "        SELECT\n"
            "            a.lat,\n"
            "            a.lon,\n"
            "            COALESCE(a.name, '') AS name,\n"
            "            COALESCE(a.street, '') AS street,\n"
            "            COALESCE(a.housenumber, '') AS housenumber,\n"
            "            COALESCE(a.city, '') AS city,\n"
            "            COALESCE(a.postcode, '') AS postcode,\n"
            "            COALESCE(a.category, '') AS category,\n"
            "            COALESCE(a.brand, '') AS brand,\n"
            "            COALESCE(a.operator, '') AS operator,\n"
            "            " + score + " AS score\n"
            "        FROM addresses a\n"
            "        WHERE " + score + " >= 1\n"
            "        AND " + score + " > 0\n"
            "        ORDER BY score DESC\n"
            "        LIMIT 1\n"
            "        ");
}

TEST(AddressStatement, ScoresOptionalWordsWithAHalfAndCountsRequiredOnesInTheThreshold) {
  const std::vector<std::string> words = {"Hauptstrasse", "12", "Zurich"};
  const std::string sql = vr::address_statement(words);
  EXPECT_NE(sql.find("a.operator ILIKE $1\n                ) THEN 1.0 ELSE 0.0 END) + (CASE WHEN (\n"), std::string::npos);
  EXPECT_NE(sql.find("a.operator ILIKE $2\n                ) THEN 1.0 ELSE 0.0 END) + (CASE WHEN (\n"), std::string::npos);
  EXPECT_NE(sql.find("a.operator ILIKE $3\n                ) THEN 1.0 ELSE 0.5 END)) >= 2\n"), std::string::npos);
  // At least one word must match: the score must exceed what the unmatched optional word gives.
  EXPECT_NE(sql.find("a.operator ILIKE $3\n                ) THEN 1.0 ELSE 0.5 END)) > 0.5\n"), std::string::npos);

  // Three optional words: the required count is 0, and a row matching nothing already scores 3 ×
  // 0.5 = 1.5. Requiring more than 1.5 therefore demands at least one matching word.
  const std::vector<std::string> optional_only = {"Migros", "Zurich", "Bahnhof"};
  const std::string optional_sql = vr::address_statement(optional_only);
  EXPECT_NE(optional_sql.find(" >= 0\n"), std::string::npos);
  EXPECT_NE(optional_sql.find(" > 1.5\n"), std::string::npos);
}

// The statement text only holds placeholders, so words with quotes or SQL in them never appear in
// it.
TEST(AddressStatement, WordsNeverEnterTheStatementText) {
  const std::vector<std::string> words = {"O'Brien", "x%'); DROP TABLE nodes; --"};
  const std::string sql = vr::address_statement(words);
  EXPECT_EQ(sql.find("Brien"), std::string::npos);
  EXPECT_EQ(sql.find("DROP"), std::string::npos);
  // address_pattern wraps the word in % on both sides and puts a backslash before each _, % and
  // backslash, so these characters match only themselves. A quote is left as it is, because the
  // pattern is bound as a parameter.
  EXPECT_EQ(vr::address_pattern("O'Brien"), "%O'Brien%");
  EXPECT_EQ(vr::address_pattern("5_b%"), "%5\\_b\\%%");  // the user's text is matched literally
  EXPECT_EQ(vr::address_pattern("a\\b"), "%a\\\\b%");
}

// The label starts with the brand, or failing that the name, the operator, or the category. The
// street with its house number and the postcode with its city follow, all joined by ", ". With
// neither a street nor a city, and no name of any kind, the label falls back to the coordinates in
// parentheses.
TEST(AddressLabel, PrefersBrandThenJoinsStreetAndCity) {
  struct Case {
    vr::AddressRow row;
    std::string label;
  };
  // Every row gets the same coordinates, so the fallback label is always "(47.5, 8.25)".
  const auto row = [](std::string name, std::string street, std::string housenumber, std::string city,
                      std::string postcode, std::string category, std::string brand, std::string op) {
    return vr::AddressRow{47.5, 8.25, name, street, housenumber, city, postcode, category, brand, op};
  };
  const Case cases[] = {
      {row("Shop 7", "Bahnhofstrasse", "12", "Zurich", "8001", "shop", "Migros", "Coop"),
       "Migros, Bahnhofstrasse 12, 8001 Zurich"},
      {row("Shop 7", "Bahnhofstrasse", "", "Zurich", "", "", "", ""), "Shop 7, Bahnhofstrasse, Zurich"},
      {row("", "", "12", "", "8001", "", "", ""), "(47.5, 8.25)"},  // house number and postcode alone show nothing
      {row("", "", "", "", "", "charging_station", "", "Ionity"), "Ionity"},
      {row("", "", "", "", "", "charging_station", "", ""), "charging_station"},
      {row("", "", "", "", "", "", "", ""), "(47.5, 8.25)"},
  };
  // The cases are traced by index, because a row has no single text to show.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vr::address_label(cases[i].row), cases[i].label);
  }
}

// ST_MakePoint takes longitude first, so 8.5 comes before 47.25. Only nodes with an edge in either
// direction qualify. The radius of 30.0 is written as 30 metres on geography types, and at most
// the 20 nearest rows come back. The blank indented line is where a rectangle condition goes when
// one is given.
TEST(RoutableNodesNearStatement, WritesPointLongitudeFirstAndOptionalRectangle) {
  EXPECT_EQ(vr::routable_nodes_near_statement(47.25, 8.5, 30.0, std::nullopt),
            "\n"
            "        SELECT DISTINCT\n"
            "            n.id,\n"
            "            n.lat,\n"
            "            n.lon,\n"
            "            ST_Distance(\n"
            "                ST_MakePoint(8.5, 47.25)::geography,\n"
            "                n.geometry::geography\n"
            "            ) as distance_m\n"
            "        FROM nodes n\n"
            "        WHERE EXISTS (\n"
            "            SELECT 1 FROM routing_edges re\n"
            "            WHERE re.from_node = n.id OR re.to_node = n.id\n"
            "        )\n"
            "        \n"
            "        AND ST_DWithin(\n"
            "            n.geometry::geography,\n"
            "            ST_MakePoint(8.5, 47.25)::geography,\n"
            "            30\n"
            "        )\n"
            "        ORDER BY distance_m\n"
            "        LIMIT 20\n"
            "        ");
  // The BoundingBox values are passed in their given order to ST_MakeEnvelope, which takes minimum
  // x, minimum y, maximum x, maximum y with SRID 4326. The rectangle condition sits between the
  // edge check and the distance check.
  EXPECT_NE(vr::routable_nodes_near_statement(47.25, 8.5, 30.0, vr::BoundingBox{8, 47, 9, 48})
                .find("        )\n        AND ST_Intersects(n.geometry, ST_MakeEnvelope(8, 47, 9, 48, 4326))\n"
                      "        AND ST_DWithin(\n"),
            std::string::npos);
}
