/*
 * Finds the grid columns a chart should plot and inserts a line chart sheet after each data sheet
 * an export wrote. FindChartColumns types every data-row text with the locale and counts, per
 * column, the filled, number and date texts. It picks column 0 as the time axis and the
 * mostly-numeric columns as series, and bounds the rows by the last filled row of those columns.
 * AppendChartSheets maps grid columns to sheet columns, asks the row plan which rows each data
 * sheet holds, and builds one chart per sheet from them. It then renumbers the data sheets that
 * come after each inserted chart.
 */
#include "gridexport/chart_export.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "common/utf.h"
#include "gridexport/grid_xls_export.h"
#include "xls/adapter/text_typing.h"
#include "xls/adapter/xls_chart.h"
#include "xls/adapter/xls_file.h"

namespace quarvel {

namespace {

struct TColumnCount {
  int Filled = 0;
  int Numbers = 0;
  int Dates = 0;
};

// Strictly more than half, and at least one: 3 of 6 fails, 4 of 6 passes, 0 of 0 fails.
bool Mostly(int part, int whole) { return part > 0 && 2 * part > whole; }

// Real grid column to sheet column (from 0) of every column the export writes, walking as the
// export walks: displayed indexes from the start column, hidden ones too when they are exported.
std::map<int, int> SheetColumns(const TDataGrid& grid, const TGridXlsExport& exporter) {
  std::map<int, int> out;
  const bool hidden = exporter.Options.ExportHiddenColumns;
  // With hidden columns exported, `i` is already a real index; otherwise a displayed index is
  // mapped to its real one.
  const int end = hidden ? grid.ColCount() + grid.NumHiddenColumns() : grid.ColCount();
  for (int i = exporter.GridStartCol(); i < end; ++i) {
    // Sheet columns count from 0: with GridStartCol 1 and XlsStartCol 1, grid column 1 lands in
    // sheet column 0.
    out[hidden ? i : grid.RealColIndex(i)] =
        i - exporter.GridStartCol() + exporter.XlsStartCol() - 1;
  }
  return out;
}

}  // namespace

std::u16string SeriesName(const TDataGrid& grid, int col) {
  const std::u16string_view header =
      grid.FixedRows() > 0 ? grid.Cells(col, 0) : std::u16string_view{};
  if (!header.empty()) return std::u16string(header);
  return u"Column " + Utf8ToUtf16(std::to_string(col + 1));
}

TChartColumns FindChartColumns(const TDataGrid& grid, const TLocaleSettings& locale,
                               bool keep_values) {
  TChartColumns out;
  const int rows = (grid.RowCount() + grid.NumHiddenRows());
  const int cols = (grid.ColCount() + grid.NumHiddenColumns());
  out.FirstRow = grid.FixedRows();
  std::vector<TColumnCount> counts(static_cast<size_t>(cols));
  std::vector<int> last_row(static_cast<size_t>(cols), -1);
  if (keep_values) {
    out.Values.assign(static_cast<size_t>(cols), {});
    for (auto& column : out.Values) {
      column.reserve(static_cast<size_t>(std::max(0, rows - out.FirstRow)));
    }
  }
  for (int r = out.FirstRow; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::u16string_view text = grid.Cells(c, r);
      // NaN stays for empty or non-numeric text, so each kept column gets exactly one entry per
      // row.
      double value = std::numeric_limits<double>::quiet_NaN();
      if (!text.empty()) {
        TColumnCount& count = counts[static_cast<size_t>(c)];
        ++count.Filled;
        last_row[static_cast<size_t>(c)] = r;
        const TTypedText typed = TypeCellText(text, locale);
        if (typed.Kind == TTypedText::TKind::Number) ++count.Numbers;
        if (typed.Kind == TTypedText::TKind::Date) ++count.Dates;
        if (typed.Kind == TTypedText::TKind::Number || typed.Kind == TTypedText::TKind::Date) {
          value = typed.Number;
        }
      }
      if (keep_values) out.Values[static_cast<size_t>(c)].push_back(value);
    }
  }
  // Only column 0 can be the time axis; when it is not, every column may be a value column.
  if (cols > 0 && Mostly(counts[0].Dates, counts[0].Filled)) out.TimeCol = 0;
  for (int c = 0; c < cols; ++c) {
    const TColumnCount& count = counts[static_cast<size_t>(c)];
    if (c != out.TimeCol && Mostly(count.Numbers, count.Filled)) out.ValueCols.push_back(c);
  }
  for (int c : out.ValueCols) out.LastRow = std::max(out.LastRow, last_row[static_cast<size_t>(c)]);
  if (out.TimeCol >= 0) out.LastRow = std::max(out.LastRow, last_row[0]);
  if (keep_values) {
    for (auto& column : out.Values) {
      // Trims each column to FirstRow..LastRow; when no chart column has a text, LastRow stays -1
      // and every column ends empty.
      column.resize(static_cast<size_t>(std::max(0, out.LastRow - out.FirstRow + 1)));
    }
  }
  return out;
}

