#include "cli/export.h"

#include <filesystem>
#include <memory>

#include "cli/load_csv.h"

#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "csvimport/csv_reader.h"
#include "grid/data_grid.h"
#include "grid/grid_workbook.h"
#include "gridexport/grid_xls_export.h"
#include "xls/records/record_pool.h"

namespace quarvel::cli {
namespace {

void LoadGrid(TDataGrid& grid, const std::string& file, char16_t delimiter) {
  ApplyWindowGridSettings(grid);
  grid.Delimiter = delimiter;
  LoadFromCSV(grid, file, -1, -1);
  grid.SourceFile = file;  // what the export's messages about the table name
}

}  // namespace

void ExportCsvFiles(const TExportArguments& args) {
  const char16_t delimiter = ParseDelimiter(args.Delimiter);
  TGridXlsExport exporter;
  exporter.SetGridStartRow(args.GridStartRow);
  exporter.SetGridStartCol(args.GridStartCol);
  exporter.Options.ExportOverwrite = args.Overwrite == "always" ? omAlways : omNever;

  // The grids are freed on the thread kept for that: the command is done once the file is.
  if (args.CsvFiles.size() == 1) {
    auto grid = std::make_shared<TDataGrid>();
    LoadGrid(*grid, args.CsvFiles[0], delimiter);
    exporter.SetGrid(grid.get());
    exporter.XLSExport(args.OutFile, Utf8ToUtf16(args.Sheet));
    exporter.SetGrid(nullptr);
    ReleaseInBackground([grid = std::move(grid)]() mutable { grid.reset(); });
    return;
  }
  auto book = std::make_shared<TGridWorkbook>();
  for (const std::string& file : args.CsvFiles) {
    const std::string stem = std::filesystem::path(file).stem().string();
    LoadGrid(book->AddSheet(Utf8ToUtf16(stem)), file, delimiter);
  }
  exporter.SetGridWorkbook(book.get());
  exporter.XLSExport(args.OutFile);
  exporter.SetGridWorkbook(nullptr);
  ReleaseInBackground([book = std::move(book)]() mutable { book.reset(); });
}

}  // namespace quarvel::cli
