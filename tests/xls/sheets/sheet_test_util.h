#pragma once

// Helpers for the worksheet tests: what a save writes, and a stream positioned after a record
// header. The byte helpers (FromHex, ToHex, Squeeze, Rec, SplitRecords) come from test_util.h.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/bytes.h"
#include "test_util.h"
#include "xls/records/base_record.h"
#include "xls/records/record_stream.h"

namespace quarvel::testing {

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
