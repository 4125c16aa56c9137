#include "xls/records/bound_sheet_record.h"

#include <utility>

#include "common/utf.h"

namespace quarvel {

namespace {
constexpr size_t kOptionFlagsPos = 4;  // hsState, then dt
constexpr size_t kNamePos = 6;         // cch (8-bit), option byte, characters
}  // namespace

TBoundSheetRecord::TBoundSheetRecord(uint16_t id, std::vector<uint8_t> data)
    : TRecordCopy(id, std::move(data)) {}

uint32_t TBoundSheetRecord::StreamPos() const { return GetLongWord(0); }

TXlsSheetVisible TBoundSheetRecord::Visibility() const {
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
  return static_cast<uint8_t>(GetWord(kOptionFlagsPos) >> 8);
}

std::u16string TBoundSheetRecord::SheetName() const {
  const TBaseRecord* record = this;
  size_t pos = kNamePos;
  uint8_t header[2];  // cch, option byte
  ReadRecordData(record, pos, sizeof header, header);
  uint8_t options = header[1];
  std::string narrow;
  std::u16string wide;
  ReadRecordChars(record, pos, header[0], options, narrow, wide);
  return (options & 0x1) ? wide : WidenLatin1(narrow);
}

}  // namespace quarvel
