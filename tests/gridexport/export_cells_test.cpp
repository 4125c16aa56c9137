// The cell walk: which grid cells land where, how their texts are cleaned and typed, merged
// blocks, formulas, events.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "gridexport/export_fixture.h"
#include "test_util.h"
#include "xls/records/format_records.h"
#include "xls/records/workbook_globals.h"
#include "xls/sheets/workbook.h"

namespace quarvel::testing {
namespace {

using ExportCells = ExportTest;

TEST_F(ExportCells, LastDataRowEmptyStillGivesBlankCellsWithTheFormat) {
  // A row count of 4 leaves data rows 1 to 3. Row 3 has no text, but all four columns still get a
  // format, shown by its Tahoma font, and hold no value.
  grid_.SetRowCount(4);
  grid_.SetCells(1, 1, u"a");
  grid_.SetCells(1, 2, u"b");  // row 3 stays empty
  auto file = ExportAndOpen();
  for (int col = 1; col <= 4; ++col) {
    const int xf = file->GetCellFormat(3, col);
    ASSERT_GE(xf, 0) << col;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(file->GetCellValue(3, col))) << col;
    EXPECT_EQ(file->GetFormatList(xf).Font.Name, u"Tahoma");
  }
}

TEST_F(ExportCells, MergedBlockIsMergedHoldsTheBaseTextAndItsFormatEverywhere) {
  FillGrid(grid_);
  // The block covers grid columns 1 to 2 and rows 1 to 2, and each cell of it reports the same
  // merged bounds.
  grid_.MergeCells(1, 1, 2, 2);
  grid_.SetCellColor(1, 1, clYellow);
  auto file = ExportAndOpen();
  EXPECT_EQ(file->GetCellMergedBounds(1, 1), (TXlsCellRange{1, 1, 2, 2}));
  EXPECT_EQ(file->GetCellMergedBounds(2, 2), (TXlsCellRange{1, 1, 2, 2}));
  EXPECT_EQ(StringAt(*file, 1, 1), TextAt(1, 1));
  // Only the top-left cell holds the base text. The other three hold no value but share its format
  // index, yellow solid fill included.
  const int xf = file->GetCellFormat(1, 1);
  EXPECT_EQ(file->GetFormatList(xf).FillPattern.Pattern, 2);
  for (auto [row, col] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{2, 2}}) {
    EXPECT_EQ(file->GetCellFormat(row, col), xf) << row << "," << col;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(file->GetCellValue(row, col)));
  }
  // Column 3 still holds its own grid text, so merging shifts nothing.
  EXPECT_EQ(StringAt(*file, 1, 3), TextAt(3, 1));
}

// Expected stored string and wrap flag for one grid text.
struct TextCase {
  const char* Name;
  std::u16string Grid;
  bool HtmlTags;  // the ExportHTMLTags the case runs with
  std::u16string Stored;
  bool Wraps;
};

TEST_F(ExportCells, TextsAreCleanedBeforeTheyAreStored) {
  const std::vector<TextCase> cases = {
      {"CR LF", u"one\r\ntwo", true, u"one\ntwo", true},
      {"lone CR", u"one\rtwo", true, u"one\ntwo", true},
      {"plain", u"plain words", true, u"plain words", false},
      {"tags kept", u"one<br>two", true, u"one<br>two", false},
      {"br tag", u"one<BR>two", false, u"one\r\ntwo", true},
      {"bold tags", u"<b>bold</b>", false, u"bold", false},
      {"entities", u"<i>a&nbsp;&amp;&QUOT;b</i>", false, u"a &\"b", false},
      {"hr tag", u"<p>x</p><hr>y", false, u"x\r\ny", false},
      {"entities without a closing tag", u"a&amp;b", false, u"a&amp;b", false},
      {"rich text", u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 caf\\'e9\\par na\\u239?ve}", true,
       u"caf\u00e9\nna\u00efve", true},
  };
  // Each case goes into its own data row, i + 1, so the fixed row 0 stays untouched.
  grid_.SetRowCount(static_cast<int>(cases.size()) + 1);
  for (size_t i = 0; i < cases.size(); ++i)
    grid_.SetCells(1, static_cast<int>(i) + 1, cases[i].Grid);
  // Both settings are exported from the same grid, and each pass checks only the cases written for
  // it.
  for (bool html : {true, false}) {
    exporter_.Options.ExportHTMLTags = html;
    auto file = ExportAndOpen();
    for (size_t i = 0; i < cases.size(); ++i) {
      const TextCase& c = cases[i];
      if (c.HtmlTags != html) continue;
      SCOPED_TRACE(c.Name);
      const int row = static_cast<int>(i) + 1;
      EXPECT_EQ(StringAt(*file, row, 1), c.Stored);
      EXPECT_EQ(FormatOf(*file, row, 1).WrapText, c.Wraps);
    }
  }
}

