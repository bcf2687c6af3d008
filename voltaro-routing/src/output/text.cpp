/*
 * Turns arbitrary bytes into text that is safe to print on a terminal. decode_utf8 reads one
 * strict UTF-8 sequence, and terminal_text walks the input with it. Printable characters are
 * copied unchanged; control characters and undecodable bytes are written as visible escapes.
 */
#include "voltaro_routing/output/text.h"

#include <cstdint>

#include <fmt/format.h>

namespace voltaro_routing::text {

// Returns the byte length (1 to 4) of the sequence at pos and sets code_point. It returns 0 and
// leaves code_point alone for a bad lead byte, a truncated or badly continued sequence, an
// overlong form, a surrogate, or a value above U+10FFFF. pos must be below text.size(). Example:
// C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, length 2.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;  // below it the form is overlong
  // Lead bytes 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms,
  // and lead bytes from 0xF5 up would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - pos < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
}

std::string terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, pos, c);
    // An undecodable byte is escaped on its own and the scan advances one byte, so the next byte
    // is tried as a fresh lead; 0xFF becomes \xff.
    if (length == 0) {
      out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(text[pos]));
      ++pos;
      continue;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if (c >= 0x80 && c <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    } else {
      out.append(text, pos, length);
    }
    pos += length;
  }
  return out;
}

}  // namespace voltaro_routing::text
