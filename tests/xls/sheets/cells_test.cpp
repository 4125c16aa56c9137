/*
 * Exercises TCells, a sheet's cell table, and TColInfoList, its column entries, by setting,
 * reading, loading and saving cells and checking the records written. Values given to SetValueX2
 * become RK, NUMBER, BOOLERR, LABELSST or BLANK records; text is counted in a shared TSST, and
 * each change keeps the ROW records and column ranges of FRowList in step. On save, rows are
 * written in blocks of 32, ROW records first and their cells after, with runs of RK or BLANK cells
 * packed into MULRK or MULBLANK, and TotalSize must equal the bytes written. The CellTable fixture
 * routes loaded records to the table, running FixRows only through Load. The append path of
 * TCellList must give the same bytes as SetValueX2.
 */
#include "xls/sheets/cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "test_util.h"
#include "xls/records/sst.h"
#include "xls/records/string_test_util.h"

namespace quarvel {
namespace {

using testing::Concat;
using testing::ErrorOf;
using testing::FromHex;
using testing::HexText;
using testing::RawRecord;
using testing::Rec;
using testing::SplitRecords;
using testing::ToHex;

// A short description of a written record, for checking the order of what is written.
std::string Describe(const RawRecord& r) {
  // word(off) prints the 16-bit value at that data offset in decimal.
  auto word = [&](size_t off) { return std::to_string(get_u16(r.data, off)); };
  switch (r.id) {
    case rid::kDimensions:
      // Rows are 32-bit and columns 16-bit, each shown as first and one past the last; one cell at
      // A1 shows as "DIM 0-1 0-1".
      return "DIM " + std::to_string(get_u32(r.data, 0)) + "-" +
             std::to_string(get_u32(r.data, 4)) + " " + word(8) + "-" + word(10);
    case rid::kRow:
      return "ROW " + word(0);
    case rid::kRK:
      return "RK " + word(0) + "," + word(2);
    case rid::kNumber:
      return "NUMBER " + word(0) + "," + word(2);
    case rid::kBlank:
      return "BLANK " + word(0) + "," + word(2);
    case rid::kMulRk:
      // The last column sits in the final word of the record, after all the entries.
      return "MULRK " + word(0) + "," + word(2) + "-" + word(r.data.size() - 2);
    case rid::kMulBlank:
      return "MULBLANK " + word(0) + "," + word(2) + "-" + word(r.data.size() - 2);
    case TLabelSSTRecord::kId:
      return "LABELSST " + word(0) + "," + word(2);
    default:
      // Any other type shows as four hex digits, high byte first.
      return "0x" + ToHex({static_cast<uint8_t>(r.id >> 8), static_cast<uint8_t>(r.id)});
  }
}

class CellTable : public ::testing::Test {
 protected:
  TSST sst;  // outlives the cells that refer to it
  TColInfoList columns;
  // columns is declared before cells because the cells take a reference to it at construction and
  // read column formats from it.
  TCells cells{columns};

  // xf -1 leaves the format to the default rules (see CellFormats). The null run list and false
  // 1904 flag mean no rich-text runs and no date shift; the false inside TXlsCellValue marks a
  // plain value, not a formula.
  void Set(int row, int col, const TXlsValue& value, int xf = -1) {
    cells.SetValueX2(row, col, TXlsCellValue{value, xf, false}, nullptr, false, sst);
  }

  std::vector<uint8_t> Saved() const {
    TMemoryRecordStream out;
    cells.SaveToStream(out);
    // Every save also checks that TotalSize predicts the byte count exactly, so each test checks
    // sizes as a side effect.
    EXPECT_EQ(static_cast<int64_t>(out.Bytes().size()), cells.TotalSize());
    return out.Bytes();
  }

  std::vector<std::string> Written() const {
    std::vector<std::string> out;
    for (const RawRecord& r : SplitRecords(Saved())) out.push_back(Describe(r));
    return out;
  }

  // Routes records the way the worksheet loader does, without FixRows.
  void LoadRecords(const std::vector<uint8_t>& bytes) {
    TMemoryRecordStream stream(bytes);
    uint8_t h[4];
    // Only the first header is read here; the loop then stops once NextEof(0) reports the end of
    // the stream.
    stream.ReadMem(h, 4);
    TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
    while (true) {
      std::unique_ptr<TBaseRecord> record = CreateRecordFromStream(stream, header);
      // A LABELSST is attached to the table before it is stored, so its string is counted in sst
      // like a string set through SetValueX2.
      if (auto* label = dynamic_cast<TLabelSSTRecord*>(record.get())) label->AttachToSST(sst);
      if (record->Id == rid::kRow) {
        // The ROW type id was checked just above, so the static cast holds; release hands
        // ownership to the table.
        cells.AddRow(std::unique_ptr<TRowRecord>(static_cast<TRowRecord*>(record.release())));
      } else if (record->Id == rid::kMulRk || record->Id == rid::kMulBlank) {
        // MULRK and MULBLANK are split into single cells here; the run record itself is not kept
        // (see AMulRKLoadsAsSingleCellsAndIsWrittenBackWhole).
        cells.AddMultipleCells(*record);
      } else if (dynamic_cast<TCellRecord*>(record.get()) != nullptr) {
        cells.AddCell(std::unique_ptr<TCellRecord>(static_cast<TCellRecord*>(record.release())));
      } else if (record->Id == rid::kColInfo) {
        // COLINFO entries go to columns so that default formats see them.
        columns.AddRecord(static_cast<const TColInfoRecord&>(*record));
      }
      if (stream.NextEof(0)) break;
    }
  }

