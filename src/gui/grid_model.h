#pragma once

// The table view's window onto a TDataGrid: the fixed header row becomes the view's header,
// the other displayed rows its rows; hidden rows and columns are left out.

#include <QAbstractTableModel>
#include <QFont>
#include <QTableView>
#include <vector>

#include "grid/data_grid.h"

namespace quarvel {

/// QFont for a grid font, its pixel height multiplied by `scale`.
QFont ToQFont(const TGridFont& font, double scale);

/// Read-only model over a grid; follows the grid's change notifications.
class TGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  /// `grid` must outlive the model.
  TGridModel(TDataGrid& grid, double scale, QObject* parent = nullptr);
  ~TGridModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  /// Grid row shown as view row `row`.
  int GridRow(int row) const;

 private:
  void GridChanged();

  TDataGrid& grid_;
  double scale_;
  int listener_ = 0;
  int rows_ = 0;
  int cols_ = 0;
};

/// The grid control: a table view with the grid's row heights and no editing. Its columns
/// share the view's width when their texts fit; otherwise each is as wide as its header and
/// cells need, and the view scrolls sideways. Tab and Shift+Tab move the focus on, not
/// through the cells.
class TGridView : public QTableView {
  Q_OBJECT

 public:
  TGridView(TGridModel& model, const TDataGrid& grid, double scale, QWidget* parent = nullptr);

  /// Sets the column widths now (they follow content changes on the next event loop pass).
  void FitColumns();
  /// The width column `col` needs for its header and the cells the view measures.
  int NeededColumnWidth(int col) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ContentChanged();

  std::vector<int> needed_;  // NeededColumnWidth per column; empty: measure again
  bool fitQueued_ = false;
  bool fitting_ = false;
};

}  // namespace quarvel
