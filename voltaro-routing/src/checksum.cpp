/*
 * Computes a 64-bit checksum over a byte stream that may arrive in pieces. Checksum64::add feeds
 * each whole stripe through round, one 8-byte word per lane, and keeps any shorter remainder in
 * pending_. value folds the lanes, the byte count in total_ and that remainder into the result
 * without changing the state, so more bytes can still be added afterwards. checksum64 hashes one
 * buffer, and checksum64_of_file streams a file through the same object.
 */
#include "voltaro_routing/checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "voltaro_routing/error.h"
#include "input_file.h"

namespace voltaro_routing {
namespace {

constexpr std::uint64_t prime1 = 0x9e3779b185ebca87ull;
constexpr std::uint64_t prime2 = 0xc2b2ae3d27d4eb4full;
constexpr std::uint64_t prime3 = 0x165667b19e3779f9ull;
constexpr std::uint64_t prime4 = 0x85ebca77c2b2ae63ull;

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);  // little-endian, like the files it checks
  return v;
}

// Invertible in `lane` for a fixed word and in the word for a fixed lane (odd multipliers, a rotation).
std::uint64_t round(std::uint64_t lane, std::uint64_t word) {
  return std::rotl(lane + word * prime2, 31) * prime1;
}

}  // namespace

void Checksum64::add_stripe(const std::uint8_t* bytes) {
  // Lane i always takes the word at byte offset 8 * i of the stripe, so each lane sees the same
  // positions of every stripe.
  for (std::size_t i = 0; i < lanes_.size(); ++i) lanes_[i] = round(lanes_[i], load64(bytes + 8 * i));
}

void Checksum64::add(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;  // `data` may then be null, which memcpy must never see
  total_ += size;
  // An incomplete stripe is filled first, so stripes are cut at the same stream offsets however
  // the bytes were split among calls.
  if (pending_size_ > 0) {
    const std::size_t take = std::min(size, stripe - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    size -= take;
    // Here size is already zero: the new bytes did not complete the stripe.
    if (pending_size_ < stripe) return;
    add_stripe(pending_.data());
    pending_size_ = 0;
  }
  for (; size >= stripe; data += stripe, size -= stripe) add_stripe(data);
  // Fewer than a stripe remains, and pending_ is empty at this point, so the tail goes to its
  // start.
  std::memcpy(pending_.data(), data, size);
  pending_size_ = size;
}

std::uint64_t Checksum64::value() const {
  std::uint64_t h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
                    std::rotl(lanes_[3], 18);
  h += total_;
  // The bytes short of a stripe: whole words, then single bytes, each step invertible in h.
  std::size_t i = 0;
  for (; i + 8 <= pending_size_; i += 8) h = std::rotl(h ^ round(0, load64(pending_.data() + i)), 27) * prime1 + prime4;
  for (; i < pending_size_; ++i) h = std::rotl(h ^ (pending_[i] * prime3), 11) * prime1;
  h ^= h >> 33;
  h *= prime2;
  h ^= h >> 29;
  h *= prime3;
  h ^= h >> 32;
  return h;
}

std::uint64_t checksum64(const std::uint8_t* data, std::size_t size) {
  Checksum64 sum;
  sum.add(data, size);
  return sum.value();
}

std::uint64_t checksum64_of_file(const std::string& path) {
  try {
    const int fd = detail::open_for_reading(path);
    Checksum64 sum;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      // A read interrupted by a signal is retried.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        const int err = errno;
        ::close(fd);
        throw os_error(err);
      }
      if (got == 0) break;
      sum.add(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return sum.value();
  } catch (const Error& error) {
    // Any Error from opening or reading gains the path as context.
    throw error.context("Failed to read " + path);
  }
}

}  // namespace voltaro_routing
