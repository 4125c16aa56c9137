#pragma once

// Byte helpers for the worksheet tests: hex text, records as they stand in a stream, reading
// records back from written bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "xls/records/base_record.h"
#include "xls/records/record_stream.h"

namespace quarvel::testing {

/// Lower-case hex of `bytes`.
inline std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

/// `hex` without the blanks that group it.
inline std::string Squeeze(std::string_view hex) {
  std::string out;
  for (char c : hex) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

inline std::vector<uint8_t> FromHex(std::string_view hex) {
  const std::string h = Squeeze(hex);
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}

/// A record as it stands in a stream: header and data.
inline std::vector<uint8_t> Rec(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  append_u16(out, id);
  append_u16(out, static_cast<uint16_t>(data.size()));
  append_bytes(out, data);
  return out;
}

/// One record read back from stream bytes.
struct TReadRecord {
  uint16_t Id;
  std::vector<uint8_t> Data;
};

/// Splits written bytes into their records (headers and data, CONTINUE records separate).
inline std::vector<TReadRecord> SplitRecords(const std::vector<uint8_t>& bytes) {
  std::vector<TReadRecord> records;
  size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    const uint16_t id = get_u16(bytes, pos);
    const uint16_t size = get_u16(bytes, pos + 2);
    pos += 4;
    if (pos + size > bytes.size()) break;
    records.push_back(
        {id, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(pos + size))});
    pos += size;
  }
  return records;
}

/// Bytes `save` writes into a memory stream.
template <class F>
std::vector<uint8_t> WrittenBy(F&& save) {
  TMemoryRecordStream out;
  save(out);
  return out.Bytes();
}

/// A stream positioned after the first record header of `bytes`, with that header in `header`.
inline std::unique_ptr<TMemoryRecordStream> StreamAt(const std::vector<uint8_t>& bytes,
                                                     TRecordHeader& header) {
  auto stream = std::make_unique<TMemoryRecordStream>(bytes);
  uint8_t h[4];
  stream->ReadMem(h, sizeof h);
  header = {get_u16(h, 0), get_u16(h, 2)};
  return stream;
}

}  // namespace quarvel::testing
