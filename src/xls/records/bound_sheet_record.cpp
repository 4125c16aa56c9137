/*
 * Reads and writes the fields of a BOUNDSHEET record in place. The data holds a 32-bit stream
 * position at byte 0, the option word at byte 4 (visibility in its low bits, sheet type in its
 * high byte) and, from byte 6, the name with an 8-bit length and an option byte. Renaming rebuilds
 * everything from byte 6 and returns the change in size, so the sheet list can keep its running
 * total.
 */
#include "xls/records/bound_sheet_record.h"

#include <algorithm>
#include <utility>

#include "common/bytes.h"
#include "common/utf.h"
#include "xls/records/excel_string.h"

namespace quarvel {

namespace {
constexpr size_t kOptionFlagsPos = 4;  // hsState, then dt
constexpr size_t kNamePos = 6;         // cch (8-bit), option byte, characters
}  // namespace

TBoundSheetRecord::TBoundSheetRecord(uint16_t id, TRecordData data)
    : TRecordCopy(id, std::move(data)) {}

uint32_t TBoundSheetRecord::StreamPos() const { return GetLongWord(0); }

TXlsSheetVisible TBoundSheetRecord::Visibility() const {
  // Only bits 0-1 count, and the value 3 falls to the default, so it reads as visible.
  switch (GetWord(kOptionFlagsPos) & 0x3) {
    case 1:
      return sv_Hidden;
    case 2:
      return sv_VeryHidden;
    default:
      return sv_Visible;
  }
}

uint8_t TBoundSheetRecord::SheetType() const {
  // The high byte of the option word: flags 0x0201, for example, give sheet type 2 (chart) with
  // visibility bits 1 (hidden).
  return static_cast<uint8_t>(GetWord(kOptionFlagsPos) >> 8);
}

std::u16string TBoundSheetRecord::SheetName() const {
  const TBaseRecord* record = this;
  size_t pos = kNamePos;
  uint8_t header[2];  // cch, option byte
  // ReadRecordData moves `pos` past the two header bytes, so the character read starts right after
  // them.
  ReadRecordData(record, pos, sizeof header, header);
  uint8_t options = header[1];
  std::string narrow;
  std::u16string wide;
  ReadRecordChars(record, pos, header[0], options, narrow, wide);
  // Bit 0 of the option byte selects 16-bit characters; otherwise the bytes are widened as
  // Latin-1.
  return (options & 0x1) ? wide : WidenLatin1(narrow);
}

std::unique_ptr<TBoundSheetRecord> TBoundSheetRecord::CreateNew(uint16_t option_flags,
                                                                std::u16string_view name) {
  std::vector<uint8_t> data;
  // The stream position stays 0 until SetOffset stores the sheet's real one.
  append_u32(data, 0);
  append_u16(data, option_flags);
  // Length width 1 matches the 8-bit cch that SheetName reads at byte 6.
  TExcelString(1, name).AppendTo(data, true);
  return std::make_unique<TBoundSheetRecord>(rid::kBoundSheet8, std::move(data));
}

int64_t TBoundSheetRecord::SetSheetName(std::u16string_view name) {
  const int64_t old_size = TotalSize();
  // Keeps the stream position and option word (bytes 0-5), zero-padding them when the data was
  // shorter.
  std::vector<uint8_t> data(Data.begin(), Data.begin() + std::min(Data.size(), kNamePos));
  data.resize(kNamePos, 0);
  TExcelString(1, name).AppendTo(data, true);
  Data = std::move(data);
  // The new name lies wholly in Data, so any CONTINUE from the old name is dropped. Renaming
  // "Sheet1" to "Summary" in 8-bit form returns +1.
  Continue.reset();
  return TotalSize() - old_size;
}

uint16_t TBoundSheetRecord::GetOptionFlags() const { return GetWord(kOptionFlagsPos); }

void TBoundSheetRecord::SetOptionFlags(uint16_t flags) { SetWord(kOptionFlagsPos, flags); }

void TBoundSheetRecord::SetVisibility(TXlsSheetVisible visible) {
  // The sheet type and the other option bits stay; only the low two bits of `visible` are used.
  SetOptionFlags(static_cast<uint16_t>((GetOptionFlags() & ~0x3u) | (visible & 0x3u)));
}

void TBoundSheetRecord::SetOffset(uint32_t offset) { SetLongWord(0, offset); }

}  // namespace quarvel
