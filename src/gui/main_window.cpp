/*
 * Runs the application's main window: a strip of controls (link list, first and last day, term,
 * two options, Go) above a Table and a Chart tab, with an elided status line below. Pressing Go
 * checks the inputs, then runs go_ on a worker thread that fills work_grid_ and reports progress
 * through a callback, which stores it under progress_lock_. A 50 ms timer on the window's thread
 * shows that progress until go_done_ is set, then FinishGo joins the worker, copies work_grid_
 * into the shown grid_, redraws the chart and reports the outcome. The link list is loaded on the
 * first activation, and the controls' values are kept in an INI file between runs. The strip is
 * laid out at 96-dpi sizes scaled by the screen's logical dpi.
 */
#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "app/chart_series.h"
#include "app/link_list.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "xls/adapter/locale_settings.h"

namespace quarvel {
namespace {

// The layout at 96 dpi. The strip's controls sit side by side at these widths or, where their
// text needs more (the font, the style and the screen decide), wider; the ones to their right
// move along.
constexpr int kClientWidth = 635;
// The size LayOutStrip gives the window after scaling; the width becomes the strip's own whenever
// that is wider.
constexpr int kClientHeight = 299;
constexpr int kPanelHeight = 37;
constexpr int kLinkItemHeight = 16;  // the list's default item height
// How many links the drop-down lists before it scrolls.
constexpr int kLinkListVisibleItems = 8;

constexpr int kStripLeft = 12;
constexpr int kStripTop = 8;
constexpr int kStripRightMargin = 9;
constexpr int kControlGap = 19;
constexpr int kGapBeforeGo = 23;
constexpr int kComboBox1Width = 209;
constexpr int kComboBox1Height = 22;
constexpr int kControlHeight = 21;
constexpr int kPickerWidth = 93;
constexpr int kTermWidth = 45;
constexpr int kButtonWidth = 94;
// Room around the text inside an edit field: QLineEdit's margin on each side and its cursor;
// the combo box label's inset on each side.
constexpr int kLineEditTextRoom = 2 * 2 + 2;
constexpr int kComboLabelTextRoom = 2 * 1 + 2;
// The grid rows kept visible at the smallest window size, under its header.
constexpr int kMinimumGridRows = 2;

// How often the progress dialog shows where a Go is, and looks whether it has ended.
constexpr int kProgressIntervalMs = 50;

// Both days at start, whatever today is.
const QDate kInitialDay(2018, 6, 8);

// The items of ComboBox2, the first selected at start. A saved term is found by its text, so a
// text not in this list leaves the first item selected.
const char* const kTerms[] = {"15m", "30m", "1h", "2h", "6h", "8h", "24h"};

// Settings keys.
const char* const kLinkKey = "link";
// The first and last day are stored as ISO dates, so a file read under another locale still
// parses.
const char* const kFirstDayKey = "firstDay";
const char* const kLastDayKey = "lastDay";
const char* const kTermKey = "term";
const char* const kWholeTableKey = "wholeTable";
const char* const kChartSheetKey = "chartSheet";
const char* const kViewKey = "view";

// Converts field by field; chrono's month and day take unsigned values, hence the casts.
std::chrono::year_month_day ToDay(const QDate& date) {
  return std::chrono::year_month_day{std::chrono::year{date.year()},
                                     std::chrono::month{static_cast<unsigned>(date.month())},
                                     std::chrono::day{static_cast<unsigned>(date.day())}};
}

}  // namespace

// A link line holds several fields split by kLinkSeparator; the lists show only the one at index
// 1, the link's name, while RefusedInputs reads the URL from index 2.
QString LinkDisplayText(const QString& line) {
  return QString::fromStdU16String(ExtractField(line.toStdU16String(), 1, kLinkSeparator));
}

// Adds a full stop after a last character above '.' in code order: "failed" becomes "failed.",
// while a message ending in '.', '!' or ')' stays as it is. An empty message stays empty.
QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

// Every row of the drop-down takes the height given at construction, scaled by the caller,
// whatever the font would ask for.
QSize TLinkItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(height_);
  return size;
}