TEST_F(ExportCells, RawRtfIsKeptWhenAsked) {
  const std::u16string rtf = u"{\\rtf1 x\\par}";
  grid_.SetCells(1, 1, rtf);
  // With ExportRawRTF the RTF text is stored verbatim instead of being converted as in the rich
  // text case above.
  exporter_.Options.ExportRawRTF = true;
  auto file = ExportAndOpen();
  EXPECT_EQ(StringAt(*file, 1, 1), rtf);
}

TEST_F(ExportCells, WordWrapOfTheGridWrapsOnlyWhenExported) {
  grid_.SetCells(1, 1, u"long text");
  // The grid's WordWrap alone does not wrap; ExportWordWrapped is needed as well.
  grid_.WordWrap = true;
  EXPECT_FALSE(FormatOf(*ExportAndOpen(), 1, 1).WrapText);
  exporter_.Options.ExportWordWrapped = true;
  EXPECT_TRUE(FormatOf(*ExportAndOpen(), 1, 1).WrapText);
}

TEST_F(ExportCells, TextsAreTypedUnlessExportedAsStrings) {
  grid_.SetCells(1, 1, u"12.5");
  grid_.SetCells(2, 1, u"TRUE");
  grid_.SetCells(3, 1, u"50%");
  grid_.SetCells(4, 1, u"hello");
  // By default texts are typed: a decimal, a boolean, and 50% stored as 0.5 with the format 0%.
  auto typed = ExportAndOpen();
  EXPECT_EQ(typed->GetCellValue(1, 1), TXlsValue(12.5));
  EXPECT_EQ(typed->GetCellValue(1, 2), TXlsValue(true));
  EXPECT_EQ(typed->GetCellValue(1, 3), TXlsValue(0.5));
  EXPECT_EQ(FormatOf(*typed, 1, 3).Format, u"0%");
  EXPECT_EQ(StringAt(*typed, 1, 4), u"hello");

  // The column event decides per cell; the cell keeps its assembled format.
  std::vector<std::pair<int, int>> asked;
  // The event is asked per cell with grid and sheet positions, which are equal here. Setting
  // as_string for column 1 keeps "12.5" as text, while column 2's TRUE still becomes a boolean.
  exporter_.OnExportColumnFormat = [&](TGridXlsExport&, int col, int row, int xls_col, int xls_row,
                                       const std::u16string&, bool& as_string) {
    asked.emplace_back(col, row);
    EXPECT_EQ(xls_col, col);
    EXPECT_EQ(xls_row, row);
    as_string = col == 1;
  };
  auto event = ExportAndOpen();
  EXPECT_EQ(StringAt(*event, 1, 1), u"12.5");
  EXPECT_EQ(FormatOf(*event, 1, 1).Font.Name, u"Tahoma");
  EXPECT_EQ(event->GetCellValue(1, 2), TXlsValue(true));
  EXPECT_EQ(asked.front(), std::make_pair(1, 1));

  // With ExportCellFormats off, every text stays a string.
  exporter_.OnExportColumnFormat = nullptr;
  exporter_.Options.ExportCellFormats = false;
  auto strings = ExportAndOpen();
  EXPECT_EQ(StringAt(*strings, 1, 1), u"12.5");
  EXPECT_EQ(StringAt(*strings, 1, 2), u"TRUE");
}

