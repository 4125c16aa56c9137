#pragma once

// Little-endian access to byte buffers at byte offsets, bounds-checked.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/error.h"
#include "common/messages.h"

namespace quarvel {

namespace detail {
inline void CheckRange(size_t size, size_t offset, size_t width) {
  if (offset > size || width > size - offset) RaiseError("%s", msg::kArgumentOutOfRange);
}
}  // namespace detail

inline uint8_t get_u8(std::span<const uint8_t> d, size_t off) {
  detail::CheckRange(d.size(), off, 1);
  return d[off];
}

inline uint16_t get_u16(std::span<const uint8_t> d, size_t off) {
  detail::CheckRange(d.size(), off, 2);
  return static_cast<uint16_t>(d[off] | (d[off + 1] << 8));
}

inline uint32_t get_u32(std::span<const uint8_t> d, size_t off) {
  detail::CheckRange(d.size(), off, 4);
  return static_cast<uint32_t>(d[off]) | (static_cast<uint32_t>(d[off + 1]) << 8) |
         (static_cast<uint32_t>(d[off + 2]) << 16) | (static_cast<uint32_t>(d[off + 3]) << 24);
}

inline uint64_t get_u64(std::span<const uint8_t> d, size_t off) {
  detail::CheckRange(d.size(), off, 8);
  return static_cast<uint64_t>(get_u32(d, off)) |
         (static_cast<uint64_t>(get_u32(d, off + 4)) << 32);
}

inline double get_f64(std::span<const uint8_t> d, size_t off) {
  const uint64_t bits = get_u64(d, off);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline void put_u8(std::span<uint8_t> d, size_t off, uint8_t v) {
  detail::CheckRange(d.size(), off, 1);
  d[off] = v;
}

inline void put_u16(std::span<uint8_t> d, size_t off, uint16_t v) {
  detail::CheckRange(d.size(), off, 2);
  d[off] = static_cast<uint8_t>(v);
  d[off + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put_u32(std::span<uint8_t> d, size_t off, uint32_t v) {
  detail::CheckRange(d.size(), off, 4);
  for (int i = 0; i < 4; ++i) d[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void put_u64(std::span<uint8_t> d, size_t off, uint64_t v) {
  detail::CheckRange(d.size(), off, 8);
  for (int i = 0; i < 8; ++i) d[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void put_f64(std::span<uint8_t> d, size_t off, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put_u64(d, off, bits);
}

}  // namespace quarvel

#include <vector>

namespace quarvel {

/// Little-endian appends to a growing byte buffer, for building records and sectors.
inline void append_u8(std::vector<uint8_t>& b, uint8_t v) { b.push_back(v); }
inline void append_u16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append_u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void append_u64(std::vector<uint8_t>& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void append_f64(std::vector<uint8_t>& b, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  append_u64(b, bits);
}
inline void append_bytes(std::vector<uint8_t>& b, std::span<const uint8_t> src) {
  b.insert(b.end(), src.begin(), src.end());
}
inline void append_zeros(std::vector<uint8_t>& b, size_t count) { b.resize(b.size() + count, 0); }

}  // namespace quarvel