// The item keeps the whole line as its text, and the row shows only the name.
void TLinkItemDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->text = LinkDisplayText(option->text);
}

// The width a combo-box-styled control needs for an edit field of `text_width` pixels.
int ComboWidthFor(const QWidget* widget, bool editable, int text_width) {
  QStyleOptionComboBox option;
  option.initFrom(widget);
  option.editable = editable;
  option.frame = true;
  // The field's width inside a very wide probe rectangle gives the style's frame and arrow
  // overhead: if the field is 978 of 1000 pixels, a text of 80 needs 80 + 22 = 102.
  constexpr int kProbeWidth = 1000;
  option.rect = QRect(0, 0, kProbeWidth, widget->height());
  const QRect field = widget->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, widget);
  return text_width + (kProbeWidth - field.width());
}

// The widest text the picker shows for a day of a year: every day name, month name and
// day number in its format and locale.
int WidestDayText(const QDateEdit* picker) {
  const QFontMetrics metrics(picker->font());
  const QLocale locale = picker->locale();
  int widest = 0;
  // Walking every day of one whole year meets each month name, weekday name and day number the
  // format can show.
  for (QDate day(2018, 1, 1); day.year() == 2018; day = day.addDays(1)) {
    widest =
        std::max(widest, metrics.horizontalAdvance(locale.toString(day, picker->displayFormat())));
  }
  return widest;
}

// Draws as QComboBox does, frame first and label second, but with the name in place of the whole
// stored line, matching what the drop-down rows show.
void TLinkComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText = LinkDisplayText(option.currentText);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// An ignored horizontal size policy lets the status bar shrink the label below its text width; the
// text is then elided in the middle.
TElidedLabel::TElidedLabel(QWidget* parent) : QFrame(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// The tooltip keeps the full text when it is elided. updateGeometry is needed because sizeHint
// depends on the text.
void TElidedLabel::SetText(const QString& text) {
  text_ = text;
  setToolTip(text);
  updateGeometry();
  update();
}

QString TElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text_, Qt::ElideMiddle, contentsRect().width());
}

QSize TElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(text_) + m.left() + m.right(),
          fontMetrics().height() + m.top() + m.bottom()};
}

// A width of 0 lets the window narrow past any status text.
QSize TElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void TElidedLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.drawText(contentsRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                   ShownText());
}