  void Load(const std::vector<uint8_t>& bytes) {
    LoadRecords(bytes);
    // Without FixRows the row records are used as loaded; CellsPastTheUsedColumnsAreLeftOut shows
    // what that skips.
    cells.FixRows();
  }
};

// --- Setting values -------------------------------------------------------------------------

TEST_F(CellTable, OneAtA1MakesAnRKCellAndItsRow) {
  Set(0, 0, 1.0);
  // DIMENSIONS (type 0x0200, 14 bytes) for row 0 to 1 and column 0 to 1, then ROW (0x0208, 16
  // bytes) covering column 0 only, then the RK (0x027e) with XF 15.
  EXPECT_EQ(ToHex(Saved()), HexText("0002 0e00 00000000 01000000 0000 0100 0000"
                                    "0802 1000 0000 0000 0100 ff00 0000 0000 00 01 0f00"
                                    "7e02 0a00 0000 0000 0f00 0000f03f"));
}

TEST_F(CellTable, EmptySheetWritesOnlyItsDimensions) {
  // Even with no cells the written column range is 0 to 1.
  EXPECT_EQ(ToHex(Saved()), HexText("0002 0e00 00000000 00000000 0000 0100 0000"));
}

struct ValueCase {
  const char* name;
  TXlsValue value;
  uint16_t id;
  const char* data_after_xf;  // hex
  // What GetValue returns, which can differ from what was set: -0.0 reads back as 0.0, an integer
  // reads back as a double, and Currency 12345 reads back as 1.2345.
  TXlsValue read_back;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class CellValueKinds : public CellTable, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(CellValueKinds, BecomeTheirRecord) {
  const ValueCase& c = GetParam();
  // Setting one cell writes DIMENSIONS, its ROW and the cell, hence three records.
  Set(2, 3, c.value);
  const auto records = SplitRecords(Saved());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].id, c.id);
  // The value bytes start at offset 6, after row, column and XF.
  EXPECT_EQ(ToHex({records[2].data.begin() + 6, records[2].data.end()}), HexText(c.data_after_xf));
  EXPECT_EQ(get_u16(records[2].data, 4), 15);
  const TXlsCellValue read = cells.GetValue(2, 3);
  EXPECT_EQ(read.Value, c.read_back);
  EXPECT_EQ(read.XF, 15);
  EXPECT_FALSE(read.IsFormula);
}

// RK is the BIFF 30-bit form: 0.1 is stored as 10.0 with the divide-by-100 bit set; 123456789
// shifted left 2 with the integer bit gives 0x1D6F3456; 2^29 is just past the signed 30-bit
// integer range, so it is stored as the top 32 bits of its double. 1.1 and 2^40+1 need the low
// bits of the double and become NUMBER records. Text becomes LABELSST with table index 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CellValueKinds,
    ::testing::Values(ValueCase{"OneTenth", 0.1, rid::kRK, "01002440", 0.1},
                      ValueCase{"OnePointOne", 1.1, rid::kNumber, "9a9999999999f13f", 1.1},
                      ValueCase{"TwoToThe29", 536870912.0, rid::kRK, "0000c041", 536870912.0},
                      ValueCase{"NegativeZero", -0.0, rid::kRK, "00000000", 0.0},
                      ValueCase{"Integer", int64_t{123456789}, rid::kRK, "56346f1d", 123456789.0},
                      ValueCase{"LargeInteger", (int64_t{1} << 40) + 1, rid::kNumber,
                                "0010000000007042", 1099511627777.0},
                      ValueCase{"Currency", TXlsCurrency{12345}, rid::kNumber, "8d976e1283c0f33f",
                                1.2345},
                      ValueCase{"Date", TXlsDate{44197}, rid::kRK, "a094e540", 44197.0},
                      ValueCase{"True", true, rid::kBoolErr, "0100", true},
                      ValueCase{"False", false, rid::kBoolErr, "0000", false},
                      ValueCase{"Text", std::u16string(u"abc"), TLabelSSTRecord::kId, "00000000",
                                std::u16string(u"abc")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CellTable, DatesMoveToThe1904SystemWhenAsked) {
  // With the 1904 flag the date moves back by 1462 days: 44197 - 1462 = 42735.
  cells.SetValueX2(0, 0, TXlsCellValue{TXlsDate{44197}, -1, false}, nullptr, true, sst);
  EXPECT_EQ(cells.GetValue(0, 0).Value, TXlsValue(42735.0));
  cells.SetValueX2(0, 1, TXlsCellValue{44197.0, -1, false}, nullptr, true, sst);
  // A plain double under the same flag is left as given.
  EXPECT_EQ(cells.GetValue(0, 1).Value, TXlsValue(44197.0));  // only dates move
}

TEST_F(CellTable, TextGoesThroughTheSharedStringTable) {
  Set(0, 0, std::u16string(u"abc"));
  Set(1, 0, std::u16string(u"abc"));
  // Equal strings share one table entry, which counts one reference per cell.
  ASSERT_EQ(sst.Count(), 1u);
  EXPECT_EQ(sst.GetRefs(0), 2u);

  const TRTFRunList runs = {{0, 5}, {2, 6}};
  // XF 22 is given, so the format rules don't apply here.
  cells.SetValueX2(2, 0, TXlsCellValue{std::u16string(u"rich"), 22, false}, &runs, false, sst);
  TXlsCellValue value;
  TRTFRunList read_runs;
  cells.GetValueX2(2, 0, value, &read_runs);
  EXPECT_EQ(value.Value, TXlsValue(std::u16string(u"rich")));
  EXPECT_EQ(value.XF, 22);
  EXPECT_EQ(read_runs, runs);

  Set(1, 0, 5.0);  // replacing a text releases its string
  EXPECT_EQ(sst.GetRefs(0), 1u);
  cells.GetValueX2(1, 0, value, &read_runs);
  // Reading a cell that holds no text clears the caller's run list.
  EXPECT_TRUE(read_runs.empty());
}

// Each text cell is written with the place its string got in the table written before it; a
// loaded one longer than usual keeps its extra bytes.
TEST_F(CellTable, TextCellsTakeTheirStringsPlaceInTheWrittenTable) {
  Set(0, 0, std::u16string(u"bb"));
  Set(0, 1, std::u16string(u"a"));
  LoadRecords(Concat({Rec(TLabelSSTRecord::kId, FromHex("0000 0200 0f00 01000000 abcd"))}));
  Set(0, 3, std::u16string(u"a"));
  ASSERT_EQ(sst.Count(), 2u);
  // The table has to be written before the cells, because each text cell is written with the index
  // its string got in this write.
  TMemoryRecordStream table;
  sst.SaveToStream(table);  // "a" goes first: shorter
  std::vector<std::string> cells;
  for (const RawRecord& r : SplitRecords(Saved())) {
    if (r.id == TLabelSSTRecord::kId) cells.push_back(ToHex(r.data));
  }
  EXPECT_EQ(cells,
            (std::vector<std::string>{
                HexText("0000 0000 0f00 01000000"), HexText("0000 0100 0f00 00000000"),
                HexText("0000 0200 0f00 01000000 abcd"), HexText("0000 0300 0f00 00000000")}));
}

TEST_F(CellTable, EmptyTextIsAnEmptyValue) {
  Set(0, 0, std::u16string(), 20);
  // Empty text with a non-default XF is stored as a BLANK, and nothing is added to the table.
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 0-1 0-1", "ROW 0", "BLANK 0,0"}));
  Set(0, 0, std::u16string());  // keeps XF 20: still a BLANK
  EXPECT_EQ(cells.GetValue(0, 0).XF, 20);
  Set(0, 0, std::u16string(), 15);
  // At the default XF 15 the empty text needs no cell, so the cell goes and, with it, the row.
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 0-0 0-1"}));
  EXPECT_EQ(sst.Count(), 0u);
}

TEST_F(CellTable, NothingToStoreLeavesNoRowBehind) {
  Set(10, 0, 1.0);
  Set(4, 3, TXlsValue());
  Set(5, 3, TXlsNull{});
  cells.SetFormat(6, 3, 15);
  EXPECT_FALSE(cells.FRowList.HasRow(4));
  EXPECT_FALSE(cells.FRowList.HasRow(5));
  EXPECT_FALSE(cells.FRowList.HasRow(6));
  // None of the empty values or the default-format SetFormat made a ROW record; only row 10's
  // number did.
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 10-11 0-1", "ROW 10", "RK 10,0"}));
}

struct FormatCase {
  const char* name;
  int row_xf;     // -1: row without format
  int column_xf;  // -1: no column entry
  int cell_xf;    // -1: no cell before
  int value_xf;
  int expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class CellFormats : public CellTable, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CellFormats, FollowTheDefaultRules) {
  const FormatCase& c = GetParam();
  if (c.row_xf >= 0) cells.SetRowFormat(4, c.row_xf);
  if (c.column_xf >= 0) columns.Add(TColInfo{2, 3000, static_cast<uint16_t>(c.column_xf), 0});
  if (c.cell_xf >= 0) Set(4, 2, 7.0, c.cell_xf);
  // The default format is the row's XF if it has one, else the column entry's, else 15.
  EXPECT_EQ(cells.FCellList.DefaultFormat(4, 2), c.row_xf >= 0      ? c.row_xf
                                                 : c.column_xf >= 0 ? c.column_xf
                                                                    : 15);
  Set(4, 2, 1.0, c.value_xf);
  EXPECT_EQ(cells.GetValue(4, 2).XF, c.expected);
}

// KeptFromTheCell: with no XF given, the cell's own 60 wins over row and column; GivenOverTheCell:
// a given XF 0 replaces it.
INSTANTIATE_TEST_SUITE_P(Table, CellFormats,
                         ::testing::Values(FormatCase{"Standard", -1, -1, -1, -1, 15},
                                           FormatCase{"Column", -1, 30, -1, -1, 30},
                                           FormatCase{"RowBeforeColumn", 40, 30, -1, -1, 40},
                                           FormatCase{"GivenXF", 40, 30, -1, 50, 50},
                                           FormatCase{"KeptFromTheCell", 40, 30, 60, -1, 60},
                                           FormatCase{"GivenOverTheCell", -1, -1, 60, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CellTable, BlankOnlyWhereTheFormatDiffersFromTheDefault) {
  columns.Add(TColInfo{1, 3000, 30, 0});
  // XF 30 is already the column's default, so an empty value there needs no cell.
  Set(0, 1, TXlsValue(), 30);
  EXPECT_EQ(cells.GetCell(0, 1), nullptr);
  // XF 15 differs from the column's default of 30, so a BLANK is kept to hold it.
  Set(0, 1, TXlsValue(), 15);
  ASSERT_NE(cells.FCellList.GetCell(0, 1), nullptr);
  EXPECT_EQ(cells.FCellList.GetCell(0, 1)->Id, rid::kBlank);
}

// --- Removing cells -------------------------------------------------------------------------

TEST_F(CellTable, RemovingTheLastCellsOfARowNarrowsIt) {
  // Columns 1 to 3 give the row a first column of 1 and one past the last of 4.
  for (int col : {1, 2, 3}) Set(3, col, 1.0);
  EXPECT_EQ(cells.FRowList.GetItems(3).LastColumnPlus1(), 4);
  Set(3, 3, TXlsValue());
  EXPECT_EQ(cells.FRowList.GetItems(3).FirstColumn(), 1);
  EXPECT_EQ(cells.FRowList.GetItems(3).LastColumnPlus1(), 3);
  Set(3, 1, TXlsValue());
  EXPECT_EQ(cells.FRowList.GetItems(3).FirstColumn(), 2);
  EXPECT_EQ(cells.FRowList.GetItems(3).LastColumnPlus1(), 3);
  // The written column range starts at 0 even though the only cell is at column 2.
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 3-4 0-3", "ROW 3", "RK 3,2"}));
}

TEST_F(CellTable, RemovingTheOnlyCellDropsTheRowAndTrailingRows) {
  Set(2, 0, 1.0);
  Set(5, 4, 2.0);
  Set(5, 4, TXlsValue());
  // Count() is 3 with only row 2 in use, so it counts places up to the last row kept; clearing row
  // 5's only cell trimmed places 3 to 5.
  EXPECT_EQ(cells.FRowList.Count(), 3u);
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 2-3 0-1", "ROW 2", "RK 2,0"}));
  Set(2, 0, TXlsValue());
  EXPECT_EQ(cells.FRowList.Count(), 0u);
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 0-0 0-1"}));
}

TEST_F(CellTable, SettingACellTrimsEmptyRowsAfterIt) {
  // Loaded ROW records without cells and without settings after the last cell.
  Load(Concat({Rec(rid::kRow, FromHex("0000 0000 0100 ff00 0000 0000 00 01 0f00")),
               Rec(rid::kRow, FromHex("0100 0000 0000 ff00 0000 0000 00 01 0f00")),
               Rec(rid::kRow, FromHex("0200 0000 0000 ff00 0000 0000 00 01 0f00")),
               Rec(rid::kRK, FromHex("0000 0000 0f00 0000f03f"))}));
  // Load keeps the two empty rows after row 0.
  EXPECT_EQ(cells.FRowList.Count(), 3u);
  Set(0, 1, 2.0);
  // The first change to the table trims them, leaving only row 0.
  EXPECT_EQ(cells.FRowList.Count(), 1u);
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 0-1 0-2", "ROW 0", "MULRK 0,0-1"}));
}

TEST_F(CellTable, ModifiedRowsStayWhenTheirCellsGo) {
  Set(2, 3, 1.0);
  // Hiding rows 2 and 9 makes them modified rows, kept without cells; row 5 only ever held a cell
  // and goes with it.
  cells.SetRowHidden(2, true);
  cells.SetRowHidden(9, true);
  Set(5, 0, 1.0);
  Set(5, 0, TXlsValue());
  Set(2, 3, TXlsValue());
  EXPECT_EQ(cells.FRowList.GetItems(2).FirstColumn(), 0);
  // Row 2 keeps its ROW record with an empty column range of 0 to 0.
  EXPECT_EQ(cells.FRowList.GetItems(2).LastColumnPlus1(), 0);
  EXPECT_FALSE(cells.FRowList.HasRow(5));
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 2-10 0-1", "ROW 2", "ROW 9"}));
}

// --- Checks ---------------------------------------------------------------------------------

TEST_F(CellTable, RowsAndColumnsOutOfRangeAreRefused) {
  Set(1, 1, 1.0);
  const auto before = Saved();
  const std::vector<std::pair<std::pair<int, int>, std::string>> table = {
      {{65536, 0}, "Invalid Row (65536)"},
      {{-1, 0}, "Invalid Row (-1)"},
      {{0, 256}, "Invalid Column (256)"},
      {{0, -1}, "Invalid Column (-1)"},
      {{70000, 300}, "Invalid Row (70000)"}};
  for (const auto& [place, message] : table) {
    const auto [row, col] = place;
    // Out of range places fail with the same message for setting, reading and formatting; at
    // (70000, 300) the row is reported first.
    EXPECT_EQ(ErrorOf([&] { Set(row, col, 2.0); }), message);
    EXPECT_EQ(ErrorOf([&] { cells.GetValue(row, col); }), message);
    EXPECT_EQ(ErrorOf([&] { cells.SetFormat(row, col, 20); }), message);
  }
  // None of the refused calls changed what is written.
  EXPECT_EQ(Saved(), before);
  // Row 65535 and column 255 are the last valid place.
  EXPECT_EQ(ErrorOf([&] { Set(65535, 255, 2.0); }), "");
}

TEST_F(CellTable, AFailedSetLeavesTheTableAsItWas) {
  Set(1, 1, 1.0);
  const auto before = Saved();
  // A text of 70,000 characters is refused.
  const std::string message = ErrorOf([&] { Set(1, 1, std::u16string(70000, u'a')); });
  EXPECT_NE(message, "");
  // The same refusal at a place without a row creates no row there.
  EXPECT_EQ(ErrorOf([&] { Set(7, 1, std::u16string(70000, u'a')); }), message);
  EXPECT_EQ(Saved(), before);
  EXPECT_FALSE(cells.FRowList.HasRow(7));
}

TEST_F(CellTable, AskingForAMissingRowRecordFails) {
  Set(3, 0, 1.0);
  // GetItems throws for a row without a ROW record, including negative rows.
  EXPECT_EQ(ErrorOf([&] { cells.FRowList.GetItems(7); }), "Missing ROW Record for row 7");
  EXPECT_EQ(ErrorOf([&] { cells.FRowList.GetItems(-1); }), "Missing ROW Record for row -1");
  EXPECT_EQ(cells.FRowList.GetItems(3).Row(), 3);
}

// --- Packing --------------------------------------------------------------------------------

TEST_F(CellTable, RunsOfRKCellsArePackedIntoMulRK) {
  // Five numbers with XF 16 to 20 at columns 1 to 5.
  for (int col = 1; col <= 5; ++col) Set(0, col, static_cast<double>(col), 15 + col);
  const auto records = SplitRecords(Saved());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].id, rid::kMulRk);
  // 4 bytes of row and first column, 5 entries of XF plus RK (30 bytes) and 2 bytes of last
  // column: 36.
  EXPECT_EQ(records[2].data.size(), 36u);
  EXPECT_EQ(ToHex(records[2].data), HexText("0000 0100"
                                            "1000 0000f03f"
                                            "1100 00000040"
                                            "1200 00000840"
                                            "1300 00001040"
                                            "1400 00001440"
                                            "0500"));
}

TEST_F(CellTable, ARunBrokenByAGapEndsThere) {
  // The gap at column 3 ends the run: columns 1 and 2 become a MULRK, column 4 a single RK.
  for (int col : {1, 2, 4}) Set(0, col, 1.0);
  const auto records = SplitRecords(Saved());
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(ToHex(records[2].data), HexText("0000 0100 0f00 0000f03f 0f00 0000f03f 0200"));
  EXPECT_EQ(ToHex(records[3].data), HexText("0000 0400 0f00 0000f03f"));
  EXPECT_EQ(records[3].id, rid::kRK);
}

TEST_F(CellTable, RunsOfBlanksArePackedIntoMulBlank) {
  // Row 0 has blanks at columns 1 to 5 in XF 21 to 25; row 1 has XF 20 blanks at columns 1, 2 and
  // 4.
  for (int col = 1; col <= 5; ++col) Set(0, col, TXlsValue(), 20 + col);
  Set(1, 1, TXlsValue(), 20);
  Set(1, 2, TXlsValue(), 20);
  Set(1, 4, TXlsValue(), 20);
  const auto records = SplitRecords(Saved());
  // DIMENSIONS, the ROW records of rows 0 and 1, then the three cell records.
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[3].id, rid::kMulBlank);
  EXPECT_EQ(ToHex(records[3].data), HexText("0000 0100 1500 1600 1700 1800 1900 0500"));
  EXPECT_EQ(records[4].id, rid::kMulBlank);
  // Row 1, columns 1 to 2, both XF 20, last column 2.
  EXPECT_EQ(ToHex(records[4].data), HexText("0100 0100 1400 1400 0200"));
  EXPECT_EQ(records[5].id, rid::kBlank);
  EXPECT_EQ(ToHex(records[5].data), HexText("0100 0400 1400"));
}

TEST_F(CellTable, DifferentKindsAreNotPackedTogether) {
  Set(0, 0, 1.0);
  Set(0, 1, TXlsValue(), 20);
  Set(0, 2, 2.0);
  Set(0, 3, 1.1);
  Set(0, 4, 3.0);
  Set(0, 5, std::u16string(u"x"));
  Set(0, 6, TXlsValue(), 20);
  // Each neighbour of a different kind cuts the run, so no two RKs here are adjacent and nothing
  // is packed.
  EXPECT_EQ(Written(),
            (std::vector<std::string>{"DIM 0-1 0-7", "ROW 0", "RK 0,0", "BLANK 0,1", "RK 0,2",
                                      "NUMBER 0,3", "RK 0,4", "LABELSST 0,5", "BLANK 0,6"}));
}

TEST_F(CellTable, AMulRKLoadsAsSingleCellsAndIsWrittenBackWhole) {
  const auto mulrk =
      Rec(rid::kMulRk, FromHex("0400 0100 0f00 0000f03f 1000 01002440 1100 56346f1d 0f00 0000c041"
                               "1200 00000000 0500"));
  const auto row = Rec(rid::kRow, FromHex("0400 0100 0600 ff00 0000 0000 00 01 0f00"));
  Load(Concat({row, mulrk}));
  const std::vector<double> expected = {1.0, 0.1, 123456789.0, 536870912.0, 0.0};
  for (int i = 0; i < 5; ++i) {
    const TXlsCellValue value = cells.GetValue(4, 1 + i);
    EXPECT_EQ(value.Value, TXlsValue(expected[static_cast<size_t>(i)])) << i;
    ASSERT_NE(cells.FCellList.GetCell(4, 1 + i), nullptr);
    // Every entry becomes its own RK cell with its own XF.
    EXPECT_EQ(cells.FCellList.GetCell(4, 1 + i)->Id, rid::kRK);
  }
  EXPECT_EQ(cells.GetValue(4, 2).XF, 0x10);
  // Written back, the five RKs pack into exactly the MULRK that was read.
  EXPECT_EQ(Saved(), Concat({Rec(rid::kDimensions, FromHex("04000000 05000000 0000 0600 0000")),
                             row, mulrk}));
}

TEST_F(CellTable, AMulBlankLoadsAsSingleBlanks) {
  const auto mulblank = Rec(rid::kMulBlank, FromHex("0000 0200 1500 1600 1700 0400"));
  Load(mulblank);
  // Each blank keeps the XF its entry had: column 3 has the second XF, 0x16.
  EXPECT_EQ(cells.GetValue(0, 3).XF, 0x16);
  EXPECT_EQ(cells.FCellList.GetCell(0, 4)->Id, rid::kBlank);
  const auto records = SplitRecords(Saved());
  ASSERT_EQ(records.size(), 3u);
  // With no ROW record loaded, FixRows builds one for row 0 covering columns 2 up to 5.
  EXPECT_EQ(ToHex(records[1].data), HexText("0000 0200 0500 ff00 0000 0000 00 01 0f00"));
  // The three blanks pack again into the same MULBLANK bytes.
  EXPECT_EQ(Concat({Rec(records[2].id, records[2].data)}), mulblank);
}

// --- Rows, blocks and dimensions ------------------------------------------------------------

TEST_F(CellTable, CellsOnlyInRow40) {
  Set(40, 2, 1.0);
  Set(40, 4, std::u16string(u"x"));
  EXPECT_EQ(Written(),
            (std::vector<std::string>{"DIM 40-41 0-5", "ROW 40", "RK 40,2", "LABELSST 40,4"}));
}

TEST_F(CellTable, RowsAreWrittenInBlocksOf32) {
  // 70 rows give blocks 0-31, 32-63 and 64-69; in each block all ROW records come first, then the
  // cells.
  for (int row = 0; row < 70; ++row) Set(row, row % 3, 1.0);
  std::vector<std::string> expected = {"DIM 0-70 0-3"};
  for (const auto& [first, last] : {std::pair{0, 31}, {32, 63}, {64, 69}}) {
    for (int row = first; row <= last; ++row) expected.push_back("ROW " + std::to_string(row));
    for (int row = first; row <= last; ++row) {
      expected.push_back("RK " + std::to_string(row) + "," + std::to_string(row % 3));
    }
  }
  EXPECT_EQ(Written(), expected);
}

TEST_F(CellTable, BlocksStartAtTheFirstRow) {
  for (int row : {5, 36, 37, 40}) Set(row, 0, 1.0);
  // Row 20 gets a ROW record but no cells.
  cells.SetRowHeight(20, 600);  // a row without cells
  EXPECT_EQ(Written(),
            (std::vector<std::string>{"DIM 5-41 0-1", "ROW 5", "ROW 20", "ROW 36", "RK 5,0",
                                      "RK 36,0", "ROW 37", "ROW 40", "RK 37,0", "RK 40,0"}));
}

// A table of thousands of rows is measured and written in two halves at once: the blocks must
// still start at the first row and follow each other in order.
TEST_F(CellTable, ALargeTableKeepsItsBlocksInOrder) {
  constexpr int kFirst = 5, kEnd = 5005;
  for (int row = kFirst; row < kEnd; ++row) {
    Set(row, row % 3, 1.0);
    // At row 100, 100 % 3 = 1 gives RK 100,1, and columns 4 and 5 pack into MULRK 100,4-5; column
    // 3 stays empty.
    if (row % 100 == 0) {  // a MULRK
      Set(row, 4, 2.0);
      Set(row, 5, 3.0);
    }
  }
  // The columns reach 5, so the written range is 0 to 6.
  std::vector<std::string> expected = {"DIM 5-5005 0-6"};
  for (int first = kFirst; first < kEnd; first += 32) {
    const int end = std::min(first + 32, kEnd);
    for (int row = first; row < end; ++row) expected.push_back("ROW " + std::to_string(row));
    for (int row = first; row < end; ++row) {
      expected.push_back("RK " + std::to_string(row) + "," + std::to_string(row % 3));
      if (row % 100 == 0) expected.push_back("MULRK " + std::to_string(row) + ",4-5");
    }
  }
  EXPECT_EQ(Written(), expected);
}

// A sheet filled row by row appends its cells: the result must be the one SetValueX2 gives,
// byte for byte, shared strings and row ranges included.
TEST(CellAppend, GivesWhatSettingTheValuesGives) {
  struct TTable {
    TSST sst;
    TColInfoList columns;
    TCells cells{columns};
    std::vector<uint8_t> Saved() const {
      TMemoryRecordStream out;
      cells.SaveToStream(out);
      return out.Bytes();
    }
  };
  TTable set, appended;
  for (TTable* t : {&set, &appended}) {
    // Every row gets a ROW record first, since CanAppend refuses rows without one.
    for (int row = 0; row < 40; ++row) t->cells.SetRowHeight(row, 300);
  }
  int fast = 0;
  for (int row = 0; row < 40; ++row) {
    // The columns of each row rise from row % 3 in steps of 1 or 2, so each place comes after the
    // row's last cell and can be appended.
    for (int col = row % 3; col < 6; col += 1 + row % 2) {
      const int xf = 15 + col;
      // Column 0 holds a date-like value; the others hold row * 0.1 + col, whose form depends on
      // whether the value fits an RK.
      const double number = col == 0 ? 44197.25 : row * 0.1 + col;  // RK and NUMBER forms
      const std::u16string text =
          col % 2 == 0 ? u"even" : u"text " + std::u16string(1, u'a' + row % 5);
      if (col == 3) {
        set.cells.SetValueX2(row, col, TXlsCellValue{text, xf, false}, nullptr, false, set.sst);
      } else {
        set.cells.SetValueX2(row, col, TXlsCellValue{number, xf, false}, nullptr, false, set.sst);
      }
      TCellList& list = appended.cells.FCellList;
      // Every place must accept appending, or the comparison would not test the append path.
      ASSERT_TRUE(list.CanAppend(row, col)) << row << "," << col;
      ++fast;
      if (col == 3) {
        list.AppendString(row, col, xf, text, appended.sst);
      } else {
        list.AppendNumber(row, col, xf, number);
      }
    }
  }
  // More than 100 cells went through the append path.
  EXPECT_GT(fast, 100);
  EXPECT_EQ(ToHex(appended.Saved()), ToHex(set.Saved()));
  ASSERT_EQ(appended.sst.Count(), set.sst.Count());
  // Both tables must hold the same strings in the same order with the same reference counts.
  for (size_t i = 0; i < set.sst.Count(); ++i) {
    EXPECT_EQ(appended.sst.GetString(i), set.sst.GetString(i));
    EXPECT_EQ(appended.sst.GetRefs(i), set.sst.GetRefs(i));
  }
}

// Empty formatted cells appended at the end of their rows are kept as runs, not records; what
// is written must be what BLANK records set one by one give, byte for byte, also once the runs
// had to become records (a lookup, a cell after them) and where runs of different formats meet.
TEST(CellAppend, BlankRunsGiveWhatBlankRecordsGive) {
  struct TTable {
    TSST sst;
    TColInfoList columns;
    TCells cells{columns};
    std::vector<uint8_t> Saved() const {
      TMemoryRecordStream out;
      cells.SaveToStream(out);
      return out.Bytes();
    }
  };
  constexpr int kRows = 70;
  // Empty text with a non-default XF gives a blank, as EmptyTextIsAnEmptyValue shows.
  const TXlsCellValue empty_text{std::u16string(), 0, false};
  const auto fill = [&](TTable& t, bool append, int materialize_every) {
    for (int row = 0; row < kRows; ++row) t.cells.SetRowHeight(row, 300);
    for (int row = 0; row < kRows; ++row) {
      // Row shapes: a number then blanks; only blanks, formats changing every few columns;
      // blanks after a blank record; blanks with a number after them; blanks in the default
      // format (no cell); a row past the last column of a sheet's writer.
      for (int col = 0; col < 256; ++col) {
        const int shape = row % 6;
        bool number = false;
        // The XF cycles through 20, 21 and 22, changing every 1 to 4 columns depending on row % 4.
        int xf = 20 + (col / (1 + row % 4)) % 3;
        if (shape == 0) number = col == 0;
        if (shape == 1 && col >= 40) break;
        if (shape == 3) number = col == 7 || col == 30;
        // Every fifth column in the default format holds no cell, so the runs of shape 4 are
        // broken there.
        if (shape == 4 && col % 5 == 0) xf = kDefaultXF;
        if (shape == 5 && col >= 3) break;
        TCellList& list = t.cells.FCellList;
        if (number) {
          if (append && list.CanAppend(row, col)) {
            list.AppendNumber(row, col, xf, col + 0.5);
          } else {
            t.cells.SetValueX2(row, col, TXlsCellValue{col + 0.5, xf, false}, nullptr, false,
                               t.sst);
          }
          continue;
        }
        TXlsCellValue value = empty_text;
        value.XF = xf;
        if (shape == 2 && col == 0) {  // a BLANK record first: later blanks join it
          t.cells.SetValueX2(row, col, value, nullptr, false, t.sst);
          continue;
        }
        // When appending is refused, or AppendBlank returns false, the blank goes through
        // SetValueX2 instead, so the table gets every blank either way.
        if (!append || !list.CanAppend(row, col) || !list.AppendBlank(row, col, xf)) {
          t.cells.SetValueX2(row, col, value, nullptr, false, t.sst);
        }
      }
      if (materialize_every > 0 && row % materialize_every == 0) {
        // Looking up a cell of the row turns its pending runs into records, which then must write
        // the same bytes.
        EXPECT_NE(t.cells.GetCell(row, 1), nullptr) << row;
      }
    }
  };
  TTable set, appended, looked_up;
  fill(set, false, 0);
  fill(appended, true, 0);
  fill(looked_up, true, 4);
  EXPECT_EQ(ToHex(appended.Saved()), ToHex(set.Saved()));
  EXPECT_EQ(ToHex(looked_up.Saved()), ToHex(set.Saved()));
  // Sizes must match too, runs included.
  EXPECT_EQ(appended.cells.TotalSize(), set.cells.TotalSize());
  // The rows of only blanks hold no record, and count their cells all the same.
  const TCellRecordList* blanks = appended.cells.FCellList.CellsOfRow(1);
  ASSERT_NE(blanks, nullptr);
  EXPECT_EQ(blanks->RecordCount(), 0u);
  // Row 1 holds no record, yet Count() reports all 40 blanks and LastColumn() reports 39.
  EXPECT_EQ(blanks->Count(), 40u);
  EXPECT_EQ(blanks->LastColumn(), 39);
}

TEST_F(CellTable, AppendingIsRefusedWhereSettingDoesMore) {
  // Row 0 gets a ROW record and a cell at column 2; row 1 gets a ROW record and no cell.
  cells.SetRowHeight(0, 300);
  Set(0, 2, 1.0);
  cells.SetRowHeight(1, 300);
  EXPECT_TRUE(cells.FCellList.CanAppend(0, 3));
  EXPECT_TRUE(cells.FCellList.CanAppend(1, 0));
  EXPECT_FALSE(cells.FCellList.CanAppend(0, 2));    // a cell there: replaced
  EXPECT_FALSE(cells.FCellList.CanAppend(0, 1));    // before the row's last cell
  EXPECT_FALSE(cells.FCellList.CanAppend(2, 0));    // no ROW record yet
  EXPECT_FALSE(cells.FCellList.CanAppend(0, 256));  // out of range: SetValueX2 refuses it
  EXPECT_FALSE(cells.FCellList.CanAppend(-1, 0));
}

TEST_F(CellTable, AppendingIsRefusedWhereEmptyRowsWouldBeTrimmed) {
  // Loaded ROW records without cells and without settings after the last cell.
  Load(Concat({Rec(rid::kRow, FromHex("0000 0000 0100 ff00 0000 0000 00 01 0f00")),
               Rec(rid::kRow, FromHex("0100 0000 0000 ff00 0000 0000 00 01 0f00")),
               Rec(rid::kRK, FromHex("0000 0000 0f00 0000f03f"))}));
  // Row 1 is an empty loaded row after row 0's last cell; appending to row 0 is refused, since
  // setting a cell there trims such rows.
  EXPECT_FALSE(cells.FCellList.CanAppend(0, 1));
  // Row 1 itself is the last row, so appending to it trims nothing.
  EXPECT_TRUE(cells.FCellList.CanAppend(1, 0));
}

TEST_F(CellTable, FixRowsGivesRowsWithCellsARowRecordCoveringThem) {
  Load(Concat({Rec(rid::kRK, FromHex("0000 0200 0f00 0000f03f")),
               Rec(rid::kRK, FromHex("0000 0700 0f00 0000f03f")),
               Rec(rid::kBlank, FromHex("0300 0400 1500"))}));
  ASSERT_TRUE(cells.FRowList.HasRow(0));
  ASSERT_TRUE(cells.FRowList.HasRow(3));
  EXPECT_FALSE(cells.FRowList.HasRow(1));
  EXPECT_EQ(ToHex(cells.FRowList.GetItems(0).Data),
            HexText("0000 0200 0800 ff00 0000 0000 00 01 0f00"));
  EXPECT_EQ(cells.FRowList.GetItems(3).FirstColumn(), 4);
  EXPECT_EQ(cells.FRowList.GetItems(3).LastColumnPlus1(), 5);
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 0-4 0-8", "ROW 0", "ROW 3", "RK 0,2",
                                                 "RK 0,7", "BLANK 3,4"}));
}

