#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace quarvel {

/// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

/// 8-bit characters as the code units of the same value (no code page applied).
std::u16string WidenLatin1(std::string_view text);

/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

/// Equal texts, compared as bytes (the standard comparison goes a code unit at a time).
inline bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

}  // namespace quarvel