TForm2::TForm2(TLocaleSettings locale, QWidget* parent, const QString& settings_file)
    : QMainWindow(parent),
      settings_file_(settings_file.isEmpty() ? DefaultSettingsFile() : settings_file),
      go_(work_grid_, std::move(locale)) {
  // Sizes are written for 96 dpi: at 144 logical dpi scale_ is 1.5, and px(11) rounds 16.5 to 17.
  if (QScreen* s = screen()) scale_ = s->logicalDotsPerInch() / 96.0;
  auto px = [this](int value) { return static_cast<int>(std::lround(value * scale_)); };

  setWindowTitle(QStringLiteral("Quarvel - Tolvane"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(px(11));
  setFont(font);

  // ShowError goes through this function, and only when it is set, so it can be replaced or
  // cleared without touching the callers.
  ErrorBox = [this](const QString& title, const QString& text) {
    QMessageBox::critical(this, title, text);
  };

  ApplyWindowGridSettings(grid_);
  ApplyWindowGridSettings(work_grid_);
  // Runs on the worker thread, so it only copies the report under the lock and never touches a
  // widget. Its return value hands the cancel flag to the Go at each report.
  go_.OnProgress = [this](const TGoProgress& progress) {
    {
      const std::lock_guard<std::mutex> guard(progress_lock_);
      progress_ = progress;
      // Waiting for the workbook and writing it come after the table is whole.
      if (progress.Phase == TGoPhase::WaitForWorkbook || progress.Phase == TGoPhase::Export) {
        table_loaded_ = true;
      }
    }
    // Called outside the lock, still on the worker thread.
    if (WorkerProbe) WorkerProbe(progress);
    return !cancel_;
  };
  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(kProgressIntervalMs);
  // The acquire load pairs with the worker's release store, so go_result_ and go_error_, written
  // before it, are visible to FinishGo.
  connect(progress_timer_, &QTimer::timeout, this, [this] {
    if (go_done_.load(std::memory_order_acquire)) {
      FinishGo();
    } else {
      ShowGoProgress();
    }
  });
  // The view shows grid_ only; work_grid_ belongs to the worker while a Go runs.
  grid_model_ = std::make_unique<TGridModel>(grid_, scale_);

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

  // Both pickers use the system's short date format, which LayOutStrip measures when sizing them.
  const QString short_date = QLocale::system().dateFormat(QLocale::ShortFormat);
  auto make_picker = [&](const char* name) {
    auto* picker = new QDateEdit(kInitialDay, Panel1);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(short_date);
    return picker;
  };
  DateTimePicker1 = make_picker("DateTimePicker1");
  DateTimePicker2 = make_picker("DateTimePicker2");
  for (QDateEdit* picker : {DateTimePicker1, DateTimePicker2}) {
    // Any change to either day clears the red mark that a refused Go put on them.
    connect(picker, &QDateEdit::dateChanged, this, [this] { MarkDays(false); });
  }

  ComboBox2 = new QComboBox(Panel1);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2->setEditable(false);
  for (const char* term : kTerms) ComboBox2->addItem(QString::fromLatin1(term));
  ComboBox2->setCurrentIndex(0);

  CheckBox1 = new QCheckBox(tr("Header and time column"), Panel1);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setToolTip(
      tr("Also write the first line of the download and the first field of "
         "every line to the workbook"));

  CheckBox2 = new QCheckBox(tr("Chart sheet"), Panel1);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox2->setToolTip(
      tr("After the data sheet, write a chart sheet with one line per column of numbers"));

  Button1 = new QPushButton(tr("Go"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  // Enter or Return on the focused button presses it, as in a dialog.
  Button1->setAutoDefault(true);
  // Stays disabled until a link is selected; the handler below keeps the same rule that SetWorking
  // uses.
  Button1->setEnabled(false);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this,
          [this](int index) { Button1->setEnabled(index >= 0 && !GoRunning()); });

  Views = new QTabWidget(client);
  Views->setObjectName(QStringLiteral("Views"));
  Views->setDocumentMode(true);
  DataGrid1 = new TGridView(*grid_model_, grid_, scale_, Views);
  DataGrid1->setObjectName(QStringLiteral("DataGrid1"));
  Chart1 = new TChartView(Views);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  Views->addTab(DataGrid1, tr("Table"));
  Views->addTab(Chart1, tr("Chart"));
  // The tabs are a click away and stay out of the Tab order, which runs from the grid along the
  // strip.
  Views->tabBar()->setFocusPolicy(Qt::NoFocus);

  layout->addWidget(Panel1);
  layout->addWidget(Views, 1);
  setCentralWidget(client);
  StatusLabel = new TElidedLabel(statusBar());
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  statusBar()->addWidget(StatusLabel, 1);
  statusBar()->setSizeGripEnabled(true);

  // The grid first, then the strip's controls from left to right.
  setTabOrder(DataGrid1, ComboBox1);
  setTabOrder(ComboBox1, DateTimePicker1);
  setTabOrder(DateTimePicker1, DateTimePicker2);
  setTabOrder(DateTimePicker2, ComboBox2);
  setTabOrder(ComboBox2, CheckBox1);
  setTabOrder(CheckBox1, CheckBox2);
  setTabOrder(CheckBox2, Button1);

  // Settings are loaded before the tab signal is connected, so restoring the saved tab does not
  // write the settings back. LayOutStrip comes last because it measures the controls with their
  // final font and contents.
  LoadSettings();
  connect(Views, &QTabWidget::currentChanged, this, [this] { SaveSettings(); });
  LayOutStrip();
}

// A running worker uses this window's members, so it is cancelled and joined before they are
// destroyed.
TForm2::~TForm2() {
  if (worker_.joinable()) {
    cancel_ = true;
    worker_.join();
  }
}

// Used when the constructor is given no settings file.
QString TForm2::DefaultSettingsFile() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QStringLiteral("quarvel.ini"));
}

// Places the strip's controls from left to right and derives the window's minimum and start sizes
// from them. Polishing first applies the style and font, so the size hints below are final.
void TForm2::LayOutStrip() {
  auto px = [this](int value) { return static_cast<int>(std::lround(value * scale_)); };
  for (QWidget* widget : Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    widget->ensurePolished();
  }
  const int height = px(kControlHeight);
  int left = px(kStripLeft);
  auto place = [&](QWidget* widget, int width, int control_height, int gap_after) {
    widget->setGeometry(left, px(kStripTop), width, control_height);
    left += width + px(gap_after);
  };

  place(ComboBox1, px(kComboBox1Width), px(kComboBox1Height), kControlGap);

  // The pickers' line edit scrolls its text as soon as it is wider than the field.
  for (QDateEdit* picker : {DateTimePicker1, DateTimePicker2}) {
    // ComboWidthFor probes with the widget's current height, so the height is set before
    // measuring.
    picker->resize(picker->width(), height);
    const int needed = ComboWidthFor(picker, true, WidestDayText(picker) + kLineEditTextRoom);
    place(picker, std::max(px(kPickerWidth), needed), height, kControlGap);
  }

  // The term box must fit its widest item, not just the one selected.
  int widest_term = 0;
  for (int i = 0; i < ComboBox2->count(); ++i) {
    widest_term =
        std::max(widest_term, ComboBox2->fontMetrics().horizontalAdvance(ComboBox2->itemText(i)));
  }
  ComboBox2->resize(ComboBox2->width(), height);
  place(
      ComboBox2,
      std::max(px(kTermWidth), ComboWidthFor(ComboBox2, false, widest_term + kComboLabelTextRoom)),
      height, kControlGap);

  place(CheckBox1, CheckBox1->sizeHint().width(), height, kControlGap);
  place(CheckBox2, CheckBox2->sizeHint().width(), height, kGapBeforeGo);
  // No gap after the button, so left ends at its right edge and the strip's width is that edge
  // plus the right margin.
  place(Button1, std::max(px(kButtonWidth), Button1->sizeHint().width()), height, 0);

  // The window may shrink until the strip would lose its right end, and keeps a few grid rows.
  const int strip_width = left + px(kStripRightMargin);
  const int status_height = statusBar()->sizeHint().height();
  // The tab bar, the grid's header, two rows, a horizontal scroll bar and the grid's frame on both
  // sides.
  const int grid_height =
      Views->tabBar()->sizeHint().height() + DataGrid1->horizontalHeader()->height() +
      kMinimumGridRows * DataGrid1->verticalHeader()->defaultSectionSize() +
      DataGrid1->horizontalScrollBar()->sizeHint().height() + 2 * DataGrid1->frameWidth();
  Panel1->setMinimumWidth(strip_width);
  setMinimumSize(strip_width, Panel1->height() + grid_height + status_height);
  // The status line takes its height from the grid: the client area keeps its size.
  resize(std::max(px(kClientWidth), strip_width), px(kClientHeight));
}

QString TForm2::StatusText() const { return StatusLabel->Text(); }

void TForm2::ShowStatus(const QString& text) { StatusLabel->SetText(text); }

// FormActivate runs on the first activation only; activated_ keeps later activations from
// reloading the link list.
void TForm2::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activated_) {
    activated_ = true;
    FormActivate();
  }
}

