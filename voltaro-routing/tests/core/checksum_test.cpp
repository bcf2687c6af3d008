#include "voltaro_routing/checksum.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace voltaro_routing {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

// Files are checked while they stream past in pieces of any size: the pieces never matter.
TEST(Checksum64, IsTheSameHoweverTheInputIsSplit) {
  const std::vector<std::uint8_t> bytes = pattern(301);
  const std::uint64_t whole = checksum64(bytes.data(), bytes.size());
  for (const std::size_t piece : {1u, 3u, 8u, 31u, 32u, 33u, 100u}) {
    Checksum64 sum;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      sum.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(sum.value(), whole) << "pieces of " << piece;
  }
}

// Any single damaged byte is caught, wherever it lies: in the full stripes, in the words and
// bytes of the tail, for lengths around the stripe size. Lengths differ as well.
TEST(Checksum64, ChangesWithEveryFlippedByteAndWithTheLength) {
  std::set<std::uint64_t> by_length;
  for (const std::size_t size : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 64u, 77u}) {
    const std::vector<std::uint8_t> bytes = pattern(size);
    const std::uint64_t good = checksum64(bytes.data(), bytes.size());
    by_length.insert(good);
    for (std::size_t i = 0; i < size; ++i) {
      for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        std::vector<std::uint8_t> damaged = bytes;
        damaged[i] ^= flip;
        EXPECT_NE(checksum64(damaged.data(), damaged.size()), good) << "size " << size << ", byte " << i;
      }
    }
  }
  EXPECT_EQ(by_length.size(), 10u);
  const std::vector<std::uint8_t> zeros(64, 0);
  EXPECT_NE(checksum64(zeros.data(), 32), checksum64(zeros.data(), 64));
}

}  // namespace
}  // namespace voltaro_routing
