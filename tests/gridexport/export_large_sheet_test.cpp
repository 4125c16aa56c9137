// A large sheet is walked on a second thread while the calling one stores the cells. The file
// must come out byte for byte as the walk on one thread writes it, and a failure on either side
// must end the export as it would on one thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/stream.h"
#include "gridexport/export_fixture.h"
#include "test_util.h"

namespace quarvel::testing {
namespace {

using ExportLargeSheet = ExportTest;

constexpr int kRows = 2500;  // with 10 columns, well past the size walked on a second thread
constexpr int kCols = 10;

// Every kind of text the walk treats apart: numbers of each number format, dates, booleans,
// words, links, formulas, texts that cleaning changes, RTF, empty cells.
std::u16string VariedText(int col, int row) {
  const std::string n = std::to_string(row);
  switch ((col * 7 + row) % 16) {
    case 0: return Utf8ToUtf16(n);
    case 1: return Utf8ToUtf16(n + ".25");
    case 2: return Utf8ToUtf16(std::to_string(row % 90 + 5) + "%");
    case 3: return Utf8ToUtf16("2018-06-" + std::to_string(row % 28 + 1) + " 10:15");
    case 4: return Utf8ToUtf16("$" + n + ".50");
    case 5: return u"TRUE";
    case 6: return Utf8ToUtf16("word " + n);
    case 7: return Utf8ToUtf16("see https://example.com/" + n);
    case 8: return Utf8ToUtf16("=" + n + "+1");
    case 9: return Utf8ToUtf16("two\nlines " + n);
    case 10: return Utf8ToUtf16("a<br>b " + n);
    case 11: return u"{\\rtf1 rich text}";
    case 12: return u"";
    case 13: return Utf8ToUtf16("1e" + std::to_string(row % 9));
    case 14: return Utf8ToUtf16("6/" + std::to_string(row % 28 + 1) + "/2018");
    default: return Utf8ToUtf16("station " + std::to_string(row % 37));
  }
}

// A grid as the window sets it up, kRows × kCols of varied texts.
void FillVaried(TDataGrid& grid) {
  ApplyWindowGridSettings(grid);
  grid.SetRowCount(kRows);
  grid.SetColCount(kCols);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) grid.SetCells(col, row, VariedText(col, row));
  }
}

TEST_F(ExportLargeSheet, GivesTheFileTheWalkOnOneThreadGives) {
  struct Case {
    const char* name;
    std::function<void(TDataGrid&, TGridXlsExport&)> setup;
  };
  const std::vector<Case> cases = {
      {"plain", [](TDataGrid&, TGridXlsExport&) {}},
      {"hard borders",
       [](TDataGrid&, TGridXlsExport& e) { e.Options.ExportHardBorders = true; }},
      {"styled cells and word wrap",
       [](TDataGrid& g, TGridXlsExport& e) {
         g.WordWrap = true;
         e.Options.ExportWordWrapped = true;
         for (int row = 5; row < kRows; row += 97) g.SetCellColor(3, row, clYellow);
       }},
      {"texts not typed", [](TDataGrid&, TGridXlsExport& e) { e.Options.ExportCellFormats = false; }},
  };
  for (const Case& c : cases) {
    TDataGrid grid;
    FillVaried(grid);
    TGridXlsExport exporter;
    exporter.Locale = UnitedStatesLocale();
    exporter.SetGrid(&grid);
    c.setup(grid, exporter);
    const std::string two = PathOf("two.xls");
    const std::string one = PathOf("one.xls");
    ASSERT_TRUE(exporter.XLSExport(two)) << c.name;
    // A progress handler keeps the walk on the calling thread.
    exporter.OnProgress = [](TGridXlsExport&, int, int, int, int) {};
    ASSERT_TRUE(exporter.XLSExport(one)) << c.name;
    const std::vector<uint8_t> a = ReadFileNamingPath(two);
    const std::vector<uint8_t> b = ReadFileNamingPath(one);
    EXPECT_EQ(a.size(), b.size()) << c.name;
    EXPECT_TRUE(a == b) << c.name << ": the files differ";
    std::filesystem::remove(two);
    std::filesystem::remove(one);
  }
}

// A formula that cannot be parsed fails where the cells are stored; a font name too long for
// its record fails where the formats are made; a text too long for a cell fails in the walk.
// Either way the export fails with the message a walk on one thread gives, and leaves no file.
TEST_F(ExportLargeSheet, FailureOnEitherSideEndsTheExportAsOnOneThread) {
  struct Case {
    const char* name;
    std::function<void(TDataGrid&)> spoil;
  };
  const std::vector<Case> cases = {
      {"bad formula in the last rows", [](TDataGrid& g) { g.SetCells(4, kRows - 3, u"=(1+"); }},
      {"bad formula early", [](TDataGrid& g) { g.SetCells(1, 2, u"=SUM(("); }},
      {"font name too long", [](TDataGrid& g) { g.Font.Name = std::u16string(300, u'f'); }},
      // Refused by the walk itself, while the writer is chunks behind it.
      {"text too long in the last rows",
       [](TDataGrid& g) { g.SetCells(2, kRows - 2, std::u16string(40000, u'x')); }},
  };
  for (const Case& c : cases) {
    TDataGrid grid;
    FillVaried(grid);
    c.spoil(grid);
    TGridXlsExport exporter;
    exporter.Locale = UnitedStatesLocale();
    exporter.SetGrid(&grid);
    const std::string path = PathOf("out.xls");
    const std::string two = ErrorOf([&] { exporter.XLSExport(path); });
    EXPECT_FALSE(two.empty()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    exporter.OnProgress = [](TGridXlsExport&, int, int, int, int) {};
    EXPECT_EQ(two, ErrorOf([&] { exporter.XLSExport(path); })) << c.name;
    EXPECT_TRUE(Listing().empty()) << c.name;
  }
}

}  // namespace
}  // namespace quarvel::testing
