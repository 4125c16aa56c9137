#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <utility>

#include "common/messages.h"
#include "csvimport/csv_reader.h"
#include "gui/main_window.h"

namespace {

/// How long the screenshot mode waits for the window's first activation before it loads the
/// link list itself (a display without a window manager may never activate the window).
constexpr int kActivationWaitMs = 3000;
/// The pause between the last change and the grab, for the window to be painted.
constexpr int kSettleMs = 300;

void PrintError(const QString& text) {
  std::fprintf(stderr, "quarvel: %s\n", text.toLocal8Bit().constData());
}

/// The screenshot mode's work once the window is shown: fills in the optional inputs, loads the
/// CSV file into the grid, selects the first link, then grabs the window into `file`.
void TakeScreenshot(quarvel::TForm2& form, const QString& file, const QString& csv,
                    const QDate& from, const QDate& to, const QString& term, bool chart) {
  if (form.ComboBox1->count() > 0) form.ComboBox1->setCurrentIndex(0);
  if (from.isValid()) form.DateTimePicker1->setDate(from);
  if (to.isValid()) form.DateTimePicker2->setDate(to);
  if (!term.isEmpty()) {
    const int index = form.ComboBox2->findText(term);
    if (index >= 0) {
      form.ComboBox2->setCurrentIndex(index);
    } else {
      PrintError(QStringLiteral("unknown term \"%1\"; the term list keeps its choice").arg(term));
    }
  }
  if (!csv.isEmpty()) {
    try {
      form.DataGrid().Delimiter = u',';
      quarvel::LoadFromCSV(form.DataGrid(), csv.toStdString(), -1, -1);
    } catch (const std::exception& error) {
      PrintError(QStringLiteral("cannot load %1: %2").arg(csv, QString::fromUtf8(error.what())));
      QCoreApplication::exit(1);
      return;
    }
  }
  if (chart) {
    form.UpdateChart();
    form.Views->setCurrentWidget(form.Chart1);
  }
  QTimer::singleShot(kSettleMs, &form, [&form, file] {
    const QPixmap picture = form.grab();
    if (picture.isNull() || !picture.save(file, "PNG")) {
      PrintError(QStringLiteral("cannot save the screenshot to %1").arg(file));
      QCoreApplication::exit(1);
      return;
    }
    QCoreApplication::exit(0);
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(quarvel::msg::kApplicationTitle));

  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption screenshotOption(
      QStringLiteral("screenshot"),
      QStringLiteral("Shows the window, saves a picture of it to <file> (PNG) and exits."),
      QStringLiteral("file"));
  const QCommandLineOption csvOption(
      QStringLiteral("load-csv"),
      QStringLiteral("Screenshot mode: loads the comma-separated <file> into the grid first."),
      QStringLiteral("file"));
  const QCommandLineOption fromOption(
      QStringLiteral("from"), QStringLiteral("Screenshot mode: the first day (yyyy-mm-dd)."),
      QStringLiteral("day"));
  const QCommandLineOption toOption(QStringLiteral("to"),
                                    QStringLiteral("Screenshot mode: the last day (yyyy-mm-dd)."),
                                    QStringLiteral("day"));
  const QCommandLineOption termOption(QStringLiteral("term"),
                                      QStringLiteral("Screenshot mode: the term (e.g. 1h)."),
                                      QStringLiteral("term"));
  const QCommandLineOption chartOption(
      QStringLiteral("chart"), QStringLiteral("Screenshot mode: shows the chart of the table."));
  parser.addOptions({screenshotOption, csvOption, fromOption, toOption, termOption, chartOption});
  parser.process(app);

  // The screenshot mode neither reads nor changes the user's remembered choices.
  const QTemporaryDir scratch;
  const bool screenshot = parser.isSet(screenshotOption);
  quarvel::TForm2 form(nullptr,
                       screenshot ? scratch.filePath(QStringLiteral("quarvel.ini")) : QString());
  if (!screenshot) {
    form.show();
    return app.exec();
  }

  const QString file = parser.value(screenshotOption);
  const QString csv = parser.value(csvOption);
  const QString term = parser.value(termOption);
  QDate from;
  QDate to;
  for (const auto& [option, day] : {std::pair{&fromOption, &from}, std::pair{&toOption, &to}}) {
    if (!parser.isSet(*option)) continue;
    *day = QDate::fromString(parser.value(*option), Qt::ISODate);
    if (!day->isValid()) {
      PrintError(QStringLiteral("--%1: not a day: %2")
                     .arg(option->names().constFirst(), parser.value(*option)));
      return 2;
    }
  }

  // No modal box in this mode: an error (e.g. a missing links.ini) goes to stderr, and the
  // picture is taken all the same.
  form.ErrorBox = [](const QString& title, const QString& text) {
    PrintError(QStringLiteral("%1: %2").arg(title, text));
  };
  form.show();
  form.activateWindow();

  // Waits for the first activation (it loads links.ini); past the limit, runs it directly.
  auto* poll = new QTimer(&form);
  poll->setInterval(20);
  int waitedMs = 0;
  QObject::connect(poll, &QTimer::timeout, &form, [&, poll]() mutable {
    waitedMs += poll->interval();
    const bool active = form.isActiveWindow();
    if (!active && waitedMs < kActivationWaitMs) return;
    poll->stop();
    if (!active) form.FormActivate();
    TakeScreenshot(form, file, csv, from, to, term, parser.isSet(chartOption));
  });
  poll->start();
  return app.exec();
}