int AppendChartSheets(TXLSFile& file, const TDataGrid& grid, const TGridXlsExport& exporter,
                      const TSheetRowsPlan& plan, std::vector<int>& sheets) {
  const TChartColumns columns = FindChartColumns(grid, file.TypingLocale());
  // With no value column or no data row there is nothing to chart.
  if (columns.ValueCols.empty() || columns.LastRow < columns.FirstRow) return 0;
  const std::map<int, int> sheet_cols = SheetColumns(grid, exporter);
  const bool header = grid.FixedRows() > 0;

  int made = 0;
  // From the last sheet back, so that each chart leaves the numbers of the sheets before it.
  for (size_t k = std::min(sheets.size(), plan.Sheets.size()); k-- > 0;) {
    const TSheetRowRange rows = SheetRowsOf(plan, grid, k, columns.FirstRow, columns.LastRow);
    // A First of 0 means this sheet holds none of the chart rows. Subtracting 1 turns the sheet's
    // 1-based rows into the chart source's 0-based rows.
    if (rows.First == 0) continue;
    TLineChartSource source;
    source.DataSheet = sheets[k];
    source.FirstRow = rows.First - 1;
    source.LastRow = rows.Last - 1;
    const int header_row = header ? SheetRowOf(plan, grid, k, 0) : 0;
    if (columns.TimeCol >= 0) {
      const auto time = sheet_cols.find(columns.TimeCol);
      if (time != sheet_cols.end()) source.CategoryColumn = time->second;
    }
    for (int c : columns.ValueCols) {
      const auto col = sheet_cols.find(c);
      if (col == sheet_cols.end()) continue;
      // Columns beyond kMaxChartSeries are dropped for this sheet.
      if (source.Series.size() == kMaxChartSeries) break;
      TChartSeriesSource series;
      series.Name = SeriesName(grid, c);
      series.Column = col->second;
      // A header cell is referred to only when this sheet holds the header row and the cell has
      // text; otherwise the series keeps only its Name text.
      if (header_row > 0 && !grid.Cells(c, 0).empty()) series.NameRow = header_row - 1;
      source.Series.push_back(std::move(series));
    }
    if (source.Series.empty()) continue;

    const int active = file.GetActiveSheet();
    std::vector<std::u16string> names;
    // Names are read by activating each sheet in turn; the active sheet is restored before the
    // chart is added.
    for (int i = 1; i <= file.SheetCount(); ++i) {
      file.SetActiveSheet(i);
      names.push_back(file.GetActiveSheetName());
    }
    const std::u16string name = FreeSheetName(ChartSheetName(names[sheets[k] - 1]), names);
    file.SetActiveSheet(active);
    const int chart = AddLineChartSheet(file, source, name);
    // The inserted chart pushes every sheet at or after its number down by one; sheets before it
    // keep their numbers, so walking back leaves the sheets still to chart untouched.
    for (int& sheet : sheets) {
      if (sheet >= chart) ++sheet;
    }
    ++made;
  }
  return made;
}

}  // namespace quarvel
