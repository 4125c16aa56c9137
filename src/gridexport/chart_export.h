#pragma once

// What a chart of a grid shows: the first column as the time axis when it holds dates or times,
// and every column that mostly holds numbers as one line, typed as the export types them.

#include <vector>

#include "grid/data_grid.h"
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

/// Appends a line chart sheet after sheet `data_sheet` (from 1) of `file`, to which `exporter`
/// has just written `grid`: one series per value column, referring to the cells the export put
/// them in, named by the header texts (by the header cells when the export wrote the header
/// row), with the time column as categories when it was exported. Named after the data sheet
/// with " chart". Does nothing when the grid has no value column inside the exported part.
/// Returns the chart's sheet number, or 0.
int AppendChartSheet(TXLSFile& file, int data_sheet, const TDataGrid& grid,
                     const TGridXlsExport& exporter);

}  // namespace quarvel
