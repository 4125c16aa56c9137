// A table longer than a sheet goes on on further sheets placed after the first, each with the
// header rows again, when the export is asked to; otherwise the sheet's limit fails it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/stream.h"
#include "grid/grid_workbook.h"
#include "gridexport/export_fixture.h"
#include "gridexport/sheet_rows.h"
#include "test_util.h"
#include "xls/adapter/sheet_links.h"

namespace quarvel::testing {
namespace {

using ExportContinuation = ExportTest;

// Checks how a grid too long for one .xls sheet of 65,536 rows is handled: it is split over
// further sheets when ExportContinuationSheets is on, and refused when it is off. The first tests
// call PlanSheetRows directly and inspect the TSheetRowsPlan it returns: each sheet's spans of
// grid rows, the header rows repeated on later sheets, merged blocks kept whole, and the
// grid-to-sheet row mapping of SheetRowOf and SheetRowsOf. The naming helpers are checked against
// the 31-unit limit, surrogate pairs and clashes that ignore case. The remaining tests export
// through the fixture's exporter_ and grid_, reopen the file and check where continuations go and
// how they are named. They also check that re-exports refill or remove only the continuations they
// made, and that a repeated export gives the same bytes; SheetSizes reduces a plan to its
// per-sheet row counts for comparison.
std::vector<int> SheetSizes(const TSheetRowsPlan& plan) {
  std::vector<int> sizes;
  for (const TSheetRows& sheet : plan.Sheets) sizes.push_back(sheet.Count());
  return sizes;
}

TEST(SheetRowsPlan, SplitsAtTheSheetLimitAndRepeatsTheHeaderRows) {
  struct Case {
    const char* name;
    int rows;  // grid rows, the fixed header row 0 among them
    // First grid row exported; 0 takes in the fixed row 0, which the cases expect to be repeated
    // at the head of every later sheet.
    int start_row;
    // Sheet row (from 1) where the table starts, so a sheet holds at most 65,537 minus this value
    // rows: 65,527 for row 10.
    int xls_start_row;
    bool continue_sheets;
    // Expected row count of each sheet, the repeated header rows included.
    std::vector<int> sizes;
    // Expected plan.DataRows: the rows exported other than header rows.
    int data_rows;
  };
  // Worked for the first two cases: from row 0 the header takes a place on every sheet, so sheets
  // 1 and 2 carry 65,535 data rows each and 150,000 − 131,070 = 18,930 are left, plus the header
  // makes 18,931; from row 1 there is no header, so 150,000 − 2 × 65,536 = 18,928.
  const std::vector<Case> cases = {
      {"header and 150,000 rows, whole table", 150001, 0, 1, true, {65536, 65536, 18931}, 150000},
      {"150,000 rows from grid row 1", 150001, 1, 1, true, {65536, 65536, 18928}, 150000},
      {"off: one sheet whatever the length", 150001, 1, 1, false, {150000}, 150000},
      {"exactly a sheet", 65537, 1, 1, true, {65536}, 65536},
      {"one row more than a sheet", 65538, 1, 1, true, {65536, 1}, 65537},
      {"header and a sheet of data", 65537, 0, 1, true, {65536, 2}, 65536},
      {"from sheet row 10", 70001, 1, 10, true, {65527, 4473}, 70000},
      {"only the header row", 1, 0, 1, true, {1}, 0},
  };
  for (const Case& c : cases) {
    TDataGrid grid;
    ApplyWindowGridSettings(grid);
    grid.SetRowCount(c.rows);
    // The arguments as used throughout this file are: the grid, the first and end grid rows,
    // whether hidden rows are exported, the first sheet row, whether continuation is on, and the
    // file name that error messages quote.
    const TSheetRowsPlan plan =
        PlanSheetRows(grid, c.start_row, c.rows, false, c.xls_start_row, c.continue_sheets, "x");
    EXPECT_EQ(SheetSizes(plan), c.sizes) << c.name;
    EXPECT_EQ(plan.DataRows, c.data_rows) << c.name;
    // Every data row once, in order, after the header rows of its sheet.
    int next = c.start_row + plan.HeaderRows;
    for (size_t s = 0; s < plan.Sheets.size(); ++s) {
      const std::vector<TGridRowSpan>& spans = plan.Sheets[s].Spans;
      // The last span holds the data rows; on later sheets with header rows, a header span comes
      // before it.
      const TGridRowSpan& data = spans.back();
      if (s > 0 && plan.HeaderRows > 0) {
        ASSERT_EQ(spans.size(), 2u) << c.name;
        EXPECT_EQ(spans[0].First, c.start_row) << c.name;
        EXPECT_EQ(spans[0].Count(), plan.HeaderRows) << c.name;
      }
      EXPECT_EQ(s == 0 ? c.start_row : next, data.First) << c.name << " sheet " << s;
      next = data.End;
    }
    // The final data span must end at the grid's row count, so no trailing rows are dropped.
    EXPECT_EQ(next, c.rows) << c.name;
  }
}

TEST(SheetRowsPlan, MergedBlockAcrossTheBoundaryMovesWholeToTheNextSheet) {
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  grid.SetRowCount(70001);
  grid.SetColCount(4);
  // Grid rows 65535 to 65538 merged: sheet rows 65535 to 65538 from grid row 1.
  grid.MergeCells(2, 65535, 2, 4);
  // From grid row 1, sheet row equals grid row, so the 65,536 limit would fall inside the four
  // merged rows. The plan therefore ends sheet 1 after 65,534 rows and starts sheet 2 with the
  // block at grid row 65,535, leaving 70,000 − 65,534 = 4,466 rows there.
  const TSheetRowsPlan plan = PlanSheetRows(grid, 1, 70001, false, 1, true, "x");
  EXPECT_EQ(SheetSizes(plan), (std::vector<int>{65534, 4466}));
  EXPECT_EQ(plan.Sheets[1].Spans.back().First, 65535);

  // A block taller than a sheet cannot move anywhere.
  TDataGrid tall;
  ApplyWindowGridSettings(tall);
  tall.SetRowCount(140001);
  tall.MergeCells(1, 60000, 1, 70000);
  // The error quotes the file-name argument and gives the block's first row with a thousands
  // separator.
  EXPECT_EQ(ErrorOf([&] { PlanSheetRows(tall, 1, 140001, false, 1, true, "big.xls"); }),
            "The table of \"big.xls\" cannot continue on a further sheet at its row 60,000: a "
            "merged block there does not fit on one .xls sheet");
}

TEST(SheetRowsPlan, ContinuationNamesKeepTheirSuffixWithin31Characters) {
  EXPECT_EQ(ContinuationSheetName(u"Sheet1", 2), u"Sheet1 (2)");
  const std::u16string long_name(31, u'x');
  // 31 code units less the five of " (12)" leave 26 units of the name.
  EXPECT_EQ(ContinuationSheetName(long_name, 12), std::u16string(26, u'x') + u" (12)");
  // Half of a character that needs two code units is not kept.
  const std::u16string wide = std::u16string(26, u'a') + u"\U0001F600" + u"bbb";
  // The suffix " (2)" leaves room for 27 units, and the 27th would be the first half of the
  // surrogate pair, so the name is cut to the 26 units before it.
  EXPECT_EQ(ContinuationSheetName(wide, 2), std::u16string(26, u'a') + u" (2)");

  // A chart sheet's name: 31 characters at most, never half a character.
  EXPECT_EQ(ChartSheetName(u"Data (2)"), u"Data (2) chart");
  // " chart" takes six units, leaving 25 for the name.
  EXPECT_EQ(ChartSheetName(long_name), std::u16string(25, u'x') + u" chart");
  const std::u16string wide_chart = std::u16string(24, u'a') + u"\U0001F600" + u"b";
  // Keeping 25 units would end on the first half of the pair, so only the 24 a's stay.
  EXPECT_EQ(ChartSheetName(wide_chart), std::u16string(24, u'a') + u" chart");

  // A free name: numbered on past the taken ones, compared without regard to case.
  EXPECT_EQ(FreeSheetName(u"Data", {u"Other"}), u"Data");
  // "DATA" clashes with "Data" when case is ignored, and "data (2)" with the first numbered name,
  // so numbering goes on to 3.
  EXPECT_EQ(FreeSheetName(u"Data", {u"DATA", u"data (2)"}), u"Data (3)");
  // Numbering cuts the name as well: 27 x's plus " (2)" make 31 units.
  EXPECT_EQ(FreeSheetName(long_name, {long_name}), std::u16string(27, u'x') + u" (2)");
}

TEST(SheetRowsPlan, SheetRowsOfAGridRowComeFromThePlan) {
  // 150,000 data rows below the header row; grid rows 5 to 9 hidden.
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  grid.SetRowCount(150001);
  for (int r = 5; r < 10; ++r) grid.HideRow(r);
  // Read after hiding: RowCount then leaves hidden rows out, which is why row_end below adds
  // NumHiddenRows back when hidden rows are exported.
  const int displayed = grid.RowCount();
  struct Case {
    const char* name;
    bool real_rows;  // hidden rows exported
    int xls_start_row;
    // Sheet row (from 1) of grid rows 0, 7, 100, 65,540 and 149,999 in sheets 0, 1 and 2.
    std::vector<std::vector<int>> rows_of;
    // Sheet rows holding grid rows 1 to 150,000 in each sheet.
    std::vector<TSheetRowRange> data;
  };
  // Worked for the first case: with rows 5 to 9 left out, grid row 100 is the 96th row exported
  // from row 0 and grid row 65,540 is the 65,536th, the last on sheet 0; sheets 1 and 2 each start
  // with the header, so grid row 149,999 lands at 18,925. A 0 means the row is on another sheet or
  // not exported. From sheet row 10 each sheet holds 65,527 rows, so the boundaries move.
  const std::vector<Case> cases = {
      {"hidden rows left out",
       false,
       1,
       {{1, 0, 96, 65536, 0}, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 18925}},
       {{2, 65536}, {2, 65536}, {2, 18926}}},
      {"hidden rows exported",
       true,
       1,
       {{1, 8, 101, 0, 0}, {1, 0, 0, 6, 0}, {1, 0, 0, 0, 18930}},
       {{2, 65536}, {2, 65536}, {2, 18931}}},
      {"from sheet row 10",
       false,
       10,
       {{10, 0, 105, 0, 0}, {10, 0, 0, 19, 0}, {10, 0, 0, 0, 18952}},
       {{11, 65536}, {11, 65536}, {11, 18953}}},
  };
  const int grid_rows[] = {0, 7, 100, 65540, 149999};
  for (const Case& c : cases) {
    // When hidden rows are exported, the end counts them back in, so the plan covers all 150,001
    // grid rows.
    const int row_end = c.real_rows ? grid.RowCount() + grid.NumHiddenRows() : displayed;
    const TSheetRowsPlan plan =
        PlanSheetRows(grid, 0, row_end, c.real_rows, c.xls_start_row, true, "x");
    // Each case needs exactly three sheets, so the fixed-size loops below can index every sheet.
    ASSERT_EQ(plan.Sheets.size(), 3u) << c.name;
    for (size_t s = 0; s < 3; ++s) {
      for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(SheetRowOf(plan, grid, s, grid_rows[i]), c.rows_of[s][i])
            << c.name << ": grid row " << grid_rows[i] << " in sheet " << s;
      }
      // Grid rows 1 to 150,000 are all the data rows; the result gives the first and last row on
      // sheet s that holds any of them.
      const TSheetRowRange range = SheetRowsOf(plan, grid, s, 1, 150000);
      EXPECT_EQ(range.First, c.data[s].First) << c.name << " sheet " << s;
      EXPECT_EQ(range.Last, c.data[s].Last) << c.name << " sheet " << s;
    }
  }
  // Rows no sheet holds: none.
  const TSheetRowsPlan plan = PlanSheetRows(grid, 1, displayed, false, 1, true, "x");
  // Grid rows 5 to 9 are all hidden and left out, so the range is empty and First is 0.
  EXPECT_EQ(SheetRowsOf(plan, grid, 0, 5, 9).First, 0);
  // Rows 1 to 4 come first, so grid row 10 is the fifth row exported and the range is the single
  // sheet row 5.
  EXPECT_EQ(SheetRowsOf(plan, grid, 0, 5, 10).First, 5);
  EXPECT_EQ(SheetRowsOf(plan, grid, 0, 5, 10).Last, 5);
  // This plan has only sheets 0 to 2, so sheet 3 yields an empty range.
  EXPECT_EQ(SheetRowsOf(plan, grid, 3, 1, 10).First, 0);
}

