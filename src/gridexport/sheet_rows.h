#pragma once

// Which grid rows go to which sheet: a table longer than a sheet continues on further sheets,
// each starting with the table's header rows again.

#include <string>
#include <string_view>
#include <vector>

#include "grid/data_grid.h"

namespace quarvel {

class TGridXlsExport;
class TXLSFile;

/// Displayed grid rows First … End − 1, written to consecutive sheet rows.
struct TGridRowSpan {
  int First = 0;
  int End = 0;
  // The real rows whose heights and hidden state go with the span: the hidden rows between two
  // spans belong to the first.
  int RealFirst = 0;
  int RealEnd = 0;
  int Count() const { return End - First; }
};

/// The rows of one sheet, from the sheet's first exported row on: the spans in order.
struct TSheetRows {
  std::vector<TGridRowSpan> Spans;
  int Count() const;
};

/// How an export of one grid was spread over sheets: the one answer to where a grid row lands.
struct TSheetRowsPlan {
  std::vector<TSheetRows> Sheets;
  int HeaderRows = 0;     // repeated at the top of every sheet after the first
  int DataRows = 0;       // exported rows other than the header rows
  int XlsStartRow = 1;    // the sheet row (from 1) of every sheet's first exported row
  bool RealRows = false;  // the spans count real rows (hidden ones are exported), not displayed
};

/// The sheet row (from 1) at which sheet `sheet` of `plan` holds the grid's row `grid_row` (its
/// own index); 0 when that sheet does not hold it. A header row is found in every sheet that
/// repeats it.
int SheetRowOf(const TSheetRowsPlan& plan, const TDataGrid& grid, size_t sheet, int grid_row);

/// Sheet rows (from 1), First to Last; both 0 when there are none.
struct TSheetRowRange {
  int First = 0;
  int Last = 0;
};

/// The sheet rows of sheet `sheet` of `plan` that hold grid rows `first_grid_row` to
/// `last_grid_row` (own indexes).
TSheetRowRange SheetRowsOf(const TSheetRowsPlan& plan, const TDataGrid& grid, size_t sheet,
                           int first_grid_row, int last_grid_row);

/// The sheets a grid's rows `start_row` … `row_end` − 1 (displayed indexes, or real ones when
/// `real_rows` is set because hidden rows are exported) need from sheet row `xls_start_row` on.
/// Without `continue_sheets` it is one sheet whatever the length (the sheet's limit then fails the
/// export). The header rows are the grid's fixed rows among the exported ones; a merged block is
/// never split between two sheets. Fails, naming `file_name` (or the grid's source file), when
/// one sheet cannot take a merged block together with the header rows.
TSheetRowsPlan PlanSheetRows(const TDataGrid& grid, int start_row, int row_end, bool real_rows,
                             int xls_start_row, bool continue_sheets, const std::string& file_name);

/// "Name (2)": `base` cut so that the name with its suffix has at most 31 characters, never
/// between the two code units of one character.
std::u16string ContinuationSheetName(std::u16string_view base, int number);

/// "Name chart", the name of the chart sheet of data sheet `data_name`, `data_name` cut so that
/// it has at most 31 characters.
std::u16string ChartSheetName(std::u16string_view data_name);

/// `wanted` when no name of `taken` is it (without regard to case, as the desktop spreadsheet
/// compares sheet names), else the first free ContinuationSheetName of it from " (2)" on.
std::u16string FreeSheetName(std::u16string_view wanted, const std::vector<std::u16string>& taken);

/// The grid rows of `rows` into the active sheet of `file` (the cell and appearance export).
void ExportSheetRows(TGridXlsExport& owner, TXLSFile& file, TDataGrid& grid, const TSheetRows& rows,
                     int sheet_num, int sheet_tot, bool empty_sheet, std::u16string sheet_name,
                     const std::string& file_name);

/// What ExportGridSheets wrote.
struct TGridSheetsResult {
  int Sheets = 0;
  int DataRows = 0;
  std::u16string LastName;  // of the last continuation sheet; empty without one
  TSheetRowsPlan Plan;
  std::vector<int> SheetNumbers;  // the sheet (from 1) of every sheet of the plan
};

/// Exports `grid` into the active sheet of `file` and, when the export's options let a long
/// table continue and it does not fit, into further sheets placed right after it, named after
/// `first_name` with " (2)", " (3)", ... (the first free numbers), each recording the sheet it
/// continues. `reuse`: the sheets the workbook records as continuing the active sheet are
/// written into (emptied first when `clear`) instead of adding sheets beside them; with `clear`,
/// those the table no longer needs go, as do the chart sheets an export made of them and of the
/// sheets it empties. Names in `reserved` count as taken. The first sheet is active again
/// afterwards.
TGridSheetsResult ExportGridSheets(TGridXlsExport& owner, TXLSFile& file, TDataGrid& grid,
                                   int sheet_num, int sheet_tot, bool empty_sheet,
                                   const std::u16string& first_name, bool reuse, bool clear,
                                   const std::vector<std::u16string>& reserved,
                                   const std::string& file_name);

}  // namespace quarvel
