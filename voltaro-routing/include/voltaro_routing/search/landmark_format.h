#pragma once

#include <cstdint>

#include "voltaro_routing/graph/graph_format.h"

// The byte layout of the landmark file written beside a graph file (the graph's path followed by
// ".landmarks"), shared by the builder and the reader (landmarks.cpp). Little-endian like the
// graph file.
//
//   header, 128 bytes:
//     0  magic "VLMK"              4  u32 version
//     8  u64 header checksum: checksum64 of the bytes from 16 to the end of the descriptors
//    16  u32 graph node count     20  u32 graph edge count
//    24  u64 graph file size      32  u64 graph fingerprint (graph_fingerprint below)
//    40  u64 graph digest: checksum64 of the whole graph file
//    48  i64 graph modification time, seconds since 1970   56  u32 its nanoseconds
//    60  u32 nodes per block (block_nodes)
//    64  u32 landmark count K     68  u32 table count T (one table per metric)
//    72  56 bytes zero
//   landmark node indices: K × u32
//   T table descriptors, each descriptor_size(K) bytes:
//     0  u32 metric (metric_time or metric_length)   4  u32 zero
//     8  f32 speed in km/h per road class code 0..13, then the value of unknown codes (15 × f32)
//    68  f32 cost factor, same 15 slots
//   128  f64 unit of the forward values of each landmark (K × f64)
//   128 + 8K  f64 unit of the backward values (K × f64)
//   value tables, each starting at a multiple of 64: N rows of 4K bytes, the row of node v holding
//   its K forward values, then its K backward values (u16), so that one bound reads one row;
//   block checksums: for each table, for each block of block_nodes rows (the last one shorter),
//   the u64 checksum64 of the block's rows.
//
// The header checksum makes a damaged header or descriptor an error at open; a block's checksum
// is checked the first time a search reads one of its rows, so a damaged value is an error, never
// a wrong bound. The graph identity (counts, size, fingerprint, modification time, digest) keeps
// tables built for another graph from being used.
//
// A forward value of node v for landmark L is the cost of the cheapest path from L to v, a
// backward value that from v to L, both divided by the landmark's unit and rounded down; the
// value no_value means "no path". The costs are those of the table's metric with every edge of
// access class 0 to 4 usable at its plain cost (no access penalty, no toll avoided, no turn
// restriction), so they never exceed the cost a query pays under a profile that costs every edge
// at least as much.
namespace voltaro_routing::landmark_format {

inline constexpr char magic[4] = {'V', 'L', 'M', 'K'};
// Version 1 had no checksums and kept the forward and backward values in separate arrays.
inline constexpr std::uint32_t version = 2;
inline constexpr std::uint64_t header_size = 128;
inline constexpr std::uint32_t max_landmarks = 32;
inline constexpr std::uint32_t max_tables = 2;
inline constexpr std::uint32_t block_nodes = 256;

inline constexpr std::uint64_t off_version = 4;
inline constexpr std::uint64_t off_header_checksum = 8;
inline constexpr std::uint64_t header_checked_from = 16;
inline constexpr std::uint64_t off_node_count = 16;
inline constexpr std::uint64_t off_edge_count = 20;
inline constexpr std::uint64_t off_graph_size = 24;
inline constexpr std::uint64_t off_fingerprint = 32;
inline constexpr std::uint64_t off_digest = 40;
inline constexpr std::uint64_t off_mtime_s = 48;
inline constexpr std::uint64_t off_mtime_ns = 56;
inline constexpr std::uint64_t off_block_nodes = 60;
inline constexpr std::uint64_t off_landmark_count = 64;
inline constexpr std::uint64_t off_table_count = 68;

// Road class slots of a time metric: codes 0..13, then one slot for every other code.
inline constexpr std::uint32_t class_slots = 15;
inline constexpr std::uint32_t metric_time = 1;
inline constexpr std::uint32_t metric_length = 2;

inline constexpr std::uint64_t desc_metric = 0;
inline constexpr std::uint64_t desc_speeds = 8;
inline constexpr std::uint64_t desc_factors = desc_speeds + 4 * class_slots;
inline constexpr std::uint64_t desc_units = desc_factors + 4 * class_slots;  // 128

inline constexpr std::uint16_t no_value = 0xFFFF;
inline constexpr std::uint16_t max_value = no_value - 1;

// The largest cost a table may spread over its values (seconds or metres): far above any road
// trip, far below what would make a bound meaningless.
inline constexpr double max_cost = 1e9;

inline constexpr std::uint64_t descriptor_size(std::uint32_t landmarks) { return desc_units + 16ull * landmarks; }

inline constexpr std::uint64_t align64(std::uint64_t offset) { return (offset + 63) & ~std::uint64_t{63}; }

// Where everything lies for K landmarks, T tables and N nodes; the file is exactly `file_size`.
struct Layout {
  std::uint64_t landmarks = header_size;
  std::uint64_t descriptors = 0;
  std::uint64_t descriptors_end = 0;  // the end of what the header checksum covers
  std::uint64_t values = 0;           // first value table
  std::uint64_t row_bytes = 0;        // 4K: K forward and K backward values
  std::uint64_t table_bytes = 0;      // N rows, padded to a multiple of 64
  std::uint64_t blocks = 0;           // blocks of block_nodes rows in one table
  std::uint64_t checksums = 0;        // T × blocks × u64
  std::uint64_t file_size = 0;

  std::uint64_t descriptor(std::uint32_t table, std::uint32_t k) const {
    return descriptors + table * descriptor_size(k);
  }
  std::uint64_t table_values(std::uint32_t table) const { return values + table * table_bytes; }
  std::uint64_t block_checksum(std::uint32_t table, std::uint64_t block) const {
    return checksums + 8 * (table * blocks + block);
  }
};

// Requires: landmarks <= max_landmarks, tables <= max_tables (so nothing overflows).
inline Layout layout(std::uint32_t landmarks, std::uint32_t tables, std::uint32_t nodes) {
  Layout l;
  l.descriptors = l.landmarks + 4ull * landmarks;
  l.descriptors_end = l.descriptors + tables * descriptor_size(landmarks);
  l.values = align64(l.descriptors_end);
  l.row_bytes = 4ull * landmarks;
  l.table_bytes = align64(l.row_bytes * nodes);
  l.blocks = (std::uint64_t{nodes} + block_nodes - 1) / block_nodes;
  l.checksums = l.values + tables * l.table_bytes;
  l.file_size = l.checksums + 8 * tables * l.blocks;
  return l;
}

// A fingerprint of a graph file that costs the same whatever its size: a 64-bit FNV-1a hash of
// its header, its length and 16 blocks of 64 bytes spread evenly over it. Re-importing changes
// the header's counts and section offsets or the sampled records, mostly; the digest catches the
// rest.
inline std::uint64_t graph_fingerprint(const std::uint8_t* data, std::uint64_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&hash](const std::uint8_t* bytes, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      hash ^= bytes[i];
      hash *= 0x100000001b3ull;
    }
  };
  std::uint8_t length[8];
  graph_format::store(length, size);
  mix(length, sizeof length);
  constexpr std::uint64_t graph_header = 64;
  constexpr std::uint64_t block = 64;
  constexpr std::uint64_t samples = 16;
  mix(data, size < graph_header ? size : graph_header);
  if (size <= block) return hash;
  for (std::uint64_t i = 0; i < samples; ++i) mix(data + (size - block) / (samples - 1) * i, block);
  return hash;
}

}  // namespace voltaro_routing::landmark_format
