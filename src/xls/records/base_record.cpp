/*
 * Implements the record layer: records owning singly linked CONTINUE chains, record lists that
 * keep a running byte total, BOF/EOF sections, and cursor readers that follow a chain. Copying,
 * saving and sizing all walk the chain from the record through each Continue link. A list's total
 * is updated only by Add, Insert, Extract and Clear, so an owner that resizes a record inside a
 * list must report the change through AdaptSize. The readers take the record pointer and offset by
 * reference and leave them just after what they consumed, so successive calls continue where the
 * last one stopped.
 */
#include "xls/records/base_record.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/sheet_limits.h"
#include "common/utf.h"
#include "xls/records/excel_string.h"

namespace quarvel {

// --- TBaseRecord --------------------------------------------------------------------------

TBaseRecord::TBaseRecord(uint16_t id, TRecordData&& data) : Data(std::move(data)), Id(id) {}

// Each CONTINUE's CopyTo goes through TRecordCopy<TContinueRecord>, so the result really is a
// TContinueRecord and the static_cast holds; that copy brings along the rest of the chain.
TBaseRecord::TBaseRecord(const TBaseRecord& other) : Data(other.Data), Id(other.Id) {
  if (other.Continue) {
    Continue.reset(static_cast<TContinueRecord*>(other.Continue->CopyTo().release()));
  }
}

// Each assignment takes the following link out of a node before that node is freed, so every freed
// node's own Continue is already empty.
TBaseRecord::~TBaseRecord() {
  // Free a long CONTINUE chain iteratively rather than by recursion.
  std::unique_ptr<TContinueRecord> next = std::move(Continue);
  while (next) next = std::move(next->Continue);
}

std::unique_ptr<TBaseRecord> TBaseRecord::DoCopyTo() const {
  return std::unique_ptr<TBaseRecord>(new TBaseRecord(*this));
}

// The size field is data.size() cut to 16 bits, so `data` must fit in one record; empty data
// writes only the four header bytes.
void TBaseRecord::SaveDataToStream(TRecordStream& workbook, std::span<const uint8_t> data) const {
  uint8_t header[4];
  put_u16(header, 0, Id);
  put_u16(header, 2, static_cast<uint16_t>(data.size()));
  workbook.WriteMem(header, sizeof header);
  if (!data.empty()) workbook.WriteMem(data.data(), data.size());
}

// Each CONTINUE is written with its own Id and header, directly after the record or the previous
// CONTINUE.
void TBaseRecord::SaveToStream(TRecordStream& workbook) const {
  SaveDataToStream(workbook, Data);
  for (const TBaseRecord* c = Continue.get(); c != nullptr; c = c->Continue.get()) {
    c->SaveDataToStream(workbook, c->Data);
  }
}

// Counts 4 header bytes per piece: a 100-byte record with one 20-byte CONTINUE gives 4+100+4+20 =
// 128.
int64_t TBaseRecord::TotalSize() const {
  int64_t size = 0;
  for (const TBaseRecord* r = this; r != nullptr; r = r->Continue.get()) {
    size += 4 + static_cast<int64_t>(r->Data.size());
  }
  return size;
}

// For the same example this gives 120.
int64_t TBaseRecord::TotalSizeNoHeaders() const {
  int64_t size = 0;
  for (const TBaseRecord* r = this; r != nullptr; r = r->Continue.get()) {
    size += static_cast<int64_t>(r->Data.size());
  }
  return size;
}

// A record holds only one direct CONTINUE; a longer chain hangs further pieces from each
// CONTINUE's own Continue. On failure the existing chain is kept and `next` is freed.
void TBaseRecord::AddContinue(std::unique_ptr<TContinueRecord> next) {
  if (Continue) RaiseError("%s", msg::kMoreThanOneContinue);
  Continue = std::move(next);
}


// --- Records of this layer ----------------------------------------------------------------

TBOFRecord::TBOFRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  // Data too short to hold the version is reported as version 0.
  constexpr uint16_t kBiff8 = 0x0600;
  if (Data.size() < 2 || GetWord(0) != kBiff8) {
    throw ERefusedFile(TRefusal::OldVersion, msg::kInvalidExcelVersion, id,
                       Data.size() < 2 ? 0 : GetWord(0));
  }
}

// Data without a type word yields 0, which matches none of the kBof constants.
uint16_t TBOFRecord::GetBOFType() const { return Data.size() < 4 ? 0 : GetWord(2); }

std::u16string TStringRecord::Value() const {
  // A workbook string with a 16-bit length, possibly going on in CONTINUE records.
  const TBaseRecord* record = this;
  size_t pos = 0;
  return TExcelString(2, record, pos).GetValue();
}

