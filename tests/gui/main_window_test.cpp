// The main window on the offscreen platform: layout, link list, error box, remembered choices
// and the Go command.

#include "gui/main_window.h"

#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QLineSeries>
#include <QProgressDialog>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/stream.h"
#include "common/utf.h"
#include "net/loopback_server.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/xls_file.h"
#include "xls/sheets/workbook.h"

namespace quarvel {

// Exposes the delegate's text preparation.
class TLinkDelegateProbe : public TLinkItemDelegate {
 public:
  using TLinkItemDelegate::initStyleOption;
  using TLinkItemDelegate::TLinkItemDelegate;
};

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  struct TShownError {
    QString title;
    QString text;
  };

  // A window in a fresh working folder whose error box records instead of blocking; its
  // settings live in the test's folder.
  std::unique_ptr<TForm2> MakeForm(TLocaleSettings locale = UnitedStatesLocale()) {
    auto form = std::make_unique<TForm2>(std::move(locale), nullptr, SettingsFile());
    form->ErrorBox = [this](const QString& title, const QString& text) {
      errors_.push_back({title, text});
    };
    return form;
  }
  void WriteFile(const QString& name, const QByteArray& bytes) {
    QFile file(QDir::current().filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Answers /data with three lines of CSV and /empty with nothing; anything else is 404.
  static std::unique_ptr<testing::LoopbackServer> DataServer() {
    auto server = std::make_unique<testing::LoopbackServer>([](httplib::Server& s) {
      s.Get("/data", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("Time,Value,Flag\r\nt1,1.5,a\r\nt2,2.5,b\r\n", "text/csv");
      });
      s.Get("/empty", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("", "text/csv");
      });
    });
    if (server->Port() <= 0) qFatal("the loopback server did not start");
    return server;
  }
  static int ComboIndex(const QComboBox& box, const char* text) {
    const int index = box.findText(QString::fromLatin1(text));
    if (index < 0) qFatal("no entry %s", text);
    return index;
  }
  QString SettingsFile() const { return QDir(dir_->path()).filePath("settings/quarvel.ini"); }
  QStringList Workbooks() const { return QDir(dir_->path()).entryList({"*.xls"}, QDir::Files); }
  std::vector<QString> GridRow(TForm2& form, int row) {
    std::vector<QString> texts;
    for (int col = 0; col < form.DataGrid().ColCount(); ++col) {
      texts.push_back(QString::fromStdU16String(std::u16string(form.DataGrid().Cells(col, row))));
    }
    return texts;
  }

  // Presses Go and waits until the Go, which runs on its own thread, has ended.
  static void PressGo(TForm2& form) {
    QSignalSpy finished(&form, &TForm2::GoFinished);
    form.Button1Click();
    if (form.GoRunning()) QVERIFY(finished.wait(60000));
    QVERIFY(!form.GoRunning());
  }

  // Answers every request with `body`, in two pieces.
  class TFakeFetcher : public TUrlFetcher {
   public:
    THttpStatus Get(const std::string&, const THttpClient::TBodySink& sink) override {
      ++calls;
      const auto* data = reinterpret_cast<const uint8_t*>(body.data());
      const size_t half = body.size() / 2;
      sink(data, half);
      sink(data + half, body.size() - half);
      return THttpStatus{200, "OK", "text/csv"};
    }
    std::string body;  // set while no Go runs
    std::atomic<int> calls = 0;
  };
  // Holds a Go's worker at the first report that `matches` until the test releases it.
  class THold {
   public:
    explicit THold(std::function<bool(const TGoProgress&)> matches)
        : matches_(std::move(matches)) {}
    void OnReport(const TGoProgress& progress) {
      if (!matches_(progress)) return;
      std::unique_lock<std::mutex> guard(lock_);
      if (reached_) return;
      reached_ = true;
      changed_.wait_for(guard, std::chrono::seconds(60), [this] { return released_; });
    }
    bool Reached() {
      const std::lock_guard<std::mutex> guard(lock_);
      return reached_;
    }
    void Release() {
      const std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
      changed_.notify_all();
    }

   private:
    std::function<bool(const TGoProgress&)> matches_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
  };
  // A header and `rows` lines of a time and a value.
  static std::string LongSeries(int rows) {
    std::string body = "Time,Value\n";
    for (int i = 1; i <= rows; ++i)
      body += "t" + std::to_string(i) + "," + std::to_string(i) + "\n";
    return body;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString old_current_;
  std::vector<TShownError> errors_;

 private slots:
  void initTestCase() {
    // Whatever a window falls back to stays out of the user's own configuration.
    QStandardPaths::setTestModeEnabled(true);
  }
  void init() {
    errors_.clear();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    old_current_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
  }
  void cleanup() {
    QDir::setCurrent(old_current_);
    dir_.reset();
  }

  void controlsHaveTheirCaptionsPlacesAndStartValues() {
    auto form = MakeForm();
    const double s = form->Scale();
    auto px = [s](int v) { return static_cast<int>(std::lround(v * s)); };
    QCOMPARE(form->windowTitle(), QStringLiteral("Quarvel - Tolvane"));
    QCOMPARE(form->Panel1->height(), px(37));

    // Left to right, each at least as wide as its place in the 96-dpi layout (wider where its
    // text needs it), none overlapping the next, all inside the strip.
    QCOMPARE(form->ComboBox1->geometry(), QRect(px(12), px(8), px(209), px(22)));
    const std::vector<std::pair<QWidget*, int>> strip = {
        {form->ComboBox1, 209}, {form->DateTimePicker1, 93}, {form->DateTimePicker2, 93},
        {form->ComboBox2, 45},  {form->CheckBox1, 0},        {form->Button1, 94}};
    for (size_t i = 0; i < strip.size(); ++i) {
      const QRect r = strip[i].first->geometry();
      QVERIFY2(r.width() >= px(strip[i].second), qPrintable(strip[i].first->objectName()));
      QCOMPARE(r.top(), px(8));
      if (i > 0) {
        QVERIFY2(r.left() > strip[i - 1].first->geometry().right() + px(10),
                 qPrintable(strip[i].first->objectName()));
      }
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{form->DateTimePicker1, form->DateTimePicker2,
                                         form->ComboBox2, form->CheckBox1, form->Button1}) {
      QCOMPARE(w->height(), px(21));
    }
    // The check box's and the button's texts fit.
    QVERIFY(form->CheckBox1->width() >= form->CheckBox1->sizeHint().width());
    QVERIFY(form->Button1->width() >= form->Button1->sizeHint().width());
    // The window is the original size unless the strip needs more width.
    const int strip_right = form->Button1->geometry().right() + 1 + px(9);
    QCOMPARE(form->size(), QSize(std::max(px(635), strip_right), px(299)));

    QCOMPARE(form->ComboBox1->count(), 0);
    QCOMPARE(form->ComboBox1->currentIndex(), -1);
    QVERIFY(!form->ComboBox1->isEditable());
    QCOMPARE(form->ComboBox1->maxVisibleItems(), 8);
    for (QDateEdit* picker : {form->DateTimePicker1, form->DateTimePicker2}) {
      QCOMPARE(picker->date(), QDate(2018, 6, 8));
      QVERIFY(picker->calendarPopup());
    }
    QVERIFY(!form->ComboBox2->isEditable());
    QStringList terms;
    for (int i = 0; i < form->ComboBox2->count(); ++i) terms << form->ComboBox2->itemText(i);
    QCOMPARE(terms, QStringList({"15m", "30m", "1h", "2h", "6h", "8h", "24h"}));
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("15m"));
    QCOMPARE(form->CheckBox1->text(), QStringLiteral("Header and time column"));
    QVERIFY(!form->CheckBox1->isChecked());
    QCOMPARE(form->Button1->text(), QStringLiteral("Go"));
    QVERIFY(!form->Button1->isEnabled());
    QVERIFY(form->StatusText().isEmpty());
  }

