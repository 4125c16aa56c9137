#include "xls/records/bound_sheet_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/messages.h"
#include "test_util.h"
#include "xls/records/string_test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FromHex;

struct BoundSheetCase {
  const char* label;
  const char* data;  // hex: lbPlyPos, hsState, dt, cch, option byte, characters
  uint32_t stream_pos;
  TXlsSheetVisible visibility;
  uint8_t type;
  std::u16string name;
};

void PrintTo(const BoundSheetCase& c, std::ostream* os) { *os << c.label; }

class BoundSheetRead : public ::testing::TestWithParam<BoundSheetCase> {};

TEST_P(BoundSheetRead, DecodesEveryField) {
  const BoundSheetCase& c = GetParam();
  const TBoundSheetRecord record(rid::kBoundSheet8, FromHex(c.data));
  EXPECT_EQ(record.StreamPos(), c.stream_pos);
  EXPECT_EQ(record.Visibility(), c.visibility);
  EXPECT_EQ(record.SheetType(), c.type);
  EXPECT_EQ(record.SheetName(), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    BoundSheet, BoundSheetRead,
    ::testing::Values(BoundSheetCase{"Visible8Bit", "a1050000 00 00 06 00 536865657431", 1441,
                                     sv_Visible, kSheetTypeWorksheet, u"Sheet1"},
                      BoundSheetCase{"Hidden", "00001000 01 00 01 00 58", 0x100000, sv_Hidden,
                                     kSheetTypeWorksheet, u"X"},
                      BoundSheetCase{"VeryHiddenChart", "ffffffff 02 02 02 00 4331", 0xFFFFFFFF,
                                     sv_VeryHidden, kSheetTypeChart, u"C1"},
                      // Both visibility bits set is no defined state: it reads as visible.
                      BoundSheetCase{"BothBitsVisible", "00000000 03 00 01 00 41", 0, sv_Visible,
                                     kSheetTypeWorksheet, u"A"},
                      // The unused bits 2-7 of the state byte do not change the visibility.
                      BoundSheetCase{"UnusedBitsIgnored", "00000000 fd 06 01 00 4d", 0, sv_Hidden,
                                     kSheetTypeVBModule, u"M"},
                      BoundSheetCase{"MacroSheet", "00000000 00 01 01 00 4d", 0, sv_Visible,
                                     kSheetTypeMacro, u"M"},
                      // 8-bit characters are the code units 0 to 255, no code page applied.
                      BoundSheetCase{"Latin1Bytes", "00000000 00 00 03 00 e9fcff", 0, sv_Visible,
                                     kSheetTypeWorksheet, u"\u00e9\u00fc\u00ff"},
                      BoundSheetCase{"Utf16", "00000000 00 00 03 01 9503bb03a303", 0, sv_Visible,
                                     kSheetTypeWorksheet, u"\u0395\u03bb\u03a3"},
                      BoundSheetCase{"EmptyName", "00000000 00 00 00 00", 0, sv_Visible,
                                     kSheetTypeWorksheet, u""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BoundSheet, NameCrossingIntoContinueReadsItsOptionByte) {
  // "Ab" 8-bit in the record, then a CONTINUE whose option byte switches to 16-bit for "Σ".
  auto record = testing::Chain<TBoundSheetRecord>(
      rid::kBoundSheet8, {FromHex("00000000 00 00 03 00 4162"), FromHex("01 a303")});
  EXPECT_EQ(record->SheetName(), u"Ab\u03a3");
}

TEST(BoundSheet, NameLongerThanItsRecordFailsAsARecordReadError) {
  const TBoundSheetRecord record(rid::kBoundSheet8, FromHex("00000000 00 00 05 00 4142"));
  EXPECT_EQ(ErrorOf([&] { record.SheetName(); }), msg::kErrorReadingRecord);
}

TEST(BoundSheet, CopyKeepsClassAndData) {
  const TBoundSheetRecord record(rid::kBoundSheet8, FromHex("a1050000 01 00 02 00 5331"));
  const std::unique_ptr<TBaseRecord> copy = record.CopyTo();
  const auto* sheet = dynamic_cast<const TBoundSheetRecord*>(copy.get());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->Data, record.Data);
  EXPECT_EQ(sheet->SheetName(), u"S1");
  EXPECT_EQ(sheet->Visibility(), sv_Hidden);
}

}  // namespace
}  // namespace quarvel
