/*
 * Tests SrtmElevation against tiles written into a temporary directory that is unique to each
 * test. write_tile stores big-endian signed 16-bit samples row by row from the north edge. Lookups
 * are then checked for tile naming, bilinear interpolation between samples, void samples,
 * 3601-sample one-arc-second tiles, and an error for a file of the wrong size.
 */
#include "srtm.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <voltaro_routing/error.h>

namespace gridnav_import {
namespace {

class SrtmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name keep directories of different tests and runs apart;
    // TearDown removes the directory afterwards.
    dir_ = std::filesystem::temp_directory_path() /
           ("gridnav-srtm-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A 3 arc-second tile whose sample at (row, col) is `value(row, col)`.
  template <typename F>
  void write_tile(const std::string& name, int size, F value) {
    std::ofstream out(dir_ / name, std::ios::binary);
    for (int r = 0; r < size; ++r) {
      for (int c = 0; c < size; ++c) {
        // Going through int16_t keeps negative values in two's complement, so -32768 is written as
        // 0x8000.
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value(r, c)));
        const char bytes[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
        out.write(bytes, 2);
      }
    }
  }
  std::filesystem::path dir_;
};

TEST_F(SrtmTest, TileNames) {
  // Names come from the tile's south-west corner: latitude -1 and longitude -75 give S01W075.
  EXPECT_EQ(SrtmElevation::tile_name(47, 9), "N47E009.hgt");
  EXPECT_EQ(SrtmElevation::tile_name(-1, -75), "S01W075.hgt");
}

TEST_F(SrtmTest, BilinearBetweenSamplesRowsFromNorth) {
  // Elevation rises 1 m per row southwards and 2 m per column eastwards.
  write_tile("N47E009.hgt", 1201, [](int r, int c) { return 400 + r + 2 * c; });
  SrtmElevation srtm(dir_.string());
  // Just inside the north-west and south-east corners (the edges themselves belong to the
  // neighbouring tiles).
  ASSERT_TRUE(srtm.at(48.0 - 1e-9, 9.0).has_value());
  EXPECT_NEAR(*srtm.at(48.0 - 1e-9, 9.0), 400.0, 1e-4);
  // The south-east corner is row 1200, column 1200: 400 + 1200 + 2400 = 4000.
  EXPECT_NEAR(*srtm.at(47.0, 10.0 - 1e-9), 400.0 + 1200 + 2400, 1e-4);
  // Halfway between rows 10 and 11 and columns 20 and 21.
  const double lat = 48.0 - 10.5 / 1200.0;
  const double lon = 9.0 + 20.5 / 1200.0;
  ASSERT_TRUE(srtm.at(lat, lon).has_value());
  // Row 10.5 gives 10.5 and column 20.5 gives 2 × 20.5 = 41 on top of 400.
  EXPECT_NEAR(*srtm.at(lat, lon), 400 + 10.5 + 41.0, 1e-6);
  EXPECT_FALSE(srtm.at(46.5, 9.5).has_value());  // no tile
  // Both successful lookups share one tile, and the lookup with no tile file loads none.
  EXPECT_EQ(srtm.tiles_loaded(), 1u);
}

TEST_F(SrtmTest, VoidSamplesGiveNoElevationAndOneArcSecondTilesWork) {
  // A one-arc-second tile with a single void sample at row 100, column 100.
  write_tile("N46E008.hgt", 3601, [](int r, int c) { return (r == 100 && c == 100) ? -32768 : 1000; });
  SrtmElevation srtm(dir_.string());
  ASSERT_TRUE(srtm.at(46.5, 8.5).has_value());
  EXPECT_NEAR(*srtm.at(46.5, 8.5), 1000.0, 1e-9);
  // A point between rows 100–101 and columns 100–101 needs the void sample, so it has no
  // elevation; 46.5, 8.5 is far from it.
  EXPECT_FALSE(srtm.at(47.0 - 100.5 / 3600.0, 8.0 + 100.5 / 3600.0).has_value());
}

TEST_F(SrtmTest, FileOfWrongSizeIsAnError) {
  // The file is created without complaint; the error only comes when at() needs this tile.
  std::ofstream(dir_ / "N45E007.hgt") << "not a tile";
  SrtmElevation srtm(dir_.string());
  EXPECT_THROW(srtm.at(45.5, 7.5), voltaro_routing::Error);
}

}  // namespace
}  // namespace gridnav_import
