#include "cli/export.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/default_program.h"
#include "cli/load_csv.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "csvimport/csv_reader.h"
#include "grid/data_grid.h"
#include "grid/grid_workbook.h"
#include "gridexport/grid_xls_export.h"
#include "gridexport/sheet_rows.h"
#include "gridexport/text_cleaning.h"
#include "xls/adapter/locale_settings.h"
#include "xls/records/bound_sheet_list.h"

namespace quarvel::cli {
namespace {

void LoadGrid(TDataGrid& grid, const std::string& file, char16_t delimiter) {
  ApplyWindowGridSettings(grid);
  grid.Delimiter = delimiter;
  LoadFromCSV(grid, file, -1, -1);
  grid.SourceFile = file;  // what the export's messages about the table name
}

// Sheet names for the CSV files: each file's name without its extension, made valid, and
// numbered " (2)", " (3)", ... where two files have the same name.
std::vector<std::u16string> SheetNamesOf(const std::vector<std::string>& files) {
  std::vector<std::u16string> names;
  for (const std::string& file : files) {
    const std::u16string stem = Utf8ToUtf16(std::filesystem::path(file).stem().string());
    names.push_back(FreeSheetName(TSheetNameList::MakeValidSheetName(stem), names));
  }
  return names;
}

// "out.xls: 3 sheets, 150,000 rows" when the export wrote more than `one` sheets.
void PrintSheetsAndRows(const std::string& out_file, const TGridXlsExport& exporter, int one = 1) {
  if (exporter.LastSheetCount() <= one) return;
  std::printf("%s\n",
              FormatText(msg::kSheetsAndRows, std::filesystem::path(out_file).filename().c_str(),
                         exporter.LastSheetCount(), GroupedNumber(exporter.LastRowCount()).c_str())
                  .c_str());
  std::fflush(stdout);
}

}  // namespace

void ExportCsvFiles(const TExportArguments& args, const TLocaleSettings& locale) {
  const char16_t delimiter = ParseDelimiter(args.Delimiter);
  TGridXlsExport exporter;
  exporter.SetGridStartRow(args.GridStartRow);
  exporter.SetGridStartCol(args.GridStartCol);
  exporter.Options.ExportOverwrite = args.Overwrite == "always" ? omAlways : omNever;
  exporter.Locale = locale;
  exporter.OpenFile = OpenWithDefaultProgram;
  exporter.Options.ExportContinuationSheets = true;
  if (!args.DataLocale.empty()) exporter.DataLocale = LocaleFromName(args.DataLocale);
  exporter.Options.ExportChartSheet = args.ChartSheet;

  if (args.CsvFiles.size() == 1) {
    auto grid = std::make_unique<TDataGrid>();
    LoadGrid(*grid, args.CsvFiles[0], delimiter);
    exporter.SetGrid(grid.get());
    // The name as the workbook will store it, so that the next run finds the sheet again.
    const std::u16string sheet = TSheetNameList::MakeValidSheetName(Utf8ToUtf16(args.Sheet));
    exporter.XLSExport(args.OutFile, sheet);
    exporter.SetGrid(nullptr);
    if (!sheet.empty() && exporter.LastSheetName() != sheet) {
      std::printf("%s\n", FormatText(msg::kTableBesideChartSheet, Utf16ToUtf8(sheet).c_str(),
                                     Utf16ToUtf8(exporter.LastSheetName()).c_str())
                              .c_str());
    }
    PrintSheetsAndRows(args.OutFile, exporter);
    return;
  }
  auto book = std::make_unique<TGridWorkbook>();
  const std::vector<std::u16string> names = SheetNamesOf(args.CsvFiles);
  for (size_t i = 0; i < args.CsvFiles.size(); ++i) {
    LoadGrid(book->AddSheet(names[i]), args.CsvFiles[i], delimiter);
  }
  exporter.SetGridWorkbook(book.get());
  exporter.XLSExport(args.OutFile);
  exporter.SetGridWorkbook(nullptr);
  // One sheet per file is what was asked for; more say that tables went on further sheets.
  if (exporter.LastSheetCount() > static_cast<int>(args.CsvFiles.size())) {
    PrintSheetsAndRows(args.OutFile, exporter, 0);
  }
}

}  // namespace quarvel::cli