  void termListShowsEveryEntryWhole() {
    auto form = MakeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QComboBox* box = form->ComboBox2;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    option.frame = true;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    QVERIFY(field.width() > 0);
    for (int i = 0; i < box->count(); ++i) {
      // The label is drawn one pixel in from each side of the field.
      const int advance = box->fontMetrics().horizontalAdvance(box->itemText(i));
      QVERIFY2(advance + 2 <= field.width(), qPrintable(QStringLiteral("%1: %2 px in a %3 px field")
                                                            .arg(box->itemText(i))
                                                            .arg(advance)
                                                            .arg(field.width())));
    }
  }

  void datePickersShowEveryDayWhole() {
    auto form = MakeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    for (QDateEdit* picker : {form->DateTimePicker1, form->DateTimePicker2}) {
      auto* edit = picker->findChild<QLineEdit*>();
      QVERIFY(edit != nullptr);
      for (int month = 1; month <= 12; ++month) {
        for (int day : {10, 20, 28}) {
          picker->setDate(QDate(2018, month, day));
          // QLineEdit keeps 2 px on each side and scrolls once text and cursor pass the rest.
          const int advance = edit->fontMetrics().horizontalAdvance(edit->text());
          QVERIFY2(advance + 5 <= edit->width(),
                   qPrintable(QStringLiteral("%1: %2 px in a %3 px field")
                                  .arg(edit->text())
                                  .arg(advance)
                                  .arg(edit->width())));
        }
      }
    }
  }

  void windowDoesNotShrinkPastTheStrip() {
    auto form = MakeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QSize minimum = form->minimumSize();
    QVERIFY(minimum.width() > form->Button1->geometry().right());
    QVERIFY(minimum.height() > form->Panel1->height() + form->statusBar()->height());
    form->resize(100, 60);
    QTRY_COMPARE(form->size(), minimum);
    QVERIFY(form->Button1->geometry().right() < form->Panel1->width());
    QVERIFY(form->DataGrid1->height() > form->DataGrid1->horizontalHeader()->height());

    // Enlarging the window enlarges the grid; the strip stays as it was.
    const QRect button = form->Button1->geometry();
    form->resize(minimum + QSize(200, 100));
    QTRY_COMPARE(form->width(), minimum.width() + 200);
    QCOMPARE(form->Button1->geometry(), button);
    QCOMPARE(form->Panel1->height(), static_cast<int>(std::lround(37 * form->Scale())));
  }

  void gridShowsFiveColumnsNineRowsAndAFixedBoldHeader() {
    auto form = MakeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    TGridView* view = form->DataGrid1;
    const double s = form->Scale();
    QCOMPARE(view->model()->columnCount(), 5);
    QCOMPARE(view->model()->rowCount(), 9);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!view->verticalHeader()->isVisible());
    QCOMPARE(view->rowHeight(0), static_cast<int>(std::lround(22 * s)));
    QCOMPARE(view->horizontalHeader()->height(), static_cast<int>(std::lround(22 * s)));
    // Stretched columns share the viewport's width.
    int total = 0;
    for (int c = 0; c < 5; ++c) total += view->columnWidth(c);
    QCOMPARE(total, view->viewport()->width());
    // Panel and the grid's tab fill the client area above the status line.
    QCOMPARE(form->Panel1->height() + form->Views->height() + form->statusBar()->height(),
             form->height());
    QCOMPARE(form->Views->currentWidget(), view);

