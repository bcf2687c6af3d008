#pragma once

#include <cstdint>

#include "voltaro_routing/graph/graph_format.h"

// The byte layout of the landmark file written beside a graph file (the graph's path followed by
// ".landmarks"), shared by the builder and the reader (landmarks.cpp). Little-endian like the
// graph file.
//
//   header, 64 bytes:
//     0  magic "VLMK"            4  u32 version
//     8  u32 graph node count   12  u32 graph edge count
//    16  u64 graph file size    24  u64 graph fingerprint (graph_fingerprint below)
//    32  u32 landmark count K   36  u32 table count T (one table per metric)
//    40  24 bytes zero
//   landmark node indices: K × u32
//   T table descriptors, each descriptor_size(K) bytes:
//     0  u32 metric (metric_time or metric_length)   4  u32 zero
//     8  f32 speed in km/h per road class code 0..13, then the value of unknown codes (15 × f32)
//    68  f32 cost factor, same 15 slots
//   128  f64 unit of the forward values of each landmark (K × f64)
//   128 + 8K  f64 unit of the backward values (K × f64)
//   value arrays, each starting at a multiple of 64: for each table its forward array, then its
//   backward array; N × K u16, node-major (the K values of node v at 2·K·v).
//
// A forward value of node v for landmark L is the cost of the cheapest path from L to v, a
// backward value that from v to L, both divided by the landmark's unit and rounded down; the
// value no_value means "no path". The costs are those of the table's metric with every edge of
// access class 0 to 4 usable at its plain cost (no access penalty, no toll avoided, no turn
// restriction), so they never exceed the cost a query pays under a profile that costs every edge
// at least as much.
namespace voltaro_routing::landmark_format {

inline constexpr char magic[4] = {'V', 'L', 'M', 'K'};
inline constexpr std::uint32_t version = 1;
inline constexpr std::uint64_t header_size = 64;
inline constexpr std::uint32_t max_landmarks = 32;
inline constexpr std::uint32_t max_tables = 2;

inline constexpr std::uint64_t off_version = 4;
inline constexpr std::uint64_t off_node_count = 8;
inline constexpr std::uint64_t off_edge_count = 12;
inline constexpr std::uint64_t off_graph_size = 16;
inline constexpr std::uint64_t off_fingerprint = 24;
inline constexpr std::uint64_t off_landmark_count = 32;
inline constexpr std::uint64_t off_table_count = 36;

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

inline constexpr std::uint64_t descriptor_size(std::uint32_t landmarks) { return desc_units + 16ull * landmarks; }

inline constexpr std::uint64_t align64(std::uint64_t offset) { return (offset + 63) & ~std::uint64_t{63}; }

// Where everything lies for K landmarks, T tables and N nodes; the file is exactly `file_size`.
struct Layout {
  std::uint64_t landmarks = header_size;
  std::uint64_t descriptors = 0;
  std::uint64_t values = 0;       // first value array
  std::uint64_t array_bytes = 0;  // N × K × 2, each array padded to a multiple of 64
  std::uint64_t file_size = 0;

  std::uint64_t descriptor(std::uint32_t table, std::uint32_t k) const {
    return descriptors + table * descriptor_size(k);
  }
  std::uint64_t forward_values(std::uint32_t table) const { return values + (2ull * table) * array_bytes; }
  std::uint64_t backward_values(std::uint32_t table) const { return values + (2ull * table + 1) * array_bytes; }
};

// Requires: landmarks <= max_landmarks, tables <= max_tables (so nothing overflows).
inline Layout layout(std::uint32_t landmarks, std::uint32_t tables, std::uint32_t nodes) {
  Layout l;
  l.descriptors = l.landmarks + 4ull * landmarks;
  l.values = align64(l.descriptors + tables * descriptor_size(landmarks));
  l.array_bytes = align64(2ull * landmarks * nodes);
  l.file_size = l.values + 2ull * tables * l.array_bytes;
  return l;
}

// A fingerprint of a graph file that costs the same whatever its size: a 64-bit FNV-1a hash of
// its header, its length and 16 blocks of 64 bytes spread evenly over it. Re-importing changes
// the header's counts and section offsets or the sampled records; the landmark file records it
// so that tables built for another graph are never used.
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
  constexpr std::uint64_t block = 64;
  constexpr std::uint64_t samples = 16;
  mix(data, size < header_size ? size : header_size);
  if (size <= block) return hash;
  for (std::uint64_t i = 0; i < samples; ++i) mix(data + (size - block) / (samples - 1) * i, block);
  return hash;
}

}  // namespace voltaro_routing::landmark_format
