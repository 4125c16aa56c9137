#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/work_folder.h"
#include "common/error.h"
#include "common/messages.h"
#include "csvimport/csv_reader.h"
#include "gui/main_window.h"
#include "gui/work_folder_bar.h"
#include "xls/adapter/locale_settings.h"

namespace {

/// How long the screenshot mode waits for the window's first activation before it loads the
/// link list itself (a display without a window manager may never activate the window).
constexpr int kActivationWaitMs = 3000;
/// The pause between the last change and the grab, for the window to be painted.
constexpr int kSettleMs = 300;

void PrintError(const QString& text) {
  std::fprintf(stderr, "quarvel: %s\n", text.toLocal8Bit().constData());
}

/// Whether the command line only asks for a text (help, version): that needs no display.
bool OnlyPrintsText(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
        arg == "--version") {
      return true;
    }
  }
  return false;
}

/// The menu entry's start: works in ~/Quarvel, made with an example links.ini on the first
/// start. Returns the status line's text; an error leaves the current folder as it was.
QString EnterMenuWorkFolder() {
  const std::filesystem::path folder = quarvel::MenuWorkFolder(QDir::homePath().toStdString());
  const bool made = quarvel::PrepareWorkFolder(folder);
  std::error_code error;
  std::filesystem::current_path(folder, error);
  if (error) {
    quarvel::RaiseError(quarvel::msg::kCannotCreateWorkFolder, folder.c_str(),
                        error.message().c_str());
  }
  return QString::fromUtf8(quarvel::FormatText(
      made ? quarvel::msg::kWorkFolderMade : quarvel::msg::kWorkFolderTip, folder.c_str()));
}

/// The screenshot mode's work once the window is shown: fills in the optional inputs, loads the
/// CSV file into the grid, selects the first link, then grabs the window into `file`.
/// With `go`, presses Go once the inputs are set; the status line goes to stdout after the grab.
void TakeScreenshot(quarvel::TForm2& form, const QString& file, const QString& csv,
                    const QDate& from, const QDate& to, const QString& term, bool go, bool chart) {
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
  // The picture is taken once the Go, which runs on its own thread, has ended.
  auto grab = [&form, file, chart] {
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
      std::printf("status: %s\n", form.StatusText().toLocal8Bit().constData());
      QCoreApplication::exit(0);
    });
  };
  if (go) {
    QObject::connect(&form, &quarvel::TForm2::GoFinished, &form, grab, Qt::SingleShotConnection);
    form.Button1Click();
    if (!form.GoRunning()) grab();  // refused before it started
  } else {
    grab();
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(QString::fromLatin1(quarvel::msg::kApplicationTitle));
  QCoreApplication::setApplicationVersion(QStringLiteral(QUARVEL_VERSION));
  // --help and --version print and end without opening a display.
  const std::unique_ptr<QCoreApplication> app = OnlyPrintsText(argc, argv)
                                                    ? std::make_unique<QCoreApplication>(argc, argv)
                                                    : std::make_unique<QApplication>(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral(QUARVEL_DESKTOP_ID));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Downloads measurement series for the links of links.ini and writes them "
                     "as Excel 97-2003 workbooks, in the current folder."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption home_folder_option(
      QStringLiteral("home-folder"),
      QStringLiteral("Works in ~/Quarvel instead of the current folder; the first start makes it "
                     "with an example links.ini. The desktop menu starts the window so."));
  const QCommandLineOption screenshot_option(
      QStringLiteral("screenshot"),
      QStringLiteral("Shows the window, saves a picture of it to <file> (PNG) and exits."),
      QStringLiteral("file"));
  const QCommandLineOption csv_option(
      QStringLiteral("load-csv"),
      QStringLiteral("Screenshot mode: loads the comma-separated <file> into the grid first."),
      QStringLiteral("file"));
  const QCommandLineOption from_option(
      QStringLiteral("from"), QStringLiteral("Screenshot mode: the first day (yyyy-mm-dd)."),
      QStringLiteral("day"));
  const QCommandLineOption to_option(QStringLiteral("to"),
                                     QStringLiteral("Screenshot mode: the last day (yyyy-mm-dd)."),
                                     QStringLiteral("day"));
  const QCommandLineOption term_option(QStringLiteral("term"),
                                       QStringLiteral("Screenshot mode: the term (e.g. 1h)."),
                                       QStringLiteral("term"));
  const QCommandLineOption go_option(
      QStringLiteral("go"),
      QStringLiteral("Screenshot mode: presses Go for the first link before the picture is "
                     "taken, and prints the status line."));
  const QCommandLineOption chart_option(
      QStringLiteral("chart"), QStringLiteral("Screenshot mode: shows the chart of the table."));
  parser.addOptions({home_folder_option, screenshot_option, csv_option, from_option, to_option,
                     term_option, go_option, chart_option});
  parser.process(*app);
  if (qobject_cast<QApplication*>(app.get()) == nullptr) {
    // A help or version option given as the value of another option.
    std::fputs(parser.helpText().toLocal8Bit().constData(), stderr);
    return 1;
  }

  QString start_error;
  QString start_status;
  if (parser.isSet(home_folder_option)) {
    try {
      start_status = EnterMenuWorkFolder();
    } catch (const std::exception& error) {
      start_error = QString::fromUtf8(error.what());
    }
  }

  // The screenshot mode neither reads nor changes the user's remembered choices.
  const QTemporaryDir scratch;
  const bool screenshot = parser.isSet(screenshot_option);
  // The user's locale, read once: it types the downloads' texts.
  quarvel::TForm2 form(quarvel::LocaleFromEnvironment(), nullptr,
                       screenshot ? scratch.filePath(QStringLiteral("quarvel.ini")) : QString());
  new quarvel::TWorkFolderBar(form, QDir::currentPath());
  if (!start_status.isEmpty()) form.StatusLabel->SetText(start_status);
  if (!screenshot) {
    form.show();
    if (!start_error.isEmpty()) {
      form.ErrorBox(QString::fromLatin1(quarvel::msg::kApplicationTitle),
                    quarvel::ErrorBoxText(start_error));
    }
    return app->exec();
  }

  const QString file = parser.value(screenshot_option);
  const QString csv = parser.value(csv_option);
  const QString term = parser.value(term_option);
  const bool go = parser.isSet(go_option);
  QDate from;
  QDate to;
  for (const auto& [option, day] : {std::pair{&from_option, &from}, std::pair{&to_option, &to}}) {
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
  if (!start_error.isEmpty())
    form.ErrorBox(QString::fromLatin1(quarvel::msg::kApplicationTitle), start_error);
  form.show();
  form.activateWindow();

  // Waits for the first activation (it loads links.ini); past the limit, runs it directly.
  auto* poll = new QTimer(&form);
  poll->setInterval(20);
  int waited_ms = 0;
  QObject::connect(poll, &QTimer::timeout, &form, [&, poll]() mutable {
    waited_ms += poll->interval();
    const bool active = form.isActiveWindow();
    if (!active && waited_ms < kActivationWaitMs) return;
    poll->stop();
    if (!active) form.FormActivate();
    TakeScreenshot(form, file, csv, from, to, term, go, parser.isSet(chart_option));
  });
  poll->start();
  return app->exec();
}
