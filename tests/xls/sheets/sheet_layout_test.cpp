#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "test_util.h"
#include "xls/records/sst.h"
#include "xls/sheets/sheet_test_util.h"
#include "xls/sheets/worksheet.h"

namespace quarvel {
namespace {

using testing::LoadWorkSheet;
using testing::SavedSheet;

using testing::FromHex;
using testing::RawRecord;
using testing::SplitRecords;
using testing::Squeeze;
using testing::StreamAt;
using testing::ToHex;
using testing::WrittenBy;

constexpr uint16_t kWindow2 = 0x023E;
constexpr uint16_t kPane = 0x0041;
constexpr uint16_t kScl = 0x00A0;
constexpr uint16_t kColInfo = 0x007D;
constexpr uint16_t kRow = 0x0208;
constexpr uint16_t kMergedCells = 0x00E5;

std::vector<uint8_t> Save(const TSheet& sheet) { return SavedSheet(sheet); }

std::unique_ptr<TWorkSheet> Reload(const std::vector<uint8_t>& bytes, TSST& sst) {
  return LoadWorkSheet(bytes, sst);
}

// The records of a saved sheet of one type.
std::vector<RawRecord> RecordsOf(const std::vector<uint8_t>& bytes, uint16_t id) {
  std::vector<RawRecord> out;
  for (auto& r : SplitRecords(bytes)) {
    if (r.id == id) out.push_back(std::move(r));
  }
  return out;
}

std::vector<uint16_t> Ids(const TBaseRecordList& list) {
  std::vector<uint16_t> ids;
  for (size_t i = 0; i < list.Count(); ++i) ids.push_back(list[i]->Id);
  return ids;
}

class LayoutOnTemplate : public ::testing::Test {
 protected:
  TSST sst;
  std::unique_ptr<TWorkSheet> sheet = TWorkSheet::CreateFromData(nullptr, sst);

  uint16_t Window2Options() const { return sheet->FWindow2->GetWord(0); }
  void SetNumber(int row, int col, double value) {
    sheet->FCells.SetValueX2(row, col, TXlsCellValue{value, -1, false}, nullptr, false, sst);
  }
  int XFOf(int row, int col) const { return sheet->FCells.GetValue(row, col).XF; }
};

// --- Frozen and split panes ---------------------------------------------------------------

TEST_F(LayoutOnTemplate, FreezingTheFirstRowSetsWindow2AndAddsAPaneBehindIt) {
  const auto before = Save(*sheet);
  ASSERT_EQ(Window2Options(), 0x06B6);

  sheet->FreezePanes(1, 0);
  EXPECT_EQ(Window2Options(), 0x07BE);
  ASSERT_EQ(Ids(sheet->FMiscRecords2), (std::vector<uint16_t>{kWindow2, kPane, 0x001D, 0x00EF}));
  EXPECT_EQ(sheet->FPane, sheet->FMiscRecords2[1]);
  EXPECT_EQ(ToHex(sheet->FPane->Data), Squeeze("0000 0100 0100 0100 0200"));
  int row = -1, col = -1;
  sheet->GetFrozenPanes(row, col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 0);
  sheet->GetSplitWindow(col, row);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 0);
  const auto frozen = Save(*sheet);
  EXPECT_EQ(frozen.size(), before.size() + 14);
  const auto records = SplitRecords(frozen);
  const auto w2 = std::find_if(records.begin(), records.end(),
                               [](const RawRecord& r) { return r.id == kWindow2; });
  ASSERT_NE(w2, records.end());
  EXPECT_EQ(w2[1].id, kPane);

