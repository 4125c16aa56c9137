// Writes the grid exports that export_interop.py hands to the independent readers: a grid set up
// as the window's, with the header row exported, holding what a CSV cannot say (merged cells,
// colours, borders) beside typed texts, links and formulas.
//
//   quarvel_export_writer features OUT.xls    typed values, fonts, sizes, merges, links
//   quarvel_export_writer formulas OUT.xls    formula texts

#include <cstdio>
#include <exception>
#include <string>

#include "common/utf.h"
#include "grid/data_grid.h"
#include "gridexport/grid_xls_export.h"
#include "xls/adapter/locale_settings.h"

namespace {

using quarvel::TDataGrid;

// The table of the features file: column 0 says what column 1 holds.
void FillFeatures(TDataGrid& grid) {
  const char* rows[][2] = {
      {"Kind", "Value"},
      {"number", "12.5"},
      {"integer", "-7"},
      {"grouped", "1,234.5"},
      {"percent", "50%"},
      {"percent decimals", "12.5%"},
      {"currency", "$12.50"},
      {"exponent", "1e5"},
      {"boolean", "TRUE"},
      {"date", "2018-06-07"},
      {"date time", "2018-06-07 10:15"},
      {"text", "plain text"},
      {"http", "http://example.com/a"},
      {"https", "see https://example.org/x"},
      {"mailto", "mailto:someone@example.com"},
      {"merged", "block"},
      {"below merged", ""},
      {"coloured", "yellow"},
  };
  const int count = static_cast<int>(sizeof rows / sizeof rows[0]);
  grid.SetRowCount(count);
  grid.SetColCount(5);
  for (int r = 0; r < count; ++r) {
    grid.SetCells(0, r, quarvel::Utf8ToUtf16(rows[r][0]));
    grid.SetCells(1, r, quarvel::Utf8ToUtf16(rows[r][1]));
  }
  // "block" spans columns B:C and rows 16:17 (sheet), grid rows 15 and 16.
  grid.MergeCells(1, 15, 2, 2);
  grid.SetCellColor(1, 17, quarvel::clYellow);
  grid.SetCellBorders(1, 17, quarvel::TCellBorders{.Bottom = true, .Pen = {quarvel::clRed, 1}});
}

void FillFormulas(TDataGrid& grid) {
  const char* cells[] = {"Input",         "2",        "3",
                         "=SUM(A2:A3)",   "=A2*A3+1", "=IF(A2>1,\"big\",\"small\")",
                         "=ROUND(A3/7,2)"};
  const int count = static_cast<int>(sizeof cells / sizeof cells[0]);
  grid.SetRowCount(count);
  for (int r = 0; r < count; ++r) grid.SetCells(0, r, quarvel::Utf8ToUtf16(cells[r]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quarvel_export_writer features|formulas OUT.xls\n");
    return 2;
  }
  const std::string kind = argv[1];
  try {
    TDataGrid grid;
    quarvel::ApplyWindowGridSettings(grid);
    if (kind == "features") {
      FillFeatures(grid);
    } else if (kind == "formulas") {
      FillFormulas(grid);
    } else {
      std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
      return 2;
    }
    quarvel::TGridXlsExport exporter;
    exporter.Locale = quarvel::UnitedStatesLocale();
    exporter.SetGrid(&grid);
    exporter.SetGridStartRow(0);
    exporter.SetGridStartCol(0);
    exporter.Options.ExportOverwrite = quarvel::omAlways;
    exporter.XLSExport(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarvel_export_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
