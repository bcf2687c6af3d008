/*
 * Serializes an nlohmann::json value as indented text and writes a document to disk by replacing
 * it through a temporary file. write_value recurses through arrays and objects with two spaces per
 * level. It hands strings to write_string and floating-point numbers to format::json_number.
 * write_file_atomically fills a uniquely named sibling file using write_all, syncs and closes it,
 * then renames it over the path. The temporary file is unlinked when any of these steps fails.
 */
#include "voltaro_routing/json_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "voltaro_routing/error.h"
#include "voltaro_routing/format.h"

namespace voltaro_routing {
namespace {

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

// `depth` is the nesting level of `value`. The caller has already indented the current line, so
// only member lines and the closing bracket are indented here. For example, [1,[2]] at depth 0
// becomes "[\n  1,\n  [\n    2\n  ]\n]", and an empty container stays on one line as "[]" or "{}".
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
    // Binary and discarded values have no JSON text in this writer and come out as null.
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: out += "null"; break;
  }
}

// Writes the whole buffer, retrying short writes and interrupted calls.
bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write only removes what the kernel accepted, and the loop sends the rest of the
    // buffer.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string to_pretty_json(const nlohmann::json& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

void write_file_atomically(const std::string& path, std::string_view content) {
  // The temporary file is created beside `path`, for example "out.json.tmp.AbC123", so the rename
  // below stays within one directory and replaces the file in a single step. mkstemp fills in the
  // XXXXXX in `temp` itself.
  std::string temp = path + ".tmp.XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw os_error(errno);
  // mkstemp creates 0600; give the document the usual permissions of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  const bool ok = write_all(fd, content) && ::fsync(fd) == 0;
  // errno is captured before close can change it. If the write and the sync succeeded, the error
  // reported is the close's own errno instead.
  const int write_errno = errno;
  if (::close(fd) != 0 || !ok) {
    const int err = ok ? errno : write_errno;
    ::unlink(temp.c_str());
    throw os_error(err);
  }
  // The content is synced before this rename, so readers of `path` see either the old document or
  // the complete new one.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw os_error(err);
  }
}

}  // namespace voltaro_routing