void TForm2::closeEvent(QCloseEvent* event) {
  SaveSettings();
  // A Go that runs is cancelled; it stops at its next step and writes nothing.
  if (GoRunning()) cancel_ = true;
  // The worker is joined later, either by the timer's FinishGo or by the destructor.
  QMainWindow::closeEvent(event);
}

// Every error box carries the application title and a message ending in a full stop.
void TForm2::ShowError(const QString& message) {
  if (ErrorBox) ErrorBox(QString::fromLatin1(msg::kApplicationTitle), ErrorBoxText(message));
}

// Only std::exception is caught. The message is returned as well as shown, so a caller can act on
// it.
std::optional<QString> TForm2::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    const QString message = QString::fromUtf8(error.what());
    ShowError(message);
    return message;
  }
  return std::nullopt;
}

// Reloads the links, then clears the selection so that only a match with the saved link selects
// one; with no match, Go stays disabled. If the list cannot be read, the box stays empty and an
// error box explains why.
void TForm2::FormActivate() {
  RunHandler([this] {
    ComboBox1->clear();
    const std::vector<std::u16string> lines = LoadLinkList("links.ini");
    for (const std::u16string& line : lines) ComboBox1->addItem(QString::fromStdU16String(line));
    ComboBox1->setCurrentIndex(-1);
    SelectSavedLink();
  });
}

