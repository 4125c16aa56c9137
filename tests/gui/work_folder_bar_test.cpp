// The status line's working folder and last workbook (offscreen platform): what they show, and
// that their buttons open the folder and the workbook a Go wrote with the desktop's program.

#include "gui/work_folder_bar.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "gui/main_window.h"
#include "net/loopback_server.h"

namespace quarvel {

// Each test runs in a fresh temporary folder that init makes current, so the bar built from
// QDir::currentPath() and the form's settings file both live there.
class WorkFolderBarTest : public QObject {
  Q_OBJECT

 private:
  // A window in a fresh working folder, its errors and the opened addresses recorded.
  std::unique_ptr<TForm2> MakeForm() {
    auto form = std::make_unique<TForm2>(UnitedStatesLocale(), nullptr,
                                         dir_->filePath("settings/quarvel.ini"));
    // Errors are collected rather than shown, so each test can check that no error was reported or
    // that exactly one was.
    form->ErrorBox = [this](const QString&, const QString& text) { errors_.push_back(text); };
    return form;
  }
  // The bar's parent turns out to be the form's status line, so the form owns the returned
  // pointer. Open is replaced so that no desktop program starts: it records each address and
  // returns `opens`, and passing false imitates a desktop that cannot open it.
  TWorkFolderBar* MakeBar(TForm2& form, bool opens = true) {
    auto* bar = new TWorkFolderBar(form, QDir::currentPath());
    bar->Open = [this, opens](const QUrl& url) {
      opened_.push_back(url);
      return opens;
    };
    return bar;
  }

  // Presses Go and waits until the Go, which runs on its own thread, has ended.
  static void PressGo(TForm2& form) {
    // The spy is created before the click so that a GoFinished emitted at once is still caught.
    // Waiting only while the Go is running avoids a 60 second timeout when it has already ended.
    QSignalSpy finished(&form, &TForm2::GoFinished);
    form.Button1Click();
    if (form.GoRunning()) QVERIFY(finished.wait(60000));
    QVERIFY(!form.GoRunning());
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString oldCurrent_;
  std::vector<QString> errors_;
  std::vector<QUrl> opened_;

 private slots:
  void init() {
    errors_.clear();
    opened_.clear();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The previous current folder is saved before the switch so that cleanup can restore it.
    oldCurrent_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
  }
  void cleanup() {
    // The old current folder is restored before the temporary one is removed, so the process is
    // never left in a deleted folder.
    QDir::setCurrent(oldCurrent_);
    dir_.reset();
  }

  void shownFolderWritesHomeAsTilde_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("shown");
    // Each row gives the folder, the home folder, and the expected text.
    QTest::newRow("inside") << "/home/al/Quarvel"
                            << "/home/al"
                            << "~/Quarvel";
    QTest::newRow("home itself") << "/home/al"
                                 << "/home/al/"
                                 << "~";
    // Home only becomes a tilde at a folder boundary, so /home/alice under /home/al keeps its full
    // path.
    QTest::newRow("a longer name") << "/home/alice/Quarvel"
                                   << "/home/al"
                                   << "/home/alice/Quarvel";
    QTest::newRow("elsewhere") << "/srv/data"
                               << "/home/al"
                               << "/srv/data";
    // With / as home, a tilde would match every path, so nothing is replaced.
    QTest::newRow("root as home") << "/srv/data"
                                  << "/"
                                  << "/srv/data";
  }
  void shownFolderWritesHomeAsTilde() {
    QFETCH(QString, folder);
    QFETCH(QString, home);
    QFETCH(QString, shown);
    const QFontMetrics font(QApplication::font());
    // A width of 10000 leaves room for every row, so no elision takes part here.
    QCOMPARE(TWorkFolderBar::ShownFolder(folder, home, font, 10000), shown);
  }

