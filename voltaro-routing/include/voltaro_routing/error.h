#pragma once

#include <exception>
#include <string>
#include <vector>

namespace voltaro_routing {

// The one error type of the program: a message and a chain of causes, nearest cause first.
// Each layer that has something to add catches, calls `context` with what it was doing and
// rethrows; `main` prints the chain with `error_report`.
class Error : public std::exception {
 public:
  explicit Error(std::string message, std::vector<std::string> causes = {});

  // Returns a new error whose message is `outer` and whose first cause is this error's message,
  // followed by this error's causes.
  Error context(std::string outer) const;

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

// The text of an operating-system error number, as "{strerror} (os error {n})".
std::string os_error_text(int errnum);

// An error whose message is the operating-system error text of `errnum`.
Error os_error(int errnum);

// The report printed on standard error when a command fails:
//   "Error: {message}", then for one cause "\n\nCaused by:\n    {cause}",
//   for several causes "\n\nCaused by:\n    0: {cause}\n    1: {cause}…". Ends with a newline.
std::string error_report(const Error& error);

}  // namespace voltaro_routing
