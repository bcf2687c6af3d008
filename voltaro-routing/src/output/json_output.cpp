/*
 * Renders an nlohmann::json value as indented, human-readable JSON text in memory. to_pretty_json
 * starts write_value at depth 0. write_value recurses into arrays and objects, places one element
 * or member per line, and sends string keys and values through write_string. Floating-point
 * numbers are formatted by format::json_number, and integers by std::to_string.
 */
#include "voltaro_routing/output/json_output.h"

#include <string>

#include <fmt/format.h>

#include "voltaro_routing/output/format.h"

namespace voltaro_routing {
namespace {

// Quote, backslash and control bytes are escaped. Every other byte, including each byte of a
// multibyte UTF-8 sequence, is copied unchanged.
void write_string(std::string& out, const std::string& text) {
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(ch);  // UTF-8 passes through unescaped
        }
    }
  }
  out.push_back('"');
}

// Only the lines inside a container and its closing bracket are indented here, two spaces per
// level; the caller has already placed `value` on its line. For example, {"a":[1]} becomes "{\n
// \"a\": [\n    1\n  ]\n}".
void write_value(std::string& out, const nlohmann::json& value, int depth) {
  const auto indent = [&](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
  switch (value.type()) {
    case nlohmann::json::value_t::null: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: out += format::json_number(value.get<double>()); break;
    case nlohmann::json::value_t::string: write_string(out, value.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        break;
      }
      out += "[\n";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ",\n";
        first = false;
        indent(depth + 1);
        write_value(out, element, depth + 1);
      }
      out.push_back('\n');
      indent(depth);
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        break;
      }
      // nlohmann's default object is a std::map, so members already come in key byte order.
      out += "{\n";
      bool first = true;
      // Keys go through write_string, so they get the same escaping as string values.
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ",\n";
        first = false;
        indent(depth + 1);
        write_string(out, key);
        out += ": ";
        write_value(out, member, depth + 1);
      }
      out.push_back('\n');
      indent(depth);
      out.push_back('}');
      break;
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: out += "null"; break;
  }
}

}  // namespace

// The result has no trailing newline; the text ends at the last closing bracket or scalar.
std::string to_pretty_json(const nlohmann::json& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

}  // namespace voltaro_routing
