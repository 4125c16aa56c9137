#include "cli/export.h"

#include <filesystem>

#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "csvimport/csv_reader.h"
#include "grid/data_grid.h"
#include "grid/grid_workbook.h"
#include "gridexport/grid_xls_export.h"

namespace quarvel::cli {
namespace {

// "auto" is the delimiter of code 0 (detected per file); otherwise exactly one character.
char16_t ParseDelimiter(const std::string& text) {
  if (text == "auto") return u'\0';
  const std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() != 1 || wide[0] == 0 || Utf16ToUtf8(wide) != text) {
    RaiseError(msg::kInvalidDelimiter, text.c_str());
  }
  return wide[0];
}

void LoadGrid(TDataGrid& grid, const std::string& file, char16_t delimiter) {
  ApplyWindowGridSettings(grid);
  grid.Delimiter = delimiter;
  LoadFromCSV(grid, file, -1, -1);
}

}  // namespace

void ExportCsvFiles(const TExportArguments& args) {
  const char16_t delimiter = ParseDelimiter(args.Delimiter);
  TGridXlsExport exporter;
  exporter.SetGridStartRow(args.GridStartRow);
  exporter.SetGridStartCol(args.GridStartCol);
  exporter.Options.ExportOverwrite = args.Overwrite == "always" ? omAlways : omNever;

  if (args.CsvFiles.size() == 1) {
    TDataGrid grid;
    LoadGrid(grid, args.CsvFiles[0], delimiter);
    exporter.SetGrid(&grid);
    exporter.XLSExport(args.OutFile, Utf8ToUtf16(args.Sheet));
    return;
  }
  TGridWorkbook book;
  for (const std::string& file : args.CsvFiles) {
    const std::string stem = std::filesystem::path(file).stem().string();
    LoadGrid(book.AddSheet(Utf8ToUtf16(stem)), file, delimiter);
  }
  exporter.SetGridWorkbook(&book);
  exporter.XLSExport(args.OutFile);
}

}  // namespace quarvel::cli
