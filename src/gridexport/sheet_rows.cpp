#include "gridexport/sheet_rows.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/sheet_limits.h"
#include "common/utf.h"
#include "gridexport/grid_xls_export.h"
#include "gridexport/text_cleaning.h"
#include "xls/adapter/sheet_links.h"
#include "xls/adapter/xls_file.h"
#include "xls/records/bound_sheet_list.h"

namespace quarvel {
namespace {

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
  plan.XlsStartRow = xls_start_row;
  plan.RealRows = real_rows;
  const int rows = std::max(0, row_end - start_row);
  const int capacity = kSheetRows - xls_start_row + 1;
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

int SheetRowOf(const TSheetRowsPlan& plan, const TDataGrid& grid, size_t sheet, int grid_row) {
  if (sheet >= plan.Sheets.size() || grid_row < 0) return 0;
  if (!plan.RealRows && grid.IsHiddenRow(grid_row)) return 0;
  const int exported = ExportedRow(grid, plan.RealRows, grid_row);
  int x = plan.XlsStartRow;
  for (const TGridRowSpan& span : plan.Sheets[sheet].Spans) {
    if (exported >= span.First && exported < span.End) return x + exported - span.First;
    x += span.Count();
  }
  return 0;
}

TSheetRowRange SheetRowsOf(const TSheetRowsPlan& plan, const TDataGrid& grid, size_t sheet,
                           int first_grid_row, int last_grid_row) {
  TSheetRowRange range;
  if (sheet >= plan.Sheets.size()) return range;
  int x = plan.XlsStartRow;
  for (const TGridRowSpan& span : plan.Sheets[sheet].Spans) {
    // The grid rows of a span rise with the exported ones: the first row of the span not
    // before the wanted ones, and the first after them.
    const auto first_not = [&](int from, int to, auto&& before) {
      while (from < to) {
        const int mid = from + (to - from) / 2;
        if (before(GridRow(grid, plan.RealRows, mid))) {
          from = mid + 1;
        } else {
          to = mid;
        }
      }
      return from;
    };
    const int lo = first_not(span.First, span.End, [&](int g) { return g < first_grid_row; });
    const int end = first_not(lo, span.End, [&](int g) { return g <= last_grid_row; });
    if (end > lo) {
      if (range.First == 0) range.First = x + lo - span.First;
      range.Last = x + end - 1 - span.First;
    }
    x += span.Count();
  }
  return range;
}

std::u16string ContinuationSheetName(std::u16string_view base, int number) {
  const std::u16string suffix = u" (" + Utf8ToUtf16(std::to_string(number)) + u")";
  std::u16string name(base.substr(0, std::min(base.size(), kMaxSheetNameLength - suffix.size())));
  // Never keep half of a character that needs two code units.
  if (name.size() < base.size() && !name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF)
    name.pop_back();
  return name + suffix;
}

std::u16string ChartSheetName(std::u16string_view data_name) {
  constexpr std::u16string_view kSuffix = u" chart";
  std::u16string name(
      data_name.substr(0, std::min(data_name.size(), kMaxSheetNameLength - kSuffix.size())));
  if (name.size() < data_name.size() && !name.empty() && name.back() >= 0xD800 &&
      name.back() <= 0xDBFF) {
    name.pop_back();
  }
  return name + std::u16string(kSuffix);
}

std::u16string FreeSheetName(std::u16string_view wanted, const std::vector<std::u16string>& taken) {
  const auto is_taken = [&taken](const std::u16string& name) {
    return std::any_of(taken.begin(), taken.end(), [&name](const std::u16string& other) {
      return SameTextNoCase(other, name);
    });
  };
  std::u16string name(wanted);
  for (int number = 2; is_taken(name); ++number) name = ContinuationSheetName(wanted, number);
  return name;
}

namespace {

// Whether sheet `sheet` of `file` is a chart sheet an export made of sheet `data_sheet`: its
// series show that sheet's cells and it has the name such a chart gets.
bool IsChartSheetOf(TXLSFile& file, int sheet, int data_sheet) {
  if (ChartDataSheet(file, sheet) != data_sheet) return false;
  file.SetActiveSheet(data_sheet);
  const std::u16string chart = ChartSheetName(file.GetActiveSheetName());
  file.SetActiveSheet(sheet);
  const std::u16string name = file.GetActiveSheetName();
  if (SameTextNoCase(name, chart)) return true;
  for (int number = 2; number <= file.SheetCount() + 1; ++number) {
    if (SameTextNoCase(name, ContinuationSheetName(chart, number))) return true;
  }
  return false;
}

std::vector<std::u16string> SheetNames(TXLSFile& file) {
  std::vector<std::u16string> names;
  for (int i = 1; i <= file.SheetCount(); ++i) {
    file.SetActiveSheet(i);
    names.push_back(file.GetActiveSheetName());
  }
  return names;
}

// Removes what an earlier export made of sheet `first` and this one does not refill: the
// continuation sheets past the first `kept` of `continuations` and the chart sheets of those and
// of the sheets refilled. `first` and the kept continuations keep pointing at their sheets.
void RemoveStaleSheets(TXLSFile& file, int& first, std::vector<int>& continuations, size_t kept) {
  std::vector<int> gone(continuations.begin() + static_cast<std::ptrdiff_t>(kept),
                        continuations.end());
  continuations.resize(kept);
  std::vector<int> data_sheets = gone;
  data_sheets.push_back(first);
  data_sheets.insert(data_sheets.end(), continuations.begin(), continuations.end());
  for (int i = 1; i <= file.SheetCount(); ++i) {
    if (std::any_of(data_sheets.begin(), data_sheets.end(),
                    [&](int data) { return IsChartSheetOf(file, i, data); })) {
      gone.push_back(i);
    }
  }
  std::sort(gone.begin(), gone.end(), std::greater<>());
  for (int sheet : gone) {
    DeleteSheet(file, sheet);
    if (first > sheet) --first;
    for (int& kept_sheet : continuations) {
      if (kept_sheet > sheet) --kept_sheet;
    }
  }
}

}  // namespace

TGridSheetsResult ExportGridSheets(TGridXlsExport& owner, TXLSFile& file, TDataGrid& grid,
                                   int sheet_num, int sheet_tot, bool empty_sheet,
                                   const std::u16string& first_name, bool reuse, bool clear,
                                   const std::vector<std::u16string>& reserved,
                                   const std::string& file_name) {
  const TGridXlsOptions& options = owner.Options;
  const int row_end =
      options.ExportHiddenRows ? grid.RowCount() + grid.NumHiddenRows() : grid.RowCount();
  TGridSheetsResult result;
  result.Plan = PlanSheetRows(grid, owner.GridStartRow(), row_end, options.ExportHiddenRows,
                              owner.XlsStartRow(), options.ExportContinuationSheets, file_name);
  const TSheetRowsPlan& plan = result.Plan;
  result.Sheets = static_cast<int>(plan.Sheets.size());
  result.DataRows = plan.DataRows;

  // The sheets an earlier export continued this one on, in sheet order.
  int first = file.GetActiveSheet();
  std::vector<int> continuations;
  if (reuse) {
    for (int i = 1; i <= file.SheetCount(); ++i) {
      if (i != first && ContinuedSheet(file, i) == first) continuations.push_back(i);
    }
  }
  if (reuse && clear) {
    RemoveStaleSheets(file, first, continuations,
                      std::min(continuations.size(), plan.Sheets.size() - 1));
  }
  file.SetActiveSheet(first);
  ExportSheetRows(owner, file, grid, plan.Sheets[0], sheet_num, sheet_tot, empty_sheet, first_name,
                  file_name);
  result.SheetNumbers.push_back(first);
  if (plan.Sheets.size() == 1) return result;

  std::vector<std::u16string> taken = reserved;
  const std::vector<std::u16string> names = SheetNames(file);
  taken.insert(taken.end(), names.begin(), names.end());
  const auto is_taken = [&taken](const std::u16string& name) {
    return std::any_of(taken.begin(), taken.end(), [&name](const std::u16string& other) {
      return SameTextNoCase(other, name);
    });
  };
  int position = first;
  int number = 1;
  for (size_t k = 1; k < plan.Sheets.size(); ++k) {
    std::u16string name;
    bool empty = true;
    if (k - 1 < continuations.size()) {
      // The continuation of an earlier export of this sheet: written into again.
      position = continuations[k - 1];
      file.SetActiveSheet(position);
      name = file.GetActiveSheetName();
      if (clear) {
        file.ClearSheet();
      } else {
        empty = false;
      }
    } else {
      do {
        name = ContinuationSheetName(first_name, ++number);
      } while (is_taken(name));
      file.InsertAndCopySheets(-1, position + 1, 1);
      ++position;
      for (int& sheet : result.SheetNumbers) {
        if (sheet >= position) ++sheet;
      }
      file.SetActiveSheet(position);
      file.SetActiveSheetName(name);
      MarkContinuation(file, position, result.SheetNumbers[0]);
      taken.push_back(name);
    }
    file.SetActiveSheet(position);
    ExportSheetRows(owner, file, grid, plan.Sheets[k], sheet_num, sheet_tot, empty, name,
                    file_name);
    result.SheetNumbers.push_back(position);
    result.LastName = name;
  }
  file.SetActiveSheet(result.SheetNumbers[0]);
  return result;
}

}  // namespace quarvel