  void longFolderIsElidedInTheMiddle() {
    const QFontMetrics font(QApplication::font());
    // An 80-character middle segment at a width of 150 forces elision. The kept "/srv/" and "/end"
    // show that the middle was cut, and U+2026 is the ellipsis.
    const QString folder = "/srv/" + QString(80, u'a') + "/end";
    const QString shown = TWorkFolderBar::ShownFolder(folder, "/home/al", font, 150);
    QVERIFY(font.horizontalAdvance(shown) <= 150);
    QVERIFY(shown.startsWith("/srv/"));
    QVERIFY(shown.endsWith("/end"));
    QVERIFY(shown.contains(QChar(0x2026)));
  }

  void folderIsShownInTheStatusLineAndOpened() {
    auto form = MakeForm();
    TWorkFolderBar* bar = MakeBar(*form);
    QCOMPARE(bar->parentWidget(), form->statusBar());
    QCOMPARE(bar->Folder(), QDir(dir_->path()).absolutePath());
    QVERIFY(bar->OpenFolderButton->toolTip().startsWith("Working folder: " + bar->Folder()));
    QVERIFY(!bar->OpenFolderButton->text().isEmpty());
    bar->OpenFolderButton->click();
    QCOMPARE(opened_.size(), size_t{1});
    QCOMPARE(opened_[0], QUrl::fromLocalFile(bar->Folder()));
    QVERIFY(errors_.empty());
  }

  void workbookButtonOpensWhatTheLastGoWrote() {
    testing::LoopbackServer server([](httplib::Server& s) {
      s.Get("/data", [](const httplib::Request&, httplib::Response& response) {
        // /data answers with a one-row CSV. /missing has no handler, so a Go on it fails.
        response.set_content("Time,Value\r\nt1,1.5\r\n", "text/csv");
      });
    });
    QVERIFY(server.Port() > 0);
    QFile links(QDir::current().filePath("links.ini"));
    QVERIFY(links.open(QIODevice::WriteOnly));
    // The comment line is skipped, as the count of 2 in ComboBox1 later shows.
    links.write(QByteArray("# demo\nGood|") + server.Url("/data?t=#TERM").c_str() + "\nMissing|" +
                server.Url("/missing").c_str() + "\n");
    links.close();

    auto form = MakeForm();
    TWorkFolderBar* bar = MakeBar(*form);
    // FormActivate reads links.ini into ComboBox1.
    form->FormActivate();
    QCOMPARE(form->ComboBox1->count(), 2);
    // The workbook button stays disabled until a Go has written a workbook.
    QVERIFY(!bar->OpenWorkbookButton->isEnabled());

    form->ComboBox1->setCurrentIndex(0);
    PressGo(*form);
    QVERIFY(errors_.empty());
    const QString book = QDir(dir_->path()).absoluteFilePath("Good_20180608-20180608_15m.xls");
    QVERIFY(QFile::exists(book));
    QCOMPARE(bar->LastWorkbook(), book);
    QVERIFY(bar->OpenWorkbookButton->isEnabled());
    QVERIFY(bar->OpenWorkbookButton->toolTip().contains(book));

    // A failed Go writes nothing and keeps the last workbook.
    form->ComboBox1->setCurrentIndex(1);
    PressGo(*form);
    // The failing Go reports exactly one error.
    QCOMPARE(errors_.size(), size_t{1});
    QCOMPARE(bar->LastWorkbook(), book);

    // Only one address is recorded here because this test never clicks the folder button.
    bar->OpenWorkbookButton->click();
    QCOMPARE(opened_.size(), size_t{1});
    QCOMPARE(opened_[0], QUrl::fromLocalFile(book));
  }

  void openingThatFailsIsReported() {
    auto form = MakeForm();
    TWorkFolderBar* bar = MakeBar(*form, false);
    bar->OpenFolderButton->click();
    QCOMPARE(opened_.size(), size_t{1});
    QCOMPARE(errors_.size(), size_t{1});
    // The message quotes the folder path that the bar tried to open.
    QCOMPARE(errors_[0],
             "Cannot open \"" + bar->Folder() + "\" with the desktop's default program.");
  }
};

}  // namespace quarvel

QTEST_MAIN(quarvel::WorkFolderBarTest)
#include "work_folder_bar_test.moc"
