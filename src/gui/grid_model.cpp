#include "gui/grid_model.h"

#include <QHeaderView>
#include <QPalette>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace quarvel {
namespace {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QFont ToQFont(const TGridFont& font, double scale) {
  QFont result(QString::fromStdU16String(font.Name));
  result.setPixelSize(std::max(1, static_cast<int>(std::lround(std::abs(font.Height) * scale))));
  result.setBold(font.Bold);
  result.setItalic(font.Italic);
  result.setUnderline(font.Underline);
  result.setStrikeOut(font.StrikeOut);
  return result;
}

TGridModel::TGridModel(TDataGrid& grid, double scale, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), scale_(scale) {
  rows_ = rowCount();
  cols_ = columnCount();
  listener_ = grid_.AddCellsChangedListener([this](const TGridRect&) { GridChanged(); });
}

TGridModel::~TGridModel() { grid_.RemoveCellsChangedListener(listener_); }

int TGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return std::max(0, grid_.RowCount() - std::min(grid_.FixedRows(), 1));
}

int TGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.ColCount();
}

int TGridModel::GridRow(int row) const {
  return grid_.RealRowIndex(row + std::min(grid_.FixedRows(), 1));
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int col = grid_.RealColIndex(index.column());
  const int row = GridRow(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return ToQString(grid_.Cells(col, row));
    case Qt::FontRole:
      return ToQFont(grid_.CellDisplay(col, row).Font, scale_);
    default:
      return {};
  }
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || grid_.FixedRows() < 1) return {};
  const int col = grid_.RealColIndex(section);
  const int row = grid_.RealRowIndex(0);
  switch (role) {
    case Qt::DisplayRole:
      return ToQString(grid_.Cells(col, row));
    case Qt::FontRole:
      return ToQFont(grid_.CellDisplay(col, row).Font, scale_);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TGridModel::GridChanged() {
  if (rowCount() != rows_ || columnCount() != cols_) {
    beginResetModel();
    rows_ = rowCount();
    cols_ = columnCount();
    endResetModel();
    return;
  }
  if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
  if (cols_ > 0) emit headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
}

TGridView::TGridView(TGridModel& model, const TDataGrid& grid, double scale, QWidget* parent)
    : QTableView(parent) {
  setModel(&model);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFont(ToQFont(grid.Font, scale));
  setShowGrid(true);
  setTabKeyNavigation(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

  QHeaderView* header = horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setFont(ToQFont(grid.FixedFont, scale));
  header->setFixedHeight(static_cast<int>(std::lround(grid.FixedRowHeight() * scale)));
  header->setVisible(grid.FixedRows() > 0);

  QHeaderView* rows = verticalHeader();
  rows->setVisible(false);
  rows->setMinimumSectionSize(1);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(static_cast<int>(std::lround(grid.DefaultRowHeight() * scale)));

  connect(&model, &QAbstractItemModel::modelReset, this, &TGridView::ContentChanged);
  connect(&model, &QAbstractItemModel::dataChanged, this, &TGridView::ContentChanged);
  connect(&model, &QAbstractItemModel::headerDataChanged, this, &TGridView::ContentChanged);
  FitColumns();
}

int TGridView::NeededColumnWidth(int col) const {
  return std::max({horizontalHeader()->sectionSizeHint(col), sizeHintForColumn(col),
                   horizontalHeader()->minimumSectionSize()});
}

void TGridView::ContentChanged() {
  // A load changes many cells one after another: measure once, after it.
  needed_.clear();
  if (fitQueued_) return;
  fitQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    if (fitQueued_) FitColumns();
  });
}

void TGridView::FitColumns() {
  fitQueued_ = false;
  const int count = model()->columnCount();
  if (count == 0 || fitting_) return;
  fitting_ = true;
  if (needed_.size() != static_cast<size_t>(count)) {
    needed_.resize(count);
    for (int col = 0; col < count; ++col) needed_[col] = NeededColumnWidth(col);
  }
  std::vector<int> widths = needed_;
  int total = 0;
  for (int width : widths) total += width;
  // Room to spare is shared out evenly, the odd pixels to the first columns.
  const int spare = viewport()->width() - total;
  if (spare > 0) {
    for (int col = 0; col < count; ++col) widths[col] += spare / count + (col < spare % count);
  }
  for (int col = 0; col < count; ++col) {
    if (columnWidth(col) != widths[col]) setColumnWidth(col, widths[col]);
  }
  fitting_ = false;
}

void TGridView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  FitColumns();
}

}  // namespace quarvel
