#pragma once

#include <stdexcept>
#include <string>

namespace quarvel {

/// The one exception type of the engine; carries a text from the message table.
class EQuarvelError : public std::runtime_error {
 public:
  explicit EQuarvelError(const std::string& message) : std::runtime_error(message) {}
};

/// Formats a message-table text printf-style and throws it.
[[noreturn]] void RaiseError(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// printf-style formatting into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quarvel
