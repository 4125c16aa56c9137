#include "xls/records/cell_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "test_util.h"
#include "xls/records/sst.h"
#include "xls/records/string_test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FromHex;
using testing::HexText;
using testing::ToHex;

std::vector<uint8_t> Bytes(const TBaseRecord& record) {
  TMemoryRecordStream out;
  record.SaveToStream(out);
  EXPECT_EQ(static_cast<int64_t>(out.Bytes().size()), record.TotalSize());
  return out.Bytes();
}

std::string Written(const TBaseRecord& record) { return ToHex(Bytes(record)); }

// --- RK numbers -----------------------------------------------------------------------------

struct RKCase {
  const char* name;
  double value;
  bool has_rk;
  uint32_t rk;
};

void PrintTo(const RKCase& c, std::ostream* os) { *os << c.name; }

class RKEncoding : public ::testing::TestWithParam<RKCase> {};

TEST_P(RKEncoding, EncodesAndDecodes) {
  const RKCase& c = GetParam();
  uint32_t rk = 0xDEADBEEF;
  ASSERT_EQ(TryEncodeRK(c.value, rk), c.has_rk);
  if (!c.has_rk) return;
  EXPECT_EQ(rk, c.rk) << std::hex << rk;
  EXPECT_EQ(DecodeRK(rk), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RKEncoding,
    ::testing::Values(
        // The floating form is tried before the integer form.
        RKCase{"One", 1.0, true, 0x3FF00000}, RKCase{"Three", 3.0, true, 0x40080000},
        RKCase{"MinusOne", -1.0, true, 0xBFF00000},
        RKCase{"HundredAndAHalf", 100.5, true, 0x40592000},
        RKCase{"TwoToThe29", 536870912.0, true, 0x41C00000},
        RKCase{"MinusTwoToThe29", -536870912.0, true, 0xC1C00000},
        // Integers of 30 bits that the floating form cannot hold.
        RKCase{"Integer123456789", 123456789.0, true, 0x1D6F3456},
        RKCase{"LargestInteger", 536870911.0, true, 0x7FFFFFFE},
        RKCase{"SmallestIntegerAboveLimit", -536870911.0, true, 0x80000006},
        RKCase{"PastLargestInteger", 536870913.0, false, 0},
        RKCase{"PastSmallestInteger", -536870913.0, false, 0},
        // Hundredths.
        RKCase{"OneTenth", 0.1, true, 0x40240001}, RKCase{"OneHundredth", 0.01, true, 0x3FF00001},
        RKCase{"FiveHundredths", 0.05, true, 0x40140001},
        RKCase{"HundredthsAsInteger", 12345.67, true, 0x004B5A1F},
        RKCase{"HundredthsOfMinusTwoToThe29", -5368709.12, true, 0xC1C00001},
        // No form.
        RKCase{"OnePointOne", 1.1, false, 0}, RKCase{"Million", 1234567.89, false, 0},
        RKCase{"Huge", 1e301, false, 0}, RKCase{"HugeNegative", -1e301, false, 0},
        RKCase{"Infinity", std::numeric_limits<double>::infinity(), false, 0},
        RKCase{"NaN", std::numeric_limits<double>::quiet_NaN(), false, 0},
        // 0.049999999999999996 × 100 rounds to 5, but 5 / 100 reads back as 0.05.
        RKCase{"NeighbourOfAHundredth", std::nextafter(0.05, 0.0), false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RK, NegativeZeroIsStoredAsZero) {
  uint32_t rk = 1;
  ASSERT_TRUE(TryEncodeRK(-0.0, rk));
  EXPECT_EQ(rk, 0u);
  EXPECT_FALSE(std::signbit(DecodeRK(rk)));
}

TEST(RK, EveryFormReadsBackAsTheSameNumber) {
  int encoded = 0;
  auto check = [&](double v) {
    uint32_t rk;
    if (!TryEncodeRK(v, rk)) return;
    ++encoded;
    ASSERT_EQ(DecodeRK(rk), v) << v;
  };
  for (int k = -200000; k <= 200000; ++k) {
    const double hundredths = k / 100.0;
    check(hundredths);
    check(std::nextafter(hundredths, -1e9));
    check(std::nextafter(hundredths, 1e9));
    check(k * 2731.0);
  }
  EXPECT_GT(encoded, 400000);
}

TEST(RK, IntegersInThe30BitRangeAlwaysHaveAForm) {
  for (double v : {0.0, 1.0, -1.0, 7.0, 65535.0, 1e6 + 1, 536870911.0, -536870912.0, 99999999.0}) {
    uint32_t rk;
    EXPECT_TRUE(TryEncodeRK(v, rk)) << v;
  }
}

// --- Error codes ----------------------------------------------------------------------------

TEST(CellErrorCodes, TextsAndCodesMapBothWays) {
  const std::vector<std::pair<std::u16string, uint8_t>> table = {
      {u"#NULL!", 0x00}, {u"#DIV/0!", 0x07}, {u"#VALUE!", 0x0F}, {u"#REF!", 0x17},
      {u"#NAME?", 0x1D}, {u"#NUM!", 0x24},   {u"#N/A", 0x2A}};
  for (const auto& [text, code] : table) {
    uint8_t found = 0xFF;
    EXPECT_TRUE(ErrorTextToCode(text, found));
    EXPECT_EQ(found, code);
    EXPECT_EQ(ErrorCodeToText(code), text);
  }
  uint8_t code;
  EXPECT_FALSE(ErrorTextToCode(u"#n/a", code));
  EXPECT_EQ(ErrorCodeToText(0x99), u"#NULL!");
}

// --- Cell records ---------------------------------------------------------------------------

TEST(CellRecords, NewCellsAreBuiltByteByByte) {
  EXPECT_EQ(Written(*TBlankRecord::CreateFromData(2, 3, 15)), HexText("0102 0600 0200 0300 0f00"));

  auto number = TNumberRecord::CreateFromData(0x0102, 0xFF, 0x20);
  number->SetValue(1.5);
  EXPECT_EQ(Written(*number), HexText("0302 0e00 0201 ff00 2000 000000000000f83f"));

  auto rk = TRKRecord::CreateFromData(0, 1, 15);
  rk->SetValue(int64_t{123456789});
  EXPECT_EQ(Written(*rk), HexText("7e02 0a00 0000 0100 0f00 56346f1d"));

  auto boolerr = TBoolErrRecord::CreateFromData(4, 0, 21);
  boolerr->SetValue(true);
  EXPECT_EQ(Written(*boolerr), HexText("0502 0800 0400 0000 1500 01 00"));
  boolerr->SetValue(std::u16string(u"#DIV/0!"));
  EXPECT_EQ(Written(*boolerr), HexText("0502 0800 0400 0000 1500 07 01"));
}

TEST(CellRecords, ValuesOfEachKindGoInAndComeOut) {
  auto number = TNumberRecord::CreateFromData(0, 0, 15);
  number->SetValue(TXlsCurrency{12345});  // 1.2345
  EXPECT_EQ(number->GetValue(), TXlsValue(1.2345));
  number->SetValue(TXlsDate{44197.5});
  EXPECT_EQ(number->GetValue(), TXlsValue(44197.5));

  auto rk = TRKRecord::CreateFromData(0, 0, 15);
  rk->SetValue(0.01);
  EXPECT_EQ(rk->RK(), 0x3FF00001u);
  EXPECT_EQ(rk->GetValue(), TXlsValue(0.01));

  auto boolerr = TBoolErrRecord::CreateFromData(0, 0, 15);
  boolerr->SetValue(false);
  EXPECT_EQ(boolerr->GetValue(), TXlsValue(false));
  EXPECT_FALSE(boolerr->IsError());
  boolerr->SetValue(std::u16string(u"#N/A"));
  EXPECT_TRUE(boolerr->IsError());
  EXPECT_EQ(boolerr->GetValue(), TXlsValue(std::u16string(u"#N/A")));

  EXPECT_EQ(TBlankRecord::CreateFromData(0, 0, 15)->GetValue(), TXlsValue());
}

TEST(CellRecords, ValuesARecordCannotHoldAreRefused) {
  auto rk = TRKRecord::CreateFromData(0, 0, 15);
  rk->SetValue(2.0);
  EXPECT_EQ(ErrorOf([&] { rk->SetValue(1.1); }), "Invalid cell value: \"1.1\"");
  EXPECT_EQ(ErrorOf([&] { rk->SetValue(std::u16string(u"x")); }), "Invalid cell value: \"x\"");
  EXPECT_EQ(rk->GetValue(), TXlsValue(2.0));

  auto number = TNumberRecord::CreateFromData(0, 0, 15);
  EXPECT_EQ(ErrorOf([&] { number->SetValue(true); }), "Invalid cell value: \"True\"");

  auto boolerr = TBoolErrRecord::CreateFromData(0, 0, 15);
  boolerr->SetValue(true);
  EXPECT_EQ(ErrorOf([&] { boolerr->SetValue(std::u16string(u"#OOPS")); }),
            "Invalid cell error code: \"#OOPS\"");
  EXPECT_EQ(ErrorOf([&] { boolerr->SetValue(TXlsNull{}); }), "Invalid cell value: \"\"");
  EXPECT_EQ(ErrorOf([&] { boolerr->SetValue(int64_t{5}); }), "Invalid cell value: \"5\"");
  EXPECT_EQ(boolerr->GetValue(), TXlsValue(true));
}

TEST(CellRecords, DataTooShortForTheLayoutIsRefused) {
  const std::vector<std::pair<uint16_t, size_t>> minimum = {
      {rid::kBlank, 6},   {rid::kNumber, 14},        {rid::kRK, 10},
      {rid::kBoolErr, 8}, {rid::kLabel, 6},          {rid::kFormula, 6},
      {rid::kMulRk, 6},   {rid::kMulBlank, 6},       {rid::kColInfo, 10},
      {rid::kRow, 4},     {TLabelSSTRecord::kId, 10}};
  for (const auto& [id, size] : minimum) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "Record with ID 0x%x is invalid", id);
    auto make = [id = id](size_t n) {
      std::vector<uint8_t> bytes;
      append_u16(bytes, id);
      append_u16(bytes, static_cast<uint16_t>(n));
      append_zeros(bytes, n);
      TMemoryRecordStream in(bytes);
      uint8_t h[4];
      in.ReadMem(h, 4);
      TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
      return CreateRecordFromStream(in, header);
    };
    EXPECT_EQ(ErrorOf([&] { make(size - 1); }), expected) << std::hex << id;
    EXPECT_EQ(ErrorOf([&] { make(size); }), "") << std::hex << id;
  }
}

TEST(CellRecords, OnlyPlainAdjacentRKOrBlankCellsJoin) {
  auto rk = [](uint16_t row, uint16_t col) { return TRKRecord::CreateFromData(row, col, 15); };
  auto blank = [](uint16_t row, uint16_t col) {
    return TBlankRecord::CreateFromData(row, col, 15);
  };
  EXPECT_TRUE(rk(1, 4)->CanJoinNext(*rk(1, 5), 255));
  EXPECT_FALSE(rk(1, 4)->CanJoinNext(*rk(1, 6), 255));     // gap
  EXPECT_FALSE(rk(1, 4)->CanJoinNext(*rk(2, 5), 255));     // other row
  EXPECT_FALSE(rk(1, 4)->CanJoinNext(*rk(1, 5), 4));       // past the used range
  EXPECT_FALSE(rk(1, 4)->CanJoinNext(*blank(1, 5), 255));  // other kind
  EXPECT_TRUE(blank(1, 4)->CanJoinNext(*blank(1, 5), 5));
  EXPECT_FALSE(blank(1, 4)->CanJoinNext(*rk(1, 5), 255));
  auto number = TNumberRecord::CreateFromData(1, 4, 15);
  EXPECT_FALSE(number->CanJoinNext(*TNumberRecord::CreateFromData(1, 5, 15), 255));

  // A record longer than its layout is written whole.
  TRKRecord long_rk(rid::kRK, FromHex("0100 0500 0f00 0000f03f 0000"));
  EXPECT_FALSE(rk(1, 4)->CanJoinNext(long_rk, 255));
  EXPECT_FALSE(long_rk.CanJoinNext(*rk(1, 6), 255));
}

TEST(CellRecords, LabelAndRStringGiveTheirText) {
  // LABEL: "abc" in 8-bit characters.
  TLabelRecord label(rid::kLabel, FromHex("0000 0000 0f00 0300 00 616263"));
  EXPECT_EQ(label.GetValue(), TXlsValue(std::u16string(u"abc")));
  // RSTRING: "hé" in 16-bit characters, two runs.
  TRStringRecord rstring(rid::kRString,
                         FromHex("0100 0200 1000 0200 01 6800 e900 0200 0000 0500 0100 0600"));
  const TRichString rich = rstring.GetAsRichString();
  EXPECT_EQ(rich.Value, u"hé");
  EXPECT_EQ(rich.RTFRuns, (TRTFRunList{{0, 5}, {1, 6}}));
  EXPECT_EQ(rstring.GetValue(), TXlsValue(std::u16string(u"hé")));
  EXPECT_EQ(rstring.XF(), 0x10);
}

TEST(CellRecords, LabelSSTHoldsTextFromTheTable) {
  TSST sst;
  auto cell = TLabelSSTRecord::CreateFromData(0, 0, 15, sst);
  cell->SetValue(std::u16string(u"text"));
  EXPECT_EQ(cell->GetValue(), TXlsValue(std::u16string(u"text")));
  EXPECT_EQ(sst.GetRefs(0), 1u);
  EXPECT_EQ(ErrorOf([&] { cell->SetValue(1.0); }), "Invalid cell value: \"1\"");
  EXPECT_EQ(cell->GetValue(), TXlsValue(std::u16string(u"text")));
}

// --- FORMULA --------------------------------------------------------------------------------

// A formula at A1 with XF 15, the 8 result bytes given, and the tokens of "=1".
TFormulaRecord Formula(const std::string& result_hex) {
  return TFormulaRecord(rid::kFormula,
                        FromHex("0000 0000 0f00" + result_hex + "0000 00000000 0300 1e0100"));
}

TEST(FormulaRecord, CachedResultsOfEachKind) {
  EXPECT_EQ(Formula("000000000000f03f").GetValue(), TXlsValue(1.0));
  EXPECT_EQ(Formula("0100 0100 0000 ffff").GetValue(), TXlsValue(true));
  EXPECT_EQ(Formula("0200 0700 0000 ffff").GetValue(), TXlsValue(std::u16string(u"#DIV/0!")));
  EXPECT_EQ(Formula("0300 0000 0000 ffff").GetValue(), TXlsValue(std::u16string()));
  TFormulaRecord text = Formula("0000 0000 0000 ffff");
  EXPECT_EQ(text.GetValue(), TXlsValue(std::u16string()));
  text.StringRecord = std::make_unique<TStringRecord>(rid::kString, FromHex("0200 00 6f6b"));
  EXPECT_EQ(text.GetValue(), TXlsValue(std::u16string(u"ok")));
  EXPECT_TRUE(text.IsFormula());
}

TEST(FormulaRecord, WritesItsFollowerThenItsStringRecord) {
  TFormulaRecord formula = Formula("0000 0000 0000 ffff");
  formula.Follower = std::make_unique<TShrFmlaRecord>(0x04BC, FromHex("aabb"));
  formula.StringRecord = std::make_unique<TStringRecord>(rid::kString, FromHex("0200 00 6f6b"));
  const std::string expected = HexText(
      "0600 1900 0000 0000 0f00 0000 0000 0000 ffff 0000 00000000 0300 1e0100"
      "bc04 0200 aabb"
      "0702 0500 0200 00 6f6b");
  EXPECT_EQ(Written(formula), expected);
  EXPECT_EQ(Written(*formula.CopyTo()), expected);
}

TEST(FormulaRecord, LongStringResultsGoOnInContinueRecords) {
  TFormulaRecord formula = Formula("0000 0000 0000 ffff");
  formula.SetStringResult(std::u16string(10000, u'x'));
  const auto records = testing::SplitRecords(Bytes(formula));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].id, rid::kString);
  EXPECT_EQ(records[1].data.size(), 3u + 8219u);
  EXPECT_EQ(records[2].id, rid::kContinue);
  EXPECT_EQ(records[2].data.size(), 1u + 10000u - 8219u);
  EXPECT_EQ(records[2].data[0], 0);
  EXPECT_EQ(formula.GetValue(), TXlsValue(std::u16string(10000, u'x')));

  // 16-bit text: whole characters per record, the option byte repeated.
  formula.SetStringResult(std::u16string(5000, u'\u20ac'));
  const auto wide = testing::SplitRecords(Bytes(formula));
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[1].data.size(), 3u + 4109u * 2);
  EXPECT_EQ(wide[2].data.size(), 1u + (5000u - 4109u) * 2);
  EXPECT_EQ(wide[2].data[0], 1);
  EXPECT_EQ(formula.GetValue(), TXlsValue(std::u16string(5000, u'\u20ac')));
}

