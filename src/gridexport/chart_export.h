#pragma once

// What a chart of a grid shows: the first column as the time axis when it holds dates or times,
// and every column that mostly holds numbers as one line, typed as the export types them.

#include <string>
#include <vector>

#include "grid/data_grid.h"
#include "gridexport/sheet_rows.h"
#include "xls/adapter/locale_settings.h"

namespace quarvel {

class TGridXlsExport;
class TXLSFile;

/// The columns of a chart of a grid (grid columns, from 0) and its data rows.
struct TChartColumns {
  /// Column 0 when most of its texts are dates or date-times, else -1.
  int TimeCol = -1;
  /// Columns whose texts are mostly numbers, in grid order; the time column is none of them.
  std::vector<int> ValueCols;
  /// The data rows: below the fixed rows up to the last row holding a text in a chart column.
  int FirstRow = 0;
  int LastRow = -1;
  /// With `keep_values`: for every grid column, the number or date serial of each row from
  /// FirstRow to LastRow, NaN where the text is neither.
  std::vector<std::vector<double>> Values;
};

/// Looks at every data row of `grid` (the rows below its fixed rows) with `locale`'s typing.
/// "Mostly": more than half of the column's non-empty texts.
TChartColumns FindChartColumns(const TDataGrid& grid, const TLocaleSettings& locale,
                               bool keep_values = false);

/// The name of the series or curve of grid column `col`: its header text (row 0 of a grid with
/// fixed rows), or "Column N" (N from 1) without one.
std::u16string SeriesName(const TDataGrid& grid, int col);

/// Inserts a line chart sheet right after every data sheet `sheets[k]` (from 1) of `file`, to
/// which `exporter` has just written the rows `plan.Sheets[k]` of `grid`: one series per value
/// column, over that sheet's own data rows, referring to the cells the export put them in, named
/// by the header texts (by the header cells when the sheet holds the header row), with the time
/// column as categories when it was exported. Named after its data sheet with " chart", at most
/// 31 characters, numbered on when the name is taken. A sheet that holds no data row of a value
/// column gets no chart. `sheets` then holds the data sheets' new numbers; the active sheet stays
/// on its sheet. Returns the number of charts inserted.
int AppendChartSheets(TXLSFile& file, const TDataGrid& grid, const TGridXlsExport& exporter,
                      const TSheetRowsPlan& plan, std::vector<int>& sheets);

}  // namespace quarvel
