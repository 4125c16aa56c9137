#include "gui/main_window.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QStatusBar>
#include <QStylePainter>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "app/link_list.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"

namespace quarvel {
namespace {

// The layout at 96 dpi.
constexpr int kClientWidth = 635;
constexpr int kClientHeight = 299;
constexpr int kPanelHeight = 37;
constexpr int kLinkItemHeight = 16;  // the list's default item height
constexpr int kLinkListVisibleItems = 8;

struct TPlacement {
  int left, top, width, height;
};
constexpr TPlacement kComboBox1{12, 8, 209, 22};
constexpr TPlacement kDateTimePicker1{240, 8, 93, 21};
constexpr TPlacement kDateTimePicker2{352, 8, 93, 21};
constexpr TPlacement kComboBox2{464, 8, 45, 21};
constexpr TPlacement kButton1{532, 8, 94, 21};

// Both days at start, whatever today is.
const QDate kInitialDay(2018, 6, 8);

const char* const kTerms[] = {"15m", "30m", "1h", "2h", "6h", "8h", "24h"};

std::chrono::year_month_day ToDay(const QDate& date) {
  return std::chrono::year_month_day{std::chrono::year{date.year()},
                                     std::chrono::month{static_cast<unsigned>(date.month())},
                                     std::chrono::day{static_cast<unsigned>(date.day())}};
}

}  // namespace

QString LinkDisplayText(const QString& line) {
  return QString::fromStdU16String(ExtractField(line.toStdU16String(), 1, kLinkSeparator));
}

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

QSize TLinkItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(height_);
  return size;
}

void TLinkItemDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->text = LinkDisplayText(option->text);
}

void TLinkComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText = LinkDisplayText(option.currentText);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

TForm2::TForm2(QWidget* parent) : QMainWindow(parent), go_(grid_) {
  if (QScreen* s = screen()) scale_ = s->logicalDotsPerInch() / 96.0;
  auto px = [this](int value) { return static_cast<int>(std::lround(value * scale_)); };
  auto place = [&px](QWidget* widget, const TPlacement& p) {
    widget->setGeometry(px(p.left), px(p.top), px(p.width), px(p.height));
  };

  setWindowTitle(QStringLiteral("Quarvel - Tolvane"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(px(11));
  setFont(font);

  ErrorBox = [this](const QString& title, const QString& text) {
    QMessageBox::critical(this, title, text);
  };

  ApplyWindowGridSettings(grid_);
  gridModel_ = std::make_unique<TGridModel>(grid_, scale_);

  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Panel1 = new QWidget(client);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(px(kPanelHeight));

  ComboBox1 = new TLinkComboBox(Panel1);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(false);
  ComboBox1->setMaxVisibleItems(kLinkListVisibleItems);
  ComboBox1->setItemDelegate(new TLinkItemDelegate(px(kLinkItemHeight), ComboBox1));
  place(ComboBox1, kComboBox1);

  const QString shortDate = QLocale::system().dateFormat(QLocale::ShortFormat);
  auto makePicker = [&](const char* name, const TPlacement& p) {
    auto* picker = new QDateEdit(kInitialDay, Panel1);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(shortDate);
    place(picker, p);
    return picker;
  };
  DateTimePicker1 = makePicker("DateTimePicker1", kDateTimePicker1);
  DateTimePicker2 = makePicker("DateTimePicker2", kDateTimePicker2);

  ComboBox2 = new QComboBox(Panel1);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2->setEditable(false);
  for (const char* term : kTerms) ComboBox2->addItem(QString::fromLatin1(term));
  ComboBox2->setCurrentIndex(0);
  place(ComboBox2, kComboBox2);

  Button1 = new QPushButton(QStringLiteral("Go"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  place(Button1, kButton1);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  DataGrid1 = new TGridView(*gridModel_, grid_, scale_, client);
  DataGrid1->setObjectName(QStringLiteral("DataGrid1"));

  layout->addWidget(Panel1);
  layout->addWidget(DataGrid1, 1);
  setCentralWidget(client);
  statusBar()->setSizeGripEnabled(true);

  // The grid first, then the strip's controls from left to right.
  setTabOrder(DataGrid1, ComboBox1);
  setTabOrder(ComboBox1, DateTimePicker1);
  setTabOrder(DateTimePicker1, DateTimePicker2);
  setTabOrder(DateTimePicker2, ComboBox2);
  setTabOrder(ComboBox2, Button1);

  // The status line takes its height from the grid: the client area keeps its size.
  resize(px(kClientWidth), px(kClientHeight));
}

TForm2::~TForm2() = default;

QString TForm2::StatusText() const { return statusBar()->currentMessage(); }

void TForm2::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activated_) {
    activated_ = true;
    FormActivate();
  }
}

void TForm2::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    if (ErrorBox) {
      ErrorBox(QString::fromLatin1(msg::kApplicationTitle),
               ErrorBoxText(QString::fromUtf8(error.what())));
    }
  }
}

void TForm2::FormActivate() {
  RunHandler([this] {
    ComboBox1->clear();
    const std::vector<std::u16string> lines = LoadLinkList("links.ini");
    for (const std::u16string& line : lines) ComboBox1->addItem(QString::fromStdU16String(line));
    ComboBox1->setCurrentIndex(-1);
  });
}

TGoInputs TForm2::GoInputs() const {
  TGoInputs inputs;
  const int selected = ComboBox1->currentIndex();
  if (selected >= 0) inputs.SelectedLine = ComboBox1->itemText(selected).toStdU16String();
  inputs.FirstDay = ToDay(DateTimePicker1->date());
  inputs.LastDay = ToDay(DateTimePicker2->date());
  inputs.Term = ComboBox2->currentText().toStdU16String();
  return inputs;
}

void TForm2::Button1Click() {
  RunHandler([this] {
    const TGoInputs inputs = GoInputs();

    // The download blocks this thread; the dialog is kept painted and its Cancel read from
    // the client's progress calls.
    QProgressDialog progress(QString::fromLatin1(msg::kDownloadingCaption),
                             QApplication::translate("QProgressDialog", "Cancel"), 0, 0, this);
    progress.setWindowTitle(QString::fromLatin1(msg::kApplicationTitle));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.show();
    QCoreApplication::processEvents();

    THttpClient& client = go_.HttpClient();
    client.OnProgress = [&progress](int64_t received, int64_t total) {
      progress.setLabelText(QString::fromStdString(
          FormatText(msg::kBytesReceived, static_cast<long long>(received))));
      if (total > 0 && total <= INT32_MAX) {
        progress.setMaximum(static_cast<int>(total));
        progress.setValue(static_cast<int>(std::min(received, total)));
      }
      QCoreApplication::processEvents();
      return !progress.wasCanceled();
    };
    struct TProgressOff {
      THttpClient& client;
      ~TProgressOff() { client.OnProgress = nullptr; }
    } progressOff{client};

    const TGoResult result = go_.Run(inputs);
    progress.close();
    if (result.Exported) {
      const std::string path = std::filesystem::absolute(result.WorkbookPath).string();
      statusBar()->showMessage(QString::fromUtf8(FormatText(msg::kWorkbookWritten, path.c_str())));
    }
  });
}

}  // namespace quarvel