// A missing or unreadable value keeps the control's default: an invalid date keeps the start day,
// an unknown term keeps the first, and a view of 5 with two tabs falls back to the first tab.
void TForm2::LoadSettings() {
  const QSettings settings(settings_file_, QSettings::IniFormat);
  saved_link_ = settings.value(QString::fromLatin1(kLinkKey)).toString();
  for (const auto& [key, picker] :
       {std::pair{kFirstDayKey, DateTimePicker1}, std::pair{kLastDayKey, DateTimePicker2}}) {
    const QDate day =
        QDate::fromString(settings.value(QString::fromLatin1(key)).toString(), Qt::ISODate);
    if (day.isValid()) picker->setDate(day);
  }
  const int term = ComboBox2->findText(settings.value(QString::fromLatin1(kTermKey)).toString());
  if (term >= 0) ComboBox2->setCurrentIndex(term);
  CheckBox1->setChecked(settings.value(QString::fromLatin1(kWholeTableKey), false).toBool());
  CheckBox2->setChecked(settings.value(QString::fromLatin1(kChartSheetKey), false).toBool());
  const int view = settings.value(QString::fromLatin1(kViewKey), 0).toInt();
  Views->setCurrentIndex(view >= 0 && view < Views->count() ? view : 0);
}

// Matches by name, not by the whole line, so a link whose URL changed is still found; the first
// match wins.
void TForm2::SelectSavedLink() {
  if (saved_link_.isEmpty()) return;
  for (int i = 0; i < ComboBox1->count(); ++i) {
    if (LinkDisplayText(ComboBox1->itemText(i)) == saved_link_) {
      ComboBox1->setCurrentIndex(i);
      return;
    }
  }
}

// Called on Go, on close and on each tab change. With no link selected, the stored link is kept
// rather than erased.
void TForm2::SaveSettings() const {
  QSettings settings(settings_file_, QSettings::IniFormat);
  // A link list that could not be read leaves the last link as it was.
  if (ComboBox1->currentIndex() >= 0) {
    settings.setValue(QString::fromLatin1(kLinkKey), LinkDisplayText(ComboBox1->currentText()));
  }
  settings.setValue(QString::fromLatin1(kFirstDayKey),
                    DateTimePicker1->date().toString(Qt::ISODate));
  settings.setValue(QString::fromLatin1(kLastDayKey),
                    DateTimePicker2->date().toString(Qt::ISODate));
  settings.setValue(QString::fromLatin1(kTermKey), ComboBox2->currentText());
  settings.setValue(QString::fromLatin1(kWholeTableKey), CheckBox1->isChecked());
  settings.setValue(QString::fromLatin1(kChartSheetKey), CheckBox2->isChecked());
  settings.setValue(QString::fromLatin1(kViewKey), Views->currentIndex());
}

// SelectedLine is left empty when no link is selected, and holds the whole stored line otherwise.
TGoInputs TForm2::GoInputs() const {
  TGoInputs inputs;
  const int selected = ComboBox1->currentIndex();
  if (selected >= 0) inputs.SelectedLine = ComboBox1->itemText(selected).toStdU16String();
  inputs.FirstDay = ToDay(DateTimePicker1->date());
  inputs.LastDay = ToDay(DateTimePicker2->date());
  inputs.Term = ComboBox2->currentText().toStdU16String();
  inputs.WholeTable = CheckBox1->isChecked();
  inputs.ChartSheet = CheckBox2->isChecked();
  return inputs;
}