// A grid of `data_rows` rows below its header row, two columns: a number and a text that say
// which row they came from.
void FillLong(TDataGrid& grid, int data_rows) {
  grid.SetColCount(2);
  grid.SetRowCount(data_rows + 1);
  // Row 0 holds the captions, which become the repeated header rows when an export starts at grid
  // row 0.
  grid.SetCells(0, 0, u"Value");
  grid.SetCells(1, 0, u"Label");
  for (int r = 1; r <= data_rows; ++r) {
    grid.SetCells(0, r, Utf8ToUtf16(std::to_string(r)));
    grid.SetCells(1, r, Utf8ToUtf16("row " + std::to_string(r)));
  }
  grid.SetColumnSize(TColumnSize{});  // widths of their own, not shared by stretching
  // Different widths let the export test tell the two columns apart on every sheet.
  grid.SetColWidths(0, 90);
  grid.SetColWidths(1, 200);
}

// Reads a numeric cell whether it is stored as a double or a long; any other kind gives -1, which
// never equals a data row number since those start at 1.
double NumberAt(const TXLSFile& file, int row, int col) {
  const TXlsValue value = file.GetCellValue(row, col);
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<long>(&value)) return static_cast<double>(*i);
  return -1;
}

TEST_F(ExportContinuation, WholeTableGoesOnOnSheetsThatStartWithTheHeader) {
  constexpr int kData = 150000;
  FillLong(grid_, kData);
  // With the fixed row repeated and the export starting at grid row 0 and column 0, every sheet is
  // expected to begin with the bold captions.
  grid_.PrintSettings.RepeatFixedRows = true;
  exporter_.SetGridStartRow(0);
  exporter_.SetGridStartCol(0);
  exporter_.Options.ExportContinuationSheets = true;
  auto file = ExportAndOpen();
  // LastSheetName reports the sheet the export aimed at, and LastWrittenSheetName the last
  // continuation written.
  EXPECT_EQ(exporter_.LastSheetCount(), 3);
  EXPECT_EQ(exporter_.LastRowCount(), kData);
  EXPECT_EQ(exporter_.LastSheetName(), u"Sheet1");
  EXPECT_EQ(exporter_.LastWrittenSheetName(), u"Sheet1 (3)");
  ASSERT_EQ(SheetNames(*file),
            (std::vector<std::u16string>{u"Sheet1", u"Sheet1 (2)", u"Sheet1 (3)"}));
  // Last used row on each sheet: one header row plus 65,535, 65,535 and 18,930 data rows.
  const int last_rows[] = {65536, 65536, 18931};
  int widths[2] = {0, 0};
  // next is the data row expected at each sheet row; it runs on across sheets, which checks
  // continuity at every boundary.
  int next = 1;
  for (int s = 1; s <= 3; ++s) {
    file->SetActiveSheet(s);
    EXPECT_EQ(StringAt(*file, 1, 1), u"Value") << s;
    EXPECT_EQ(StringAt(*file, 1, 2), u"Label") << s;
    EXPECT_TRUE(FormatOf(*file, 1, 1).Font.Style & flsBold) << s;
    // ASSERT ends the test at the first wrong row instead of reporting thousands of failures.
    for (int row = 2; row <= last_rows[s - 1]; ++row, ++next) {
      ASSERT_EQ(NumberAt(*file, row, 1), next) << "sheet " << s << " row " << row;
      ASSERT_EQ(StringAt(*file, row, 2), Utf8ToUtf16("row " + std::to_string(next)));
    }
    if (s == 3) {
      // On the final sheet, the row after the last data row holds no text.
      EXPECT_EQ(StringAt(*file, last_rows[s - 1] + 1, 2), u"<not a string>");
    }
    // The grid's widths, the same on every sheet.
    if (s == 1) {
      widths[0] = file->GetColumnWidth(1);
      widths[1] = file->GetColumnWidth(2);
      EXPECT_NE(widths[0], widths[1]);
    }
    EXPECT_EQ(file->GetColumnWidth(1), widths[0]) << s;
    EXPECT_EQ(file->GetColumnWidth(2), widths[1]) << s;
    // Data rows keep one height from the first to the last row of each sheet.
    EXPECT_EQ(file->GetRowHeight(2), file->GetRowHeight(last_rows[s - 1])) << s;
  }
  EXPECT_EQ(next, kData + 1);
}

