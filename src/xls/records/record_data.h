#pragma once

// The data bytes of one record. Almost every record of a sheet is a cell of 6 to 14 bytes, so
// up to kInline bytes live inside the object itself; longer data goes to the heap. The
// interface is the part of std::vector<uint8_t> the record layer uses.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

namespace quarvel {

class TRecordData {
 public:
  using value_type = uint8_t;
  using size_type = size_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  static constexpr size_t kInline = 16;

  TRecordData() noexcept {}
  explicit TRecordData(size_t size, uint8_t value = 0) { resize(size, value); }
  TRecordData(std::initializer_list<uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
  // Not explicit: records are built from byte vectors everywhere.
  TRecordData(const std::vector<uint8_t>& bytes) { assign(bytes.data(), bytes.data() + bytes.size()); }
  TRecordData(std::span<const uint8_t> bytes) { assign(bytes.data(), bytes.data() + bytes.size()); }
  TRecordData(const TRecordData& other) { assign(other.begin(), other.end()); }
  TRecordData(TRecordData&& other) noexcept { Take(other); }
  ~TRecordData() { Release(); }

  TRecordData& operator=(const TRecordData& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  TRecordData& operator=(TRecordData&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  TRecordData& operator=(const std::vector<uint8_t>& bytes) {
    assign(bytes.data(), bytes.data() + bytes.size());
    return *this;
  }

  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  size_t capacity() const { return IsInline() ? kInline : FHeap.Capacity; }
  uint8_t* data() { return IsInline() ? FInline : FHeap.Bytes; }
  const uint8_t* data() const { return IsInline() ? FInline : FHeap.Bytes; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + FSize; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + FSize; }
  uint8_t& operator[](size_t index) { return data()[index]; }
  const uint8_t& operator[](size_t index) const { return data()[index]; }
  uint8_t& back() { return data()[FSize - 1]; }
  const uint8_t& back() const { return data()[FSize - 1]; }

  void reserve(size_t capacity) {
    if (capacity <= this->capacity()) return;
    auto* heap = new uint8_t[capacity];
    const uint32_t size = FSize;
    if (size != 0) std::memcpy(heap, data(), size);
    Release();
    FHeap.Bytes = heap;
    FHeap.Capacity = static_cast<uint32_t>(capacity);
    FOnHeap = true;
    FSize = size;
  }
  void resize(size_t size, uint8_t value = 0) {
    if (size > capacity()) reserve(std::max<size_t>(size, capacity() * 2));
    if (size > FSize) std::memset(data() + FSize, value, size - FSize);
    FSize = static_cast<uint32_t>(size);
  }
  void clear() { FSize = 0; }
  void push_back(uint8_t value) {
    if (FSize == capacity()) reserve(capacity() * 2);
    data()[FSize++] = value;
  }
  template <class It>
  void assign(It first, It last) {
    const auto count = static_cast<size_t>(std::distance(first, last));
    if (count > capacity()) {
      // Copy first: the source may be inside this object.
      TRecordData fresh;
      fresh.reserve(count);
      std::copy(first, last, fresh.data());
      fresh.FSize = static_cast<uint32_t>(count);
      *this = std::move(fresh);
      return;
    }
    std::copy(first, last, data());
    FSize = static_cast<uint32_t>(count);
  }
  /// Inserts [first, last) before `pos`; the source must not lie inside this object.
  template <class It>
  uint8_t* insert(const uint8_t* pos, It first, It last) {
    const auto offset = static_cast<size_t>(pos - data());
    const auto count = static_cast<size_t>(std::distance(first, last));
    if (FSize + count > capacity()) reserve(std::max<size_t>(size_t{FSize} + count, capacity() * 2));
    uint8_t* at = data() + offset;
    std::memmove(at + count, at, FSize - offset);
    std::copy(first, last, at);
    FSize += static_cast<uint32_t>(count);
    return at;
  }
  std::vector<uint8_t> ToVector() const { return std::vector<uint8_t>(begin(), end()); }

  friend bool operator==(const TRecordData& a, const TRecordData& b) {
    return a.FSize == b.FSize && (a.FSize == 0 || std::memcmp(a.data(), b.data(), a.FSize) == 0);
  }
  friend bool operator==(const TRecordData& a, const std::vector<uint8_t>& b) {
    return a.FSize == b.size() && (a.FSize == 0 || std::memcmp(a.data(), b.data(), a.FSize) == 0);
  }

 private:
  bool IsInline() const { return !FOnHeap; }
  void Release() {
    if (FOnHeap) delete[] FHeap.Bytes;
    FOnHeap = false;
    FSize = 0;
  }
  // Moves `other`'s bytes into this (empty, inline) object and leaves `other` empty.
  void Take(TRecordData& other) noexcept {
    FSize = other.FSize;
    FOnHeap = other.FOnHeap;
    if (other.IsInline()) {
      std::memcpy(FInline, other.FInline, kInline);
    } else {
      FHeap = other.FHeap;
      other.FOnHeap = false;
    }
    other.FSize = 0;
  }

  union {
    uint8_t FInline[kInline] = {};
    struct {
      uint8_t* Bytes;
      uint32_t Capacity;
    } FHeap;
  };
  uint32_t FSize = 0;
  bool FOnHeap = false;  // else the bytes are in FInline
  // The object ends with unused bytes that an owner may fill: TBaseRecord keeps its id there.
};

}  // namespace quarvel
