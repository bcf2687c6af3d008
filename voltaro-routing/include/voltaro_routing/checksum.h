#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A 64-bit checksum that runs at memory speed, for checking files that are read in place: four
// lanes of multiply-rotate rounds over 8-byte words, folded together at the end. Every step is
// invertible, so a change confined to one 8-byte word (a flipped byte, a damaged value) always
// changes the result; other damage changes it with near certainty. Not a defence against
// deliberate forgery.
namespace voltaro_routing {

class Checksum64 {
 public:
  // Adds the next bytes; the result is the same however the input is split.
  void add(const std::uint8_t* data, std::size_t size);
  void add(std::string_view bytes) { add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); }
  // The checksum of everything added so far.
  std::uint64_t value() const;

 private:
  static constexpr std::size_t stripe = 32;  // one 8-byte word per lane

  void add_stripe(const std::uint8_t* bytes);

  std::array<std::uint64_t, 4> lanes_{0x60ea27eeadc0b5d6ull, 0xc2b2ae3d27d4eb4full, 0x0ull, 0x61c8864e7a143579ull};
  std::array<std::uint8_t, stripe> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

// The checksum of `size` bytes at `data`.
std::uint64_t checksum64(const std::uint8_t* data, std::size_t size);

// The checksum of the whole file at `path`, read in pieces (not mapped, so that a large file
// does not stay in the process's memory). Throws Error("Failed to read {path}") with the
// operating system's error as cause.
std::uint64_t checksum64_of_file(const std::string& path);

}  // namespace voltaro_routing