// The settings are saved before the check, so the user's choices are kept even when the Go is
// refused.
void TForm2::Button1Click() {
  if (GoRunning()) return;
  SaveSettings();
  const TGoInputs inputs = GoInputs();
  if (const std::optional<QString> refused = RefusedInputs(inputs)) {
    ShowStatus(
        QString::fromUtf8(FormatText(msg::kNoWorkbookWritten, refused->toUtf8().constData())));
    ShowError(*refused);
    return;
  }
  StartGo(inputs);
}

// Reversed days are checked first, then a missing link, then a link without a URL. The days are
// quoted as the pickers display them, and only the reversed-days case marks the pickers.
std::optional<QString> TForm2::RefusedInputs(const TGoInputs& inputs) {
  if (DateTimePicker1->date() > DateTimePicker2->date()) {
    const QString reason = QString::fromUtf8(
        FormatText(msg::kGoDaysReversed, DateTimePicker1->text().toUtf8().constData(),
                   DateTimePicker2->text().toUtf8().constData()));
    MarkDays(true, reason);
    return reason;
  }
  if (!inputs.SelectedLine) return QString::fromLatin1(msg::kNoLinkSelected);
  if (ExtractField(*inputs.SelectedLine, 2, kLinkSeparator).empty()) {
    const std::string link = Utf16ToUtf8(ExtractField(*inputs.SelectedLine, 1, kLinkSeparator));
    return QString::fromUtf8(FormatText(msg::kGoFailed, link.c_str(), msg::kLinkHasNoUrl));
  }
  return std::nullopt;
}

// Returns at once when the mark already matches, so each date change does not reset the palettes
// again. A default QPalette() gives the pickers back the application's colours.
void TForm2::MarkDays(bool reversed, const QString& reason) {
  if (reversed == days_marked_) return;
  days_marked_ = reversed;
  for (QDateEdit* picker : {DateTimePicker1, DateTimePicker2}) {
    if (reversed) {
      QPalette palette = picker->palette();
      palette.setColor(QPalette::Base, QColor(255, 214, 214));
      picker->setPalette(palette);
      picker->setAccessibleDescription(reason);
    } else {
      picker->setPalette(QPalette());
      picker->setAccessibleDescription(QString());
    }
    picker->setToolTip(reversed ? reason : QString());
  }
}

// Go is enabled again only when a link is selected, the same rule as the link box's change
// handler.
void TForm2::SetWorking(bool working) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           ComboBox1, DateTimePicker1, DateTimePicker2, ComboBox2, CheckBox1, CheckBox2}) {
    control->setEnabled(!working);
  }
  Button1->setEnabled(!working && ComboBox1->currentIndex() >= 0);
}

// All state shared with the worker is reset before the thread starts, since the worker and the
// timer read it from then on.
void TForm2::StartGo(const TGoInputs& inputs) {
  go_link_name_ = inputs.SelectedLine
                      ? LinkDisplayText(QString::fromStdU16String(*inputs.SelectedLine))
                      : QString();
  cancel_ = false;
  go_done_ = false;
  table_loaded_ = false;
  progress_ = TGoProgress{};
  go_result_ = TGoResult{};
  go_error_.reset();

  // Disabling the focused control would send the focus elsewhere; it comes back at the end.
  focus_before_go_ = QApplication::focusWidget();
  SetWorking(true);

  // A range of 0 to 0 shows a busy bar. Auto close and reset are off because FinishGo deletes the
  // dialog itself.
  progress_dialog_ = new QProgressDialog(
      QString(), QApplication::translate("QProgressDialog", "Cancel"), 0, 0, this);
  progress_dialog_->setWindowTitle(QString::fromLatin1(msg::kApplicationTitle));
  progress_dialog_->setWindowModality(Qt::WindowModal);
  progress_dialog_->setMinimumDuration(0);
  progress_dialog_->setAutoClose(false);
  progress_dialog_->setAutoReset(false);
  connect(progress_dialog_, &QProgressDialog::canceled, this, [this] { cancel_ = true; });
  ShowGoProgress();
  progress_dialog_->show();
  progress_timer_->start();

  // The inputs are captured by value: the caller's reference ends before the worker does.
  worker_ = std::thread([this, inputs] {
    try {
      go_result_ = go_.Run(inputs);
    } catch (const std::exception& error) {
      go_error_ = error.what();
    }
    // The window's timer takes the outcome: the worker leaves every Qt object alone.
    go_done_.store(true, std::memory_order_release);
  });
}

