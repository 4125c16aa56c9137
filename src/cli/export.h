#pragma once
// quarvel-cli export: loads CSV files into grids set up as the window's and exports them into a
// workbook, as the window's export does.

#include <string>
#include <vector>

#include "xls/adapter/locale_settings.h"

namespace quarvel::cli {

struct TExportArguments {
  std::vector<std::string> CsvFiles;  // one: one sheet; several: one sheet per file
  std::string OutFile;
  std::string Sheet;     // name of the sheet written; empty: the export's own choice
  int GridStartRow = 0;  // the whole table by default, header line included
  int GridStartCol = 0;
  std::string Delimiter = ",";      // one character, or "auto"
  std::string Overwrite = "never";  // "never" (add a sheet to an existing file) or "always"
  std::string DataLocale;           // locale the CSV texts are written in; empty: the user's
  bool ChartSheet = false;          // a line chart sheet after each data sheet
};

/// Loads and exports, `locale` being the user's. Fails with the message of the CSV reader or the
/// export, which names the CSV file for a table too large for a sheet or a formula refused, or,
/// before anything is read, for a data locale the system does not have.
void ExportCsvFiles(const TExportArguments& args, const TLocaleSettings& locale);

}  // namespace quarvel::cli
