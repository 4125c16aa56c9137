#include "app/chart_series.h"

#include <algorithm>
#include <cmath>

#include "gridexport/chart_export.h"

namespace quarvel {

namespace {

std::u16string ColumnName(const TDataGrid& grid, int col) {
  if (grid.FixedRows() > 0 && !grid.Cells(col, 0).empty())
    return std::u16string(grid.Cells(col, 0));
  std::u16string digits;
  for (int n = col + 1; n > 0; n /= 10)
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
  return u"Column " + digits;
}

}  // namespace

TGridChart GridChart(const TDataGrid& grid, const TLocaleSettings& locale) {
  TGridChart chart;
  const TChartColumns columns = FindChartColumns(grid, locale, true);
  chart.TimeAxis = columns.TimeCol >= 0;
  const size_t rows = columns.LastRow >= columns.FirstRow
                          ? static_cast<size_t>(columns.LastRow - columns.FirstRow + 1)
                          : 0;
  chart.Rows = rows;
  bool any = false;
  for (int col : columns.ValueCols) {
    TChartCurve curve;
    curve.Name = ColumnName(grid, col);
    const std::vector<double>& values = columns.Values[static_cast<size_t>(col)];
    curve.X.reserve(rows);
    curve.Y.reserve(rows);
    for (size_t i = 0; i < rows; ++i) {
      const double x = chart.TimeAxis ? columns.Values[0][i] : static_cast<double>(i + 1);
      const double y = values[i];
      if (std::isnan(x) || std::isnan(y)) continue;
      curve.X.push_back(x);
      curve.Y.push_back(y);
      chart.XMin = any ? std::min(chart.XMin, x) : x;
      chart.XMax = any ? std::max(chart.XMax, x) : x;
      any = true;
    }
    chart.Curves.push_back(std::move(curve));
  }
  return chart;
}

}  // namespace quarvel