TEST_F(CellTable, FixRowsWidensRowsThatUnderstateTheirCells) {
  // A ROW record that claims only column 0, with cells up to column 5: no cell may be lost.
  Load(Concat({Rec(rid::kRow, FromHex("0000 0000 0100 ff00 0000 0000 00 01 0f00")),
               Rec(rid::kRK, FromHex("0000 0000 0f00 0000f03f")),
               Rec(rid::kRK, FromHex("0000 0500 0f00 0000f03f"))}));
  EXPECT_EQ(cells.FRowList.GetItems(0).LastColumnPlus1(), 6);
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 0-1 0-6", "ROW 0", "RK 0,0", "RK 0,5"}));
}

TEST_F(CellTable, FixRowsKeepsTheRowsCellsWhenOneSitsInTheLastColumnNumber) {
  // No ROW record can reach past column 65,535; a cell there (out of range in a sound file) must
  // not make the row's range wrap to nothing and take the other cells with it.
  Load(Concat({Rec(rid::kRK, FromHex("0000 0000 0f00 0000f03f")),
               Rec(rid::kRK, FromHex("0000 0500 0f00 0000f03f")),
               Rec(rid::kRK, FromHex("0000 ffff 0f00 0000f03f"))}));
  EXPECT_EQ(cells.FRowList.GetItems(0).LastColumnPlus1(), 0xFFFF);
  const std::vector<std::string> written = Written();
  ASSERT_GE(written.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(written.begin() + 1, written.begin() + 4),
            (std::vector<std::string>{"ROW 0", "RK 0,0", "RK 0,5"}));
}

