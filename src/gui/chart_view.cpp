#include "gui/chart_view.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLineSeries>
#include <QLocale>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quarvel {

namespace {

constexpr double kMSecsPerDay = 86400000.0;

}  // namespace

qint64 SerialToMSecs(double serial) {
  const double days = std::floor(serial);
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
  const auto msecs = static_cast<int>(std::lround((serial - days) * kMSecsPerDay));
  const QDateTime time(date, QTime(0, 0).addMSecs(std::min(msecs, 86399999)));
  return time.toMSecsSinceEpoch();
}

qint64 TLocalDays::MSecs(double serial) {
  const double day = std::floor(serial);
  auto found = days_.find(day);
  if (found == days_.end()) {
    // Local midnight, and whether the day is as long as any: then a time of day is an offset
    // from midnight. A day the clocks change on is converted point by point.
    const qint64 start = SerialToMSecs(day);
    const bool plain = SerialToMSecs(day + 1) - start == static_cast<qint64>(kMSecsPerDay);
    found = days_.emplace(day, plain ? start : -1).first;
  }
  if (found->second == -1) return SerialToMSecs(serial);
  return found->second + static_cast<qint64>(std::llround((serial - day) * kMSecsPerDay));
}

TChartView::TChartView(QWidget* parent) : QChartView(parent) {
  auto* chart = new QChart();
  chart->legend()->setVisible(true);
  chart->legend()->setAlignment(Qt::AlignRight);
  // The window is low: the plot takes what the frame and the rounded background would.
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->setBackgroundRoundness(0);
  chart->setLocalizeNumbers(true);
  chart->setLocale(QLocale::system());
  // The view made a chart of its own; setChart hands that one back to us to delete.
  QChart* made_by_view = this->chart();
  setChart(chart);
  delete made_by_view;
  setRenderHint(QPainter::Antialiasing, false);
}

QString TChartView::PointText(const QString& name, double x, double y) const {
  const QLocale locale = QLocale::system();
  const QString at =
      timeAxis_ ? locale.toString(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(x)),
                                  QLocale::ShortFormat)
                : tr("row %1").arg(locale.toString(static_cast<qlonglong>(std::lround(x))));
  return tr("%1: %2 at %3").arg(name, locale.toString(y, 'g', 15), at);
}

void TChartView::OnHovered(QLineSeries* line, const QPointF& point, bool state) {
  if (!state) {
    QToolTip::hideText();
    return;
  }
  // The nearest point of the line, not the spot under the mouse between two points.
  const QList<QPointF> points = line->points();
  const auto next =
      std::lower_bound(points.begin(), points.end(), point,
                       [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
  QPointF nearest = point;
  if (next != points.end()) nearest = *next;
  if (next != points.begin() &&
      (next == points.end() || point.x() - (next - 1)->x() < next->x() - point.x())) {
    nearest = *(next - 1);
  }
  hoverText_ = PointText(line->name(), nearest.x(), nearest.y());
  QToolTip::showText(QCursor::pos(), hoverText_, this);
}

void TChartView::ShowChart(const TGridChart& grid_chart) {
  QChart* c = chart();
  c->removeAllSeries();
  lines_.clear();
  for (QAbstractAxis* axis : c->axes()) {
    c->removeAxis(axis);
    delete axis;
  }
  timeAxis_ = grid_chart.TimeAxis;
  const QLocale locale = QLocale::system();
  if (timeAxis_) {
    auto* axis = new QDateTimeAxis();
    axis->setFormat(locale.dateTimeFormat(QLocale::ShortFormat));
    axis->setTitleText(tr("Time"));
    if (grid_chart.XMax > grid_chart.XMin) {
      axis->setRange(QDateTime::fromMSecsSinceEpoch(SerialToMSecs(grid_chart.XMin)),
                     QDateTime::fromMSecsSinceEpoch(SerialToMSecs(grid_chart.XMax)));
    }
    xAxis_ = axis;
  } else {
    auto* axis = new QValueAxis();
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setTitleText(tr("Row"));
    axis->setRange(grid_chart.XMin, std::max(grid_chart.XMax, grid_chart.XMin + 1));
    xAxis_ = axis;
  }
  auto* values = new QValueAxis();
  yAxis_ = values;
  c->addAxis(xAxis_, Qt::AlignBottom);
  c->addAxis(yAxis_, Qt::AlignLeft);

  // The axes' ranges and every line's place in the chart come first, the points last: each
  // change of an axis or a line maps all points of the lines attached to it again.
  double low = 0;
  double high = 0;
  bool any = false;
  for (const TChartCurve& curve : grid_chart.Curves) {
    for (const double y : curve.Y) {
      low = any ? std::min(low, y) : y;
      high = any ? std::max(high, y) : y;
      any = true;
    }
  }
  if (any) {
    const double margin = high > low ? (high - low) * 0.05 : 1;
    values->setRange(low - margin, high + margin);
    values->applyNiceNumbers();
  }
  for (const TChartCurve& curve : grid_chart.Curves) {
    auto* line = new QLineSeries();
    line->setName(QString::fromStdU16String(curve.Name));
    line->setUseOpenGL(false);
    c->addSeries(line);
    line->attachAxis(xAxis_);
    line->attachAxis(yAxis_);
    connect(line, &QLineSeries::hovered, this,
            [this, line](const QPointF& point, bool state) { OnHovered(line, point, state); });
    lines_.push_back(line);
  }
  TLocalDays days;
  for (size_t k = 0; k < lines_.size(); ++k) {
    const TChartCurve& curve = grid_chart.Curves[k];
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(curve.X.size()));
    for (size_t i = 0; i < curve.X.size(); ++i) {
      const double x = timeAxis_ ? static_cast<double>(days.MSecs(curve.X[i])) : curve.X[i];
      points.append(QPointF(x, curve.Y[i]));
    }
    lines_[k]->replace(points);
  }
}

}  // namespace quarvel
