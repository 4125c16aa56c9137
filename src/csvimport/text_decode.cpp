#include "csvimport/text_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/utf.h"

namespace quarvel {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unassigned.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) up to the first NUL;
// nullopt when those bytes are not UTF-8.
std::optional<std::u16string> DecodeStrictUtf8(std::span<const uint8_t> bytes) {
  std::u16string out;
  out.resize(bytes.size());  // never more code units than bytes
  char16_t* dst = out.data();
  const uint8_t* p = bytes.data();
  const uint8_t* const end = p + bytes.size();
  while (p < end) {
    // Eight ASCII bytes without a NUL at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      constexpr uint64_t kHigh = 0x8080808080808080ull;
      constexpr uint64_t kLow = 0x0101010101010101ull;
      if (((word & kHigh) | ((word - kLow) & ~word & kHigh)) != 0) break;
      for (int k = 0; k < 8; ++k) dst[k] = p[k];
      p += 8;
      dst += 8;
    }
    if (p == end) break;
    const uint8_t b0 = *p;
    if (b0 < 0x80) {
      if (b0 == 0) break;  // a NUL ends the text
      *dst++ = b0;
      ++p;
      continue;
    }
    int extra;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (end - p <= extra) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t b = p[k];
      if ((b & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *dst++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *dst++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *dst++ = static_cast<char16_t>(cp);
    }
    p += extra + 1;
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

std::u16string DecodeUtf16(std::span<const uint8_t> bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(bigEndian ? (bytes[i] << 8) | bytes[i + 1]
                                                      : bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    out.push_back(unit);
  }
  return out;
}

// The bytes up to the first NUL.
std::span<const uint8_t> UpToNul(std::span<const uint8_t> bytes) {
  const auto nul = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes.first(static_cast<size_t>(nul - bytes.begin()));
}

bool StartsWith(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> mark) {
  return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

}  // namespace

std::u16string DecodeWindows1252(std::span<const uint8_t> bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    out[i] = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

std::u16string DecodeText(std::span<const uint8_t> bytes) {
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
    // Marked UTF-8: invalid sequences cannot switch the code page any more.
    if (auto text = DecodeStrictUtf8(bytes.subspan(3))) return std::move(*text);
    const std::span<const uint8_t> body = UpToNul(bytes.subspan(3));
    return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  }
  if (StartsWith(bytes, {0xFF, 0xFE})) return DecodeUtf16(bytes.subspan(2), false);
  if (StartsWith(bytes, {0xFE, 0xFF})) return DecodeUtf16(bytes.subspan(2), true);
  if (auto text = DecodeStrictUtf8(bytes)) return std::move(*text);
  return DecodeWindows1252(UpToNul(bytes));
}

}  // namespace quarvel
