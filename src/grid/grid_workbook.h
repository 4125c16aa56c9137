#pragma once

// TGridWorkbook: several grids, each a named sheet, one of them active. The export writes one
// workbook sheet per grid from it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "grid/data_grid.h"

namespace quarvel {

/// Named grids, one of them active.
class TGridWorkbook {
 public:
  TGridWorkbook() = default;
  TGridWorkbook(const TGridWorkbook&) = delete;
  TGridWorkbook& operator=(const TGridWorkbook&) = delete;

  /// Appends a sheet holding an empty grid; the first sheet added becomes the active one.
  TDataGrid& AddSheet(std::u16string_view name);
  int SheetCount() const { return static_cast<int>(sheets_.size()); }
  /// Grid of sheet `index` (from 0); fails outside the sheets.
  TDataGrid& Grid(int index);
  const TDataGrid& Grid(int index) const;
  const std::u16string& SheetName(int index) const;
  void SetSheetName(int index, std::u16string_view name);
  /// Index of the active sheet; -1 while there is none.
  int ActiveSheet() const { return active_; }
  /// Fails outside the sheets.
  void SetActiveSheet(int index);
  /// The active sheet's grid, or null while there is none.
  TDataGrid* ActiveGrid();

 private:
  struct TSheet {
    std::u16string Name;
    std::unique_ptr<TDataGrid> Grid;
  };
  const TSheet& At(int index) const;

  std::vector<TSheet> sheets_;
  int active_ = -1;
};

}  // namespace quarvel
