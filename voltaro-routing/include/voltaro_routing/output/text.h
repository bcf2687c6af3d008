#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts from the data (station names, address labels) on their way to a terminal or a file
// format with rules of its own.
namespace voltaro_routing::text {

// Decodes the UTF-8 sequence at `text[pos]`: returns its length and sets `code_point`, or returns
// 0 when the bytes there are not a well-formed sequence (a stray continuation byte, a truncated,
// overlong or surrogate form, or a value above U+10FFFF).
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point);

// `text` safe to print on a terminal: the control characters (U+0000–U+001F, U+007F and
// U+0080–U+009F) become escapes ("\n", "\t", "\x1b", "\u{9b}"), a byte that is not UTF-8 becomes
// "\xNN". Everything else is kept, so that names in any script print as they are.
std::string terminal_text(std::string_view text);

}  // namespace voltaro_routing::text