TEST_F(ExportCells, FormulaTextsBecomeFormulasOnlyWhenFormulasAreExported) {
  grid_.SetCells(1, 1, u"1");
  grid_.SetCells(1, 2, u"2");
  grid_.SetCells(1, 3, u"=SUM(A1:A2)");
  grid_.SetCellColor(1, 3, clYellow);
  // Grid column 1, row 3 is read back at sheet row 3, column 1. The formula keeps the assembled
  // yellow fill.
  auto formulas = ExportAndOpen();
  const TXlsCellValue cell = formulas->GetCellValueX(3, 1);
  EXPECT_TRUE(cell.IsFormula);
  EXPECT_EQ(formulas->GetFormatList(cell.XF).FillPattern.Pattern, 2) << "the assembled format";

  // Without formula export the same text is stored as a plain string that starts with =.
  exporter_.Options.ExportFormulas = false;
  auto texts = ExportAndOpen();
  EXPECT_FALSE(texts->GetCellValueX(3, 1).IsFormula);
  EXPECT_EQ(StringAt(*texts, 3, 1), u"=SUM(A1:A2)");
}

TEST_F(ExportCells, FormulaEventChangesTheFormulaNotTheText) {
  grid_.SetCells(1, 1, u"7");
  grid_.SetCells(2, 1, u"total");
  // The event gets the grid column, row and text, and may set a formula. Only grid (2, 1), sheet
  // (1, 2), gets one; sheet (1, 1) stays a value.
  exporter_.OnGetCellFormula = [](TDataGrid&, int col, int row, const std::u16string& value,
                                  std::u16string& formula) {
    if (col == 2 && row == 1 && value == u"total") formula = u"=A1*2";
  };
  auto file = ExportAndOpen();
  EXPECT_TRUE(file->GetCellValueX(1, 2).IsFormula);
  EXPECT_FALSE(file->GetCellValueX(1, 1).IsFormula);
}

TEST_F(ExportCells, OnlyTheFixedRowExportsNoCellsButTheSheetSettings) {
  // Only the fixed row 0 exists, so no sheet cell gets a format (-1). Gridline visibility and
  // column widths are still written.
  grid_.SetRowCount(1);
  FillGrid(grid_);
  exporter_.Options.ExportShowGridLines = false;
  auto file = ExportAndOpen();
  for (int col = 1; col <= 5; ++col) EXPECT_EQ(file->GetCellFormat(1, col), -1);
  EXPECT_FALSE(file->GetShowGridLines());
  EXPECT_EQ(file->GetColumnWidth(1), 4608);
  EXPECT_EQ(file->GetColumnWidth(4), 4608);
  // No format is read back either: looking one up sorts the number formats, which the
  // template keeps out of order.
  TXLSFile fresh;
  fresh.NewFile(1);
  // Collects the format ids in stored order, so any reordering shows as a difference from a fresh
  // one-sheet book.
  const auto format_ids = [](const TXLSFile& book) {
    std::vector<int> ids;
    const TFormatRecordList& formats = book.Workbook().FGlobals->FFormats;
    for (size_t i = 0; i < formats.Count(); ++i) ids.push_back(formats[i]->FormatId());
    return ids;
  };
  EXPECT_EQ(format_ids(*file), format_ids(fresh));
}

TEST_F(ExportCells, HiddenRowsAndColumnsAreLeftOutOrKeptHidden) {
  // Hidden column 2 and row 3 are skipped by default. Grid column 3 moves to sheet column 2, grid
  // row 4 moves to sheet row 3, and sheet column 4 stays empty.
  FillGrid(grid_);
  grid_.HideColumn(2);
  grid_.HideRow(3);
  auto left_out = ExportAndOpen();
  EXPECT_EQ(StringAt(*left_out, 1, 2), TextAt(3, 1)) << "column 3 moves left";
  EXPECT_EQ(StringAt(*left_out, 3, 1), TextAt(1, 4)) << "row 4 moves up";
  EXPECT_EQ(left_out->GetCellFormat(1, 4), -1);

  // With both options the layout maps one to one, and only the hidden column and row are flagged.
  exporter_.Options.ExportHiddenColumns = true;
  exporter_.Options.ExportHiddenRows = true;
  auto kept = ExportAndOpen();
  EXPECT_EQ(StringAt(*kept, 1, 2), TextAt(2, 1));
  EXPECT_EQ(StringAt(*kept, 3, 1), TextAt(1, 3));
  // Grid (4, 9) arrives at sheet (9, 4) unshifted.
  EXPECT_EQ(StringAt(*kept, 9, 4), TextAt(4, 9));
  EXPECT_TRUE(kept->GetColumnHidden(2));
  EXPECT_FALSE(kept->GetColumnHidden(3));
  EXPECT_TRUE(kept->GetRowHidden(3));
  EXPECT_FALSE(kept->GetRowHidden(4));
}