TEST_F(ExportContinuation, WindowLayoutHasNoHeaderRowsAndOffStaysAnError) {
  constexpr int kData = 150000;
  FillLong(grid_, kData);
  const std::string path = PathOf("out.xls");
  // Off (the component's default): today's error, no file.
  EXPECT_EQ(ErrorOf([&] { exporter_.XLSExport(path); }),
            "The table exported to \"" + path +
                "\" has 150,000 rows; an .xls sheet holds at most 65,536");
  // A refused export must not leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(path));

  exporter_.Options.ExportContinuationSheets = true;
  auto file = ExportAndOpen();
  ASSERT_EQ(file->SheetCount(), 3);
  // With the default start row 1, header row 0 is not exported, so the sizes are 65,536, 65,536
  // and 150,000 − 131,072 = 18,928.
  const int sizes[] = {65536, 65536, 18928};
  int next = 1;
  for (int s = 1; s <= 3; ++s) {
    file->SetActiveSheet(s);
    // Column 0 is not exported: the labels start in A1.
    EXPECT_EQ(StringAt(*file, 1, 1), Utf8ToUtf16("row " + std::to_string(next))) << s;
    // The last row of each sheet holds the data row just before the next sheet's first.
    EXPECT_EQ(StringAt(*file, sizes[s - 1], 1),
              Utf8ToUtf16("row " + std::to_string(next + sizes[s - 1] - 1)))
        << s;
    next += sizes[s - 1];
  }
  EXPECT_EQ(next, kData + 1);
}

