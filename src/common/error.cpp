/*
 * Formats printf-style text into a std::string, throws it as EQuarvelError, and groups a count's
 * digits with commas. FormatText and RaiseError collect their arguments and share FormatV, which
 * measures the text first and then writes it.
 */
#include "common/error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace quarvel {
namespace {

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  // The measuring call consumes its list, so it gets a copy and `args` stays usable for the real
  // write.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // An empty result or a negative return (a formatting error) both give an empty string.
  if (needed <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(needed) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, args);
  return std::string(buf.data(), static_cast<size_t>(needed));
}

}  // namespace

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

void RaiseError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  throw EQuarvelError(text);
}

std::string GroupedNumber(long long value) {
  const unsigned long long magnitude = static_cast<unsigned long long>(value);
  // The negation is done unsigned, so LLONG_MIN gets its magnitude without signed overflow.
  const std::string digits = std::to_string(value < 0 ? 0 - magnitude : magnitude);
  std::string out = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits from it to the end:
    // "65537" gets one before index 2, giving "65,537".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace quarvel