    // Row 0 goes to the header in the bold fixed font; row 1 is the view's first row.
    form->DataGrid().SetCells(2, 0, u"Head");
    form->DataGrid().SetCells(2, 1, u"Body");
    QCOMPARE(view->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Head"));
    QVERIFY(view->model()->headerData(2, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    const QModelIndex body = view->model()->index(0, 2);
    QCOMPARE(body.data().toString(), QStringLiteral("Body"));
    QVERIFY(!body.data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(!(view->model()->flags(body) & Qt::ItemIsEditable));

    // The model follows a grid that grows.
    form->DataGrid().SetRowCount(20);
    QCOMPARE(view->model()->rowCount(), 19);
  }

  void gridColumnsStretchOrScroll_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("few short columns share the width") << 3 << "1.5" << false;
    QTest::newRow("many dates need a scroll bar") << 12 << "2018-06-08 20:50:14" << true;
    QTest::newRow("one long text needs a scroll bar") << 1 << QString(300, QChar(u'W')) << true;
  }
  void gridColumnsStretchOrScroll() {
    QFETCH(int, columns);
    QFETCH(QString, text);
    QFETCH(bool, scrolls);
    auto form = MakeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    TDataGrid& grid = form->DataGrid();
    grid.SetColCount(columns);
    for (int col = 0; col < columns; ++col) {
      grid.SetCells(col, 0, u"Head " + QString::number(col).toStdU16String());
      for (int row = 1; row < grid.RowCount(); ++row)
        grid.SetCells(col, row, text.toStdU16String());
    }
    TGridView* view = form->DataGrid1;
    QTRY_COMPARE(view->model()->columnCount(), columns);
    QTest::qWait(20);  // the widths follow on the next pass of the event loop

    int total = 0;
    for (int col = 0; col < columns; ++col) {
      // Every column holds its header and its texts whole.
      QVERIFY2(view->columnWidth(col) >= view->NeededColumnWidth(col),
               qPrintable(QString::number(col)));
      QVERIFY(view->columnWidth(col) >= view->fontMetrics().horizontalAdvance(text));
      total += view->columnWidth(col);
    }
    QScrollBar* bar = view->horizontalScrollBar();
    if (scrolls) {
      QVERIFY(total > view->viewport()->width());
      QTRY_VERIFY(bar->isVisible());
      QCOMPARE(bar->maximum(), total - view->viewport()->width());
    } else {
      QCOMPARE(total, view->viewport()->width());
      QCOMPARE(bar->maximum(), 0);
    }
  }

  void tabOrderRunsFromTheGridAlongTheStrip() {
    auto form = MakeForm();
    const std::vector<QWidget*> expected = {
        form->DataGrid1, form->ComboBox1, form->DateTimePicker1, form->DateTimePicker2,
        form->ComboBox2, form->CheckBox1, form->CheckBox2,       form->Button1};
    std::vector<QWidget*> seen;
    QWidget* w = form->DataGrid1;
    do {
      if (std::find(expected.begin(), expected.end(), w) != expected.end() &&
          std::find(seen.begin(), seen.end(), w) == seen.end()) {
        seen.push_back(w);
      }
      w = w->nextInFocusChain();
    } while (w != form->DataGrid1);
    QCOMPARE(seen, expected);
  }

  void tabLeavesTheGrid_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("next");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << "ComboBox1";
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << "Button1";
  }
  void tabLeavesTheGrid() {
    QFETCH(int, key);
    QFETCH(QString, next);
    WriteFile("links.ini", "Station A|http://127.0.0.1:1/\n");
    auto form = MakeForm();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_COMPARE(form->ComboBox1->count(), 1);
    form->ComboBox1->setCurrentIndex(0);  // Go takes the focus only when enabled
    form->DataGrid1->setFocus();
    form->DataGrid1->setCurrentIndex(form->DataGrid1->model()->index(1, 1));
    QTRY_VERIFY(form->DataGrid1->hasFocus());
    QTest::keyClick(form->DataGrid1, static_cast<Qt::Key>(key));
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    QCOMPARE(focus->objectName(), next);
  }

  void linkEntriesShowFieldOne_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("name and url") << "Station A|http://x/#DATE|more"
                                  << "Station A";
    QTest::newRow("no separator") << "just a name"
                                  << "just a name";
    QTest::newRow("empty line") << ""
                                << "";
    QTest::newRow("empty name") << "|http://x"
                                << "";
    QTest::newRow("spaces kept") << " a |b"
                                 << " a ";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Zürich|u") << QString::fromUtf8("Zürich");
  }
  void linkEntriesShowFieldOne() {
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QCOMPARE(LinkDisplayText(line), shown);

    QStandardItemModel model;
    model.appendRow(new QStandardItem(line));
    TLinkDelegateProbe delegate(16, nullptr);
    QStyleOptionViewItem option;
    delegate.initStyleOption(&option, model.index(0, 0));
    QCOMPARE(option.text, shown);
    QCOMPARE(delegate.sizeHint(option, model.index(0, 0)).height(), 16);
  }

  void errorBoxTextEndsWithAFullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "File is empty"
                            << "File is empty.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("below full stop") << "Really!"
                                     << "Really!";
    QTest::newRow("hyphen") << "a-"
                            << "a-";
    QTest::newRow("slash is above") << "dir/"
                                    << "dir/.";
    QTest::newRow("digit") << "code 7"
                           << "code 7.";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Fehler ä") << QString::fromUtf8("Fehler ä.");
    QTest::newRow("empty") << ""
                           << "";
  }
  void errorBoxTextEndsWithAFullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
  }

  void missingLinkFileIsReportedAndLeavesTheListEmpty() {
    auto form = MakeForm();
    form->FormActivate();
    QCOMPARE(form->ComboBox1->count(), 0);
    QCOMPARE(errors_.size(), size_t{1});
    QCOMPARE(errors_[0].title, QStringLiteral("Quarvel"));
    const QString full = QDir(dir_->path()).absoluteFilePath("links.ini");
    QVERIFY2(errors_[0].text.contains(full), qPrintable(errors_[0].text));
    QVERIFY(errors_[0].text.endsWith('.'));
  }

  void firstActivationLoadsEveryLineOnce() {
    WriteFile("links.ini", "\xEF\xBB\xBFStation A|http://a\r\n\nno separator\rZ\xC3\xBCrich|u\n");
    auto form = MakeForm();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_COMPARE(form->ComboBox1->count(), 4);
    QCOMPARE(form->ComboBox1->itemText(0), QStringLiteral("Station A|http://a"));
    QCOMPARE(form->ComboBox1->itemText(1), QString());
    QCOMPARE(form->ComboBox1->itemText(2), QStringLiteral("no separator"));
    QCOMPARE(form->ComboBox1->itemText(3), QString::fromUtf8("Zürich|u"));
    QCOMPARE(form->ComboBox1->currentIndex(), -1);
    QVERIFY(errors_.empty());

    // Later activations do not read the file again.
    WriteFile("links.ini", "Other|x\n");
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(form->ComboBox1->count(), 4);
  }

  void goThatFailsShowsOneBoxAndWritesNoWorkbook_data() {
    QTest::addColumn<int>("link");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing selected") << -1 << "No link is selected";
    QTest::newRow("error status") << 1 << "Station A: the server answered 404 Not Found";
    QTest::newRow("no URL") << 2 << "Bare: the link has no URL";
    QTest::newRow("empty answer") << 3 << "Empty: the server sent no data";
  }
  void goThatFailsShowsOneBoxAndWritesNoWorkbook() {
    QFETCH(int, link);
    QFETCH(QString, reason);
    auto server = DataServer();
    WriteFile("links.ini", QByteArray("Good|") + server->Url("/data").c_str() + "\nStation A|" +
                               server->Url("/missing").c_str() + "\nBare\nEmpty|" +
                               server->Url("/empty").c_str() + "\n");
    auto form = MakeForm();
    form->FormActivate();

    // A good Go first: its data and its workbook are what the failed one must leave alone.
    form->ComboBox1->setCurrentIndex(0);
    PressGo(*form);
    QVERIFY(errors_.empty());
    QCOMPARE(Workbooks(), QStringList({"Good_20180608-20180608_15m.xls"}));
    QVERIFY(form->StatusText().startsWith("Workbook written: "));

    form->ComboBox1->setCurrentIndex(link);
    PressGo(*form);
    QCOMPARE(errors_.size(), size_t{1});
    QCOMPARE(errors_[0].title, QStringLiteral("Quarvel"));
    QCOMPARE(errors_[0].text, reason + ".");
    QCOMPARE(form->StatusText(), "No workbook was written: " + reason);
    QCOMPARE(Workbooks(), QStringList({"Good_20180608-20180608_15m.xls"}));
    QCOMPARE(GridRow(*form, 0)[1], QStringLiteral("Value"));
    QCOMPARE(GridRow(*form, 2)[0], QStringLiteral("t2"));
  }

  void goIsOffWithoutALinkAndEnterRunsIt_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
  }
  void goIsOffWithoutALinkAndEnterRunsIt() {
    QFETCH(int, key);
    auto server = DataServer();
    WriteFile("links.ini", QByteArray("Station A|") + server->Url("/data").c_str() + "\n");
    auto form = MakeForm();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_COMPARE(form->ComboBox1->count(), 1);
    QVERIFY(!form->Button1->isEnabled());
    form->ComboBox1->setCurrentIndex(0);
    QVERIFY(form->Button1->isEnabled());
    form->ComboBox1->setCurrentIndex(-1);
    QVERIFY(!form->Button1->isEnabled());
    form->ComboBox1->setCurrentIndex(0);

    form->Button1->setFocus();
    QTRY_VERIFY(form->Button1->hasFocus());
    QTest::keyClick(form->Button1, static_cast<Qt::Key>(key));
    QVERIFY(form->GoRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!form->GoRunning(), 30000);
    QCOMPARE(Workbooks(), QStringList({"Station A_20180608-20180608_15m.xls"}));
    QVERIFY(errors_.empty());
    QCOMPARE(GridRow(*form, 1)[0], QStringLiteral("t1"));
  }

  void wholeTableStartsTheSheetAtTheHeader_data() {
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QString>("a1");
    QTest::addColumn<QString>("a2");
    QTest::newRow("off: from the second row and column") << false << "1.5"
                                                         << "2.5";
    QTest::newRow("on: header line and time column") << true << "Time"
                                                     << "t1";
  }
  void wholeTableStartsTheSheetAtTheHeader() {
    QFETCH(bool, whole);
    QFETCH(QString, a1);
    QFETCH(QString, a2);
    auto server = DataServer();
    WriteFile("links.ini", QByteArray("Station A|") + server->Url("/data").c_str() + "\n");
    auto form = MakeForm();
    form->FormActivate();
    form->ComboBox1->setCurrentIndex(0);
    form->CheckBox1->setChecked(whole);
    PressGo(*form);
    QVERIFY(errors_.empty());

    TXLSFile file;
    file.OpenFile(QDir(dir_->path()).filePath("Station A_20180608-20180608_15m.xls").toStdString());
    file.SetActiveSheet(1);
    QCOMPARE(QString::fromStdString(ValueToText(file.GetCellValue(1, 1))), a1);
    QCOMPARE(QString::fromStdString(ValueToText(file.GetCellValue(2, 1))), a2);
  }

  void choicesAreRememberedAcrossARestart() {
    WriteFile("links.ini", "Station A|http://a\nStation B|http://b\n");
    {
      auto form = MakeForm();
      form->FormActivate();
      form->ComboBox1->setCurrentIndex(1);
      form->DateTimePicker1->setDate(QDate(2019, 5, 20));
      form->DateTimePicker2->setDate(QDate(2019, 5, 31));
      form->ComboBox2->setCurrentIndex(ComboIndex(*form->ComboBox2, "6h"));
      form->CheckBox1->setChecked(true);
      form->show();
      QVERIFY(form->close());
    }
    QVERIFY(QFile::exists(SettingsFile()));
    // The link is found again by its name, wherever the list now has it.
    WriteFile("links.ini", "New|http://n\nStation A|http://a\nStation B|http://b2\n");
    auto form = MakeForm();
    QCOMPARE(form->DateTimePicker1->date(), QDate(2019, 5, 20));
    QCOMPARE(form->DateTimePicker2->date(), QDate(2019, 5, 31));
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("6h"));
    QVERIFY(form->CheckBox1->isChecked());
    form->FormActivate();
    QCOMPARE(form->ComboBox1->currentIndex(), 2);
    QVERIFY(form->Button1->isEnabled());

    // A link that is gone leaves the list without a selection.
    WriteFile("links.ini", "Other|http://o\n");
    auto third = MakeForm();
    third->FormActivate();
    QCOMPARE(third->ComboBox1->currentIndex(), -1);
    QVERIFY(!third->Button1->isEnabled());
  }

  void goRemembersTheChoicesItRanWith() {
    WriteFile("links.ini", "Bare\n");
    {
      auto form = MakeForm();
      form->FormActivate();
      form->ComboBox1->setCurrentIndex(0);
      form->ComboBox2->setCurrentIndex(ComboIndex(*form->ComboBox2, "24h"));
      PressGo(*form);  // fails: the link has no URL
      QCOMPARE(errors_.size(), size_t{1});
    }
    auto form = MakeForm();
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("24h"));
    form->FormActivate();
    QCOMPARE(form->ComboBox1->currentIndex(), 0);
  }

  // Serves /a: four rows of date-times, two value columns and a text column; /b: two rows of
  // another table, numbered without times.
  static std::unique_ptr<testing::LoopbackServer> SeriesServer() {
    auto server = std::make_unique<testing::LoopbackServer>([](httplib::Server& s) {
      s.Get("/a", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            "Timestamp,Temperature,Station,Humidity\r\n"
            "2018-06-08 00:00,7.3,north,81\r\n2018-06-08 00:15,7.1,north,82\r\n"
            "2018-06-08 00:30,6.8,north,84\r\n2018-06-08 06:45,6.9,north,83\r\n",
            "text/csv");
      });
      s.Get("/b", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("Run,Wind\r\nfirst,3.5\r\nsecond,4.5\r\n", "text/csv");
      });
    });
    if (server->Port() <= 0) qFatal("the loopback server did not start");
    return server;
  }
  static QStringList LineNames(const TChartView& chart) {
    QStringList names;
    for (QLineSeries* line : chart.Lines()) names << line->name();
    return names;
  }

  void chartShowsTheDownloadedSeriesAndFollowsTheNextGo() {
    auto server = SeriesServer();
    WriteFile("links.ini", QByteArray("A|") + server->Url("/a").c_str() + "\nB|" +
                               server->Url("/b").c_str() + "\n");
    auto form = MakeForm();
    form->show();
    form->FormActivate();
    form->ComboBox1->setCurrentIndex(0);
    PressGo(*form);
    QVERIFY(errors_.empty());

    // One line per column of numbers, named by its header; the text column is left out.
    QCOMPARE(LineNames(*form->Chart1), QStringList({"Temperature", "Humidity"}));
    for (QLineSeries* line : form->Chart1->Lines()) QCOMPARE(line->count(), 4);
    QCOMPARE(form->Chart1->Lines()[0]->at(2).y(), 6.8);
    QCOMPARE(form->Chart1->Lines()[1]->at(3).y(), 83.0);
    // The time axis spans the first and the last timestamp, in local time.
    auto* time = qobject_cast<QDateTimeAxis*>(form->Chart1->XAxis());
    QVERIFY(time != nullptr);
    QCOMPARE(time->min(), QDateTime(QDate(2018, 6, 8), QTime(0, 0)));
    QCOMPARE(time->max(), QDateTime(QDate(2018, 6, 8), QTime(6, 45)));
    QCOMPARE(time->format(), QLocale::system().dateTimeFormat(QLocale::ShortFormat));
    QCOMPARE(form->Chart1->Lines()[0]->at(1).x(),
             double(QDateTime(QDate(2018, 6, 8), QTime(0, 15)).toMSecsSinceEpoch()));
    QVERIFY(form->Chart1->chart()->legend()->isVisible());

    // Hovering a line names it, its value and the time of the nearest point.
    QLineSeries* temperature = form->Chart1->Lines()[0];
    emit temperature->hovered(QPointF(temperature->at(1).x() + 1000, 7.2), true);
    QCOMPARE(form->Chart1->HoverText(),
             form->Chart1->PointText("Temperature", temperature->at(1).x(), 7.1));
    QVERIFY2(form->Chart1->HoverText().contains(QLocale::system().toString(7.1)) &&
                 form->Chart1->HoverText().contains(QLocale::system().toString(
                     QDateTime(QDate(2018, 6, 8), QTime(0, 15)), QLocale::ShortFormat)),
             qPrintable(form->Chart1->HoverText()));

    // The next Go replaces the lines at once: no times there, so the rows are numbered.
    form->ComboBox1->setCurrentIndex(1);
    PressGo(*form);
    QVERIFY(errors_.empty());
    QCOMPARE(LineNames(*form->Chart1), QStringList({"Wind"}));
    QCOMPARE(form->Chart1->chart()->series().size(), 1);
    QCOMPARE(form->Chart1->Lines()[0]->count(), 2);
    QCOMPARE(form->Chart1->Lines()[0]->at(1), QPointF(2, 4.5));
    auto* rows = qobject_cast<QValueAxis*>(form->Chart1->XAxis());
    QVERIFY(rows != nullptr);
    QCOMPARE(form->Chart1->chart()->axes().size(), 2);
  }

  void chartTabAndChartSheetAreRememberedAndTheSheetIsWritten() {
    auto server = SeriesServer();
    WriteFile("links.ini", QByteArray("A|") + server->Url("/a").c_str() + "\n");
    {
      auto form = MakeForm();
      QCOMPARE(form->Views->currentWidget(), form->DataGrid1);
      QVERIFY(!form->CheckBox2->isChecked());
      form->Views->setCurrentWidget(form->Chart1);  // one click on the tab
      form->CheckBox2->setChecked(true);
      form->FormActivate();
      form->ComboBox1->setCurrentIndex(0);
      PressGo(*form);
      QVERIFY(errors_.empty());
    }
    auto form = MakeForm();
    QCOMPARE(form->Views->currentWidget(), form->Chart1);
    QVERIFY(form->CheckBox2->isChecked());

    // The workbook got a chart sheet after the data sheet.
    TXLSFile file;
    file.OpenFile(QDir(dir_->path()).filePath("A_20180608-20180608_15m.xls").toStdString());
    QCOMPARE(file.SheetCount(), 2);
    QVERIFY(file.Workbook().IsWorksheet(0));
    QVERIFY(!file.Workbook().IsWorksheet(1));
    file.SetActiveSheet(1);
    const std::u16string data = file.GetActiveSheetName();
    file.SetActiveSheet(2);
    QCOMPARE(file.GetActiveSheetName(), data + u" chart");
  }

  void goDownloadsIntoTheGridAndNamesTheWorkbook() {
    std::mutex lock;
    std::string requested;
    testing::LoopbackServer server([&](httplib::Server& s) {
      s.Get("/data", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard<std::mutex> guard(lock);
        requested = request.get_param_value("range") + " " + request.get_param_value("term");
        response.set_content("Time,Value,Flag\r\nt1,1.5,a\r\nt2,2.5,b\r\n", "text/csv");
      });
    });
    QVERIFY(server.Port() > 0);
    WriteFile("links.ini", QByteArray("Station A|") +
                               server.Url("/data?range=#DATE&term=#TERM").c_str() +
                               "\nOther|http://127.0.0.1:1/\n");
    auto form = MakeForm();
    form->FormActivate();
    form->ComboBox1->setCurrentIndex(0);
    form->DateTimePicker2->setDate(QDate(2018, 6, 10));
    form->ComboBox2->setCurrentIndex(2);
    PressGo(*form);

    QVERIFY(errors_.empty());
    {
      std::lock_guard<std::mutex> guard(lock);
      QCOMPARE(requested, std::string("20180608-20180610 1h"));
    }
    QCOMPARE(GridRow(*form, 0)[1], QStringLiteral("Value"));
    QCOMPARE(GridRow(*form, 2)[0], QStringLiteral("t2"));
    QCOMPARE(form->DataGrid1->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Time"));
    QCOMPARE(form->DataGrid1->model()->index(1, 2).data().toString(), QStringLiteral("b"));
    const QString book = QDir(dir_->path()).absoluteFilePath("Station A_20180608-20180610_1h.xls");
    QVERIFY(QFile::exists(book));
    QCOMPARE(form->StatusText(), "Workbook written: " + book);
    QCOMPARE(form->StatusLabel->toolTip(), form->StatusText());
    QCOMPARE(QFileInfo(QDir(dir_->path()).filePath("data.tmp")).size(), 37);

    // The same link, days and term again: a sheet is appended, and the status line names it.
    PressGo(*form);
    QVERIFY(errors_.empty());
    TXLSFile file;
    file.OpenFile(book.toStdString());
    QCOMPARE(file.SheetCount(), 2);
    file.SetActiveSheet(2);
    const QString sheet = QString::fromStdU16String(file.GetActiveSheetName());
    QVERIFY(!sheet.isEmpty());
    QCOMPARE(form->StatusText(), QStringLiteral("Sheet \"%1\" appended to %2").arg(sheet, book));
  }

  // A series longer than a sheet goes on on a second sheet; the status line counts the sheets
  // and rows, the first time and when Go appends them again.
  void longSeriesStatusCountsSheetsAndRows() {
    std::string body = "Time,Value\n";
    for (int i = 1; i <= 70000; ++i)
      body += "t" + std::to_string(i) + "," + std::to_string(i) + "\n";
    testing::LoopbackServer server([&body](httplib::Server& s) {
      s.Get("/data", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "text/csv");
      });
    });
    QVERIFY(server.Port() > 0);
    WriteFile("links.ini", QByteArray("Station A|") + server.Url("/data").c_str() + "\n");
    auto form = MakeForm();
    form->FormActivate();
    form->ComboBox1->setCurrentIndex(0);
    PressGo(*form);
    QVERIFY(errors_.empty());
    const QString book =
        QDir(dir_->path())
            .absoluteFilePath("Station A_" + form->DateTimePicker1->date().toString("yyyyMMdd") +
                              "-" + form->DateTimePicker2->date().toString("yyyyMMdd") + "_" +
                              form->ComboBox2->currentText() + ".xls");
    QCOMPARE(form->StatusText(), "Workbook written: " + book + ": 2 sheets, 70,000 rows");

    PressGo(*form);
    QVERIFY(errors_.empty());
    TXLSFile file;
    file.OpenFile(book.toStdString());
    QCOMPARE(file.SheetCount(), 4);
    file.SetActiveSheet(3);
    const QString third = QString::fromStdU16String(file.GetActiveSheetName());
    file.SetActiveSheet(4);
    QCOMPARE(QString::fromStdU16String(file.GetActiveSheetName()), third + " (2)");
    QCOMPARE(form->StatusText(),
             QStringLiteral("Sheets \"%1\" to \"%1 (2)\" appended to %2: 2 sheets, 70,000 rows")
                 .arg(third, book));
  }

  // A German user and a link without a data locale whose numbers show decimal points: they are
  // read with them (in the workbook and the chart), and the status line says so after the
  // workbook's name.
  void decimalSeparatorOfTheDataIsNamedInTheStatusLine() {
    testing::LoopbackServer server([](httplib::Server& s) {
      s.Get("/data", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("Time,Wind,Pressure\nt1,2.0,1006.9\nt2,12.5,1007.1\n", "text/csv");
      });
    });
    QVERIFY(server.Port() > 0);
    WriteFile("links.ini", QByteArray("Station A|") + server.Url("/data").c_str() + "\n");
    auto form = MakeForm(LocaleFromName("de_DE.UTF-8"));
    form->FormActivate();
    form->ComboBox1->setCurrentIndex(0);
    PressGo(*form);
    QVERIFY(errors_.empty());
    const QString book =
        QDir(dir_->path())
            .absoluteFilePath("Station A_" + form->DateTimePicker1->date().toString("yyyyMMdd") +
                              "-" + form->DateTimePicker2->date().toString("yyyyMMdd") + "_" +
                              form->ComboBox2->currentText() + ".xls");
    QCOMPARE(form->StatusText(),
             "Workbook written: " + book + "; numbers read with '.' as the decimal separator");
    TXLSFile file;
    file.OpenFile(book.toStdString());
    QCOMPARE(ValueToText(file.GetCellValue(1, 1)), std::string("2"));
    QCOMPARE(ValueToText(file.GetCellValue(2, 2)), std::string("1007.1"));
    // The chart reads the numbers as the workbook does: both columns, at their values.
    QCOMPARE(LineNames(*form->Chart1), QStringList({"Wind", "Pressure"}));
    QCOMPARE(form->Chart1->Lines()[0]->at(1).y(), 12.5);
  }

  void longStatusIsElidedInTheMiddle() {
    auto server = DataServer();
    WriteFile("links.ini", QByteArray("Station A|") + server->Url("/data").c_str() + "\n");
    QString folder = dir_->path();
    for (int i = 0; i < 8; ++i) folder += "/a-rather-long-folder-name-" + QString::number(i);
    QVERIFY(QDir().mkpath(folder));
    auto form = MakeForm();
    form->GoCommand().WorkingFolder = folder.toStdString();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_COMPARE(form->ComboBox1->count(), 1);
    form->ComboBox1->setCurrentIndex(0);
    PressGo(*form);
    QVERIFY2(errors_.empty(), errors_.empty() ? "" : qPrintable(errors_[0].text));

    const QString full = "Workbook written: " + folder + "/Station A_20180608-20180608_15m.xls";
    QCOMPARE(form->StatusText(), full);
    QCOMPARE(form->StatusLabel->toolTip(), full);
    const QString shown = form->StatusLabel->ShownText();
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY2(shown.startsWith("Workbook written: "), qPrintable(shown));
    QVERIFY2(shown.endsWith("_15m.xls"), qPrintable(shown));
    QVERIFY(form->StatusLabel->fontMetrics().horizontalAdvance(shown) <=
            form->StatusLabel->contentsRect().width());
    // The long text does not hold the window wide.
    QVERIFY(form->minimumWidth() < form->StatusLabel->fontMetrics().horizontalAdvance(full));
  }
  void cancelInTheProgressDialogStopsTheGoWithoutAWorkbook() {
    // A slow answer: 200 lines, one every 10 ms, unless the client goes away; of a type the
    // server does not compress, whose compressor would hold the lines back.
    constexpr int kLines = 200;
    testing::LoopbackServer server([](httplib::Server& s) {
      s.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [line = 0](size_t, httplib::DataSink& sink) mutable {
              if (line == kLines) {
                sink.done();
                return true;
              }
              const std::string text = "r" + std::to_string(line++) + ",v\n";
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
              return sink.write(text.data(), text.size());
            });
      });
    });
    QVERIFY(server.Port() > 0);
    WriteFile("links.ini", QByteArray("Slow|") + server.Url("/slow").c_str() + "\n");
    auto form = MakeForm();
    form->FormActivate();
    form->ComboBox1->setCurrentIndex(0);

    QString label_at_cancel;
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
      auto* dialog = form->findChild<QProgressDialog*>();
      if (dialog == nullptr || !dialog->isVisible() || dialog->wasCanceled()) return;
      if (!dialog->labelText().startsWith("Downloading Slow: ")) return;
      label_at_cancel = dialog->labelText();
      dialog->cancel();
    });
    canceller.start(100);
    PressGo(*form);
    canceller.stop();

    QVERIFY2(!label_at_cancel.isEmpty(), "the progress dialog never showed the bytes received");
    // A cancel is the user's wish, not an error: no box, and the status line says what happened.
    QVERIFY(errors_.empty());
    QCOMPARE(form->StatusText(), QStringLiteral("Cancelled; no workbook was written"));
    // data.tmp keeps what arrived; the grid and the folder are as they were.
    const qint64 kept = QFileInfo(QDir(dir_->path()).filePath("data.tmp")).size();
    QVERIFY(kept > 0);
    QVERIFY(kept < 200 * 5);
    for (int row = 0; row < form->DataGrid().RowCount(); ++row) {
      for (const QString& text : GridRow(*form, row)) QVERIFY(text.isEmpty());
    }
    QVERIFY(Workbooks().isEmpty());
  }

  // The window's thread goes on while the worker is in each step of a Go: the worker waits in
  // each step until the window's timer has fired three more times, which it never would if the
  // step ran on the window's thread. The dialog names each step as it comes.
  void windowKeepsRunningInEveryStepOfAGo() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TFakeFetcher fetcher;
    fetcher.body = LongSeries(70000);  // two sheets
    WriteFile("links.ini", "Station A|fake://data\n");
    auto form = MakeForm();
    form->GoCommand().SetFetcher(&fetcher);
    form->FormActivate();
    form->ComboBox1->setCurrentIndex(0);

    std::mutex lock;
    std::condition_variable ticked;
    int ticks = 0;
    bool timed_out = false;
    QStringList labels;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const std::lock_guard<std::mutex> guard(lock);
      if (auto* dialog = form->findChild<QProgressDialog*>()) {
        if (labels.isEmpty() || labels.back() != dialog->labelText()) labels << dialog->labelText();
      }
      ++ticks;
      ticked.notify_all();
    });
    timer.start(20);
    // Each step once, and the export once per sheet: {phase, sheet}.
    std::vector<std::pair<TGoPhase, int>> held;
    form->WorkerProbe = [&](const TGoProgress& progress) {
      const bool counted = progress.Phase == TGoPhase::Load ||
                           (progress.Phase == TGoPhase::Export && progress.SheetCount > 0) ||
                           (progress.Phase == TGoPhase::Download && progress.Done > 0);
      const std::pair<TGoPhase, int> step{progress.Phase, progress.Sheet};
      if (!counted || std::find(held.begin(), held.end(), step) != held.end()) return;
      held.push_back(step);
      // The timer fires on, and the dialog comes to show the step.
      const QString shows = progress.Phase == TGoPhase::Download ? "Downloading Station A: "
                            : progress.Phase == TGoPhase::Load
                                ? "Reading "
                                : QStringLiteral("Writing sheet %1 ").arg(progress.Sheet);
      std::unique_lock<std::mutex> guard(lock);
      const int until = ticks + 3;
      if (!ticked.wait_for(guard, std::chrono::seconds(30), [&] {
            return ticks >= until && !labels.isEmpty() && labels.back().startsWith(shows);
          })) {
        timed_out = true;
      }
    };
    PressGo(*form);
    timer.stop();
    form->WorkerProbe = nullptr;

    QVERIFY(!timed_out);
    QCOMPARE(held, (std::vector<std::pair<TGoPhase, int>>{{TGoPhase::Download, 0},
                                                          {TGoPhase::Load, 0},
                                                          {TGoPhase::Export, 1},
                                                          {TGoPhase::Export, 2}}));
    QVERIFY2(errors_.empty(), errors_.empty() ? "" : qPrintable(errors_[0].text));
    QVERIFY2(labels.contains("Downloading Station A: " +
                             QLocale().formattedDataSize(fetcher.body.size() / 2, 1,
                                                         QLocale::DataSizeSIFormat)),
             qPrintable(labels.join(" | ")));
    QVERIFY2(labels.contains("Reading 70,001 rows"), qPrintable(labels.join(" | ")));
    QVERIFY2(labels.contains("Writing sheet 1 of 2"), qPrintable(labels.join(" | ")));
    QVERIFY2(labels.contains("Writing sheet 2 of 2"), qPrintable(labels.join(" | ")));
    QVERIFY(form->StatusText().endsWith(": 2 sheets, 70,000 rows"));
    // The table reached the window's grid once the Go had ended.
    QCOMPARE(form->DataGrid().RowCount(), 70001);
    QCOMPARE(GridRow(*form, 70000)[1], QStringLiteral("70000"));
    QLocale::setDefault(QLocale::system());
  }

  void cancelInAnyStepWritesNothing_data() {
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("label");
    QTest::newRow("download") << int(TGoPhase::Download) << "Downloading Station A: 12 bytes";
    QTest::newRow("load") << int(TGoPhase::Load) << "Reading 3 rows";
    QTest::newRow("wait for the workbook")
        << int(TGoPhase::WaitForWorkbook)
        << "Waiting for the workbook, which another program is writing";
    QTest::newRow("export") << int(TGoPhase::Export) << "Writing sheet 1 of 1";
  }
  // A second Go into an existing workbook is held in one step and cancelled from the dialog: the
  // workbook stays byte for byte, no other appears, no box opens and the grid keeps its table.
  void cancelInAnyStepWritesNothing() {
    QFETCH(int, phase);
    QFETCH(QString, label);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TFakeFetcher fetcher;
    fetcher.body = "Time,Value\nt1,1.5\nt2,2.5\n";
    WriteFile("links.ini", "Station A|fake://data\n");
    auto form = MakeForm();
    form->GoCommand().SetFetcher(&fetcher);
    form->FormActivate();
    form->ComboBox1->setCurrentIndex(0);
    PressGo(*form);
    const QString book = QDir(dir_->path()).absoluteFilePath("Station A_20180608-20180608_15m.xls");
    QFile written(book);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray before = written.readAll();
    written.close();
    const QString status_before = form->StatusText();

    fetcher.body = "Time,Value\nt1,7.5\nt9,9.5\n";  // 24 bytes in two pieces, 3 lines
    THold hold([phase](const TGoProgress& p) {
      return int(p.Phase) == phase && (p.Phase != TGoPhase::Download || p.Done > 0) &&
             (p.Phase != TGoPhase::Export || p.SheetCount > 0);
    });
    form->WorkerProbe = [&hold](const TGoProgress& p) { hold.OnReport(p); };
    // Another program holds the workbook while the Go waits for it.
    std::optional<TWorkbookLock> other;
    if (phase == int(TGoPhase::WaitForWorkbook)) other.emplace(book.toStdString());

    QSignalSpy finished(form.get(), &TForm2::GoFinished);
    form->Button1Click();
    QTRY_VERIFY_WITH_TIMEOUT(hold.Reached(), 30000);
    auto* dialog = form->findChild<QProgressDialog*>();
    QVERIFY(dialog != nullptr);
    QTRY_COMPARE(dialog->labelText(), label);
    auto* cancel = dialog->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    hold.Release();
    QVERIFY(finished.wait(30000));
    other.reset();
    form->WorkerProbe = nullptr;

    QVERIFY2(errors_.empty(), errors_.empty() ? "" : qPrintable(errors_[0].text));
    QCOMPARE(form->StatusText(), QStringLiteral("Cancelled; no workbook was written"));
    QVERIFY(status_before != form->StatusText());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), before);
    QCOMPARE(Workbooks(), QStringList({"Station A_20180608-20180608_15m.xls"}));
    QCOMPARE(GridRow(*form, 1)[1], QStringLiteral("1.5"));
    QCOMPARE(GridRow(*form, 2)[0], QStringLiteral("t2"));
    QVERIFY(form->Button1->isEnabled());
    QLocale::setDefault(QLocale::system());
  }

  // While a Go runs, a double click on Go, Enter on it and another press start nothing: the
  // workbook gets one sheet from one download.
  void goWhileAGoRunsDoesNothing() {
    TFakeFetcher fetcher;
    fetcher.body = "Time,Value\nt1,1.5\nt2,2.5\n";
    WriteFile("links.ini", "Station A|fake://data\n");
    auto form = MakeForm();
    form->GoCommand().SetFetcher(&fetcher);
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_COMPARE(form->ComboBox1->count(), 1);
    form->ComboBox1->setCurrentIndex(0);
    THold hold([](const TGoProgress& p) { return p.Phase == TGoPhase::Download; });
    form->WorkerProbe = [&hold](const TGoProgress& p) { hold.OnReport(p); };

    QSignalSpy finished(form.get(), &TForm2::GoFinished);
    // A double click: press, release, then the second press as a double click, and release.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTest::mouseDClick(form->Button1, Qt::LeftButton);
    QTest::mouseRelease(form->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(hold.Reached(), 30000);
    QVERIFY(form->GoRunning());
    // The controls that start work are off meanwhile.
    for (QWidget* control : std::initializer_list<QWidget*>{
             form->Button1, form->ComboBox1, form->DateTimePicker1, form->DateTimePicker2,
             form->ComboBox2, form->CheckBox1, form->CheckBox2}) {
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    }
    QTest::keyClick(form->Button1, Qt::Key_Return);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    form->Button1Click();
    hold.Release();
    QVERIFY(finished.wait(30000));
    QVERIFY(!form->GoRunning());
    form->WorkerProbe = nullptr;

    QCOMPARE(finished.count(), 1);
    QCOMPARE(fetcher.calls.load(), 1);
    QVERIFY(errors_.empty());
    TXLSFile file;
    file.OpenFile(QDir(dir_->path()).filePath("Station A_20180608-20180608_15m.xls").toStdString());
    QCOMPARE(file.SheetCount(), 1);
    QVERIFY(form->Button1->isEnabled());
    QVERIFY(form->DateTimePicker1->isEnabled());
  }

  // A first day after the last is refused before anything is downloaded; the message names both
  // days and the pickers are marked until a day changes.
  void reversedDaysAreRefusedBeforeTheDownload() {
    TFakeFetcher fetcher;
    fetcher.body = "Time,Value\nt1,1.5\n";
    WriteFile("links.ini", "Station B|fake://data\n");
    auto form = MakeForm();
    form->GoCommand().SetFetcher(&fetcher);
    form->FormActivate();
    form->ComboBox1->setCurrentIndex(0);
    form->DateTimePicker1->setDate(QDate(2018, 6, 9));
    form->DateTimePicker2->setDate(QDate(2018, 6, 8));
    const QPalette unmarked = form->DateTimePicker1->palette();
    PressGo(*form);

    const QString reason = QStringLiteral("The first day %1 is after the last day %2")
                               .arg(form->DateTimePicker1->text(), form->DateTimePicker2->text());
    QCOMPARE(errors_.size(), size_t{1});
    QCOMPARE(errors_[0].text, reason + ".");
    QCOMPARE(form->StatusText(), "No workbook was written: " + reason);
    QCOMPARE(fetcher.calls.load(), 0);
    QVERIFY(Workbooks().isEmpty());
    QVERIFY(!QFile::exists(QDir(dir_->path()).filePath("data.tmp")));
    QVERIFY(form->DaysMarked());
    for (QDateEdit* picker : {form->DateTimePicker1, form->DateTimePicker2}) {
      QVERIFY(picker->palette().color(QPalette::Base) != unmarked.color(QPalette::Base));
      QCOMPARE(picker->toolTip(), reason);
    }

    // Setting the range right takes the marks away, and Go works.
    form->DateTimePicker1->setDate(QDate(2018, 6, 8));
    QVERIFY(!form->DaysMarked());
    QCOMPARE(form->DateTimePicker2->palette().color(QPalette::Base),
             unmarked.color(QPalette::Base));
    PressGo(*form);
    QCOMPARE(errors_.size(), size_t{1});
    QCOMPARE(Workbooks(), QStringList({"Station B_20180608-20180608_15m.xls"}));
  }
};

}  // namespace quarvel

QTEST_MAIN(quarvel::MainWindowTest)
#include "main_window_test.moc"
