#pragma once

// Helpers for the worksheet tests: what a save writes, and a stream positioned after a record
// header. The byte helpers (FromHex, ToHex, Squeeze, Rec, SplitRecords) come from test_util.h.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/bytes.h"
#include "test_util.h"
#include "xls/records/base_record.h"
#include "xls/records/record_stream.h"
#include "xls/records/sst.h"
#include "xls/sheets/worksheet.h"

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

/// Loads a sheet substream (starting with its BOF) into `sheet`.
inline void LoadSheet(TSheet& sheet, const std::vector<uint8_t>& bytes, TSST& sst) {
  TRecordHeader header;
  auto stream = StreamAt(bytes, header);
  auto bof = std::unique_ptr<TBOFRecord>(
      static_cast<TBOFRecord*>(CreateRecordFromStream(*stream, header).release()));
  sheet.LoadFromStream(*stream, header, std::move(bof), sst);
}

/// A worksheet loaded from `bytes`.
inline std::unique_ptr<TWorkSheet> LoadWorkSheet(const std::vector<uint8_t>& bytes, TSST& sst) {
  auto sheet = std::make_unique<TWorkSheet>(nullptr);
  LoadSheet(*sheet, bytes, sst);
  return sheet;
}

/// What the sheet writes; checks that it is as long as the sheet said.
inline std::vector<uint8_t> SavedSheet(const TSheet& sheet) {
  auto bytes = WrittenBy([&](TRecordStream& s) { sheet.SaveToStream(s); });
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), sheet.TotalSize());
  return bytes;
}

/// The record types of a written stream, in order.
inline std::vector<uint16_t> RecordIds(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> ids;
  for (size_t pos = 0; pos + 4 <= bytes.size(); pos += 4 + get_u16(bytes, pos + 2)) {
    ids.push_back(get_u16(bytes, pos));
  }
  return ids;
}

}  // namespace quarvel::testing
