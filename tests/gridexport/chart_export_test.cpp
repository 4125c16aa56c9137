/*
 * Tests which grid columns the exporter charts and the chart sheets it writes. FindChartColumns is
 * checked on small typed grids. The ChartSheetExport tests export a grid of times, numbers and
 * text, reopen the file and read back a chart sheet's series by saving that sheet to memory and
 * scanning its records. The expectations cover the time axis, the value and name formulas, where
 * charts are placed after appended and continuation sheets, and chart names kept within 31
 * characters.
 */
#include "gridexport/chart_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "gridexport/export_fixture.h"
#include "test_util.h"
#include "xls/adapter/sheet_links.h"
#include "xls/records/record_stream.h"
#include "xls/sheets/workbook.h"

namespace quarvel::testing {
namespace {

// A grid set from rows of CSV-like fields (row 0 the header).
void SetRows(TDataGrid& grid, const std::vector<std::vector<std::u16string>>& rows) {
  // The column count comes from the header row, so rows must not be empty. SetCells takes the
  // column before the row.
  grid.SetRowCount(static_cast<int>(rows.size()));
  grid.SetColCount(static_cast<int>(rows[0].size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      grid.SetCells(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
    }
  }
}

// One grid and the columns FindChartColumns should report for it. FirstRow is always 1, just below
// the header, so only LastRow varies from case to case.
struct ColumnsCase {
  const char* Name;
  std::vector<std::vector<std::u16string>> Rows;
  int TimeCol;
  std::vector<int> ValueCols;
  int LastRow;
};

class ChartColumns : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(ChartColumns, AreFoundByTheExportsTyping) {
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  SetRows(grid, GetParam().Rows);
  // Typing uses the United States locale, so "6/8/2018" reads as a date and "7.3" as a number.
  const TChartColumns found = FindChartColumns(grid, UnitedStatesLocale());
  EXPECT_EQ(found.TimeCol, GetParam().TimeCol);
  EXPECT_EQ(found.ValueCols, GetParam().ValueCols);
  EXPECT_EQ(found.FirstRow, 1);
  EXPECT_EQ(found.LastRow, GetParam().LastRow);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, ChartColumns,
    ::testing::Values(ColumnsCase{"DateTimesAndNumbers",
                                  {{u"Time", u"T", u"H"},
                                   {u"2018-06-08 00:15", u"7.3", u"81"},
                                   {u"2018-06-08 00:30", u"7.1", u"82"}},
                                  0,
                                  {1, 2},
                                  2},
                      ColumnsCase{"TextColumnLeftOut",
                                  {{u"Time", u"Station", u"T"},
                                   {u"6/8/2018", u"north", u"7.3"},
                                   {u"6/9/2018", u"south", u"7.1"}},
                                  0,
                                  {2},
                                  2},
                      // A first column of numbers is a curve, not the time axis.
                      ColumnsCase{
                          "NoTimes", {{u"N", u"T"}, {u"1", u"7.3"}, {u"2", u"7.1"}}, -1, {0, 1}, 2},
                      // Two numbers of three texts are "mostly"; one of two is not.
                      ColumnsCase{"MostlyNumbers",
                                  {{u"Time", u"A", u"B"},
                                   {u"6/8/2018", u"1", u"x"},
                                   {u"6/9/2018", u"n/a", u"2"},
                                   {u"6/10/2018", u"3", u""}},
                                  0,
                                  {1},
                                  3},
                      // Trailing empty rows are not data.
                      ColumnsCase{"TrailingEmptyRows",
                                  {{u"Time", u"T"}, {u"6/8/2018", u"1"}, {u"", u""}, {u"", u""}},
                                  0,
                                  {1},
                                  1}),
    [](const auto& info) { return std::string(info.param.Name); });

// The series of the chart sheet after sheet 1: (values, categories, name) as the BRAI formulas
// name them, in hex, the name formula "" when the name is the text alone.
struct TSeries {
  std::string Values, Categories, Name, Text;
};

// chart_sheet is a zero-based sheet index. The sheet is saved into memory, and its formula and
// text records are collected per series, as a reopened file holds them.
std::vector<TSeries> ChartSeries(const std::string& path, int chart_sheet) {
  TXLSFile file;
  file.OpenFile(path);
  TWorkbook& book = file.Workbook();
  // Before reading the sheet as a chart, the check expects 2 in the bits above the low byte of the
  // sheet's option flags.
  EXPECT_EQ(book.FGlobals->GetSheetOptionFlags(static_cast<size_t>(chart_sheet)) >> 8, 2);
  TMemoryRecordStream out;
  book.FSheets[static_cast<size_t>(chart_sheet)]->SaveToStream(out);
  std::vector<TSeries> series;
  bool in_series = false;  // from Series to its SerToCrt; the legend has a BRAI of its own
  for (const RawRecord& r : SplitRecords(out.Bytes())) {
    if (r.id == 0x1003) series.emplace_back();
    // A 0x1003 record opens a new series and a 0x1045 record ends it. Records outside that span
    // belong to other chart parts and are skipped.
    if (r.id == 0x1003 || r.id == 0x1045) in_series = r.id == 0x1003;
    if (!in_series) continue;
    if (r.id == 0x1051) {
      // The formula bytes start at offset 8 of the record data. An empty formula leaves the field
      // as "".
      const std::string formula = ToHex(std::vector<uint8_t>(r.data.begin() + 8, r.data.end()));
      // Without the EXTERNSHEET index (bytes 1-2), which the workbook chooses.
      const std::string tokens = formula.empty() ? "" : formula.substr(0, 2) + formula.substr(6);
      // Byte 0 of the record picks the field: 0 is the name, 1 the values, 2 the categories.
      if (r.data[0] == 0) series.back().Name = tokens;
      if (r.data[0] == 1) series.back().Values = tokens;
      if (r.data[0] == 2) series.back().Categories = tokens;
    }
    // The series text is the record data from byte 4 on, taken as single-byte characters.
    if (r.id == 0x100D) series.back().Text = std::string(r.data.begin() + 4, r.data.end());
  }
  return series;
}

// Each test exports four columns: times, two number columns, and the text column Station, which is
// left out of the chart. Charts therefore have two series.
class ChartSheetExport : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    SetRows(grid_, {{u"Time", u"Temp", u"Station", u"Hum"},
                    {u"2018-06-08 00:15", u"7.3", u"north", u"81"},
                    {u"2018-06-08 00:30", u"7.1", u"north", u"82"},
                    {u"2018-06-08 00:45", u"6.9", u"north", u"83"}});
    exporter_.Options.ExportChartSheet = true;
  }
};

// Starting the export at grid row and column 0 keeps the header and the time column, so names and
// categories refer to cells of the data sheet.
TEST_F(ChartSheetExport, WholeTableRefersToTheHeaderAndTheTimeColumn) {
  exporter_.SetGridStartRow(0);
  exporter_.SetGridStartCol(0);
  ASSERT_TRUE(exporter_.XLSExport(PathOf("a.xls")));
  TXLSFile file;
  file.OpenFile(PathOf("a.xls"));
  ASSERT_EQ(file.SheetCount(), 2);
  file.SetActiveSheet(2);
  EXPECT_EQ(file.GetActiveSheetName(), u"Sheet1 chart");
  // ptgArea3d rows 1-3 of column B (then D); categories column A; names in row 0.
  const std::vector<TSeries> series = ChartSeries(PathOf("a.xls"), 1);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].Values,
            "3b010003000100"
            "0100");
  EXPECT_EQ(series[0].Categories,
            "3b010003000000"
            "0000");
  EXPECT_EQ(series[0].Name, "3a00000100");
  EXPECT_EQ(series[0].Text, "Temp");
  EXPECT_EQ(series[1].Values,
            "3b010003000300"
            "0300");
  EXPECT_EQ(series[1].Name, "3a00000300");
  EXPECT_EQ(series[1].Text, "Hum");
}