TSubListRecord::TSubListRecord(const TBaseRecordList* list)
    : TBaseRecord(0, TRecordData{}), FSubList(list) {}

void TSubListRecord::SaveToStream(TRecordStream& workbook) const {
  if (FSubList != nullptr) FSubList->SaveToStream(workbook);
}

std::unique_ptr<TBaseRecord> TSubListRecord::DoCopyTo() const {
  return std::make_unique<TSubListRecord>(nullptr);
}

// --- TBaseRowColRecord --------------------------------------------------------------------

TBaseRowColRecord::TBaseRowColRecord(uint16_t id, TRecordData&& data)
    : TBaseRecord(id, std::move(data)) {
  // Refusing data shorter than 4 bytes here means Row and Column always read inside the data.
  CheckSize();
}

void TBaseRowColRecord::CheckSize() const {
  if (Data.size() < 4) RaiseError(msg::kInvalidRecordId, static_cast<unsigned>(Id));
}

void TBaseRowColRecord::ArrangeInsertRowsAndCols(int row_pos, int row_count, int col_pos,
                                                 int col_count, const TSheetInfo& sheet_info) {
  CheckSize();
  // Only shifts when an insert sheet is set and it is the sheet this cell lies on. Example: row 10
  // with 3 rows inserted at 5 becomes 13, while row 4 stays put.
  if (sheet_info.InsSheet < 0 || sheet_info.InsSheet != sheet_info.FormulaSheet) return;
  // Check both before changing either, so a failure leaves the record as it was.
  uint16_t row = Row();
  uint16_t column = Column();
  if (row >= row_pos) IncWordLimited(row, row_count, kMaxRow);
  if (column >= col_pos) IncWordLimited(column, col_count, kMaxColumn);
  SetRow(row);
  SetColumn(column);
}

// Both offsets are added to the current position; CheckSize first makes sure the four bytes exist.
void TBaseRowColRecord::ArrangeCopyRowsAndCols(int row_offset, int col_offset) {
  CheckSize();
  SetRow(static_cast<uint16_t>(Row() + row_offset));
  SetColumn(static_cast<uint16_t>(Column() + col_offset));
}

// The flag is ignored here; the method is virtual so subclasses can size themselves differently.
int64_t TBaseRowColRecord::FixTotalSize(bool /*needs_recalc*/) const { return TotalSize(); }

// --- TBaseRecordList ----------------------------------------------------------------------

void TBaseRecordList::Add(std::unique_ptr<TBaseRecord> record) {
  // The record's size is counted as it is at this moment; records whose TotalSize is 0 (ignored,
  // STRING, sub-list) add nothing.
  FTotalSize += record->TotalSize();
  FList.push_back(std::move(record));
}

void TBaseRecordList::Insert(size_t index, std::unique_ptr<TBaseRecord> record) {
  // An index equal to Count appends; a larger one fails before the total or the list changes.
  if (index > FList.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  FTotalSize += record->TotalSize();
  FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(index), std::move(record));
}

void TBaseRecordList::Delete(size_t index) { Extract(index); }

std::unique_ptr<TBaseRecord> TBaseRecordList::Extract(size_t index) {
  if (index >= FList.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  std::unique_ptr<TBaseRecord> record = std::move(FList[index]);
  FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(index));
  // Subtracts the record's current size, which matches the total only if every resize was reported
  // through AdaptSize.
  FTotalSize -= record->TotalSize();
  return record;
}

void TBaseRecordList::Clear() {
  FList.clear();
  FTotalSize = 0;
}

// Appends without clearing first; going through Add counts each copy into the total.
void TBaseRecordList::CopyFrom(const TBaseRecordList& source) {
  for (const auto& record : source.FList) Add(record->CopyTo());
}

void TBaseRecordList::SaveToStream(TRecordStream& stream) const {
  for (const auto& record : FList) record->SaveToStream(stream);
}

// --- TBaseSection -------------------------------------------------------------------------

void TBaseSection::Clear() {
  FBOF.reset();
  FEOF.reset();
}

// A missing BOF or EOF counts as 0 bytes.
int64_t TBaseSection::TotalSize() const {
  return (FBOF ? FBOF->TotalSize() : 0) + (FEOF ? FEOF->TotalSize() : 0);
}

void TBaseSection::CheckLoaded() const {
  if (!FBOF || !FEOF) RaiseError("%s", msg::kSectionNotLoaded);
}

// --- Reading across CONTINUE records ------------------------------------------------------

