// What a failed export says: a table too large for a sheet names the limit and the file the table
// came from (its CSV file, else the workbook written); a formula the parser refuses names its
// sheet and cell, and that file.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "grid/grid_workbook.h"
#include "gridexport/export_fixture.h"
#include "test_util.h"

namespace quarvel::testing {
namespace {

namespace fs = std::filesystem;

// The parser's message for `formula`.
std::string ParserMessage(std::u16string_view formula) {
  TXLSFile probe;
  probe.NewFile(1);
  return ErrorOf([&] { probe.SetCellFormula(1, 1, formula); });
}

class ExportMessages : public ExportTest {};

TEST_F(ExportMessages, EachFailureNamesWhatFailed) {
  const std::string total = ParserMessage(u"== total ==");
  ASSERT_FALSE(total.empty());
  const std::string out = PathOf("out.xls");
  struct Case {
    const char* name;
    std::string source;  // the grid's source file
    std::function<void(TDataGrid&, TGridXlsExport&)> setup;
    std::u16string sheet;  // the sheet name given to the export
    std::string message;
  };
  const Case cases[] = {
      {"formula", "", [](TDataGrid& g, TGridXlsExport&) { g.SetCells(2, 3, u"== total =="); }, u"",
       FormatText(msg::kCellFormulaRefused, "Sheet1!B3", out.c_str(), total.c_str())},
      {"formula of a CSV file", "data.csv",
       [](TDataGrid& g, TGridXlsExport&) { g.SetCells(2, 3, u"== total =="); }, u"",
       FormatText(msg::kCsvCellFormulaRefused, "Sheet1!B3", "data.csv", total.c_str())},
      {"formula, sheet named", "data.csv",
       [](TDataGrid& g, TGridXlsExport&) { g.SetCells(1, 1, u"== total =="); }, u"my data",
       FormatText(msg::kCsvCellFormulaRefused, "'my data'!A1", "data.csv", total.c_str())},
      {"formula, header row exported", "data.csv",
       [](TDataGrid& g, TGridXlsExport& e) {
         g.SetCells(4, 0, u"== total ==");
         e.SetGridStartRow(0);
         e.SetGridStartCol(0);
       },
       u"", FormatText(msg::kCsvCellFormulaRefused, "Sheet1!E1", "data.csv", total.c_str())},
      // Enough cells for the walk to run beside the storing.
      {"formula in a large table", "big.csv",
       [](TDataGrid& g, TGridXlsExport&) {
         g.SetRowCount(301);
         g.SetColCount(101);
         g.SetCells(100, 300, u"== total ==");
       },
       u"", FormatText(msg::kCsvCellFormulaRefused, "Sheet1!CV300", "big.csv", total.c_str())},
      {"formula as text cells", "",
       [](TDataGrid& g, TGridXlsExport& e) {
         g.SetCells(2, 3, u"== total ==");
         e.Options.ExportCellFormats = false;
       },
       u"", FormatText(msg::kCellFormulaRefused, "Sheet1!B3", out.c_str(), total.c_str())},
      {"65,537 rows", "", [](TDataGrid& g, TGridXlsExport&) { g.SetRowCount(65538); }, u"",
       FormatText(msg::kExportTooManyRows, out.c_str(), "65,537")},
      {"65,537 rows of a CSV file", "long.csv",
       [](TDataGrid& g, TGridXlsExport&) { g.SetRowCount(65538); }, u"",
       FormatText(msg::kTableTooManyRows, "long.csv", "65,537")},
      {"65,537 rows with the header row", "long.csv",
       [](TDataGrid& g, TGridXlsExport& e) {
         g.SetRowCount(65537);
         e.SetGridStartRow(0);
       },
       u"", FormatText(msg::kTableTooManyRows, "long.csv", "65,537")},
      {"257 columns", "", [](TDataGrid& g, TGridXlsExport&) { g.SetColCount(258); }, u"",
       FormatText(msg::kExportTooManyColumns, out.c_str(), "257")},
      {"1,000 columns of a CSV file", "wide.csv",
       [](TDataGrid& g, TGridXlsExport&) { g.SetColCount(1001); }, u"",
       FormatText(msg::kTableTooManyColumns, "wide.csv", "1,000")},
      {"rows and columns: the rows first", "both.csv",
       [](TDataGrid& g, TGridXlsExport&) {
         g.SetRowCount(70001);
         g.SetColCount(301);
       },
       u"", FormatText(msg::kTableTooManyRows, "both.csv", "70,000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(out);
    TDataGrid grid;
    ApplyWindowGridSettings(grid);
    grid.SourceFile = c.source;
    TGridXlsExport exporter;
    exporter.Locale = UnitedStatesLocale();
    exporter.SetGrid(&grid);
    c.setup(grid, exporter);
    EXPECT_EQ(ErrorOf([&] { exporter.XLSExport(out, c.sheet); }), c.message);
    EXPECT_TRUE(Listing().empty());
  }
}

TEST_F(ExportMessages, TablesThatJustFitAreWritten) {
  const std::string out = PathOf("out.xls");
  struct Case {
    int rows;  // exported
    int cols;
  };
  for (const Case c : {Case{65536, 2}, Case{3, 256}}) {
    for (const bool header : {false, true}) {
      SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) +
                   (header ? ", from grid row and column 0" : ""));
      fs::remove(out);
      TDataGrid grid;
      ApplyWindowGridSettings(grid);
      grid.SourceFile = "fits.csv";
      const int skipped = header ? 0 : 1;  // the export starts at grid row and column 1
      grid.SetRowCount(c.rows + skipped);
      grid.SetColCount(c.cols + skipped);
      grid.SetCells(c.cols - 1 + skipped, c.rows - 1 + skipped, u"last");
      TGridXlsExport exporter;
      exporter.Locale = UnitedStatesLocale();
      exporter.SetGrid(&grid);
      exporter.SetGridStartRow(skipped);
      exporter.SetGridStartCol(skipped);
      ASSERT_TRUE(exporter.XLSExport(out));
      EXPECT_EQ(StringAt(*Open(out), c.rows, c.cols), u"last");
    }
  }
}

// One sheet per grid: a message names the sheet the grid is written to, and its file.
TEST_F(ExportMessages, GridWorkbookNamesTheSheetOfEachGrid) {
  const std::string total = ParserMessage(u"== total ==");
  const std::string out = PathOf("book.xls");
  for (const bool from_csv : {false, true}) {
    SCOPED_TRACE(from_csv);
    TGridWorkbook book;
    TDataGrid& first = book.AddSheet(u"first");
    TDataGrid& second = book.AddSheet(u"second one");
    for (TDataGrid* grid : {&first, &second}) ApplyWindowGridSettings(*grid);
    if (from_csv) {
      first.SourceFile = "first.csv";
      second.SourceFile = "second one.csv";
    }
    second.SetCells(3, 2, u"== total ==");
    TGridXlsExport exporter;
    exporter.Locale = UnitedStatesLocale();
    exporter.SetGridWorkbook(&book);
    const std::string expected =
        from_csv
            ? FormatText(msg::kCsvCellFormulaRefused, "'second one'!C2", "second one.csv",
                         total.c_str())
            : FormatText(msg::kCellFormulaRefused, "'second one'!C2", out.c_str(), total.c_str());
    EXPECT_EQ(ErrorOf([&] { exporter.XLSExport(out); }), expected);

    second.SetCells(3, 2, u"fine");
    second.SetColCount(300);
    EXPECT_EQ(ErrorOf([&] { exporter.XLSExport(out); }),
              from_csv ? FormatText(msg::kTableTooManyColumns, "second one.csv", "299")
                       : FormatText(msg::kExportTooManyColumns, out.c_str(), "299"));
    EXPECT_TRUE(Listing().empty());
  }
}

}  // namespace
}  // namespace quarvel::testing