// With the default start, the header row and the time column are not exported. The series names
// become plain texts and there are no categories.
TEST_F(ChartSheetExport, WithoutHeaderAndTimesTheNamesAreTextsAndThePointsNumbered) {
  ASSERT_TRUE(exporter_.XLSExport(PathOf("b.xls")));
  const std::vector<TSeries> series = ChartSeries(PathOf("b.xls"), 1);
  ASSERT_EQ(series.size(), 2u);
  // Grid column 1 is sheet column A, grid row 1 sheet row 0.
  EXPECT_EQ(series[0].Values,
            "3b000002000000"
            "0000");
  EXPECT_EQ(series[0].Categories, "");
  EXPECT_EQ(series[0].Name, "");
  EXPECT_EQ(series[0].Text, "Temp");
  EXPECT_EQ(series[1].Values,
            "3b000002000200"
            "0200");
}

TEST_F(ChartSheetExport, AppendedSheetGetsItsChartAfterIt) {
  ASSERT_TRUE(exporter_.XLSExport(PathOf("c.xls")));
  // Exporting again to the same path appends a second data sheet, and each data sheet gets its
  // chart right after it.
  ASSERT_TRUE(exporter_.XLSExport(PathOf("c.xls")));
  TXLSFile file;
  file.OpenFile(PathOf("c.xls"));
  ASSERT_EQ(file.SheetCount(), 4);
  std::vector<std::u16string> names;
  for (int i = 1; i <= 4; ++i) {
    file.SetActiveSheet(i);
    names.push_back(file.GetActiveSheetName());
  }
  EXPECT_EQ(names[1], names[0] + u" chart");
  EXPECT_EQ(names[3], names[2] + u" chart");
  // The second chart names the second data sheet.
  const TReferences& refs = file.Workbook().FGlobals->FReferences;
  // There is one EXTERNSHEET entry per chart, pointing at the zero-based data sheets 0 and 2.
  ASSERT_EQ(refs.FExternRefs.Count(), 2u);
  EXPECT_EQ(refs.GetSheet(0), 0);
  EXPECT_EQ(refs.GetSheet(1), 2);
}