void ReadRecordData(const TBaseRecord*& record, size_t& pos, size_t count, uint8_t* dest) {
  // CONTINUE pieces read this way have no leading option byte, so reading goes on at offset 0.
  // Example: pos 8 in a 10-byte record with count 5 copies 2 bytes, then 3 from the CONTINUE,
  // ending with pos 3 there. When count ends exactly at a piece's end, the cursor stays at that
  // end.
  while (true) {
    if (pos > record->Data.size()) RaiseError("%s", msg::kErrorReadingRecord);
    const size_t n = std::min(count, record->Data.size() - pos);
    if (dest != nullptr && n > 0) {
      std::memcpy(dest, record->Data.data() + pos, n);
      dest += n;
    }
    pos += n;
    count -= n;
    if (count == 0) return;
    if (!record->Continue) RaiseError("%s", msg::kErrorReadingRecord);
    record = record->Continue.get();
    pos = 0;
  }
}

void ReadRecordChars(const TBaseRecord*& record, size_t& pos, uint16_t char_count,
                     uint8_t& option_flags, std::string& narrow, std::u16string& wide) {
  narrow.clear();
  wide.clear();
  // piece_wide is the width of the piece being read; result_wide is the width of the output and
  // can only go from narrow to wide.
  bool piece_wide = (option_flags & 1) != 0;
  bool result_wide = piece_wide;
  size_t left = char_count;
  while (left > 0) {
    if (pos > record->Data.size()) RaiseError("%s", msg::kErrorReadingRecord);
    // Also reached before any character is read when the string's option byte was the last byte of
    // a piece.
    if (pos == record->Data.size()) {
      // The string goes on in a CONTINUE that starts with its own option byte.
      if (!record->Continue) RaiseError("%s", msg::kErrorReadingRecord);
      record = record->Continue.get();
      if (record->Data.empty()) RaiseError("%s", msg::kErrorReadingRecord);
      piece_wide = (record->Data[0] & 1) != 0;
      pos = 1;
      // Example: 5 characters, 3 narrow ones in the record, then a CONTINUE whose option byte has
      // bit 0 set: "abc" is widened, 2 wide characters are appended and bit 0 of option_flags is
      // set. A narrow piece after a wide result is appended as 16-bit units.
      if (piece_wide && !result_wide) {
        wide = WidenLatin1(narrow);
        narrow.clear();
        result_wide = true;
        option_flags |= 1;
      }
      continue;
    }
    const size_t width = piece_wide ? 2 : 1;
    const size_t available = (record->Data.size() - pos) / width;
    // A wide piece with only one byte left cannot hold a character.
    if (available == 0) RaiseError("%s", msg::kErrorReadingRecord);  // half a character
    const size_t n = std::min(left, available);
    const uint8_t* src = record->Data.data() + pos;
    for (size_t i = 0; i < n; ++i) {
      const char16_t c = piece_wide ? static_cast<char16_t>(src[2 * i] | (src[2 * i + 1] << 8))
                                    : static_cast<char16_t>(src[i]);
      if (result_wide) {
        wide.push_back(c);
      } else {
        narrow.push_back(static_cast<char>(c));
      }
    }
    pos += n * width;
    left -= n;
  }
}

void CheckBuiltRecordSize(uint16_t id, size_t data_size) {
  // kMaxRecordData is 8224 bytes; the error carries the record id and the refused size.
  if (data_size > kMaxRecordData) {
    RaiseError(msg::kRecordTooLong, static_cast<unsigned>(id), static_cast<long long>(data_size));
  }
}

// --- Checked increments -------------------------------------------------------------------

namespace {
// The result must lie in 0..max and fit the field's width. Example: 65530 + 10 with max 65535
// raises instead of wrapping; a negative delta below 0 raises as well.
int CheckedSum(int old_value, int delta, int max, int type_max) {
  const int value = old_value + delta;
  if (value < 0 || value > max || value > type_max) {
    RaiseError(msg::kTooManyEntries, value, max);
  }
  return value;
}
}  // namespace

void IncWordLimited(std::span<uint8_t> data, size_t pos, int delta, int max) {
  // The field is written only after CheckedSum returns, so a failure leaves it as it was.
  put_u16(data, pos, static_cast<uint16_t>(CheckedSum(get_u16(data, pos), delta, max, 0xFFFF)));
}

void IncByteLimited(std::span<uint8_t> data, size_t pos, int delta, int max) {
  put_u8(data, pos, static_cast<uint8_t>(CheckedSum(get_u8(data, pos), delta, max, 0xFF)));
}

void IncWordLimited(uint16_t& value, int delta, int max) {
  value = static_cast<uint16_t>(CheckedSum(value, delta, max, 0xFFFF));
}

}  // namespace quarvel
