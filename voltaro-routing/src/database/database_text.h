#pragma once

// Text helpers shared by the database, address and charging modules.

#include <string>
#include <string_view>
#include <vector>

namespace voltaro_routing::detail {

// `text` on a line of its own, after `indent` blanks: the building block of the SQL statements,
// whose layout is part of what the logs show.
std::string line(int indent, std::string_view text);

// `text` with every run of blanks, tabs and line breaks turned into one blank, trimmed: the
// client library's multi-line messages become one line.
std::string one_line(std::string_view text);

// The pieces of UTF-8 `text` between runs of Unicode white space; empty pieces are dropped.
// Bytes that are not valid UTF-8 count as ordinary characters.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// `text` without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace voltaro_routing::detail
