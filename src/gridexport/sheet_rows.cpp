#include "gridexport/sheet_rows.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "gridexport/grid_xls_export.h"
#include "gridexport/text_cleaning.h"
#include "xls/adapter/xls_file.h"
#include "xls/records/bound_sheet_list.h"

namespace quarvel {
namespace {

constexpr int kMaxSheetRow = 65536;  // rows of a BIFF8 sheet

// The grid's own row index for the exported row `r`.
int GridRow(const TDataGrid& grid, bool real_rows, int r) {
  return real_rows ? r : grid.RealRowIndex(r);
}

// The displayed (or real) index of the grid's row `grid_row`.
int ExportedRow(const TDataGrid& grid, bool real_rows, int grid_row) {
  return real_rows ? grid_row : grid.DisplRowIndex(grid_row);
}

// Moves a sheet boundary before exported row `end` up to the base row of a merged block that
// starts above it and reaches into it, until no block crosses.
int KeepMergedBlocksWhole(const TDataGrid& grid, bool real_rows, int end, int row_end) {
  if (!grid.HasAnyCellProperties()) return end;
  const int cols = grid.ColCount() + grid.NumHiddenColumns();
  for (bool moved = true; moved && end < row_end;) {
    moved = false;
    const int grid_row = GridRow(grid, real_rows, end);
    for (int c = 0; c < cols; ++c) {
      const TCellProperties* props = grid.CellProperties(c, grid_row);
      if (props == nullptr || props->IsBaseCell || props->BaseRow >= grid_row) continue;
      const int base = ExportedRow(grid, real_rows, props->BaseRow);
      if (base < end) {
        end = base;
        moved = true;
      }
    }
  }
  return end;
}

TGridRowSpan Span(const TDataGrid& grid, bool real_rows, int first, int end, int row_end,
                  int real_first) {
  TGridRowSpan span;
  span.First = first;
  span.End = end;
  span.RealFirst = real_first;
  span.RealEnd =
      end >= row_end ? grid.RowCount() + grid.NumHiddenRows() : GridRow(grid, real_rows, end);
  return span;
}

}  // namespace

int TSheetRows::Count() const {
  int count = 0;
  for (const TGridRowSpan& span : Spans) count += span.Count();
  return count;
}

TSheetRowsPlan PlanSheetRows(const TDataGrid& grid, int start_row, int row_end, bool real_rows,
                             int xls_start_row, bool continue_sheets,
                             const std::string& file_name) {
  TSheetRowsPlan plan;
  const int rows = std::max(0, row_end - start_row);
  const int capacity = kMaxSheetRow - xls_start_row + 1;
  int header_end = start_row;
  while (header_end < row_end && grid.IsHeaderRow(GridRow(grid, real_rows, header_end))) {
    ++header_end;
  }
  plan.HeaderRows = header_end - start_row;
  plan.DataRows = rows - plan.HeaderRows;
  if (!continue_sheets || rows <= capacity || capacity <= plan.HeaderRows) {
    // One sheet; when it cannot take the rows, the sheet's limit fails the export.
    plan.Sheets.push_back(TSheetRows{
        {Span(grid, real_rows, start_row, std::max(start_row, row_end), row_end, start_row)}});
    return plan;
  }
  const auto refuse_block = [&](int first) {
    const bool from_file = !grid.SourceFile.empty();
    RaiseError(msg::kMergedBlockTooTall, from_file ? grid.SourceFile.c_str() : file_name.c_str(),
               GroupedNumber(first - start_row + 1).c_str());
  };
  // The first sheet takes the header rows with the data; the others repeat the header rows.
  int end = KeepMergedBlocksWhole(grid, real_rows, start_row + capacity, row_end);
  if (end <= header_end) refuse_block(end);
  plan.Sheets.push_back(TSheetRows{{Span(grid, real_rows, start_row, end, row_end, start_row)}});
  const TGridRowSpan header =
      Span(grid, real_rows, start_row, header_end, header_end + 1, start_row);
  while (end < row_end) {
    const int first = end;
    end = std::min(row_end, first + capacity - plan.HeaderRows);
    end = KeepMergedBlocksWhole(grid, real_rows, end, row_end);
    if (end <= first) refuse_block(first);
    TSheetRows sheet;
    if (plan.HeaderRows > 0) sheet.Spans.push_back(header);
    sheet.Spans.push_back(
        Span(grid, real_rows, first, end, row_end, GridRow(grid, real_rows, first)));
    plan.Sheets.push_back(std::move(sheet));
  }
  return plan;
}

std::u16string ContinuationSheetName(std::u16string_view base, int number) {
  const std::u16string suffix = u" (" + Utf8ToUtf16(std::to_string(number)) + u")";
  std::u16string name(base.substr(0, std::min(base.size(), kMaxSheetNameLength - suffix.size())));
  // Never keep half of a character that needs two code units.
  if (name.size() < base.size() && !name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF)
    name.pop_back();
  return name + suffix;
}

TGridSheetsResult ExportGridSheets(TGridXlsExport& owner, TXLSFile& file, TDataGrid& grid,
                                   int sheet_num, int sheet_tot, bool empty_sheet,
                                   const std::u16string& first_name, bool reuse, bool clear,
                                   const std::vector<std::u16string>& reserved,
                                   const std::string& file_name) {
  const TGridXlsOptions& options = owner.Options;
  const int row_end =
      options.ExportHiddenRows ? grid.RowCount() + grid.NumHiddenRows() : grid.RowCount();
  const TSheetRowsPlan plan =
      PlanSheetRows(grid, owner.GridStartRow(), row_end, options.ExportHiddenRows,
                    owner.XlsStartRow(), options.ExportContinuationSheets, file_name);
  int first = file.GetActiveSheet();
  ExportSheetRows(owner, file, grid, plan.Sheets[0], sheet_num, sheet_tot, empty_sheet, first_name,
                  file_name);
  TGridSheetsResult result{static_cast<int>(plan.Sheets.size()), plan.DataRows, {}};
  if (plan.Sheets.size() == 1) return result;

  // Names compare without regard to case, as the desktop spreadsheet compares them.
  std::vector<std::u16string> taken = reserved;
  for (int i = 1; i <= file.SheetCount(); ++i) {
    file.SetActiveSheet(i);
    taken.push_back(file.GetActiveSheetName());
  }
  const auto find = [&file](const std::u16string& name) {
    for (int i = 1; i <= file.SheetCount(); ++i) {
      file.SetActiveSheet(i);
      if (SameTextNoCase(file.GetActiveSheetName(), name)) return i;
    }
    return 0;
  };
  const auto is_taken = [&taken](const std::u16string& name) {
    return std::any_of(taken.begin(), taken.end(), [&name](const std::u16string& other) {
      return SameTextNoCase(other, name);
    });
  };
  int position = first;
  int number = 1;
  for (size_t k = 1; k < plan.Sheets.size(); ++k) {
    std::u16string name = ContinuationSheetName(first_name, ++number);
    const int existing = reuse ? find(name) : 0;
    bool empty = true;
    if (existing > 0 && existing != first) {
      // The continuation of an earlier export of this sheet: written into again.
      position = existing;
      file.SetActiveSheet(position);
      if (clear) {
        file.ClearSheet();
      } else {
        empty = false;
      }
    } else {
      while (is_taken(name)) name = ContinuationSheetName(first_name, ++number);
      file.InsertAndCopySheets(-1, position + 1, 1);
      ++position;
      if (position <= first) ++first;
      file.SetActiveSheet(position);
      file.SetActiveSheetName(name);
      taken.push_back(name);
    }
    ExportSheetRows(owner, file, grid, plan.Sheets[k], sheet_num, sheet_tot, empty, name,
                    file_name);
    result.LastName = name;
  }
  file.SetActiveSheet(first);
  return result;
}

}  // namespace quarvel
