#pragma once

// Helpers for the string and shared string table tests: hex literals, record chains in memory,
// and splitting written bytes into records.

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "xls/records/base_record.h"

namespace quarvel::testing {

/// Bytes from hex digits; spaces are ignored.
inline std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> out;
  int pending = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int v =
        std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<uint8_t>(pending * 16 + v));
      pending = -1;
    }
  }
  return out;
}

/// Lower-case hex without spaces, for readable comparisons.
inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

/// Hex as ToHex prints it, from a literal with spaces.
inline std::string HexText(std::string_view hex) { return ToHex(Hex(hex)); }

/// A record of class T whose data is `pieces[0]`, continued by one CONTINUE per further piece.
template <class T>
std::unique_ptr<T> Chain(uint16_t id, const std::vector<std::vector<uint8_t>>& pieces) {
  auto record = std::make_unique<T>(id, pieces.at(0));
  TBaseRecord* last = record.get();
  for (size_t i = 1; i < pieces.size(); ++i) {
    last->AddContinue(std::make_unique<TContinueRecord>(rid::kContinue, pieces[i]));
    last = last->Continue.get();
  }
  return record;
}

/// One record of a written stream, with the position of its header.
struct RawRecord {
  size_t pos = 0;
  uint16_t id = 0;
  std::vector<uint8_t> data;
};

/// Splits written bytes into records by their headers.
inline std::vector<RawRecord> SplitRecords(const std::vector<uint8_t>& bytes, size_t from = 0) {
  std::vector<RawRecord> out;
  size_t pos = from;
  while (pos + 4 <= bytes.size()) {
    RawRecord r;
    r.pos = pos;
    r.id = get_u16(bytes, pos);
    const uint16_t size = get_u16(bytes, pos + 2);
    r.data.assign(bytes.begin() + static_cast<ptrdiff_t>(pos + 4),
                  bytes.begin() + static_cast<ptrdiff_t>(pos + 4 + size));
    out.push_back(std::move(r));
    pos += 4 + size;
  }
  return out;
}

/// `count` characters cycling through the lower-case letters, from `first`.
inline std::u16string Letters(size_t count, size_t first = 0) {
  std::u16string s(count, u'\0');
  for (size_t i = 0; i < count; ++i) s[i] = static_cast<char16_t>(u'a' + (first + i) % 26);
  return s;
}

}  // namespace quarvel::testing
