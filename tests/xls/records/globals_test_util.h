#pragma once

// Helpers for the workbook globals tests: the template's workbook stream, globals streams
// assembled from records, and loading and saving the globals alone.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/bytes.h"
#include "ole2/empty_workbook.h"
#include "ole2/workbook_document.h"
#include "xls/records/string_test_util.h"
#include "xls/records/workbook_globals.h"

namespace quarvel::testing {

/// The "Workbook" stream of the embedded template, padding included.
inline std::vector<uint8_t> TemplateWorkbookStream() {
  auto source = OpenEmptyWorkbookTemplate();
  return LoadWorkbookDocument(*source).Workbook;
}

/// The records of the template's globals, BOF to EOF.
inline std::vector<RawRecord> TemplateGlobalsRecords() {
  std::vector<RawRecord> records;
  for (RawRecord& r : SplitRecords(TemplateWorkbookStream())) {
    records.push_back(std::move(r));
    if (records.back().id == rid::kEOF) break;
  }
  return records;
}

/// Records back to stream bytes.
inline std::vector<uint8_t> JoinRecords(const std::vector<RawRecord>& records) {
  std::vector<uint8_t> out;
  for (const RawRecord& r : records) {
    append_bytes(out, Rec(r.id, r.data));
  }
  return out;
}

/// `records` with `added` inserted before the first record of type `before_id`.
inline std::vector<RawRecord> InsertBefore(std::vector<RawRecord> records, uint16_t before_id,
                                           const std::vector<RawRecord>& added) {
  size_t at = 0;
  while (at < records.size() && records[at].id != before_id) ++at;
  records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  return records;
}

/// A record with the given data, for InsertBefore and JoinRecords.
inline RawRecord Raw(uint16_t id, std::vector<uint8_t> data) {
  RawRecord r;
  r.id = id;
  r.data = std::move(data);
  return r;
}

/// Globals loaded from a stream that starts with their BOF.
inline std::unique_ptr<TWorkbookGlobals> LoadGlobals(const std::vector<uint8_t>& bytes) {
  TMemoryRecordStream stream(bytes);
  uint8_t h[4];
  stream.ReadMem(h, sizeof h);
  TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
  std::unique_ptr<TBaseRecord> first = CreateRecordFromStream(stream, header);
  auto globals = std::make_unique<TWorkbookGlobals>();
  globals->LoadFromStream(stream, header,
                          std::unique_ptr<TBOFRecord>(static_cast<TBOFRecord*>(first.release())),
                          *globals->FSST);
  return globals;
}

/// What SaveToStream writes.
inline std::vector<uint8_t> SavedGlobals(const TWorkbookGlobals& globals) {
  TMemoryRecordStream out;
  globals.SaveToStream(out);
  return out.Bytes();
}

/// The record types of `bytes`, in order.
inline std::vector<uint16_t> RecordIds(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> ids;
  for (const RawRecord& r : SplitRecords(bytes)) ids.push_back(r.id);
  return ids;
}

}  // namespace quarvel::testing
