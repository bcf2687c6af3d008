#include "database_text.h"

#include <cstdint>

namespace voltaro_routing::detail {
namespace {

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 sequence at `text[pos]`; returns its length, or 0 when it is not a valid
// sequence (the byte then stands for itself and is never white space).
std::size_t decode(std::string_view text, std::size_t pos, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  out = value;
  return length;
}

// Length of the white-space character at `pos`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
  char32_t c = 0;
  const std::size_t length = decode(text, pos, c);
  return length != 0 && is_white_space(c) ? length : 0;
}

}  // namespace

std::string line(int indent, std::string_view text) {
  std::string out(static_cast<std::size_t>(indent), ' ');
  out.append(text);
  out.push_back('\n');
  return out;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = 0;
  while (pos < text.size()) {
    const std::size_t space = white_space_at(text, pos);
    if (space == 0) {
      ++pos;
      continue;
    }
    if (pos > start) words.push_back(text.substr(start, pos - start));
    pos += space;
    start = pos;
  }
  if (pos > start) words.push_back(text.substr(start, pos - start));
  return words;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  const std::vector<std::string_view> words = split_unicode_whitespace(text);
  if (words.empty()) return {};
  const char* begin = words.front().data();
  const char* end = words.back().data() + words.back().size();
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace voltaro_routing::detail