// --- ROW ------------------------------------------------------------------------------------

TEST(RowRecord, StandardRowAndItsSettings) {
  auto row = TRowRecord::CreateStandard(5);
  EXPECT_EQ(Written(*row), HexText("0802 1000 0500 0000 0000 ff00 0000 0000 00 01 0f00"));
  EXPECT_FALSE(row->IsModified());
  EXPECT_EQ(row->GetXF(), 15);

  row->SetXF(20);
  EXPECT_EQ(Written(*row), HexText("0802 1000 0500 0000 0000 ff00 0000 0000 80 01 1400"));
  EXPECT_EQ(row->GetXF(), 20);
  EXPECT_TRUE(row->IsModified());

  row->SetHeight(600);
  row->ManualHeight();
  row->Hide(true);
  row->SetOutlineLevel(3);
  EXPECT_EQ(ToHex(std::span<const uint8_t>(row->Data).subspan(6)),
            HexText("5802 0000 0000 e3 01 1400"));
  EXPECT_TRUE(row->IsManualHeight());
  EXPECT_TRUE(row->IsHidden());
  EXPECT_EQ(row->OutlineLevel(), 3);
  row->AutoHeight();
  row->Hide(false);
  row->SetOutlineLevel(9);  // only three bits
  EXPECT_EQ(row->Data[12], 0x81);
}