// Runs on each timer tick while the Go runs. It also reads wasCanceled, so a cancel made by
// closing the dialog reaches cancel_.
void TForm2::ShowGoProgress() {
  if (progress_dialog_ == nullptr) return;
  if (progress_dialog_->wasCanceled()) cancel_ = true;
  TGoProgress progress;
  {
    const std::lock_guard<std::mutex> guard(progress_lock_);
    progress = progress_;
  }
  // Numbers as the user's locale groups them, also where it usually leaves them ungrouped.
  QLocale locale;
  // Clearing OmitGroupSeparator makes, for example, 12345 show as "12,345" in an English locale.
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  QString label;
  switch (progress.Phase) {
    case TGoPhase::Download:
      // The SI format with one decimal shows 1500000 bytes as "1.5 MB"; before the first byte only
      // the link's name shows.
      label = progress.Done > 0
                  ? tr("Downloading %1: %2")
                        .arg(go_link_name_,
                             locale.formattedDataSize(progress.Done, 1, QLocale::DataSizeSIFormat))
                  : tr("Downloading %1").arg(go_link_name_);
      break;
    case TGoPhase::Load:
      label = tr("Reading %1 rows").arg(locale.toString(static_cast<qlonglong>(progress.Total)));
      break;
    case TGoPhase::WaitForWorkbook:
      label = tr("Waiting for the workbook, which another program is writing");
      break;
    case TGoPhase::Export:
      label = progress.SheetCount > 0
                  ? tr("Writing sheet %1 of %2")
                        .arg(locale.toString(progress.Sheet), locale.toString(progress.SheetCount))
                  : tr("Writing the workbook");
      break;
  }
  // The label is set only when it changes, not on every 50 ms tick.
  if (progress_dialog_->labelText() != label) progress_dialog_->setLabelText(label);
  // Thousandths of the step when its size is known; a busy bar while it is not.
  constexpr int kSteps = 1000;
  // Waiting for the workbook has no size, so it shows a busy bar. Otherwise 250 done of 1000 gives
  // 250 thousandths; the clamp keeps a Done beyond Total at 1000.
  if (progress.Total > 0 && progress.Phase != TGoPhase::WaitForWorkbook) {
    progress_dialog_->setRange(0, kSteps);
    progress_dialog_->setValue(
        static_cast<int>(std::clamp<int64_t>(progress.Done * kSteps / progress.Total, 0, kSteps)));
  } else {
    progress_dialog_->setRange(0, 0);
  }
}