TEST_F(ExportContinuation, RefilledSheetKeepsItsContinuationsAndAppendAddsNewOnes) {
  FillLong(grid_, 70000);
  exporter_.Options.ExportContinuationSheets = true;
  const std::string path = PathOf("book.xls");
  // Checks below expect each of these sheets to hold its own name at row 100, column 26, which
  // shows it was left alone.
  WriteWorkbook(path, {u"Notes", u"Other"});

  // Into a named sheet, twice: the same workbook both times.
  ASSERT_TRUE(exporter_.XLSExport(path, u"Data", 2));
  const std::vector<uint8_t> first = ReadFileNamingPath(path);
  ASSERT_TRUE(exporter_.XLSExport(path, u"Data", 2));
  // The second export finds Data and its continuation and refills them, with identical bytes
  // instead of new sheets.
  EXPECT_TRUE(first == ReadFileNamingPath(path)) << "the second export changed the workbook";
  auto file = Open(path);
  EXPECT_EQ(SheetNames(*file),
            (std::vector<std::u16string>{u"Notes", u"Data", u"Data (2)", u"Other"}));
  file->SetActiveSheet(3);
  // Data holds data rows 1 to 65,536, so its continuation starts with row 65,537.
  EXPECT_EQ(StringAt(*file, 1, 1), u"row 65537");
  file->SetActiveSheet(4);
  EXPECT_EQ(StringAt(*file, 100, 26), u"Other");

  // Appending: new sheets each time, the earlier ones untouched.
  ASSERT_TRUE(exporter_.XLSExport(path));
  ASSERT_TRUE(exporter_.XLSExport(path));
  file = Open(path);
  const std::vector<std::u16string> names = SheetNames(*file);
  ASSERT_EQ(names.size(), 8u);
  // Indices 4 and 6 are the appended table sheets; each continuation takes its sheet's name plus "
  // (2)", and the two appends get different names.
  EXPECT_EQ(names[5], names[4] + u" (2)");
  EXPECT_EQ(names[7], names[6] + u" (2)");
  EXPECT_NE(names[4], names[6]);
}

