/*
 * Writes and reads whole files in binary mode, so no newline translation happens.
 */
#include "test_support/text_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

void write_text_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Checked after writing, so a failure to open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that fails to open yields an empty range, so the result is an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_support
