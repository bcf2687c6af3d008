#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The byte layout of the graph file, shared by the reader (graph.cpp) and the writer
// (graph_writer.cpp) so that the two can never disagree about an offset.
//
// All values are little-endian and records are unaligned (14-byte edges make most of the file
// unaligned), so every field is read and written with memcpy, never through a cast struct.
namespace voltaro_routing::graph_format {

static_assert(std::endian::native == std::endian::little,
              "the graph file is little-endian and read in place");

inline constexpr char magic[4] = {'V', 'L', 'T', 'R'};
inline constexpr std::uint32_t min_version = 1;
inline constexpr std::uint32_t max_version = 7;
inline constexpr std::uint64_t header_size = 64;

// Throws Error "Unsupported graph format version: {version} (expected {min_version}–{max_version})"
// for a version outside min_version..max_version.
void require_supported_version(std::uint32_t version);

// Header field offsets.
inline constexpr std::uint64_t off_version = 4;
inline constexpr std::uint64_t off_node_count = 8;
inline constexpr std::uint64_t off_edge_count = 12;
inline constexpr std::uint64_t off_cell_size = 16;
inline constexpr std::uint64_t off_origin_lat = 20;
inline constexpr std::uint64_t off_origin_lon = 24;
inline constexpr std::uint64_t off_grid_rows = 28;
inline constexpr std::uint64_t off_grid_cols = 32;
inline constexpr std::uint64_t off_long_length_count = 36;
inline constexpr std::uint64_t off_restriction_payload = 40;  // versions 3+
inline constexpr std::uint64_t off_header_pair_count = 48;    // versions 3+
inline constexpr std::uint64_t off_header_triple_count = 52;  // versions 3+
inline constexpr std::uint64_t off_reverse_section = 56;      // versions 4+, 0 = none

// Node record fields.
inline constexpr std::uint64_t node_lat = 0;
inline constexpr std::uint64_t node_lon = 4;
inline constexpr std::uint64_t node_first_edge = 8;

// Edge record fields.
inline constexpr std::uint64_t edge_target = 0;
inline constexpr std::uint64_t edge_length_dm = 4;
inline constexpr std::uint64_t edge_road_class = 6;
inline constexpr std::uint64_t edge_max_speed = 7;
inline constexpr std::uint64_t edge_flags = 8;
inline constexpr std::uint64_t edge_country = 9;
inline constexpr std::uint64_t edge_ele_from = 10;
inline constexpr std::uint64_t edge_ele_to = 12;

// Reserved edge fields: aux_a (versions 6 and 7, 32 bits), aux_b (version 7, 8 bytes), aux_c
// (version 7, 32 bits) and aux_d (version 7, 8 bits); byte 31 of a version 7 record is padding.
// Routing reads none of them: the reader decodes them into EdgeView (zero where the version has
// none) and the writer stores what it is given, so a file keeps them. They are set aside for the
// edge's names and signposts, as indices into the string pools behind the main component section
// (TREF road references, TNAM names, TDST destinations, TJXR junction references), whose contents
// no part of the router reads either.
inline constexpr std::uint64_t edge_aux_a = 14;
inline constexpr std::uint64_t edge_aux_b = 18;
inline constexpr std::uint64_t edge_aux_c = 26;
inline constexpr std::uint64_t edge_aux_d = 30;

// Flag bits of the edge record; bits 5 to 7 hold the access class (0 open, 1-3 discouraged,
// 4 only at a route's ends, 5-7 closed).
inline constexpr std::uint8_t flag_toll = 1u << 0;
// Bits 1 and 2 are reserved: decoded into EdgeView and written back, but read by no routing
// rule. They are set aside for per-edge booleans of the turn instructions, such as a roundabout
// flag.
inline constexpr std::uint8_t flag_bit1 = 1u << 1;
inline constexpr std::uint8_t flag_bit2 = 1u << 2;
inline constexpr std::uint8_t flag_has_elevation = 1u << 3;
inline constexpr std::uint8_t flag_long_length = 1u << 4;  // the length field indexes long_lengths
inline constexpr unsigned access_shift = 5;

// A length of this many decimetres or more does not fit the 16-bit field and goes to the
// long-length table.
inline constexpr std::uint32_t max_short_length_dm = 65535;

// The length in metres of an edge record holding `decimetres` (flag bit 4 clear), as the reader
// decodes it; the writer rounds against the same values.
inline float decimetres_to_metres(std::uint32_t decimetres) { return static_cast<float>(decimetres) / 10.0f; }

// Embedded sections behind the fixed ones.
inline constexpr char rcsr_tag[4] = {'R', 'C', 'S', 'R'};
inline constexpr char mccm_tag[4] = {'M', 'C', 'C', 'M'};
inline constexpr char tref_tag[4] = {'T', 'R', 'E', 'F'};
inline constexpr char tnam_tag[4] = {'T', 'N', 'A', 'M'};
inline constexpr char tdst_tag[4] = {'T', 'D', 'S', 'T'};
inline constexpr char tjxr_tag[4] = {'T', 'J', 'X', 'R'};

struct RecordSizes {
  std::uint32_t node = 0;
  std::uint32_t edge = 0;
};

// Record sizes of `version`. Requires: min_version <= version <= max_version.
constexpr RecordSizes record_sizes(std::uint32_t version) {
  if (version == 7) return {20, 32};
  if (version == 6) return {16, 18};
  return {12, 14};
}

constexpr bool has_restrictions(std::uint32_t version) { return version >= 3; }
constexpr bool has_reverse_section(std::uint32_t version) { return version >= 4; }
constexpr bool has_main_component_section(std::uint32_t version) { return version >= 5; }
constexpr bool has_tref_pool(std::uint32_t version) { return version >= 6; }
constexpr bool has_v7_pools(std::uint32_t version) { return version >= 7; }

// Unaligned little-endian loads and stores. Requires: the bytes lie inside the buffer.
inline std::uint8_t load_u8(const std::uint8_t* p) { return *p; }
inline std::uint16_t load_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint64_t load_u64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::int64_t load_i64(const std::uint8_t* p) {
  std::int64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline float load_f32(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void store(std::uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

// a + b and a * b, saturating at the largest 64-bit value: section ends computed from header
// values a damaged file controls must not wrap around and pass a bounds check.
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}
inline std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

}  // namespace voltaro_routing::graph_format