// Returns at once when no worker is held, so an extra call does nothing. The join returns
// immediately here, because go_done_ is set only as the worker ends.
void TForm2::FinishGo() {
  if (!worker_.joinable()) return;
  worker_.join();
  progress_timer_->stop();
  delete progress_dialog_;
  progress_dialog_ = nullptr;

  // Read only after the join, so the worker can no longer write it.
  const TGoResult result = go_result_;
  const bool cancelled = cancel_ || result.Cancelled;
  // The table the Go loaded, unless it was cancelled: the grid and the chart take it over.
  if (table_loaded_ && !cancelled) {
    try {
      grid_.BeginUpdate();
      grid_.ClearCells();
      grid_.SetColCount(work_grid_.ColCount());
      grid_.SetRowCount(work_grid_.RowCount());
      for (int row = 0; row < work_grid_.RowCount(); ++row) {
        TRowTexts texts;
        for (int col = 0; col < work_grid_.ColCount(); ++col)
          texts.Append(work_grid_.Cells(col, row));
        grid_.SetRowCells(0, row, std::move(texts));
      }
      grid_.Delimiter = work_grid_.Delimiter;
      grid_.EndUpdate();
      UpdateChart();
    } catch (const std::exception&) {
      // The grid or the chart keeps what it showed; the Go's own outcome is reported.
      if (grid_.UpdateCount() > 0) grid_.EndUpdate();
    }
  }
  // The worker's grid is not shown: it gives its memory back until the next Go.
  work_grid_.ClearCells();

  SetWorking(false);
  // The control that had focus before the Go gets it back if it is enabled again.
  if (focus_before_go_ != nullptr && focus_before_go_->isEnabled()) focus_before_go_->setFocus();

  // A cancel outranks an error, and an error outranks the result.
  if (cancelled) {
    ShowStatus(tr("Cancelled; no workbook was written"));
  } else if (go_error_) {
    const QString message = QString::fromUtf8(*go_error_);
    ShowStatus(QString::fromUtf8(FormatText(msg::kNoWorkbookWritten, go_error_->c_str())));
    ShowError(message);
  } else {
    ShowGoResult(result);
  }
  // Emitted after every Go that reaches the join, whatever its outcome.
  emit GoFinished();
}

// A failed download reports its own error. Otherwise the status names the absolute workbook path,
// the sheet count and rows when the series filled more than one sheet, and whether the sheet was
// appended to an existing workbook.
void TForm2::ShowGoResult(const TGoResult& result) {
  if (result.DownloadFailed) {
    ShowStatus(
        QString::fromUtf8(FormatText(msg::kNoWorkbookWritten, result.DownloadError.c_str())));
    ShowError(QString::fromUtf8(result.DownloadError));
    return;
  }
  const std::string path = std::filesystem::absolute(result.WorkbookPath).string();
  if (!result.Exported) {
    ShowStatus(QString::fromUtf8(FormatText(msg::kNoWorkbookWritten, path.c_str())));
  } else if (result.SheetCount > 1) {
    // A series longer than a sheet went on on further sheets.
    const std::string rows = GroupedNumber(result.RowCount);
    if (result.AppendedSheet) {
      ShowStatus(
          QString::fromUtf8(FormatText(msg::kSheetsAppended, Utf16ToUtf8(result.SheetName).c_str(),
                                       Utf16ToUtf8(result.LastSheetName).c_str(), path.c_str(),
                                       result.SheetCount, rows.c_str())));
    } else {
      ShowStatus(QString::fromUtf8(
          FormatText(msg::kWorkbookWrittenSheets, path.c_str(), result.SheetCount, rows.c_str())));
    }
  } else if (result.AppendedSheet) {
    ShowStatus(QString::fromUtf8(
        FormatText(msg::kSheetAppended, Utf16ToUtf8(result.SheetName).c_str(), path.c_str())));
  } else {
    ShowStatus(QString::fromUtf8(FormatText(msg::kWorkbookWritten, path.c_str())));
  }
  // When the data set the decimal separator, its character is added to the status already shown.
  if (result.Exported && result.DecimalSeparatorFromData != 0) {
    const QString separator(QChar(result.DecimalSeparatorFromData));
    ShowStatus(
        StatusText() + QStringLiteral("; ") +
        QString::fromUtf8(FormatText(msg::kNumbersReadWith, separator.toUtf8().constData())));
  }
  if (result.Exported) emit WorkbookWritten(QString::fromStdString(path));
}

// The data locale, when the export has one, is combined with the user's locale; otherwise the
// user's locale alone types the texts, taken from the export or else from the environment.
void TForm2::UpdateChart() {
  // The texts are typed as the export typed them: with the Go's data locale when it had one.
  const TGridXlsExport& exporter = go_.Export();
  const TLocaleSettings user = exporter.Locale ? *exporter.Locale : LocaleFromEnvironment();
  const TLocaleSettings locale =
      exporter.DataLocale ? DataTypingLocale(user, *exporter.DataLocale) : user;
  Chart1->ShowChart(GridChart(grid_, locale));
}

}  // namespace quarvel
