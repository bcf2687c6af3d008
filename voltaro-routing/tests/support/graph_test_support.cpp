/*
 * Whole-file raw byte reading and writing for the graph file tests; binary mode keeps newline
 * translation from altering content.
 */
#include "support/graph_test_support.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace voltaro_routing::testing {

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open yields an empty range, so read errors return an empty vector
  // instead of throwing.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One check covers both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace voltaro_routing::testing
