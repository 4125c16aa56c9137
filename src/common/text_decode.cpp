#include "common/text_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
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

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The first of the bytes from `p` on that starts a run of eight not all ASCII, or the last
// seven bytes (fewer if `end` comes first): the ASCII bytes before it are skipped eight at a
// time.
const uint8_t* SkipAsciiWords(const uint8_t* p, const uint8_t* end) {
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & kHighBits) != 0) break;
    p += 8;
  }
  return p;
}

// Whether `bytes` are strict UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut off at the end.
bool IsStrictUtf8(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  const uint8_t* const end = p + bytes.size();
  while (p < end) {
    p = SkipAsciiWords(p, end);
    if (p == end) break;
    const uint8_t b0 = *p;
    if (b0 < 0x80) {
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
      return false;
    }
    if (end - p <= extra) return false;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t b = p[k];
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

// The UTF-16 code units of UTF-8 checked by IsStrictUtf8: one per byte but continuation bytes,
// two for a four-byte sequence.
size_t Utf8Length(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  const uint8_t* const end = p + bytes.size();
  size_t length = bytes.size();
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    p += 8;
    if ((word & kHighBits) == 0) continue;
    for (int k = -8; k < 0; ++k) {
      if ((p[k] & 0xC0) == 0x80) --length;
      if (p[k] >= 0xF0) ++length;
    }
  }
  for (; p < end; ++p) {
    if ((*p & 0xC0) == 0x80) --length;
    if (*p >= 0xF0) ++length;
  }
  return length;
}

// Decodes UTF-8 already checked by IsStrictUtf8 into `dst`, which has room for one code unit per
// byte; returns the end of the written units.
char16_t* DecodeCheckedUtf8(std::span<const uint8_t> bytes, char16_t* dst) {
  const uint8_t* p = bytes.data();
  const uint8_t* const end = p + bytes.size();
  while (p < end) {
    for (const uint8_t* const ascii_end = SkipAsciiWords(p, end); p < ascii_end;) *dst++ = *p++;
    if (p == end) break;
    const uint8_t b0 = *p;
    if (b0 < 0x80) {
      *dst++ = b0;
      ++p;
    } else if (b0 < 0xE0) {
      *dst++ = static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if (b0 < 0xF0) {
      *dst++ = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
    } else {
      const char32_t cp = (static_cast<char32_t>(b0 & 0x07) << 18) |
                          (static_cast<char32_t>(p[1] & 0x3F) << 12) |
                          (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      *dst++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *dst++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      p += 4;
    }
  }
  return dst;
}

std::u16string DecodeUtf16(std::span<const uint8_t> bytes, bool bigEndian, TNulRule nul) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(bigEndian ? (bytes[i] << 8) | bytes[i + 1]
                                                      : bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) {
      if (nul == TNulRule::EndsText) break;
      continue;
    }
    out.push_back(unit);
  }
  return out;
}

// The bytes up to the first NUL.
std::span<const uint8_t> UpToNul(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return bytes;
  const void* nul = std::memchr(bytes.data(), 0, bytes.size());
  return nul == nullptr
             ? bytes
             : bytes.first(static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes.data()));
}

// The bytes a text is read from: up to the first NUL, or all of them when NULs are left out
// (a NUL is a character of its own in UTF-8 and Windows-1252 alike).
std::span<const uint8_t> Body(std::span<const uint8_t> bytes, TNulRule nul) {
  return nul == TNulRule::EndsText ? UpToNul(bytes) : bytes;
}

// `bytes` without their NUL bytes: `bytes` itself when there is none, else a copy in `storage`.
std::span<const uint8_t> WithoutNul(std::span<const uint8_t> bytes, std::vector<uint8_t>& storage) {
  if (bytes.empty() || std::memchr(bytes.data(), 0, bytes.size()) == nullptr) return bytes;
  storage.clear();
  storage.reserve(bytes.size());
  std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(storage),
               [](uint8_t b) { return b != 0; });
  return storage;
}

