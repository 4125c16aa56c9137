#include "gridexport/chart_export.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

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

bool Mostly(int part, int whole) { return part > 0 && 2 * part > whole; }

// Real grid index to sheet index (from 0) of every row or column the export writes, walking as
// the export walks: displayed indexes from `start`, hidden ones too when they are exported.
std::map<int, int> ExportedIndexes(int start, int displayed_count, int real_count,
                                   bool export_hidden, int xls_start,
                                   int (TDataGrid::*real)(int) const, const TDataGrid& grid) {
  std::map<int, int> out;
  const int end = export_hidden ? real_count : displayed_count;
  for (int i = start; i < end; ++i) {
    out[export_hidden ? i : (grid.*real)(i)] = i - start + xls_start - 1;
  }
  return out;
}

std::u16string SeriesName(const TDataGrid& grid, int col) {
  const std::u16string_view header =
      grid.FixedRows() > 0 ? grid.Cells(col, 0) : std::u16string_view{};
  if (!header.empty()) return std::u16string(header);
  return u"Column " + [](int n) {
    std::u16string digits;
    do {
      digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
      n /= 10;
    } while (n > 0);
    return digits;
  }(col + 1);
}

}  // namespace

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
  if (cols > 0 && Mostly(counts[0].Dates, counts[0].Filled)) out.TimeCol = 0;
  for (int c = 0; c < cols; ++c) {
    const TColumnCount& count = counts[static_cast<size_t>(c)];
    if (c != out.TimeCol && Mostly(count.Numbers, count.Filled)) out.ValueCols.push_back(c);
  }
  for (int c : out.ValueCols) out.LastRow = std::max(out.LastRow, last_row[static_cast<size_t>(c)]);
  if (out.TimeCol >= 0) out.LastRow = std::max(out.LastRow, last_row[0]);
  if (keep_values) {
    for (auto& column : out.Values) {
      column.resize(static_cast<size_t>(std::max(0, out.LastRow - out.FirstRow + 1)));
    }
  }
  return out;
}

int AppendChartSheet(TXLSFile& file, int data_sheet, const TDataGrid& grid,
                     const TGridXlsExport& exporter) {
  const TChartColumns columns = FindChartColumns(grid, file.TypingLocale());
  if (columns.ValueCols.empty() || columns.LastRow < columns.FirstRow) return 0;

  const std::map<int, int> sheet_rows = ExportedIndexes(
      exporter.GridStartRow(), grid.RowCount(), (grid.RowCount() + grid.NumHiddenRows()),
      exporter.Options.ExportHiddenRows, exporter.XlsStartRow(), &TDataGrid::RealRowIndex, grid);
  const std::map<int, int> sheet_cols = ExportedIndexes(
      exporter.GridStartCol(), grid.ColCount(), (grid.ColCount() + grid.NumHiddenColumns()),
      exporter.Options.ExportHiddenColumns, exporter.XlsStartCol(), &TDataGrid::RealColIndex, grid);

  // The exported data rows: the first and last that made it into the sheet.
  auto first = sheet_rows.lower_bound(columns.FirstRow);
  auto last = sheet_rows.upper_bound(columns.LastRow);
  if (first == sheet_rows.end() || last == sheet_rows.begin()) return 0;
  --last;
  if (last->first < first->first) return 0;

  TLineChartSource source;
  source.DataSheet = data_sheet;
  source.FirstRow = first->second;
  source.LastRow = last->second;
  const auto header = grid.FixedRows() > 0 ? sheet_rows.find(0) : sheet_rows.end();
  if (columns.TimeCol >= 0) {
    const auto time = sheet_cols.find(columns.TimeCol);
    if (time != sheet_cols.end()) source.CategoryColumn = time->second;
  }
  for (int c : columns.ValueCols) {
    const auto col = sheet_cols.find(c);
    if (col == sheet_cols.end()) continue;
    if (source.Series.size() == kMaxChartSeries) break;
    TChartSeriesSource series;
    series.Name = SeriesName(grid, c);
    series.Column = col->second;
    if (header != sheet_rows.end() && !grid.Cells(c, 0).empty()) series.NameRow = header->second;
    source.Series.push_back(std::move(series));
  }
  if (source.Series.empty()) return 0;

  const int active = file.GetActiveSheet();
  file.SetActiveSheet(data_sheet);
  const std::u16string data_name = file.GetActiveSheetName();
  file.SetActiveSheet(active);
  return AddLineChartSheet(file, source, data_name + u" chart");
}

}  // namespace quarvel