TEST_F(ChartSheetExport, OffByDefaultAndWithoutNumbersNoChart) {
  // Default options leave ExportChartSheet off.
  exporter_.Options = TGridXlsOptions();
  ASSERT_TRUE(exporter_.XLSExport(PathOf("d.xls")));
  TXLSFile plain;
  plain.OpenFile(PathOf("d.xls"));
  EXPECT_EQ(plain.SheetCount(), 1);

  exporter_.Options.ExportChartSheet = true;
  // A grid of texts only has no value columns, so no chart sheet is added even when one is asked
  // for.
  SetRows(grid_, {{u"A", u"B"}, {u"x", u"y"}, {u"z", u"w"}});
  ASSERT_TRUE(exporter_.XLSExport(PathOf("e.xls")));
  TXLSFile texts;
  texts.OpenFile(PathOf("e.xls"));
  EXPECT_EQ(texts.SheetCount(), 1);
}

TEST_F(ChartSheetExport, ContinuationSheetsEachGetAChartOverTheirOwnRows) {
  // 70,000 rows below the header: the whole table, its header repeated on the second sheet.
  grid_.SetRowCount(70001);
  for (int r = 1; r <= 70000; ++r) {
    grid_.SetCells(0, r, u"2018-06-08 00:15");
    grid_.SetCells(1, r, u"7.5");
    grid_.SetCells(2, r, u"north");
    grid_.SetCells(3, r, u"80");
  }
  exporter_.SetGridStartRow(0);
  exporter_.SetGridStartCol(0);
  exporter_.Options.ExportContinuationSheets = true;
  const std::string path = PathOf("long.xls");
  ASSERT_TRUE(exporter_.XLSExport(path));
  auto file = Open(path);
  EXPECT_EQ(SheetNames(*file), (std::vector<std::u16string>{u"Sheet1", u"Sheet1 chart",
                                                            u"Sheet1 (2)", u"Sheet1 (2) chart"}));
  // The charts at sheets 2 and 4 draw the data sheets 1 and 3.
  EXPECT_EQ(ChartDataSheet(*file, 2), 1);
  EXPECT_EQ(ChartDataSheet(*file, 4), 3);
  // Rows 1 to 65,535 of the first sheet, 1 to 4,465 of the second; the names in row 0 of each.
  const std::vector<TSeries> first = ChartSeries(path, 1);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].Values, "3b0100ffff01000100");
  EXPECT_EQ(first[0].Categories, "3b0100ffff00000000");
  EXPECT_EQ(first[1].Name, "3a00000300");
  const std::vector<TSeries> second = ChartSeries(path, 3);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].Values, "3b0100711101000100");
  EXPECT_EQ(second[0].Categories, "3b0100711100000000");
  EXPECT_EQ(second[0].Name, "3a00000100");
  EXPECT_EQ(second[1].Values, "3b0100711103000300");
}

TEST_F(ChartSheetExport, ChartNameStaysWithin31CharactersAndTakesAFreeOne) {
  // A 31-character data name plus " chart" would pass 31 characters, so the chart name cuts the
  // data name to 25 characters.
  const std::u16string data(31, u'x');
  // This sheet already holds that shortened chart name, 25 + 6 = 31 characters, so it is taken.
  const std::u16string chart = std::u16string(25, u'x') + u" chart";
  const std::string path = PathOf("names.xls");
  WriteWorkbook(path, {u"Sheet1", chart});
  ASSERT_TRUE(exporter_.XLSExport(path, data));
  auto file = Open(path);
  // The user's sheet of the chart's name stays; the chart takes the next free name.
  EXPECT_EQ(SheetNames(*file), (std::vector<std::u16string>{u"Sheet1", chart, data,
                                                            std::u16string(25, u'x') + u" c (2)"}));
  // The new chart, the fourth sheet, draws the new data sheet, the third. The user's sheet with
  // the chart-like name draws none and reports 0.
  EXPECT_EQ(ChartDataSheet(*file, 4), 3);
  EXPECT_EQ(ChartDataSheet(*file, 2), 0);
}

}  // namespace
}  // namespace quarvel::testing