TEST_F(ExportContinuation, TakenContinuationNameIsNumberedOnAndColumnsStayOneSheetWide) {
  FillLong(grid_, 70000);
  exporter_.Options.ExportContinuationSheets = true;
  const std::string path = PathOf("book.xls");
  // "New (2)" is a sheet of the workbook's own whose name matches a continuation name.
  WriteWorkbook(path, {u"Sheet1", u"New (2)"});
  // A sheet not found by name never takes over one of the workbook's sheets.
  ASSERT_TRUE(exporter_.XLSExport(path, u"New"));
  auto file = Open(path);
  EXPECT_EQ(SheetNames(*file),
            (std::vector<std::u16string>{u"Sheet1", u"New (2)", u"New", u"New (3)"}));
  file->SetActiveSheet(2);
  // The existing "New (2)" still holds its own name in the marker cell, so it was not refilled.
  EXPECT_EQ(StringAt(*file, 100, 26), u"New (2)");

  // 257 columns: refused naming the limit; the workbook stays byte for byte.
  const std::vector<uint8_t> before = ReadFileNamingPath(path);
  // Grid column 0 is not exported, so 258 grid columns give 257 sheet columns, one more than a
  // sheet holds; continuation spreads only rows.
  grid_.SetColCount(258);
  EXPECT_EQ(
      ErrorOf([&] { exporter_.XLSExport(path); }),
      "The table exported to \"" + path + "\" has 257 columns; an .xls sheet holds at most 256");
  EXPECT_TRUE(before == ReadFileNamingPath(path));
}