TEST_F(CellTable, CellsPastTheUsedColumnsAreLeftOut) {
  // Without FixRows the row's column range is all the writer knows.
  LoadRecords(Concat({Rec(rid::kRow, FromHex("0000 0000 0200 ff00 0000 0000 00 01 0f00")),
                      Rec(rid::kRK, FromHex("0000 0000 0f00 0000f03f")),
                      Rec(rid::kRK, FromHex("0000 0100 0f00 0000f03f")),
                      Rec(rid::kRK, FromHex("0000 0200 0f00 0000f03f"))}));
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 0-1 0-2", "ROW 0", "MULRK 0,0-1"}));
}

TEST_F(CellTable, ALaterRowRecordForTheSameRowIsDropped) {
  Load(Concat({Rec(rid::kRow, FromHex("0200 0000 0000 2c01 0000 0000 40 01 0f00")),
               Rec(rid::kRow, FromHex("0200 0000 0000 5802 0000 0000 40 01 0f00"))}));
  // The first ROW record for row 2 (height 300) is kept and the second one (height 600) is
  // dropped.
  EXPECT_EQ(cells.RowHeight(2), 300);
}

TEST_F(CellTable, LoadedCellsOutOfOrderAreSortedForLookupAndWriting) {
  Load(Concat({Rec(rid::kRK, FromHex("0000 0300 0f00 00000040")),
               Rec(rid::kRK, FromHex("0000 0100 0f00 0000f03f")),
               Rec(rid::kRK, FromHex("0000 0200 0f00 00000840"))}));
  // After sorting, column 2 reads 3.0 even though its record came last.
  EXPECT_EQ(cells.GetValue(0, 2).Value, TXlsValue(3.0));
  // Sorted, columns 1 to 3 form one run and pack into a MULRK.
  EXPECT_EQ(Written(), (std::vector<std::string>{"DIM 0-1 0-4", "ROW 0", "MULRK 0,1-3"}));
}

