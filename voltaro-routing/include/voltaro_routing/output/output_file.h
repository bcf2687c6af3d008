#pragma once

#include <functional>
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

// Receives the next piece of a file's content; throws Error when it cannot be written.
using ChunkWriter = std::function<void(std::string_view chunk)>;

// The same for content too large to hold in memory at once: `produce` hands the content to the
// writer it is given, piece by piece. An exception from `produce` discards the temporary file and
// propagates unchanged.
void write_file_atomically(const std::string& path, const std::function<void(const ChunkWriter&)>& produce);

}  // namespace voltaro_routing
