#pragma once

// The curves of a downloaded table, for the window's chart: GUI-free, so that it can be tested
// without a display.

#include <string>
#include <vector>

#include "grid/data_grid.h"
#include "xls/adapter/locale_settings.h"

namespace quarvel {

/// One curve: a value column of the grid.
struct TChartCurve {
  /// The column's header text ("Column N" when it has none).
  std::u16string Name;
  /// x and y of each row whose value is a number, in row order.
  std::vector<double> X;
  std::vector<double> Y;
};

/// What the chart of a grid shows.
struct TGridChart {
  /// x are the first column's date serials (days since 30 December 1899, the time of day the
  /// fraction); otherwise x is the data row's number, from 1.
  bool TimeAxis = false;
  std::vector<TChartCurve> Curves;
  /// The smallest and largest x of all curves (0 and 0 without points).
  double XMin = 0;
  double XMax = 0;
  size_t Rows = 0;
};

/// The grid's curves, its texts typed with `locale` as the export types them: the first column
/// is the time axis when its texts are mostly dates or date-times, every other column of mostly
/// numbers is one curve; a row whose time is no date is left out of every curve.
TGridChart GridChart(const TDataGrid& grid, const TLocaleSettings& locale);

}  // namespace quarvel