// --- Sizes ----------------------------------------------------------------------------------

struct SizeCase {
  const char* name;
  std::function<void(TCells&, TSST&)> build;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class CellTableSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CellTableSizes, TotalSizeIsWhatIsWritten) {
  TSST sst;
  TColInfoList columns;
  TCells cells(columns);
  GetParam().build(cells, sst);
  TMemoryRecordStream out;
  cells.SaveToStream(out);
  EXPECT_EQ(cells.TotalSize(), static_cast<int64_t>(out.Bytes().size()));
  // FixTotalSize must come to the same value as TotalSize.
  EXPECT_EQ(cells.FixTotalSize(), cells.TotalSize());
}

void SetCell(TCells& cells, TSST& sst, int row, int col, const TXlsValue& value, int xf = -1) {
  cells.SetValueX2(row, col, TXlsCellValue{value, xf, false}, nullptr, false, sst);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CellTableSizes,
    ::testing::Values(
        SizeCase{"Empty", [](TCells&, TSST&) {}},
        SizeCase{"RowsWithoutCells", [](TCells& c, TSST&) { c.SetRowHeight(3, 400); }},
        SizeCase{"OneCellOfEachKind",
                 [](TCells& c, TSST& s) {
                   SetCell(c, s, 0, 0, 1.0);
                   SetCell(c, s, 0, 1, 1.1);
                   SetCell(c, s, 0, 2, true);
                   SetCell(c, s, 0, 3, std::u16string(u"t"));
                   SetCell(c, s, 0, 4, TXlsValue(), 20);
                 }},
        SizeCase{"RunsOfEveryLength",
                 [](TCells& c, TSST& s) {
                   // Row n holds a run of n RKs from column 0 and a run of n blanks from column
                   // 100, for run lengths 1 to 40.
                   for (int n = 1; n <= 40; ++n) {
                     for (int col = 0; col < n; ++col) SetCell(c, s, n, col, 2.0 * col);
                     for (int col = 0; col < n; ++col) SetCell(c, s, n, 100 + col, TXlsValue(), 21);
                   }
                 }},
        SizeCase{"FullRow",
                 [](TCells& c, TSST& s) {
                   // Rows 7 and 8 each fill all 256 columns, one with blanks, one with numbers.
                   for (int col = 0; col <= 255; ++col) SetCell(c, s, 7, col, TXlsValue(), 20);
                   for (int col = 0; col <= 255; ++col) SetCell(c, s, 8, col, 1.0 * col);
                 }},
        SizeCase{"ManyBlocks",
                 [](TCells& c, TSST& s) {
                   for (int row = 3; row < 1000; row += 7) SetCell(c, s, row, row % 11, 0.5);
                 }},
        SizeCase{"ThousandsOfRowsOfEveryKind",
                 [](TCells& c, TSST& s) {
                   // Every fifth row is skipped, and a row without cells at 9100 ends the table.
                   for (int row = 1; row < 9000; ++row) {
                     if (row % 5 == 0) continue;
                     SetCell(c, s, row, 0, 1.0 * row);
                     SetCell(c, s, row, 1, 0.1 * row);
                     const char16_t letter = static_cast<char16_t>(u'a' + row % 26);
                     SetCell(c, s, row, 2 + row % 4, std::u16string(u"t") + letter);
                     if (row % 7 == 0) SetCell(c, s, row, 8, TXlsValue(), 20);
                   }
                   c.SetRowHeight(9100, 400);
                 }},
        SizeCase{"WithAFormula",
                 [](TCells& c, TSST& s) {
                   SetCell(c, s, 0, 0, 1.0);
                   auto formula = std::make_unique<TFormulaRecord>(
                       rid::kFormula,
                       FromHex("0000 0100 0f00 0000 0000 0000 ffff 0000 00000000 0000"));
                   // A string result of 9,000 characters, more than one record's 8,224 data bytes.
                   formula->SetStringResult(std::u16string(9000, u'z'));
                   c.AddCell(std::move(formula));
                   // The cell was added through AddCell as if loaded, so FixRows gives its row a
                   // ROW record.
                   c.FixRows();
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Formats and reading --------------------------------------------------------------------

TEST_F(CellTable, SetFormatChangesOrAddsACell) {
  Set(0, 0, 5.0);
  // SetFormat on a cell keeps its value and changes only its XF.
  cells.SetFormat(0, 0, 33);
  EXPECT_EQ(cells.GetValue(0, 0), (TXlsCellValue{5.0, 33, false}));
  cells.SetFormat(0, 1, 34);
  // At an empty place a non-default format adds a BLANK.
  EXPECT_EQ(cells.FCellList.GetCell(0, 1)->Id, rid::kBlank);
  EXPECT_EQ(cells.GetValue(0, 1).XF, 34);
  cells.SetFormat(0, 2, 15);
  cells.SetFormat(0, 3, -1);
  // XF 15, the default, and -1 both leave the places empty.
  EXPECT_EQ(cells.FCellList.GetCell(0, 2), nullptr);
  EXPECT_EQ(cells.FCellList.GetCell(0, 3), nullptr);
}

TEST_F(CellTable, ReadingAPlaceWithoutACell) {
  Set(0, 0, 5.0);
  TRTFRunList runs = {{1, 1}};
  TXlsCellValue value{true, 20, true};
  cells.GetValueX2(0, 1, value, &runs);
  // At a place without a cell, the value, XF and formula flag are reset to empty, -1 and false,
  // and the runs are cleared.
  EXPECT_EQ(value, (TXlsCellValue{TXlsValue(), -1, false}));
  EXPECT_TRUE(runs.empty());
  // A row without any ROW record reads the same way instead of failing.
  EXPECT_EQ(cells.GetValue(900, 9), (TXlsCellValue{TXlsValue(), -1, false}));
}

TEST_F(CellTable, ReadingLoadedFormulasAndRichText) {
  Load(Concat({Rec(rid::kFormula, FromHex("0100 0000 1500 0000 0000 0000 f03f 0000 00000000 0000")),
               Rec(rid::kRString, FromHex("0100 0100 1600 0200 00 6869 0100 0100 0500"))}));
  const TXlsCellValue formula = cells.GetValue(1, 0);
  // A loaded formula reads as its cached result, 1.0, with the formula flag set.
  EXPECT_EQ(formula, (TXlsCellValue{1.0, 0x15, true}));
  TXlsCellValue value;
  TRTFRunList runs;
  cells.GetValueX2(1, 1, value, &runs);
  EXPECT_EQ(value, (TXlsCellValue{std::u16string(u"hi"), 0x16, false}));
  // The RSTRING reads as plain text with its XF and its run list.
  EXPECT_EQ(runs, (TRTFRunList{{1, 5}}));
}

// --- Row settings ---------------------------------------------------------------------------

TEST_F(CellTable, RowHeightsAndFlags) {
  // A row without a ROW record reads as height 0 with automatic height.
  EXPECT_EQ(cells.RowHeight(3), 0);
  EXPECT_TRUE(cells.IsAutoRowHeight(3));
  cells.SetRowHeight(3, 600);
  EXPECT_EQ(cells.RowHeight(3), 600);
  EXPECT_FALSE(cells.IsAutoRowHeight(3));
  cells.AutoRowHeight(3, true);
  EXPECT_TRUE(cells.IsAutoRowHeight(3));
  // Turning automatic height back on keeps the stored height.
  EXPECT_EQ(cells.RowHeight(3), 600);
  // Automatic height is already the default, so no ROW record is created for it.
  cells.AutoRowHeight(8, true);  // nothing to do
  EXPECT_FALSE(cells.FRowList.HasRow(8));
  cells.AutoRowHeight(8, false);
  EXPECT_FALSE(cells.IsAutoRowHeight(8));

  EXPECT_FALSE(cells.IsRowHidden(3));
  cells.SetRowHidden(3, true);
  EXPECT_TRUE(cells.IsRowHidden(3));
  EXPECT_EQ(ErrorOf([&] { cells.SetRowHeight(65536, 10); }), "Invalid Row (65536)");
}

TEST_F(CellTable, RowAndColumnFormatsReachTheirCells) {
  Set(2, 0, 1.0);
  Set(2, 4, 1.0, 25);
  Set(3, 4, 1.0);
  EXPECT_EQ(cells.GetRowFormat(2), -1);
  cells.SetRowFormat(2, 40);
  EXPECT_EQ(cells.GetRowFormat(2), 40);
  // Setting a row format moves the XF of every cell in that row, including the one set with XF 25.
  EXPECT_EQ(cells.GetValue(2, 0).XF, 40);
  EXPECT_EQ(cells.GetValue(2, 4).XF, 40);
  EXPECT_EQ(cells.GetValue(3, 4).XF, 15);
  cells.SetColumnCellsFormat(4, 41);
  EXPECT_EQ(cells.GetValue(2, 0).XF, 40);
  // A column format set later wins over the row format in that column and reaches cells in every
  // row.
  EXPECT_EQ(cells.GetValue(2, 4).XF, 41);
  EXPECT_EQ(cells.GetValue(3, 4).XF, 41);
}

TEST_F(CellTable, GutsTakeTheDeepestRowOutline) {
  TBaseRecord guts(0x0080, std::vector<uint8_t>(8, 0));
  guts.SetWord(2, 0x1111);  // the column part is not ours
  cells.CalcGuts(guts);
  // With no outline the row part, at offsets 0 and 4, is zero; the column part at offset 2 is left
  // as it was.
  EXPECT_EQ(ToHex(guts.Data), HexText("0000 1111 0000 0000"));
  cells.SetRowOutlineLevel(5, 2);
  cells.SetRowOutlineLevel(6, 1);
  EXPECT_EQ(cells.RowOutlineLevel(5), 2);
  cells.CalcGuts(guts);
  // With a deepest level of 2, offset 0 holds 12 * 2 + 29 = 53 and offset 4 holds 2 + 1 = 3; level
  // 7 gives 113 and 8.
  EXPECT_EQ(ToHex(guts.Data), HexText("3500 1111 0300 0000"));  // 53, 3
  cells.SetRowOutlineLevel(6, 7);
  cells.CalcGuts(guts);
  EXPECT_EQ(get_u16(guts.Data, 0), 12 * 7 + 29);
  EXPECT_EQ(get_u16(guts.Data, 4), 8);
}

// --- Copying --------------------------------------------------------------------------------

TEST_F(CellTable, CopiesAreIndependent) {
  Set(0, 0, 1.0);
  Set(1, 1, std::u16string(u"shared"));
  cells.SetRowHeight(4, 500);
  TColInfoList other_columns;
  TCells copy(other_columns);
  copy.CopyFrom(cells);
  // The copy's text cell adds a second reference to the shared string.
  EXPECT_EQ(sst.GetRefs(0), 2u);
  const auto bytes = Saved();
  TMemoryRecordStream copied;
  copy.SaveToStream(copied);
  EXPECT_EQ(copied.Bytes(), bytes);
  // Changing the copy's value and row height leaves the original untouched.
  copy.SetValueX2(0, 0, TXlsCellValue{2.0, -1, false}, nullptr, false, sst);
  copy.SetRowHeight(4, 700);
  EXPECT_EQ(cells.GetValue(0, 0).Value, TXlsValue(1.0));
  EXPECT_EQ(cells.RowHeight(4), 500);
  copy.Clear();
  // Clear releases the copy's reference to the string.
  EXPECT_EQ(sst.GetRefs(0), 1u);
}

// --- Column entries -------------------------------------------------------------------------

std::vector<uint8_t> SavedColumns(const TColInfoList& list) {
  TMemoryRecordStream out;
  list.SaveToStream(out);
  // As in Saved(), every write also checks TotalSize.
  EXPECT_EQ(static_cast<int64_t>(out.Bytes().size()), list.TotalSize());
  return out.Bytes();
}

TEST(ColInfoList, EqualNeighboursShareARecord) {
  TColInfoList list;
  list.Add(TColInfo{4, 3000, 20, 0});
  // Columns 1 to 3 are added out of order with equal settings; they are written as one record for
  // columns 1 to 3.
  for (uint16_t col : {3, 1, 2}) list.Add(TColInfo{col, 3000, 15, 0});
  EXPECT_EQ(ToHex(SavedColumns(list)), HexText("7d00 0c00 0100 0300 b80b 0f00 0000 0000"
                                               "7d00 0c00 0400 0400 b80b 1400 0000 0000"));
  // The entries are kept sorted by column.
  EXPECT_EQ(list[0].Column, 1);
  EXPECT_EQ(list.FindColumn(4)->XF, 20);
  EXPECT_EQ(list.FindColumn(5), nullptr);
}

TEST(ColInfoList, ARecordForAllColumnsLoadsAsEntriesAndIsWrittenBackWhole) {
  TColInfoList list;
  const auto record = TColInfoRecord::CreateFromData(0, 255, 2000, 17, 0x0001);
  list.AddRecord(*record);
  EXPECT_EQ(list.Count(), 256u);
  // Each of the 256 entries takes the record's option bits, so column 128 is hidden.
  EXPECT_TRUE(list.FindColumn(128)->IsHidden());
  EXPECT_EQ(ToHex(SavedColumns(list)), HexText("7d00 0c00 0000 ff00 d007 1100 0100 0000"));
}

TEST(ColInfoList, ChangingOneColumnSplitsItsRecord) {
  TColInfoList list;
  list.AddRecord(*TColInfoRecord::CreateFromData(2, 5, 1000, 15, 0));
  list.FindColumn(3)->Width = 1500;
  list.FindColumn(5)->SetOutlineLevel(2);
  // Columns 2 and 4 keep equal settings but are no longer neighbours, so each of the four columns
  // gets its own record.
  EXPECT_EQ(ToHex(SavedColumns(list)), HexText("7d00 0c00 0200 0200 e803 0f00 0000 0000"
                                               "7d00 0c00 0300 0300 dc05 0f00 0000 0000"
                                               "7d00 0c00 0400 0400 e803 0f00 0000 0000"
                                               "7d00 0c00 0500 0500 e803 0f00 0002 0000"));
  EXPECT_EQ(list.MaxOutlineLevel(), 2);
}

TEST(ColInfoList, ColumnsPastTheLastAreCut) {
  TColInfoList list;
  list.AddRecord(*TColInfoRecord::CreateFromData(250, 300, 1000, 15, 0));
  list.Add(TColInfo{400, 1, 15, 0});
  // The entry at column 400 is not written.
  EXPECT_EQ(ToHex(SavedColumns(list)), HexText("7d00 0c00 fa00 0001 e803 0f00 0000 0000"));
}

TEST(ColInfoList, OverlappingRecordsKeepTheFirstSettings) {
  TColInfoList list;
  list.AddRecord(*TColInfoRecord::CreateFromData(1, 3, 1000, 15, 0));
  list.AddRecord(*TColInfoRecord::CreateFromData(2, 4, 2000, 15, 0));
  list.AddRecord(TColInfoRecord(rid::kColInfo, FromHex("0900 0800 d007 0f00 0000 0000")));  // none
  EXPECT_EQ(list.Count(), 6u);
  // Column 2 keeps the width of the first record that named it.
  EXPECT_EQ(list.FindColumn(2)->Width, 1000);
  // The second record adds only column 4, and the third, with its first column past its last, adds
  // nothing that is written.
  EXPECT_EQ(ToHex(SavedColumns(list)), HexText("7d00 0c00 0100 0300 e803 0f00 0000 0000"
                                               "7d00 0c00 0400 0400 d007 0f00 0000 0000"));
}

TEST(ColInfoList, CopyClearAndDelete) {
  TColInfoList list;
  list.AddRecord(*TColInfoRecord::CreateFromData(1, 2, 1000, 15, 0));
  TColInfoList copy;
  copy.CopyFrom(list);
  copy.FindColumn(1)->Width = 5;
  // The copy's entries are separate, so changing one leaves the original's width as it was.
  EXPECT_EQ(list.FindColumn(1)->Width, 1000);
  size_t index;
  ASSERT_TRUE(copy.Find(2, index));
  copy.Delete(index);
  EXPECT_EQ(copy.Count(), 1u);
  EXPECT_FALSE(copy.Find(2, index));
  // When the column is missing, Find gives the place where it would go.
  EXPECT_EQ(index, 1u);
  list.Clear();
  EXPECT_EQ(list.TotalSize(), 0);
  EXPECT_EQ(ErrorOf([&] { copy.Delete(5); }), "Argument out of range");
}

// --- A full sheet ---------------------------------------------------------------------------

// The bytes of the table of `sst` as written, and the table loaded back from them.
void ReloadStrings(TSST& sst, TSST& loaded) {
  // The references are recounted first, so the table written holds what the cells use.
  sst.FixRefs();
  TMemoryRecordStream out;
  sst.SaveToStream(out);
  TMemoryRecordStream in(out.Bytes());
  uint8_t h[4];
  in.ReadMem(h, 4);
  TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
  const auto record = CreateRecordFromStream(in, header);
  loaded.Load(static_cast<const TSSTRecord&>(*record));
}

TEST_F(CellTable, AFullSheetSurvivesLoadAndSave) {
  for (int row = 0; row <= kMaxRow; ++row) {
    for (int col = 0; col < 10; ++col) {
      if (col % 3 == 2) {
        // Text in columns 2, 5 and 8, blanks in XF 20 or 21 in column 9, numbers in columns 0, 1,
        // 3, 4, 6 and 7.
        Set(row, col, std::u16string(1 + row % 3, static_cast<char16_t>(u'a' + row % 26)));
      } else if (col == 9) {
        Set(row, col, TXlsValue(), 20 + row % 2);
      } else {
        Set(row, col, row * (col == 4 ? 0.3 : 0.25) + col);
      }
    }
  }
  TSST loaded_sst;
  // The strings are written and reloaded before the cells are saved, since the text cells take
  // their indexes from that write.
  ReloadStrings(sst, loaded_sst);
  const auto bytes = Saved();
  size_t mulrk = 0;
  for (const RawRecord& r : SplitRecords(bytes)) mulrk += r.id == rid::kMulRk;
  // Columns 0 and 1 (row * 0.25 plus 0 or 1) always fit an RK, and so do columns 6 and 7, so every
  // one of the 65,536 rows gives at least two MULRK records.
  EXPECT_GE(mulrk, 2u * 65536u);

  TColInfoList loaded_columns;
  TCells loaded(loaded_columns);
  TMemoryRecordStream in(bytes);
  uint8_t h[4];
  in.ReadMem(h, 4);
  TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
  while (true) {
    std::unique_ptr<TBaseRecord> record = CreateRecordFromStream(in, header);
    // The loaded labels refer to the reloaded table, not to the fixture's sst.
    if (auto* label = dynamic_cast<TLabelSSTRecord*>(record.get())) label->AttachToSST(loaded_sst);
    if (record->Id == rid::kRow) {
      loaded.AddRow(std::unique_ptr<TRowRecord>(static_cast<TRowRecord*>(record.release())));
    } else if (record->Id == rid::kMulRk || record->Id == rid::kMulBlank) {
      loaded.AddMultipleCells(*record);
    } else if (dynamic_cast<TCellRecord*>(record.get()) != nullptr) {
      loaded.AddCell(std::unique_ptr<TCellRecord>(static_cast<TCellRecord*>(record.release())));
    }
    if (in.NextEof(0)) break;
  }
  // No ROW record is read without FixRows here, so the loaded rows are checked by it.
  loaded.FixRows();
  EXPECT_EQ(loaded.GetValue(65535, 8), cells.GetValue(65535, 8));
  EXPECT_EQ(loaded.GetValue(12345, 4), cells.GetValue(12345, 4));

  TSST reloaded_sst;
  // The loaded table is written again so its labels get their indexes before the second save.
  ReloadStrings(loaded_sst, reloaded_sst);
  TMemoryRecordStream again;
  loaded.SaveToStream(again);
  // The second save must give exactly the bytes of the first.
  EXPECT_EQ(again.Bytes(), bytes);
}

}  // namespace
}  // namespace quarvel
