#pragma once

// The chart beside the grid: one line per value column of the downloaded table over its time
// column (or the row number), with a legend; hovering a line shows the value and the time.

#include <QChartView>
#include <QString>
#include <unordered_map>
#include <vector>

#include "app/chart_series.h"

class QAbstractAxis;
class QChart;
class QLineSeries;

namespace quarvel {

/// Shows the curves of a TGridChart; ShowChart replaces what was shown.
class TChartView : public QChartView {
  Q_OBJECT

 public:
  explicit TChartView(QWidget* parent = nullptr);

  /// Replaces the lines by the curves of `chart`, each filled in one call.
  void ShowChart(const TGridChart& chart);
  /// The lines shown, in column order.
  const std::vector<QLineSeries*>& Lines() const { return lines_; }
  /// The horizontal axis: a date-time axis over the time column, else a value axis of row numbers.
  QAbstractAxis* XAxis() const { return xAxis_; }
  QAbstractAxis* YAxis() const { return yAxis_; }
  /// The text of the last hover over a line ("Temperature: 7.3 at 08/06/2018 00:15").
  const QString& HoverText() const { return hoverText_; }
  /// The hover text for point (`x`, `y`) of the line named `name`.
  QString PointText(const QString& name, double x, double y) const;

 private:
  void OnHovered(QLineSeries* line, const QPointF& point, bool state);

  std::vector<QLineSeries*> lines_;
  QAbstractAxis* xAxis_ = nullptr;
  QAbstractAxis* yAxis_ = nullptr;
  bool timeAxis_ = false;
  QString hoverText_;
};

/// Milliseconds since the epoch of a date serial (days since 30 December 1899), read as local
/// time as the workbook's dates are.
qint64 SerialToMSecs(double serial);

/// SerialToMSecs for many points: the local time of each day is looked up once.
class TLocalDays {
 public:
  qint64 MSecs(double serial);

 private:
  std::unordered_map<double, qint64> days_;  // local midnight, or -1 on a day of a clock change
};

}  // namespace quarvel
