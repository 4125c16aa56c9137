#pragma once

// TForm2: the program's one window. A strip along the top holds the link list, the two days,
// the term and "Go"; the grid below shows the downloaded table.

#include <QComboBox>
#include <QDateEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

#include "app/go_command.h"
#include "grid/data_grid.h"
#include "gui/grid_model.h"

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
  TLinkItemDelegate(int itemHeight, QObject* parent)
      : QStyledItemDelegate(parent), height_(itemHeight) {}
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

/// The main window.
class TForm2 : public QMainWindow {
  Q_OBJECT

 public:
  /// Shows an error's text to the user; the default opens a modal error box.
  using TErrorBox = std::function<void(const QString& title, const QString& text)>;

  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  /// Loads links.ini into the link list (on the first activation).
  void FormActivate();
  /// The Go command.
  void Button1Click();

  /// Scale of the 96-dpi layout on this screen.
  double Scale() const { return scale_; }
  TDataGrid& DataGrid() { return grid_; }
  TGoCommand& GoCommand() { return go_; }
  /// The text of the status line.
  QString StatusText() const;

  TErrorBox ErrorBox;

  QWidget* Panel1 = nullptr;
  TLinkComboBox* ComboBox1 = nullptr;
  QDateEdit* DateTimePicker1 = nullptr;
  QDateEdit* DateTimePicker2 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QPushButton* Button1 = nullptr;
  TGridView* DataGrid1 = nullptr;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  /// Runs a handler; an error that leaves it goes to the error box.
  void RunHandler(const std::function<void()>& handler);
  TGoInputs GoInputs() const;

  double scale_ = 1.0;
  bool activated_ = false;
  TDataGrid grid_;
  TGoCommand go_;
  // After the grid: the model leaves the grid's listeners before the grid goes.
  std::unique_ptr<TGridModel> gridModel_;
};

}  // namespace quarvel