bool StartsWith(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> mark) {
  return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

// The encoding is chosen on the text with its NULs, so that leaving them out cannot turn bytes
// around one into a character they were not.
TTextBytes Classify(std::span<const uint8_t> bytes, TNulRule nul) {
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
    // Marked UTF-8 with bad sequences keeps the mark's choice; only DecodeText reads it.
    const std::span<const uint8_t> body = Body(bytes.subspan(3), nul);
    if (IsStrictUtf8(body)) return {TTextEncoding::Utf8, body};
    return {};
  }
  if (StartsWith(bytes, {0xFF, 0xFE}) || StartsWith(bytes, {0xFE, 0xFF})) return {};
  const std::span<const uint8_t> body = Body(bytes, nul);
  return {IsStrictUtf8(body) ? TTextEncoding::Utf8 : TTextEncoding::Windows1252, body};
}

}  // namespace

std::u16string DecodeWindows1252(std::span<const uint8_t> bytes) {
  return DecodePiece(TTextEncoding::Windows1252, bytes);
}

TTextBytes ClassifyText(std::span<const uint8_t> bytes) {
  return Classify(bytes, TNulRule::EndsText);
}

TTextBytes ClassifyTextWithoutNul(std::span<const uint8_t> bytes, std::vector<uint8_t>& storage) {
  TTextBytes text = Classify(bytes, TNulRule::LeftOut);
  if (text.encoding != TTextEncoding::Other) text.body = WithoutNul(text.body, storage);
  return text;
}

size_t Utf16Length(TTextEncoding encoding, std::span<const uint8_t> piece) {
  return encoding == TTextEncoding::Utf8 ? Utf8Length(piece) : piece.size();
}

size_t BytesForUtf16Units(TTextEncoding encoding, std::span<const uint8_t> piece, size_t units) {
  if (encoding != TTextEncoding::Utf8) return std::min(units, piece.size());
  size_t i = 0;
  for (size_t taken = 0; taken < units && i < piece.size(); ++taken) {
    const uint8_t b0 = piece[i];
    const size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    if (length == 4) ++taken;
    i = std::min(i + length, piece.size());
  }
  return i;
}

std::u16string DecodePiece(TTextEncoding encoding, std::span<const uint8_t> piece) {
  // Bytes that stand for themselves, the usual case, are widened as the string is made.
  uint8_t all = 0;
  for (const uint8_t b : piece) all |= b;
  const bool widen = all < 0x80 || (encoding == TTextEncoding::Windows1252 &&
                                    std::none_of(piece.begin(), piece.end(),
                                                 [](uint8_t b) { return b >= 0x80 && b <= 0x9F; }));
  if (widen) return std::u16string(piece.begin(), piece.end());
  std::u16string out;
  if (encoding == TTextEncoding::Utf8) {
    // Sized exactly, as the grid keeps these strings.
    out.resize(Utf8Length(piece));
    DecodeCheckedUtf8(piece, out.data());
    return out;
  }
  out.resize(piece.size());
  char16_t* dst = out.data();
  for (const uint8_t b : piece) {
    *dst++ = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

std::u16string DecodeText(std::span<const uint8_t> bytes, TNulRule nul) {
  std::vector<uint8_t> storage;
  const TTextBytes text =
      nul == TNulRule::EndsText ? ClassifyText(bytes) : ClassifyTextWithoutNul(bytes, storage);
  if (text.encoding != TTextEncoding::Other) {
    return DecodePiece(text.encoding, text.body);
  }
  if (StartsWith(bytes, {0xFF, 0xFE})) return DecodeUtf16(bytes.subspan(2), false, nul);
  if (StartsWith(bytes, {0xFE, 0xFF})) return DecodeUtf16(bytes.subspan(2), true, nul);
  // Marked UTF-8 with bad sequences: each becomes U+FFFD.
  std::span<const uint8_t> body = Body(bytes.subspan(3), nul);
  if (nul == TNulRule::LeftOut) body = WithoutNul(body, storage);
  return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace quarvel