TEST_F(ExportContinuation, GridWorkbookSheetsMoveBackBehindALongGrid) {
  TGridWorkbook book;
  TDataGrid& a = book.AddSheet(u"a");
  ApplyWindowGridSettings(a);
  FillLong(a, 66000);
  // The second grid already bears the name the first grid's continuation would take first.
  TDataGrid& b = book.AddSheet(u"a (2)");
  ApplyWindowGridSettings(b);
  FillLong(b, 3);
  TGridXlsExport exporter;
  exporter.SetGridWorkbook(&book);
  exporter.Options.ExportContinuationSheets = true;
  const std::string path = PathOf("book.xls");
  ASSERT_TRUE(exporter.XLSExport(path));
  auto file = Open(path);
  // The continuation of "a" goes right after it and is named "a (3)", because "a (2)" belongs to
  // the next grid, whose sheet moves behind it.
  EXPECT_EQ(SheetNames(*file), (std::vector<std::u16string>{u"a", u"a (3)", u"a (2)"}));
  file->SetActiveSheet(2);
  // 66,000 data rows: 65,536 fit on "a", and the rest start at row 65,537 on its continuation.
  EXPECT_EQ(StringAt(*file, 1, 1), u"row 65537");
  file->SetActiveSheet(3);
  EXPECT_EQ(StringAt(*file, 3, 1), u"row 3");
  // The count includes the continuation: two sheets for "a" and one for "a (2)".
  EXPECT_EQ(exporter.LastSheetCount(), 3);
}

