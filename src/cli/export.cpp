#include "cli/export.h"

#include <filesystem>

#include "cli/load_csv.h"

#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "csvimport/csv_reader.h"
#include "grid/data_grid.h"
#include "grid/grid_workbook.h"
#include "gridexport/grid_xls_export.h"

namespace quarvel::cli {
namespace {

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