TEST(RowRecord, FormatKeepsTheFlagsAboveTheXF) {
  TRowRecord row(rid::kRow, FromHex("0100 0000 0400 2c01 0000 0000 80 01 0f30"));
  EXPECT_EQ(row.GetXF(), 15);
  row.SetXF(0x0ABC);
  EXPECT_EQ(row.GetWord(14), 0x3ABC);
  EXPECT_EQ(row.GetXF(), 0x0ABC);
}

// Some writers set bit 15 of the height (the old "default height" mark); the height is the low
// 15 bits, and the mark is written back as read.
TEST(RowRecord, HeightLeavesOutTheDefaultHeightMark) {
  TRowRecord row(rid::kRow, FromHex("0300 0000 0800 1d81 0000 0000 00 01 0000"));
  EXPECT_EQ(row.Height(), 285);
  EXPECT_EQ(row.GetWord(6), 0x811D);
}

TEST(RowRecord, LoadingClearsTheReservedWordAndCompletesShortData) {
  TRowRecord row(rid::kRow, FromHex("0300 0100 0400 2c01 3412 0000 40 01 0f00"));
  EXPECT_EQ(row.GetWord(8), 0);
  EXPECT_EQ(row.Height(), 300);
  TRowRecord short_row(rid::kRow, FromHex("0700 0200 0500 6400"));
  EXPECT_EQ(ToHex(short_row.Data), HexText("0700 0200 0500 6400 0000 0000 00 01 0f00"));
  EXPECT_FALSE(short_row.IsModified());
}

