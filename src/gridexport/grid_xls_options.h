#pragma once

// The options that steer a grid export, and the modes of the export call.

#include <string>

#include "common/messages.h"
#include "common/utf.h"

namespace quarvel {

/// What an export does when its target file exists.
enum TOverwriteMode {
  omNever,   // keep the file: the export adds to it
  omAlways,  // replace the file by a new workbook
  omWarn,    // ask; replace it when the answer is yes
};

/// Whether cells holding a link get a hyperlink.
enum THyperlinkExport { hleNone, hleFirstLink };

/// How the data enters an existing sheet of the same name. The modes that make room with empty
/// rows or columns are refused when there is room to make (the workbook model cannot insert
/// rows or columns); otherwise they write over the sheet's cells.
enum TInsertInSheet {
  InsertInSheet_Clear,           // the sheet is emptied first
  InsertInSheet_OverwriteCells,  // the sheet stays; the exported cells replace what is there
  InsertInSheet_InsertRows,
  InsertInSheet_InsertCols,
  InsertInSheet_InsertRowsExceptFirstAndSecond,
  InsertInSheet_InsertColsExceptFirstAndSecond,
};

/// Options of TGridXlsExport.
struct TGridXlsOptions {
  TOverwriteMode ExportOverwrite = omNever;
  /// The question asked with omWarn; "%s" receives the file name.
  std::u16string ExportOverwriteMessage = Utf8ToUtf16(msg::kExportOverwriteMessage);
  bool ExportCellFormats = true;     // texts are typed into numbers, booleans and dates
  bool ExportFormulas = true;        // texts starting with "=" become formulas
  bool ExportCellProperties = true;  // fonts, colours, borders, alignment; row outline levels
  bool ExportCellSizes = true;       // column widths and row heights
  bool ExportWordWrapped = false;    // the grid's word wrap becomes the cells' wrap flag
  bool ExportHTMLTags = true;        // false: HTML markup becomes plain text
  bool ExportRawRTF = false;         // false: rich-text cells become plain text
  bool ExportHiddenColumns = false;  // hidden columns are exported, and hidden in the sheet
  bool ExportHiddenRows = false;     // hidden rows are exported, and hidden in the sheet
  bool ExportShowInExcel = false;    // the saved file is opened (TGridXlsExport::OpenFile)
  bool ExportChartSheet = false;     // a line chart sheet of the value columns follows the sheet
  bool ExportHardBorders = false;    // the grid lines become cell borders
  bool ExportShowGridLines = true;
  bool ExportPrintOptions = true;  // page setup, header, footer and print titles
  bool ExportSummaryRowsBelowDetail = false;
  bool ExportCellMargins = false;  // false: the cell margins are taken off the row heights
  bool ExportReadonlyCellsAsLocked = false;
  /// A table longer than a sheet continues on further sheets placed after it ("Name (2)", ...),
  /// each with the header rows again; off, such a table fails the export.
  bool ExportContinuationSheets = false;
  THyperlinkExport ExportHyperlinks = hleFirstLink;
  /// False: palette entries that no format uses may be redefined to exact colours.
  bool UseExcelStandardColorPalette = true;
};

}  // namespace quarvel