  sheet->FreezePanes(0, 0);
  EXPECT_EQ(sheet->FPane, nullptr);
  EXPECT_EQ(Save(*sheet), before);
}

struct FreezeCase {
  const char* name;
  int row, col;
  const char* pane;  // PANE data after freezing the template sheet
};

void PrintTo(const FreezeCase& c, std::ostream* os) { *os << c.name; }

class FreezePanesOnTemplate : public LayoutOnTemplate,
                              public ::testing::WithParamInterface<FreezeCase> {};

TEST_P(FreezePanesOnTemplate, WritesSplitsFirstVisibleCellAndAnExistingActivePane) {
  const FreezeCase& c = GetParam();
  sheet->FreezePanes(c.row, c.col);
  ASSERT_NE(sheet->FPane, nullptr);
  EXPECT_EQ(ToHex(sheet->FPane->Data), Squeeze(c.pane));
  int row = -1, col = -1;
  sheet->GetFrozenPanes(row, col);
  EXPECT_EQ(row, c.row);
  EXPECT_EQ(col, c.col);
}

INSTANTIATE_TEST_SUITE_P(
    Panes, FreezePanesOnTemplate,
    ::testing::Values(FreezeCase{"FirstRow", 1, 0, "0000 0100 0100 0100 0200"},
                      FreezeCase{"TwoColumns", 0, 2, "0200 0000 0100 0200 0100"},
                      FreezeCase{"RowsAndColumns", 3, 2, "0200 0300 0300 0200 0000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutOnTemplate, FreezingAgainKeepsAFirstVisibleRowThatIsAlreadyFurtherDown) {
  sheet->FreezePanes(5, 0);
  sheet->FreezePanes(2, 0);
  EXPECT_EQ(ToHex(sheet->FPane->Data), Squeeze("0000 0200 0500 0100 0200"));
  // From rows to columns: the bottom-left pane no longer exists.
  sheet->FreezePanes(0, 1);
  EXPECT_EQ(ToHex(sheet->FPane->Data), Squeeze("0100 0000 0500 0100 0300"));
}

TEST_F(LayoutOnTemplate, SplittingClearsTheFrozenFlagsAndKeepsAPane) {
  sheet->FreezePanes(1, 0);
  sheet->SplitWindow(1200, 0);
  EXPECT_EQ(Window2Options(), 0x06B6);
  // Pane 2 needs a row split; with only a column split it becomes the top-left pane.
  EXPECT_EQ(ToHex(sheet->FPane->Data), Squeeze("b004 0000 0100 0100 0300"));
  int x = -1, y = -1;
  sheet->GetSplitWindow(x, y);
  EXPECT_EQ(x, 1200);
  EXPECT_EQ(y, 0);
  sheet->GetFrozenPanes(y, x);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(x, 0);

  sheet->SplitWindow(0, 0);
  EXPECT_EQ(sheet->FPane, nullptr);
  EXPECT_EQ(sheet->FMiscRecords2.Count(), 3u);
}

TEST_F(LayoutOnTemplate, SplittingANewPaneChoosesTheExistingPane) {
  struct Case {
    int x, y;
    const char* pane;
  } cases[] = {
      {1200, 0, "b004 0000 0100 0100 0100"},
      {0, 900, "0000 8403 0100 0100 0200"},
      {1200, 900, "b004 8403 0100 0100 0000"},
  };
  for (const Case& c : cases) {
    sheet->SplitWindow(0, 0);
    sheet->SplitWindow(c.x, c.y);
    ASSERT_NE(sheet->FPane, nullptr);
    EXPECT_EQ(ToHex(sheet->FPane->Data), Squeeze(c.pane)) << c.x << "," << c.y;
  }
}

// --- Zoom, grid lines, headings -----------------------------------------------------------

TEST_F(LayoutOnTemplate, ZoomAddsAnSclRecordBehindWindow2AndIsLimited) {
  EXPECT_EQ(sheet->GetSheetZoom(), 100);
  const int64_t size = sheet->TotalSize();
  sheet->SetSheetZoom(5);
  ASSERT_EQ(Ids(sheet->FMiscRecords2), (std::vector<uint16_t>{kWindow2, kScl, 0x001D, 0x00EF}));
  EXPECT_EQ(ToHex(sheet->FZoom->Data), Squeeze("0a00 6400"));
  EXPECT_EQ(sheet->GetSheetZoom(), 10);
  EXPECT_EQ(sheet->TotalSize(), size + 8);

  sheet->SetSheetZoom(150);
  EXPECT_EQ(ToHex(sheet->FZoom->Data), Squeeze("9600 6400"));
  sheet->SetSheetZoom(1000);
  EXPECT_EQ(sheet->GetSheetZoom(), 400);
  EXPECT_EQ(Ids(sheet->FMiscRecords2).size(), 4u);  // still one SCL
  EXPECT_EQ(RecordsOf(Save(*sheet), kScl).size(), 1u);
}

TEST_F(LayoutOnTemplate, ZoomIsTheSclFractionRoundedHalfToEven) {
  sheet->AddZoomRecord();
  struct Case {
    uint16_t numerator, denominator;
    int zoom;
  } cases[] = {{3, 8, 38}, {1, 8, 12},  {5, 8, 62}, {1, 3, 33},
               {2, 3, 67}, {7, 2, 350}, {5, 0, 100}};
  for (const Case& c : cases) {
    sheet->FZoom->SetWord(0, c.numerator);
    sheet->FZoom->SetWord(2, c.denominator);
    EXPECT_EQ(sheet->GetSheetZoom(), c.zoom) << c.numerator << "/" << c.denominator;
  }
}

TEST_F(LayoutOnTemplate, GridLinesAndHeadingsAreWindow2Bits) {
  EXPECT_TRUE(sheet->GetShowGridLines());
  EXPECT_TRUE(sheet->GetShowGridHeaders());
  sheet->SetShowGridLines(false);
  EXPECT_EQ(Window2Options(), 0x06B4);
  EXPECT_FALSE(sheet->GetShowGridLines());
  sheet->SetShowGridHeaders(false);
  EXPECT_EQ(Window2Options(), 0x06B0);
  EXPECT_FALSE(sheet->GetShowGridHeaders());
  sheet->SetShowGridLines(true);
  sheet->SetShowGridHeaders(true);
  EXPECT_EQ(Window2Options(), 0x06B6);
}

TEST(SheetWindow, WithoutWindowRecordsGettersAnswerDefaultsAndSettersDoNothing) {
  TWorkSheet sheet(nullptr);
  sheet.SetShowGridLines(false);
  sheet.SetShowGridHeaders(false);
  sheet.SetSheetZoom(50);
  sheet.FreezePanes(2, 2);
  sheet.SplitWindow(100, 100);
  EXPECT_TRUE(sheet.GetShowGridLines());
  EXPECT_TRUE(sheet.GetShowGridHeaders());
  EXPECT_EQ(sheet.GetSheetZoom(), 100);
  int a = -1, b = -1;
  sheet.GetFrozenPanes(a, b);
  EXPECT_EQ(a + b, 0);
  sheet.GetSplitWindow(a, b);
  EXPECT_EQ(a + b, 0);
  EXPECT_EQ(sheet.FMiscRecords2.Count(), 0u);
}

// --- Columns ------------------------------------------------------------------------------

TEST_F(LayoutOnTemplate, ColumnWithoutEntryHasTheDefaultWidth) {
  EXPECT_EQ(sheet->GetColWidth(7), 2344);  // DEFCOLWIDTH 8 characters
  EXPECT_FALSE(sheet->GetColHidden(7));
  EXPECT_EQ(sheet->GetColFormat(7), -1);
}

TEST_F(LayoutOnTemplate, SettingAWidthCreatesAColumnEntry) {
  sheet->SetColWidth(3, 3000);
  EXPECT_EQ(sheet->GetColWidth(3), 3000);
  EXPECT_EQ(sheet->GetColFormat(3), 15);
  const auto colinfo = RecordsOf(Save(*sheet), kColInfo);
  ASSERT_EQ(colinfo.size(), 1u);
  EXPECT_EQ(ToHex(colinfo[0].data), Squeeze("0300 0300 b80b 0f00 0000 0000"));
  sheet->SetColWidth(3, 500);
  EXPECT_EQ(sheet->GetColWidth(3), 500);
  EXPECT_EQ(sheet->FColumns.Count(), 1u);
}

TEST_F(LayoutOnTemplate, HidingAndShowingColumns) {
  sheet->SetColHidden(2, true);  // no entry yet: default width, XF 15, hidden
  EXPECT_TRUE(sheet->GetColHidden(2));
  EXPECT_EQ(sheet->GetColWidth(2), 2344);
  EXPECT_EQ(sheet->GetColWidth(2, true), 0);
  EXPECT_EQ(sheet->GetColWidth(2, false), 2344);

  sheet->SetColHidden(5, false);  // showing a column without an entry does nothing
  EXPECT_EQ(sheet->FColumns.Count(), 1u);

  sheet->SetColWidth(4, 0);
  sheet->SetColHidden(4, true);
  sheet->SetColHidden(4, false);  // a shown column of width 0 gets the default width
  EXPECT_EQ(sheet->GetColWidth(4), 2344);
  EXPECT_FALSE(sheet->GetColHidden(4));

  const auto colinfo = RecordsOf(Save(*sheet), kColInfo);
  ASSERT_EQ(colinfo.size(), 2u);
  EXPECT_EQ(ToHex(colinfo[0].data), Squeeze("0200 0200 2809 0f00 0100 0000"));
  EXPECT_EQ(ToHex(colinfo[1].data), Squeeze("0400 0400 2809 0f00 0000 0000"));
}

TEST_F(LayoutOnTemplate, ColumnFormatReachesTheColumnsCells) {
  SetNumber(0, 1, 1.0);
  SetNumber(3, 1, 2.0);
  SetNumber(3, 2, 3.0);
  sheet->SetColFormat(1, 20);
  EXPECT_EQ(sheet->GetColFormat(1), 20);
  EXPECT_EQ(sheet->GetColWidth(1), 2344);
  EXPECT_EQ(XFOf(0, 1), 20);
  EXPECT_EQ(XFOf(3, 1), 20);
  EXPECT_EQ(XFOf(3, 2), 15);
  sheet->SetColFormat(1, 21);  // an existing entry keeps its width
  sheet->SetColWidth(1, 1000);
  sheet->SetColFormat(1, 22);
  EXPECT_EQ(sheet->GetColWidth(1), 1000);
  EXPECT_EQ(XFOf(0, 1), 22);
}

TEST(DefColWidth, WidthOf256OrMoreIsWrittenAs255) {
  struct Case {
    const char* data;
    const char* written;
  } cases[] = {
      {"0800", "5500 0200 0800"}, {"ff00", "5500 0200 ff00"}, {"0001", "5500 0200 ff00"},
      {"2c01", "5500 0200 ff00"}, {"08", "5500 0100 08"},
  };
  for (const Case& c : cases) {
    const TDefColWidthRecord record(0x0055, FromHex(c.data));
    const auto bytes = WrittenBy([&](TRecordStream& s) { record.SaveToStream(s); });
    EXPECT_EQ(ToHex(bytes), Squeeze(c.written)) << c.data;
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), record.TotalSize()) << c.data;
    EXPECT_EQ(ToHex(record.CopyTo()->Data), Squeeze(c.data)) << c.data;  // the model keeps it
  }
}

// --- Rows ---------------------------------------------------------------------------------

TEST_F(LayoutOnTemplate, RowHeightsHiddenRowsAndRowFormats) {
  EXPECT_EQ(sheet->GetRowHeight(7), 255);
  EXPECT_FALSE(sheet->GetRowHidden(7));
  EXPECT_EQ(sheet->GetRowFormat(7), -1);

  sheet->SetRowHeight(7, 600);
  EXPECT_EQ(sheet->GetRowHeight(7), 600);
  EXPECT_EQ(sheet->GetRowHeight(7, true), 600);
  sheet->SetRowHidden(7, true);
  EXPECT_TRUE(sheet->GetRowHidden(7));
  EXPECT_EQ(sheet->GetRowHeight(7, true), 0);
  EXPECT_EQ(sheet->GetRowHeight(7), 600);
  const auto rows = RecordsOf(Save(*sheet), kRow);
  ASSERT_EQ(rows.size(), 1u);
  // Height 600, hidden and set by hand (0x60), reserved byte 1, XF word 15.
  EXPECT_EQ(ToHex(rows[0].data), Squeeze("0700 0000 0000 5802 0000 0000 60 01 0f00"));

  SetNumber(2, 0, 1.0);
  SetNumber(2, 4, 2.0);
  sheet->SetRowFormat(2, 20);
  EXPECT_EQ(sheet->GetRowFormat(2), 20);
  EXPECT_EQ(XFOf(2, 0), 20);
  EXPECT_EQ(XFOf(2, 4), 20);
}

TEST_F(LayoutOnTemplate, ColumnAndRowSettingsSurviveSaveAndLoad) {
  sheet->SetColWidth(1, 3000);
  sheet->SetColWidth(2, 3000);
  sheet->SetColHidden(3, true);
  sheet->SetColFormat(5, 20);
  sheet->SetRowHeight(4, 450);
  sheet->SetRowHidden(6, true);
  sheet->SetRowFormat(8, 21);
  SetNumber(9, 0, 4.0);

  TSST sst2;
  const auto bytes = Save(*sheet);
  auto loaded = Reload(bytes, sst2);
  for (int col = 0; col < 8; ++col) {
    EXPECT_EQ(loaded->GetColWidth(col), sheet->GetColWidth(col)) << col;
    EXPECT_EQ(loaded->GetColHidden(col), sheet->GetColHidden(col)) << col;
    EXPECT_EQ(loaded->GetColFormat(col), sheet->GetColFormat(col)) << col;
  }
  for (int row = 0; row < 12; ++row) {
    EXPECT_EQ(loaded->GetRowHeight(row), sheet->GetRowHeight(row)) << row;
    EXPECT_EQ(loaded->GetRowHidden(row), sheet->GetRowHidden(row)) << row;
    EXPECT_EQ(loaded->GetRowFormat(row), sheet->GetRowFormat(row)) << row;
  }
  EXPECT_EQ(loaded->GetRowHeight(4), 450);
  EXPECT_EQ(Save(*loaded), bytes);
}

// --- Merged cells on the sheet ------------------------------------------------------------

TEST_F(LayoutOnTemplate, MergedCellsAreWrittenAfterTheWindowRecordsAndLoadBack) {
  sheet->MergeCells(0, 0, 1, 1);
  sheet->MergeCells(1, 1, 2, 2);
  sheet->MergeCells(5, 0, 5, 3);
  sheet->MergeCells(7, 7, 7, 7);  // a single cell is not merged
  EXPECT_EQ(sheet->CellMergedListCount(), 2);
  EXPECT_EQ(sheet->CellMergedBounds(1, 2), (TXlsCellRange{0, 0, 2, 2}));
  EXPECT_EQ(sheet->CellMergedBounds(7, 7), (TXlsCellRange{7, 7, 7, 7}));

  const auto bytes = Save(*sheet);
  const auto records = SplitRecords(bytes);
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[records.size() - 2].id, kMergedCells);
  EXPECT_EQ(ToHex(records[records.size() - 2].data),
            Squeeze("0200 0000 0200 0000 0200 0500 0500 0000 0300"));
  EXPECT_EQ(records[records.size() - 3].id, 0x00EF);  // behind PHONETICINFO

  TSST sst2;
  auto loaded = Reload(bytes, sst2);
  ASSERT_EQ(loaded->CellMergedListCount(), 2);
  EXPECT_EQ(loaded->CellMergedList(1), (TXlsCellRange{0, 5, 3, 5}));
  loaded->UnMergeCells(5, 3, 5, 0);
  EXPECT_EQ(loaded->CellMergedListCount(), 1);
  EXPECT_EQ(loaded->CellMergedList(1), TXlsCellRange{});
}

}  // namespace
}  // namespace quarvel