// --- MULRK, MULBLANK, COLINFO, DIMENSIONS ---------------------------------------------------

TEST(MulRecords, GiveTheirCells) {
  TMulRKRecord mulrk(rid::kMulRk, FromHex("0300 0100 0f00 0000f03f 1500 02000000 0200"));
  ASSERT_EQ(mulrk.Count(), 2u);
  EXPECT_EQ(mulrk.Row(), 3);
  EXPECT_EQ(mulrk.FirstColumn(), 1);
  EXPECT_EQ(mulrk.XF(1), 0x15);
  EXPECT_EQ(mulrk.RK(0), 0x3FF00000u);
  TMulBlankRecord mulblank(rid::kMulBlank, FromHex("0300 0100 0f00 1000 1100 0300"));
  ASSERT_EQ(mulblank.Count(), 3u);
  EXPECT_EQ(mulblank.XF(2), 0x11);
}

TEST(ColInfoRecord, IsBuiltByteByByte) {
  auto record = TColInfoRecord::CreateFromData(1, 3, 3000, 15, 0x0101);
  EXPECT_EQ(Written(*record), HexText("7d00 0c00 0100 0300 b80b 0f00 0101 0000"));
  EXPECT_EQ(record->Width(), 3000);
  EXPECT_EQ(record->Options(), 0x0101);
}

TEST(DimensionsRecord, ReadsBothLayouts) {
  auto biff8 = TDimensionsRecord::CreateFromData(40, 41, 0, 3);
  EXPECT_EQ(Written(*biff8), HexText("0002 0e00 28000000 29000000 0000 0300 0000"));
  EXPECT_EQ(biff8->FirstRow(), 40u);
  EXPECT_EQ(biff8->LastRowPlus1(), 41u);
  EXPECT_EQ(biff8->LastColumnPlus1(), 3);
  TDimensionsRecord old(rid::kDimensions, FromHex("0200 0900 0100 0400 0000"));
  EXPECT_EQ(old.FirstRow(), 2u);
  EXPECT_EQ(old.LastRowPlus1(), 9u);
  EXPECT_EQ(old.FirstColumn(), 1);
  EXPECT_EQ(old.LastColumnPlus1(), 4);
}

}  // namespace
}  // namespace quarvel
