/*
 * Tests for the network loading helpers. IdIndex must return every stored index after growing from
 * capacity 1. TextCodes must give each distinct text a small code in order of first appearance.
 * NetworkRows::number_ids must number node-row ids before edge-only ids and rebuild each edge's
 * fields from its compact row and flags.
 */
#include "voltaro_routing/database/network.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace voltaro_routing {
namespace {

TEST(IdIndex, KeepsEveryIdAcrossGrowth) {
  IdIndex index(1);
  // The ids step by 7919 from −5000, so negative ids are covered, and 10,000 inserts into an index
  // created with capacity 1 force repeated growth; insert returns the index it stores.
  for (std::uint32_t i = 0; i < 10'000; ++i) EXPECT_EQ(index.insert(std::int64_t{i} * 7919 - 5'000, i), i);
  for (std::uint32_t i = 0; i < 10'000; ++i) EXPECT_EQ(index.find(std::int64_t{i} * 7919 - 5'000), i);
  // For i = 0 the key is 0 · 7919 − 5000 = −5000, so this repeats the first id, and the call
  // returns the stored 0 rather than 123.
  EXPECT_EQ(index.insert(-5'000, 123), 0u);  // an id keeps its first index
  // 3 + 5000 = 5003 is not a multiple of 7919, so no inserted key equals 3.
  EXPECT_EQ(index.find(3), std::nullopt);
}

TEST(TextCodes, GivesEachTextOneCodeInOrderOfAppearance) {
  TextCodes codes;
  // Runs of one text (the common case) and returns to earlier texts.
  const std::string texts[] = {"residential", "residential", "primary", "", "residential", "primary", "Résidence"};
  // Codes start at 1 and rise only when an unseen text appears: the second "residential" reuses 1,
  // "" takes 3, and the accented text gets 4.
  const std::uint16_t expected[] = {1, 1, 2, 3, 1, 2, 4};
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(codes.code_of(texts[i]), expected[i]) << i;
  // The null code maps to no text at all, unlike code 3 below, which holds the empty text.
  EXPECT_EQ(codes.text(TextCodes::null_code), std::nullopt);
  EXPECT_EQ(codes.text(2), "primary");
  EXPECT_EQ(codes.text(3), "");  // an empty text is a text, not NULL
  EXPECT_EQ(codes.text(4), "Résidence");
}

TEST(NetworkRows, NumbersRowsFirstThenEdgeEndsAndRebuildsTheRecords) {
  NetworkRows rows;
  // Node id 30 appears twice, so numbering must fold duplicate rows onto one id.
  rows.nodes = {{30, 47.0, 9.0}, {10, 47.1, 9.1}, {30, 47.2, 9.2}};
  EdgeRow toll;
  toll.from_node = 10;
  toll.to_node = 99;
  toll.way_id = 5;
  toll.distance_m = 12.5f;
  toll.speed_limit_kmh = 80;
  toll.highway_type = rows.highway_types.code_of("motorway");
  toll.country_code = rows.country_codes.code_of("CH");
  toll.to_elevation_m = 400.0f;
  // Only the flagged optional fields survive in edge_data; the other fields of this row stay
  // unset.
  toll.flags = EdgeRow::has_way_id | EdgeRow::has_speed_limit | EdgeRow::is_toll | EdgeRow::has_to_elevation;
  EdgeRow bare;
  bare.from_node = 99;
  bare.to_node = 77;
  bare.distance_m = 3.0f;
  // The first edge ends at 99 and the second runs 99 → 77; neither of these ids has a node row.
  rows.edges = {toll, bare};
  rows.number_ids();

  // Row ids come first in order of first appearance (30, 10), then edge ends not yet numbered (99,
  // then 77).
  EXPECT_EQ(rows.ids, (std::vector<std::int64_t>{30, 10, 99, 77}));
  // Both rows with id 30 map to index 0.
  EXPECT_EQ(rows.row_index, (std::vector<std::uint32_t>{0, 1, 0}));
  // Only the first two ids come from node rows; indices from 2 up exist only as edge ends.
  EXPECT_EQ(rows.row_id_count, 2u);
  ASSERT_EQ(rows.ends.size(), 2u);
  EXPECT_EQ(rows.ends[0].from, 1u);
  EXPECT_EQ(rows.ends[0].to, 2u);
  EXPECT_EQ(rows.ends[1].to, 3u);
  // The codes are turned back into their texts, and the toll flag becomes true.
  EXPECT_EQ(rows.edge_data(0), (EdgeData{10, 99, 5, 12.5f, "motorway", 80, true, std::nullopt, "CH", std::nullopt, 400.0f}));
  // With no flags set, every optional field comes back empty and the toll field is false.
  EXPECT_EQ(rows.edge_data(1), (EdgeData{99, 77, std::nullopt, 3.0f, std::nullopt, std::nullopt, false, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace voltaro_routing
