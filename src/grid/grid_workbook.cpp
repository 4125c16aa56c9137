#include "grid/grid_workbook.h"

#include "common/error.h"
#include "common/messages.h"

namespace quarvel {

TDataGrid& TGridWorkbook::AddSheet(std::u16string_view name) {
  sheets_.push_back({std::u16string(name), std::make_unique<TDataGrid>()});
  if (active_ < 0) active_ = 0;
  return *sheets_.back().Grid;
}

const TGridWorkbook::TSheet& TGridWorkbook::At(int index) const {
  if (index < 0 || index >= SheetCount()) RaiseError("%s", msg::kArgumentOutOfRange);
  return sheets_[static_cast<size_t>(index)];
}

TDataGrid& TGridWorkbook::Grid(int index) { return *At(index).Grid; }
const TDataGrid& TGridWorkbook::Grid(int index) const { return *At(index).Grid; }
const std::u16string& TGridWorkbook::SheetName(int index) const { return At(index).Name; }

void TGridWorkbook::SetSheetName(int index, std::u16string_view name) {
  At(index);
  sheets_[static_cast<size_t>(index)].Name = name;
}

void TGridWorkbook::SetActiveSheet(int index) {
  At(index);
  active_ = index;
}

TDataGrid* TGridWorkbook::ActiveGrid() {
  return active_ < 0 ? nullptr : sheets_[static_cast<size_t>(active_)].Grid.get();
}

}  // namespace quarvel
