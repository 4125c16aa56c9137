// The main window on the offscreen platform: layout, link list, error box and the Go command.

#include "gui/main_window.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProgressDialog>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/loopback_server.h"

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

  // A window in a fresh working folder whose error box records instead of blocking.
  std::unique_ptr<TForm2> MakeForm() {
    auto form = std::make_unique<TForm2>();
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
  std::vector<QString> GridRow(TForm2& form, int row) {
    std::vector<QString> texts;
    for (int col = 0; col < form.DataGrid().ColCount(); ++col) {
      texts.push_back(QString::fromStdU16String(std::u16string(form.DataGrid().Cells(col, row))));
    }
    return texts;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString oldCurrent_;
  std::vector<TShownError> errors_;

 private slots:
  void init() {
    errors_.clear();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    oldCurrent_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
  }
  void cleanup() {
    QDir::setCurrent(oldCurrent_);
    dir_.reset();
  }

  void controlsHaveTheirCaptionsPlacesAndStartValues() {
    auto form = MakeForm();
    const double s = form->Scale();
    auto px = [s](int v) { return static_cast<int>(std::lround(v * s)); };
    QCOMPARE(form->windowTitle(), QStringLiteral("Quarvel - Tolvane"));
    QCOMPARE(form->size(), QSize(px(635), px(299)));
    QCOMPARE(form->Panel1->height(), px(37));

    QCOMPARE(form->ComboBox1->geometry(), QRect(px(12), px(8), px(209), px(22)));
    QCOMPARE(form->DateTimePicker1->geometry(), QRect(px(240), px(8), px(93), px(21)));
    QCOMPARE(form->DateTimePicker2->geometry(), QRect(px(352), px(8), px(93), px(21)));
    QCOMPARE(form->ComboBox2->geometry(), QRect(px(464), px(8), px(45), px(21)));
    QCOMPARE(form->Button1->geometry(), QRect(px(532), px(8), px(94), px(21)));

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
    QCOMPARE(form->Button1->text(), QStringLiteral("Go"));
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
    // Panel and grid fill the client area above the status line.
    QCOMPARE(form->Panel1->height() + view->height() + form->statusBar()->height(), form->height());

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

  void tabOrderRunsFromTheGridAlongTheStrip() {
    auto form = MakeForm();
    const std::vector<QWidget*> expected = {form->DataGrid1,       form->ComboBox1,
                                            form->DateTimePicker1, form->DateTimePicker2,
                                            form->ComboBox2,       form->Button1};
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

  void goWithNothingSelectedWritesTheGridUnchanged() {
    auto form = MakeForm();
    form->Button1Click();
    QVERIFY(errors_.empty());
    const QString book = QDir(dir_->path()).absoluteFilePath("_20180608-20180608_15m.xls");
    QVERIFY(QFile::exists(book));
    QCOMPARE(QFileInfo(QDir(dir_->path()).filePath("data.tmp")).size(), 0);
    for (int row = 0; row < 10; ++row) {
      for (const QString& text : GridRow(*form, row)) QVERIFY(text.isEmpty());
    }
    QCOMPARE(form->DataGrid().RowCount(), 10);
    QVERIFY2(form->StatusText().contains(book), qPrintable(form->StatusText()));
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
    form->Button1Click();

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
    QVERIFY(form->StatusText().contains(book));
    QCOMPARE(QFileInfo(QDir(dir_->path()).filePath("data.tmp")).size(), 37);
  }
  void cancelInTheProgressDialogDropsTheDownloadAndGoesOn() {
    // A slow answer: 200 lines, one every 10 ms, unless the client goes away.
    constexpr int kLines = 200;
    testing::LoopbackServer server([](httplib::Server& s) {
      s.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/csv", [line = 0](size_t, httplib::DataSink& sink) mutable {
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

    QString labelAtCancel;
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
      auto* dialog = form->findChild<QProgressDialog*>();
      if (dialog == nullptr || !dialog->isVisible() || dialog->wasCanceled()) return;
      if (!dialog->labelText().contains("bytes received")) return;
      labelAtCancel = dialog->labelText();
      dialog->cancel();
    });
    canceller.start(100);
    form->Button1Click();
    canceller.stop();

    QVERIFY(errors_.empty());
    QVERIFY2(!labelAtCancel.isEmpty(), "the progress dialog never showed the bytes received");
    const qint64 kept = QFileInfo(QDir(dir_->path()).filePath("data.tmp")).size();
    QVERIFY(kept > 0);
    QVERIFY(kept < 200 * 5);
    QCOMPARE(GridRow(*form, 0)[0], QStringLiteral("r0"));
    QVERIFY(QFile::exists(QDir(dir_->path()).filePath("Slow_20180608-20180608_15m.xls")));
  }
};

}  // namespace quarvel

QTEST_MAIN(quarvel::MainWindowTest)
#include "main_window_test.moc"
