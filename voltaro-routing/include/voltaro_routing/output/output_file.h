#pragma once

#include <string>
#include <string_view>

// Writing the files the programs produce (route documents, graph files) so that a reader never
// sees a half-written file.
namespace voltaro_routing {

// Writes `content` to `path` through a temporary file in the same directory that is renamed over
// the target once complete, so a failed write never leaves a half document or damages an existing
// file. A new file gets the usual permissions (0666 less the umask). Throws Error whose message is
// the operating system's error text, e.g. "No such file or directory (os error 2)".
void write_file_atomically(const std::string& path, std::string_view content);

}  // namespace voltaro_routing
