/*
 * Builds error values that carry a message plus an ordered chain of causes, and renders them as a
 * text report. Wrapping an error with context pushes its message to the front of a new cause list
 * under the outer message.
 */
#include "voltaro_routing/error.h"

#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace voltaro_routing {

Error::Error(std::string message, std::vector<std::string> causes)
    : message_(std::move(message)), causes_(std::move(causes)) {}

// Returns a new error and leaves this one unchanged; e.g. wrapping message "read failed" with
// causes ["no such file"] under "load config" gives causes ["read failed", "no such file"].
Error Error::context(std::string outer) const {
  std::vector<std::string> chain;
  chain.reserve(causes_.size() + 1);
  chain.push_back(message_);
  chain.insert(chain.end(), causes_.begin(), causes_.end());
  return Error(std::move(outer), std::move(chain));
}

std::string os_error_text(int errnum) {
  return fmt::format("{} (os error {})", std::strerror(errnum), errnum);
}

Error os_error(int errnum) { return Error(os_error_text(errnum)); }

std::string error_report(const Error& error) {
  std::string out = "Error: " + error.message() + "\n";
  const auto& causes = error.causes();
  // A single cause is printed without an index; two or more are numbered from 0 in chain order.
  if (causes.size() == 1) {
    out += "\nCaused by:\n    " + causes.front() + "\n";
  } else if (causes.size() > 1) {
    out += "\nCaused by:\n";
    for (std::size_t i = 0; i < causes.size(); ++i) out += fmt::format("    {}: {}\n", i, causes[i]);
  }
  return out;
}

}  // namespace voltaro_routing
