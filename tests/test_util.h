#pragma once

// Shared helpers for the unit tests: engine errors, hex text and bytes, records as they stand in a
// stream.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"

namespace quarvel::testing {

/// Runs `f` and returns the message of the engine error it raised, or "" when it raised none.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const EQuarvelError& e) {
    return e.what();
  }
  return "";
}

/// Bytes from hex digits; blanks that group them are ignored.
inline std::vector<uint8_t> FromHex(std::string_view hex) {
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

/// Lower-case hex of `bytes` without blanks, for readable comparisons.
inline std::string HexOf(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}
inline std::string ToHex(const std::vector<uint8_t>& bytes) { return HexOf(bytes); }
/// The same for record data, spans and other byte ranges (a braced list takes the one above).
template <class Bytes>
  requires std::ranges::contiguous_range<Bytes> && (!std::is_same_v<Bytes, std::vector<uint8_t>>)
std::string ToHex(const Bytes& bytes) {
  return HexOf(std::span<const uint8_t>(std::ranges::data(bytes), std::ranges::size(bytes)));
}

/// Hex as ToHex prints it, from a literal grouped with blanks.
inline std::string HexText(std::string_view hex) { return ToHex(FromHex(hex)); }

/// `hex` without the blanks that group it.
inline std::string Squeeze(std::string_view hex) {
  std::string out;
  for (char c : hex) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

/// The parts one after the other.
inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) append_bytes(out, p);
  return out;
}

/// A record as it stands in a stream: 2-byte id, 2-byte size, data.
inline std::vector<uint8_t> Rec(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  append_u16(out, id);
  append_u16(out, static_cast<uint16_t>(data.size()));
  append_bytes(out, data);
  return out;
}

/// One record of a written stream, with the position of its header.
struct RawRecord {
  size_t pos = 0;
  uint16_t id = 0;
  std::vector<uint8_t> data;
};

/// Splits written bytes from `from` on into their records (continuation records separate); stops
/// at a record cut short.
inline std::vector<RawRecord> SplitRecords(const std::vector<uint8_t>& bytes, size_t from = 0) {
  std::vector<RawRecord> out;
  size_t pos = from;
  while (pos + 4 <= bytes.size()) {
    RawRecord r;
    r.pos = pos;
    r.id = get_u16(bytes, pos);
    const uint16_t size = get_u16(bytes, pos + 2);
    if (pos + 4 + size > bytes.size()) break;
    r.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                  bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4 + size));
    out.push_back(std::move(r));
    pos += 4 + size;
  }
  return out;
}

}  // namespace quarvel::testing
