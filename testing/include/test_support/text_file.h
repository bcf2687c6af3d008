#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// Writes `text` to `path`, replacing it. Throws std::runtime_error when the file cannot be written.
void write_text_file(const std::filesystem::path& path, const std::string& text);

// The whole content of `path`; empty when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace test_support