// Re-exports into a sheet refill it and the sheets it continues on, and remove what the shorter
// table no longer needs, with their charts.
TEST_F(ExportContinuation, ShorterReExportRemovesTheContinuationsItMadeAndTheirCharts) {
  exporter_.Options.ExportContinuationSheets = true;
  exporter_.Options.ExportChartSheet = true;
  exporter_.SetGridStartCol(0);  // the numbers too: the chart's values
  const std::string path = PathOf("book.xls");
  WriteWorkbook(path, {u"Notes"});
  FillLong(grid_, 150000);
  ASSERT_TRUE(exporter_.XLSExport(path, u"Data"));
  auto file = Open(path);
  // Each table sheet, continuations included, is followed by its own chart sheet.
  EXPECT_EQ(SheetNames(*file),
            (std::vector<std::u16string>{u"Notes", u"Data", u"Data chart", u"Data (2)",
                                         u"Data (2) chart", u"Data (3)", u"Data (3) chart"}));

  // 70,000 rows need only two sheets, so the first run's third sheet and its chart must go.
  FillLong(grid_, 70000);
  ASSERT_TRUE(exporter_.XLSExport(path, u"Data"));
  const std::vector<uint8_t> second = ReadFileNamingPath(path);
  file = Open(path);
  EXPECT_EQ(SheetNames(*file), (std::vector<std::u16string>{u"Notes", u"Data", u"Data chart",
                                                            u"Data (2)", u"Data (2) chart"}));
  EXPECT_EQ(exporter_.LastSheetCount(), 2);
  EXPECT_EQ(exporter_.LastRowCount(), 70000);
  // Exactly 70,000 rows: the last in Data (2), nothing of the first run after it.
  file->SetActiveSheet(2);
  // Data holds data rows 1 to 65,536, and Data (2) the remaining 4,464.
  EXPECT_EQ(StringAt(*file, 65536, 2), u"row 65536");
  file->SetActiveSheet(4);
  EXPECT_EQ(StringAt(*file, 4464, 2), u"row 70000");
  // Comparing the variant index with a default TXlsValue's checks that the cell is empty. Row
  // 4,465 is just past the new data, and row 18,928 of Data (2) held data in the first run, so the
  // old rows were cleared, not merely overwritten.
  EXPECT_EQ(file->GetCellValue(4465, 2).index(), TXlsValue().index());
  EXPECT_EQ(file->GetCellValue(18928, 2).index(), TXlsValue().index());
  // Sheets count from 1: sheet 4 is recorded as continuing sheet 2, and each chart sheet points at
  // the data sheet just before it.
  EXPECT_EQ(ContinuedSheet(*file, 4), 2);
  EXPECT_EQ(ChartDataSheet(*file, 3), 2);
  EXPECT_EQ(ChartDataSheet(*file, 5), 4);

  // The same export again: the same bytes.
  ASSERT_TRUE(exporter_.XLSExport(path, u"Data"));
  EXPECT_TRUE(second == ReadFileNamingPath(path)) << "the same export changed the workbook";
}