TEST_F(ExportCells, EventsSeeTheCellsAndMayChangeTheFormatAndDateFormats) {
  grid_.SetRowCount(3);
  grid_.SetCells(1, 1, u"2018-06-07");
  grid_.SetCells(2, 2, u"x");
  std::vector<std::vector<int>> progress;
  // Each report is stored as [sheet, sheets, row, rows].
  exporter_.OnProgress = [&](TGridXlsExport&, int sheet, int sheets, int row, int rows) {
    progress.push_back({sheet, sheets, row, rows});
  };
  exporter_.OnCellFormat = [](TDataGrid&, int col, int row, int, int, const std::u16string&,
                              TXlsFormat& format) {
    // Italic is added only for grid (2, 2); its neighbour (2, 1) shows none.
    if (col == 2 && row == 2) format.Font.Style |= flsItalic;
  };
  exporter_.OnDateTimeFormat = [](TDataGrid&, int col, int row, int, int, const std::u16string&,
                                  std::u16string& date, std::u16string&) {
    // The date format set for grid (1, 1), which holds a date text, becomes that cell's number
    // format.
    if (col == 1 && row == 1) date = u"yyyy-mm-dd";
  };
  auto file = ExportAndOpen();
  EXPECT_EQ(FormatOf(*file, 1, 1).Format, u"yyyy-mm-dd");
  EXPECT_TRUE(FormatOf(*file, 2, 2).Font.Style & flsItalic);
  EXPECT_FALSE(FormatOf(*file, 2, 1).Font.Style & flsItalic);
  // One report per cell: 2 rows of 4 columns, rows counted from 0 of 1.
  ASSERT_EQ(progress.size(), 8u);
  EXPECT_EQ(progress.front(), (std::vector<int>{1, 1, 0, 1}));
  EXPECT_EQ(progress.back(), (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(ExportCells, ReadOnlyCellsBecomeLockedOnlyWhenAsked) {
  grid_.SetReadOnly(2, 1, true);
  // Without the option every cell keeps the template's locked format. With it, only read-only grid
  // (2, 1), sheet (1, 2), is locked, and the rest are unlocked.
  EXPECT_TRUE(FormatOf(*ExportAndOpen(), 1, 1).Locked) << "the template's format is locked";
  exporter_.Options.ExportReadonlyCellsAsLocked = true;
  auto file = ExportAndOpen();
  EXPECT_FALSE(FormatOf(*file, 1, 1).Locked);
  EXPECT_TRUE(FormatOf(*file, 1, 2).Locked);
}

TEST_F(ExportCells, WithoutCellPropertiesCellsKeepTheSheetsFormat) {
  grid_.SetCells(1, 1, u"12.5");
  grid_.SetCells(2, 1, u"text");
  // Without cell properties, values are still typed, but cells keep the sheet's Arial font instead
  // of the grid's Tahoma.
  exporter_.Options.ExportCellProperties = false;
  auto file = ExportAndOpen();
  EXPECT_EQ(file->GetCellValue(1, 1), TXlsValue(12.5));
  EXPECT_EQ(FormatOf(*file, 1, 1).Font.Name, u"Arial");
  EXPECT_EQ(FormatOf(*file, 1, 2).Font.Name, u"Arial");
}

// A German user exports data written with decimal points. With the data locale set, every way a
// cell is typed reads the texts in the data's convention and writes the user's date format;
// without it, the user's convention reads them as before.
TEST_F(ExportCells, DataLocaleTypesTheTextsOnEveryPathOfTheWalk) {
  // German-style settings: comma decimal separator, dot for thousands, and dates in day-month-year
  // order with dots.
  TLocaleSettings german = UnitedStatesLocale();
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  german.CurrencyString = u"€";
  german.DateSeparator = u'.';
  german.DateOrder = TDateOrder::DMY;
  german.ShortDateFormat = u"dd.mm.yyyy";
  german.ShortTimeFormat = u"hh:mm";
  SetLocaleSettings(german);

  // Each path names one branch of the cell walk and sets up the exporter or grid so the export
  // goes through it.
  struct TPath {
    const char* Name;
    std::function<void(TGridXlsExport&, TDataGrid&)> SetUp;
  };
  const TPath paths[] = {
      {"cells of one look", [](TGridXlsExport&, TDataGrid&) {}},
      {"format event",
       [](TGridXlsExport& e, TDataGrid&) {
         e.OnCellFormat = [](TDataGrid&, int, int, int, int, const std::u16string&, TXlsFormat&) {};
       }},
      {"without cell properties",
       [](TGridXlsExport& e, TDataGrid&) { e.Options.ExportCellProperties = false; }},
      {"large sheet walked beside the storing",
       [](TGridXlsExport&, TDataGrid& g) {
         // 3000 rows of 8 columns are filled with 7.5 from grid row 2 on, leaving row 1 for the
         // five test texts.
         g.SetRowCount(3000);
         g.SetColCount(8);
         for (int row = 2; row < g.RowCount(); ++row) {
           for (int col = 0; col < g.ColCount(); ++col) g.SetCells(col, row, u"7.5");
         }
       }},
  };
  const std::u16string texts[] = {u"2018-06-08 00:15", u"7.3", u"1,234.5", u"55.854", u"56.6447"};
  constexpr double k2018Jun08 = 43259;
  // Every run builds a fresh grid and exporter, so no option or event leaks from one path to the
  // next.
  for (const TPath& path : paths) {
    for (const bool data_locale : {true, false}) {
      SCOPED_TRACE(std::string(path.Name) + (data_locale ? ", en-US data" : ", no data locale"));
      TDataGrid grid;
      ApplyWindowGridSettings(grid);
      TGridXlsExport exporter;
      exporter.SetGrid(&grid);
      path.SetUp(exporter, grid);
      // Column 0 is fixed, so at least 6 columns are needed to hold the five texts in columns 1 to
      // 5.
      grid.SetColCount(std::max(grid.ColCount(), 6));
      for (int col = 1; col <= 5; ++col) grid.SetCells(col, 1, texts[col - 1]);
      if (data_locale) exporter.DataLocale = UnitedStatesLocale();
      const std::string out = PathOf("data_locale.xls");
      // The output is removed first so that a failed export cannot leave an old file to be read
      // back.
      std::filesystem::remove(out);
      ASSERT_TRUE(exporter.XLSExport(out));
      const auto file = Open(out);

      // The date reads the same with or without the data locale: serial 43259 plus 15 minutes,
      // which is 15 / 1440 of a day, written with the user's date and time formats.
      const TXlsValue date = file->GetCellValue(1, 1);
      ASSERT_TRUE(std::holds_alternative<double>(date));
      EXPECT_NEAR(std::get<double>(date), k2018Jun08 + 15.0 / (24 * 60), 1e-9);
      EXPECT_EQ(FormatOf(*file, 1, 1).Format, u"dd.mm.yyyy hh:mm");
      // With en-US data every number reads as written. Without it the dot is read as a thousands
      // separator: 7.3 becomes 73 and 55.854 becomes 55854, while 1,234.5 and 56.6447 do not parse
      // and stay strings.
      if (data_locale) {
        EXPECT_EQ(file->GetCellValue(1, 2), TXlsValue(7.3));
        EXPECT_EQ(file->GetCellValue(1, 3), TXlsValue(1234.5));
        EXPECT_EQ(file->GetCellValue(1, 4), TXlsValue(55.854));
        EXPECT_EQ(file->GetCellValue(1, 5), TXlsValue(56.6447));
      } else {
        EXPECT_EQ(file->GetCellValue(1, 2), TXlsValue(73.0));
        EXPECT_EQ(StringAt(*file, 1, 3), u"1,234.5");
        EXPECT_EQ(file->GetCellValue(1, 4), TXlsValue(55854.0));
        EXPECT_EQ(StringAt(*file, 1, 5), u"56.6447");
      }
      // Only the large-sheet path has 3000 rows. Its last filled cell, grid column 7 of row 2999,
      // reads 7.5 with the data locale and 75 without.
      if (grid.RowCount() == 3000) {
        EXPECT_EQ(file->GetCellValue(2999, 7), TXlsValue(data_locale ? 7.5 : 75.0));
      }
    }
  }
}

}  // namespace
}  // namespace quarvel::testing
