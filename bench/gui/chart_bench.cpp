// The window's chart from data to painted picture, on Qt's offscreen platform: a grid of ROWS
// downloaded rows (a time stamp and four value columns, as the demo server writes them) is turned
// into curves (GridChart: every text typed as the export types it), the curves into line series
// (TChartView::ShowChart, one replace() per line), and the chart is painted into an image of the
// window's chart size. Prints each stage's median over the runs and the total.
// Usage: quarvel_chart_bench [ROWS=100000] [RUNS=5] [COLUMNS=4]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/chart_series.h"
#include "common/utf.h"
#include "grid/data_grid.h"
#include "gui/chart_view.h"
#include "xls/adapter/locale_settings.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void FillGrid(quarvel::TDataGrid& grid, int rows, int columns) {
  quarvel::ApplyWindowGridSettings(grid);
  grid.SetColCount(columns + 1);
  grid.SetRowCount(rows + 1);
  grid.SetCells(0, 0, u"Timestamp");
  for (int c = 1; c <= columns; ++c) {
    grid.SetCells(c, 0, quarvel::Utf8ToUtf16("Value " + std::to_string(c)));
  }
  char text[64];
  for (int r = 1; r <= rows; ++r) {
    const int minutes = (r - 1) * 15;
    const int day = 1 + minutes / 1440;
    std::snprintf(text, sizeof text, "2018-%02d-%02d %02d:%02d", 1 + (day - 1) / 28,
                  1 + (day - 1) % 28, minutes / 60 % 24, minutes % 60);
    grid.SetCells(0, r, quarvel::Utf8ToUtf16(text));
    for (int c = 1; c <= columns; ++c) {
      std::snprintf(text, sizeof text, "%.1f", 10.0 * c + (r * 7919 % 1000) / 100.0);
      grid.SetCells(c, r, quarvel::Utf8ToUtf16(text));
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const int columns = argc > 3 ? std::atoi(argv[3]) : 4;

  quarvel::TDataGrid grid;
  FillGrid(grid, rows, columns);
  const quarvel::TLocaleSettings locale = quarvel::UnitedStatesLocale();
  quarvel::TChartView view;
  view.resize(940, 200);  // the chart tab of the window at its start size
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);

  std::vector<double> curves_ms, series_ms, paint_ms, total_ms;
  size_t points = 0;
  for (int run = 0; run < runs; ++run) {
    // The lines of the run before go first, untimed: a Go replaces them, but that cost belongs
    // to the chart shown before.
    view.ShowChart(quarvel::TGridChart());
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    const quarvel::TGridChart chart = quarvel::GridChart(grid, locale);
    const double t1 = timer.nsecsElapsed() / 1e6;
    view.ShowChart(chart);
    QCoreApplication::processEvents();
    const double t2 = timer.nsecsElapsed() / 1e6;
    image.fill(Qt::white);
    QPainter painter(&image);
    view.render(&painter);
    painter.end();
    const double t3 = timer.nsecsElapsed() / 1e6;
    curves_ms.push_back(t1);
    series_ms.push_back(t2 - t1);
    paint_ms.push_back(t3 - t2);
    total_ms.push_back(t3);
    points = 0;
    for (const auto& curve : chart.Curves) points += curve.X.size();
  }
  std::printf("rows %d, lines %d, points %zu, runs %d (medians)\n", rows, columns, points, runs);
  std::printf("curves from the grid (typing): %8.1f ms\n", Median(curves_ms));
  std::printf("line series (replace):         %8.1f ms\n", Median(series_ms));
  std::printf("painting the chart:            %8.1f ms\n", Median(paint_ms));
  std::printf("data to painted chart:         %8.1f ms\n", Median(total_ms));
  return 0;
}