TEST_F(ExportContinuation, UsersOwnNumberedSheetIsNeverTouched) {
  exporter_.Options.ExportContinuationSheets = true;
  const std::string path = PathOf("book.xls");
  // "Own (2)" belongs to the workbook but looks like a continuation name.
  WriteWorkbook(path, {u"Own", u"Own (2)"});
  FillLong(grid_, 70000);
  ASSERT_TRUE(exporter_.XLSExport(path, u"Own"));
  const std::vector<uint8_t> first = ReadFileNamingPath(path);
  ASSERT_TRUE(exporter_.XLSExport(path, u"Own"));
  EXPECT_TRUE(first == ReadFileNamingPath(path)) << "the same export changed the workbook";
  auto file = Open(path);
  // The continuation goes right after its sheet, under the first free name.
  EXPECT_EQ(SheetNames(*file), (std::vector<std::u16string>{u"Own", u"Own (3)", u"Own (2)"}));
  file->SetActiveSheet(3);
  EXPECT_EQ(StringAt(*file, 100, 26), u"Own (2)");
  // The existing "Own (2)" keeps its marker, gets no table at A1, and is linked to no continued
  // sheet.
  EXPECT_EQ(file->GetCellValue(1, 1).index(), TXlsValue().index());
  EXPECT_EQ(ContinuedSheet(*file, 3), 0);
  file->SetActiveSheet(2);
  EXPECT_EQ(StringAt(*file, 1, 1), u"row 65537");
  EXPECT_EQ(StringAt(*file, 4464, 1), u"row 70000");
  // The continuation created under the free name is linked to sheet 1, the sheet it continues.
  EXPECT_EQ(ContinuedSheet(*file, 2), 1);
}

TEST_F(ExportContinuation, ContinuationFollowsItsSheetThroughARenameAndAMove) {
  exporter_.Options.ExportContinuationSheets = true;
  const std::string path = PathOf("book.xls");
  FillLong(grid_, 70000);
  ASSERT_TRUE(exporter_.XLSExport(path, u"Data"));
  {
    // The user renames the sheet and puts a sheet of their own before it.
    auto file = Open(path);
    file->SetActiveSheet(1);
    file->SetActiveSheetName(u"Mine");
    file->InsertAndCopySheets(-1, 1, 1);
    file->SetActiveSheet(1);
    file->SetActiveSheetName(u"Front");
    file->SetAllowOverwritingFiles(true);
    file->Save(path);
  }
  FillLong(grid_, 66000);
  // The continuation is found through its link, not its name: after the rename and the new first
  // sheet, "Data (2)" is still refilled and keeps its name.
  ASSERT_TRUE(exporter_.XLSExport(path, u"Mine"));
  auto file = Open(path);
  EXPECT_EQ(SheetNames(*file), (std::vector<std::u16string>{u"Front", u"Mine", u"Data (2)"}));
  file->SetActiveSheet(3);
  // 66,000 − 65,536 = 464 rows remain for the continuation; row 465 must be empty even though the
  // first run filled 4,464 rows there.
  EXPECT_EQ(StringAt(*file, 464, 1), u"row 66000");
  EXPECT_EQ(file->GetCellValue(465, 1).index(), TXlsValue().index());
}

TEST_F(ExportContinuation, ChartSheetsNameIsNeverTakenForTheTable) {
  exporter_.Options.ExportChartSheet = true;
  exporter_.SetGridStartCol(0);
  const std::string path = PathOf("book.xls");
  FillLong(grid_, 3);
  // The first export makes Sheet1 and its chart sheet "Sheet1 chart".
  ASSERT_TRUE(exporter_.XLSExport(path));
  exporter_.Options.ExportChartSheet = false;
  // The requested name matches the chart sheet when case is ignored; since that sheet is not a
  // worksheet, the table gets the next numbered free name instead.
  ASSERT_TRUE(exporter_.XLSExport(path, u"sheet1 CHART"));
  EXPECT_EQ(exporter_.LastSheetName(), u"sheet1 CHART (2)");
  auto file = Open(path);
  EXPECT_EQ(SheetNames(*file),
            (std::vector<std::u16string>{u"Sheet1", u"Sheet1 chart", u"sheet1 CHART (2)"}));
  file->SetActiveSheet(2);
  EXPECT_FALSE(file->IsWorksheet());
  file->SetActiveSheet(3);
  // With start column 0 the numbers fill column A and the labels column B; sheet row 3 holds data
  // row 3.
  EXPECT_EQ(StringAt(*file, 3, 2), u"row 3");
}

}  // namespace
}  // namespace quarvel::testing
