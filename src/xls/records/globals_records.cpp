/*
 * Reads and builds the workbook-global records: WINDOW1, CODENAME, NAME, EXTERNNAME and SUPBOOK.
 * Strings go through ReadString, which takes the record pointer and position by reference so that
 * a read can carry on into CONTINUE records. Setters that rebuild a string replace Data and drop
 * the CONTINUE chain. A SUPBOOK owns its EXTERNNAME list, copies it along with itself, writes it
 * right after itself and counts it in its total size.
 */
#include "xls/records/globals_records.h"

#include <array>
#include <utility>

#include "common/bytes.h"
#include "common/utf.h"
#include "xls/records/excel_string.h"

namespace quarvel {

namespace {

// Reads a string whose length field (`len_bytes` wide) and option byte are at `pos`.
std::u16string ReadString(const TBaseRecord*& record, size_t& pos, size_t len_bytes) {
  // The buffer is zeroed and two bytes wide, so a 1-byte length fills only field[0] and the count
  // comes from one or two bytes.
  uint8_t field[2] = {};
  ReadRecordData(record, pos, len_bytes, field);
  const uint16_t count = len_bytes == 1 ? field[0] : get_u16(field, 0);
  uint8_t options = 0;
  ReadRecordData(record, pos, 1, &options);
  std::string narrow;
  std::u16string wide;
  ReadRecordChars(record, pos, count, options, narrow, wide);
  // The kHighByte option bit means UTF-16 characters; otherwise each 8-bit character is widened as
  // Latin-1.
  return (options & sfl::kHighByte) ? wide : WidenLatin1(narrow);
}

// The usual spelling of the built-in names, by their one-character code.
constexpr std::array<const char16_t*, 14> kBuiltInNames = {
    u"Consolidate_Area", u"Auto_Open",       u"Auto_Close",   u"Extract",        u"Database",
    u"Criteria",         u"Print_Area",      u"Print_Titles", u"Recorder",       u"Data_Form",
    u"Auto_Activate",    u"Auto_Deactivate", u"Sheet_Title",  u"_FilterDatabase"};

// NAME layout: grbit, chKey, cch, cce, ixals, itab, four text lengths, then the name.
constexpr size_t kNameOptionsPos = 0;
// cch is a single byte here, so a name holds at most 255 characters.
constexpr size_t kNameLengthPos = 3;
constexpr size_t kNameFormulaSizePos = 4;
// This is 2 (grbit) + 1 (chKey) + 1 (cch) + 2 (cce) + 2 (ixals) + 2 (itab) + 4 (text lengths) =
// 14.
constexpr size_t kNameTextPos = 14;  // option byte, then the characters
constexpr uint16_t kNameBuiltIn = 0x0020;

}  // namespace

// --- TWindow1Record -----------------------------------------------------------------------

void TWindow1Record::SaveToStream(TRecordStream& workbook) const {
  constexpr size_t kWidthPos = 4;
  constexpr size_t kHeightPos = 6;
  std::vector<uint8_t> data = Data.ToVector();
  // A window of no width or height cannot be shown.
  for (size_t pos : {kWidthPos, kHeightPos}) {
    // The size check skips fields that short data cannot hold; the patch goes to a copy, so the
    // record itself keeps its 0.
    if (data.size() >= pos + 2 && get_u16(data, pos) == 0) put_u16(data, pos, 1);
  }
  SaveDataToStream(workbook, data);
  // The CONTINUE records are written as stored, after the patched first part.
  for (const TBaseRecord* c = Continue.get(); c != nullptr; c = c->Continue.get()) {
    c->SaveDataToStream(workbook, c->Data);
  }
}

// --- TCodeNameRecord ----------------------------------------------------------------------

std::unique_ptr<TCodeNameRecord> TCodeNameRecord::CreateNew(std::u16string_view name) {
  std::vector<uint8_t> data;
  // A 2 selects a 16-bit length; the size is checked against the record limit before the record is
  // made.
  TExcelString(2, name).AppendTo(data, true);
  CheckBuiltRecordSize(rid::kCodeName, data.size());
  return std::make_unique<TCodeNameRecord>(rid::kCodeName, std::move(data));
}

std::u16string TCodeNameRecord::GetSheetName() const {
  const TBaseRecord* record = this;
  size_t pos = 0;
  return ReadString(record, pos, 2);
}

void TCodeNameRecord::SetSheetName(std::u16string_view name) {
  std::vector<uint8_t> data;
  TExcelString(2, name).AppendTo(data, true);
  CheckBuiltRecordSize(Id, data.size());
  Data = std::move(data);
  // The new data holds the whole string, so the old CONTINUE parts would be wrong.
  Continue.reset();
}

// --- TNameRecord --------------------------------------------------------------------------

uint16_t TNameRecord::Itab() const { return Data.size() >= kItabPos + 2 ? GetWord(kItabPos) : 0; }

bool TNameRecord::IsBuiltIn() const {
  return Data.size() >= 2 && (GetWord(kNameOptionsPos) & kNameBuiltIn) != 0;
}

std::u16string TNameRecord::Name() const {
  if (Data.size() <= kNameTextPos) return {};
  const TBaseRecord* record = this;
  size_t pos = kNameTextPos;
  uint8_t options = 0;
  ReadRecordData(record, pos, 1, &options);
  std::string narrow;
  std::u16string wide;
  ReadRecordChars(record, pos, Data[kNameLengthPos], options, narrow, wide);
  std::u16string name = (options & sfl::kHighByte) ? wide : WidenLatin1(narrow);
  // Codes index kBuiltInNames; for example, code 6 reads as Print_Area. Codes of 14 and above are
  // returned as read.
  if (IsBuiltIn() && name.size() == 1 && name[0] < kBuiltInNames.size()) {
    return kBuiltInNames[name[0]];
  }
  return name;
}

std::span<uint8_t> TNameRecord::Formula() {
  // The span must lie inside Data, so a record whose data goes on in CONTINUE records gets none.
  if (Continue || Data.size() <= kNameTextPos) return {};
  const size_t width = (Data[kNameTextPos] & sfl::kHighByte) ? 2 : 1;
  // For example, an 8-bit name of 10 characters starts its formula at 14 + 1 + 10 = 25, and a
  // UTF-16 one at 14 + 1 + 20 = 35.
  const size_t start = kNameTextPos + 1 + width * Data[kNameLengthPos];
  const size_t size = GetWord(kNameFormulaSizePos);
  if (start + size > Data.size()) return {};
  return std::span<uint8_t>(Data).subspan(start, size);
}

// --- TExternNameRecord --------------------------------------------------------------------

std::u16string TExternNameRecord::Name() const {
  constexpr size_t kTextPos = 6;  // options, 4 bytes, then a string with an 8-bit length
  // The length byte at 6 and the option byte at 7 must both be present.
  if (Data.size() <= kTextPos + 1) return {};
  const TBaseRecord* record = this;
  size_t pos = kTextPos;
  return ReadString(record, pos, 1);
}

// --- TSupBookRecord -----------------------------------------------------------------------

TSupBookRecord::TSupBookRecord(const TSupBookRecord& other) : TRecordCopy(other) {
  // The EXTERNNAME records go into this record's own list, so the copy writes them too.
  FExternNameList.CopyFrom(other.FExternNameList);
}

std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateEmpty(uint16_t sheet_count) {
  std::vector<uint8_t> data;
  append_u16(data, sheet_count);
  // Four bytes ending in the local mark are exactly what IsLocal recognizes.
  append_u16(data, kLocalMark);
  return std::make_unique<TSupBookRecord>(rid::kSupBook, std::move(data));
}

// Only 4-byte data can be the local or add-in kind; an external SUPBOOK carries a path after ctab.
bool TSupBookRecord::IsLocal() const { return Data.size() == 4 && GetWord(2) == kLocalMark; }

bool TSupBookRecord::IsAddIn() const { return Data.size() == 4 && GetWord(2) == kAddInMark; }

std::u16string TSupBookRecord::VirtualPath() const {
  if (Data.size() < 4 || IsLocal() || IsAddIn()) return {};
  const TBaseRecord* record = this;
  size_t pos = 2;
  return ReadString(record, pos, 2);
}

std::vector<std::u16string> TSupBookRecord::SheetNames() const {
  std::vector<std::u16string> names;
  if (Data.size() < 4 || IsLocal() || IsAddIn()) return names;
  const TBaseRecord* record = this;
  size_t pos = 2;
  // The path is read only to move pos past it to the sheet names.
  ReadString(record, pos, 2);  // the path
  for (uint16_t i = 0; i < SheetCount(); ++i) names.push_back(ReadString(record, pos, 2));
  return names;
}

void TSupBookRecord::SaveToStream(TRecordStream& workbook) const {
  // The EXTERNNAMEs must follow their SUPBOOK in the stream; TotalSize counts them to match.
  TBaseRecord::SaveToStream(workbook);
  FExternNameList.SaveToStream(workbook);
}

int64_t TSupBookRecord::TotalSize() const {
  return TBaseRecord::TotalSize() + FExternNameList.GetTotalSize();
}

}  // namespace quarvel
