#pragma once

// TForm2: the program's one window. A strip along the top holds the link list, the two days,
// the term, the whole-table and chart-sheet check boxes and "Go"; below it two tabs show the
// downloaded table as a grid and as a chart, and the status line says what the last Go wrote.
// A Go runs on a worker thread under a progress dialog that names its step and cancels it; the
// window keeps working and takes the table over when the Go has ended.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QMainWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/go_command.h"
#include "grid/data_grid.h"
#include "gui/chart_view.h"
#include "gui/grid_model.h"
#include "xls/adapter/locale_settings.h"

namespace quarvel {

/// The text shown for a link line: its field 1 (the link name).
QString LinkDisplayText(const QString& line);

/// The error box's text: `message` with "." appended when its last character's code is above
/// that of ".".
QString ErrorBoxText(const QString& message);

/// Draws each entry of the link list by its link name; every entry has the same height.
class TLinkItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TLinkItemDelegate(int item_height, QObject* parent)
      : QStyledItemDelegate(parent), height_(item_height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  int height_;
};

/// The link list: a drop-down list whose closed box, too, shows the selected entry's link name.
class TLinkComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TLinkComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// A one-line text that is elided in the middle when it does not fit; the whole text is its
/// tool tip. Any width down to nothing is accepted.
class TElidedLabel : public QFrame {
  Q_OBJECT

 public:
  explicit TElidedLabel(QWidget* parent = nullptr);
  void SetText(const QString& text);
  const QString& Text() const { return text_; }
  /// The text as drawn at the current width.
  QString ShownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

/// The main window.
class TForm2 : public QMainWindow {
  Q_OBJECT

 public:
  /// Shows an error's text to the user; the default opens a modal error box.
  using TErrorBox = std::function<void(const QString& title, const QString& text)>;

  /// `locale`: the user's, handed to the Go command. `settings_file`: where the window keeps the
  /// user's last choices; empty: quarvel.ini in the user's configuration folder.
  explicit TForm2(TLocaleSettings locale, QWidget* parent = nullptr,
                  const QString& settings_file = QString());
  ~TForm2() override;

  /// Loads links.ini into the link list (on the first activation).
  void FormActivate();
  /// The Go command: checks the inputs and starts the Go on a worker thread; GoFinished follows.
  /// Does nothing while a Go runs.
  void Button1Click();
  /// A Go started by Button1Click has not finished yet.
  bool GoRunning() const { return worker_.joinable(); }
  /// Both days are marked as a range that ends before it starts.
  bool DaysMarked() const { return days_marked_; }
  /// Shows the grid's curves in the chart (each Go does it).
  void UpdateChart();

  /// Scale of the 96-dpi layout on this screen.
  double Scale() const { return scale_; }
  TDataGrid& DataGrid() { return grid_; }
  TGoCommand& GoCommand() { return go_; }
  /// The text of the status line.
  QString StatusText() const;
  /// The settings file in use.
  const QString& SettingsFile() const { return settings_file_; }
  /// The default settings file: quarvel.ini in the user's configuration folder.
  static QString DefaultSettingsFile();

  TErrorBox ErrorBox;
  /// Called on the worker with each step a Go reports, before the window takes it (a test holds
  /// a Go in a step with it).
  std::function<void(const TGoProgress&)> WorkerProbe;

  QWidget* Panel1 = nullptr;
  TLinkComboBox* ComboBox1 = nullptr;
  QDateEdit* DateTimePicker1 = nullptr;
  QDateEdit* DateTimePicker2 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  /// Export the header line and the time column too.
  QCheckBox* CheckBox1 = nullptr;
  /// Append a chart sheet after the data sheet.
  QCheckBox* CheckBox2 = nullptr;
  QPushButton* Button1 = nullptr;
  /// The tabs "Table" (the grid) and "Chart"; the one shown last is shown again at start.
  QTabWidget* Views = nullptr;
  TGridView* DataGrid1 = nullptr;
  TChartView* Chart1 = nullptr;
  TElidedLabel* StatusLabel = nullptr;

 signals:
  /// A Go wrote a new workbook or appended a sheet to one; `path` is absolute.
  void WorkbookWritten(const QString& path);
  /// A Go started by Button1Click has ended, whatever its outcome; the controls work again.
  void GoFinished();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  /// Runs a handler; an error that leaves it goes to the error box, and its text is returned.
  std::optional<QString> RunHandler(const std::function<void()>& handler);
  void ShowError(const QString& message);
  /// Places the strip's controls, each wide enough for its text, and sets the window's sizes.
  void LayOutStrip();
  void ShowStatus(const QString& text);
  /// Why the inputs cannot give a workbook (days reversed, no link, no URL); none when they can.
  std::optional<QString> RefusedInputs(const TGoInputs& inputs);
  void MarkDays(bool reversed, const QString& reason = QString());
  void StartGo(const TGoInputs& inputs);
  void ShowGoProgress();
  void FinishGo();
  void ShowGoResult(const TGoResult& result);
  /// Enables or disables the controls that start work.
  void SetWorking(bool working);
  TGoInputs GoInputs() const;
  void LoadSettings();
  void SelectSavedLink();
  void SaveSettings() const;

  QString settings_file_;
  /// The link name to select once the link list is loaded.
  QString saved_link_;
  double scale_ = 1.0;
  bool activated_ = false;
  bool days_marked_ = false;
  TDataGrid grid_;
  // The Go loads and exports this grid on its worker; the window's grid takes the table over when
  // the Go has ended, so that the view never reads a grid that is being written.
  TDataGrid work_grid_;
  TGoCommand go_;
  std::thread worker_;
  std::atomic<bool> cancel_ = false;
  std::atomic<bool> go_done_ = false;
  // Filled by the worker as the Go moves on; the window shows it from a timer.
  std::mutex progress_lock_;
  TGoProgress progress_;
  bool table_loaded_ = false;
  // The worker's outcome, read once it has been joined.
  TGoResult go_result_;
  std::optional<std::string> go_error_;
  QString go_link_name_;
  QPointer<QWidget> focus_before_go_;
  QProgressDialog* progress_dialog_ = nullptr;
  QTimer* progress_timer_ = nullptr;
  // After the grid: the model leaves the grid's listeners before the grid goes.
  std::unique_ptr<TGridModel> grid_model_;
};

}  // namespace quarvel
