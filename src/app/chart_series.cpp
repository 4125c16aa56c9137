/*
 * Turns a grid into chart curves. FindChartColumns types the cells with `locale` and reports the
 * data rows, the time column and the value columns, with each column's values. Every value column
 * then becomes one curve of (x, y) points, and the x range is tracked across all curves.
 */
#include "app/chart_series.h"

#include <algorithm>
#include <cmath>

#include "gridexport/chart_export.h"

namespace quarvel {

TGridChart GridChart(const TDataGrid& grid, const TLocaleSettings& locale) {
  TGridChart chart;
  const TChartColumns columns = FindChartColumns(grid, locale, true);
  chart.TimeAxis = columns.TimeCol >= 0;
  // Inclusive row span: FirstRow 1 and LastRow 10 give 10 rows, and LastRow below FirstRow gives 0
  // rather than a negative count cast to size_t.
  const size_t rows = columns.LastRow >= columns.FirstRow
                          ? static_cast<size_t>(columns.LastRow - columns.FirstRow + 1)
                          : 0;
  chart.Rows = rows;
  bool any = false;
  for (int col : columns.ValueCols) {
    TChartCurve curve;
    curve.Name = SeriesName(grid, col);
    const std::vector<double>& values = columns.Values[static_cast<size_t>(col)];
    curve.X.reserve(rows);
    curve.Y.reserve(rows);
    for (size_t i = 0; i < rows; ++i) {
      const double x = chart.TimeAxis ? columns.Values[0][i] : static_cast<double>(i + 1);
      const double y = values[i];
      // A NaN x (a time that is no date) or a NaN y drops only this row's point from this curve.
      if (std::isnan(x) || std::isnan(y)) continue;
      curve.X.push_back(x);
      curve.Y.push_back(y);
      // `any` is shared by all curves, so the range spans every curve; with no points at all, XMin
      // and XMax keep their 0 defaults.
      chart.XMin = any ? std::min(chart.XMin, x) : x;
      chart.XMax = any ? std::max(chart.XMax, x) : x;
      any = true;
    }
    chart.Curves.push_back(std::move(curve));
  }
  return chart;
}

}  // namespace quarvel
