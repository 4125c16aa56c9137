// Column widths, formats and hidden flags, row heights, merged cells, and the window settings
// of a sheet (WINDOW2, PANE and SCL): grid lines, headings, zoom, frozen and split panes.

#include <algorithm>

#include "common/bytes.h"
#include "xls/sheets/worksheet.h"

namespace quarvel {

namespace {

// WINDOW2 option bits.
namespace window2 {
// These flags live in WINDOW2's first 16-bit word. FreezePanes sets or clears kFrozen and
// kFrozenNoSplit together, and SplitWindow clears both.
constexpr uint16_t kShowGridLines = 0x0002;
constexpr uint16_t kShowHeadings = 0x0004;
constexpr uint16_t kFrozen = 0x0008;
constexpr uint16_t kFrozenNoSplit = 0x0100;
}  // namespace window2

// PANE data offsets.
namespace pane {
// Each offset below holds a 16-bit value, except the one-byte active pane.
constexpr size_t kColSplit = 0;
constexpr size_t kRowSplit = 2;
constexpr size_t kTopRow = 4;
constexpr size_t kLeftCol = 6;
constexpr size_t kActivePane =
    8;                       // one byte: 0 bottom right, 1 top right, 2 bottom left, 3 top left
constexpr size_t kSize = 9;  // the fields above; the tenth byte is reserved
}  // namespace pane

// SetSheetZoom clamps to these bounds; GetSheetZoom does not clamp what a file holds.
constexpr int kMinZoom = 10;   // percent
constexpr int kMaxZoom = 400;  // percent

// The options word needs two bytes. With a missing or shorter WINDOW2, the getters fall back to a
// default and the setters do nothing.
bool HasOptions(const TBaseRecord* window2) {
  return window2 != nullptr && window2->Data.size() >= 2;
}

// missing is the answer when there is no options word; grid lines and headings pass true, so they
// read as shown.
bool Window2Flag(const TBaseRecord* window2, uint16_t mask, bool missing) {
  return HasOptions(window2) ? (window2->GetWord(0) & mask) != 0 : missing;
}

void SetWindow2Flags(TBaseRecord* window2, uint16_t mask, bool value) {
  if (!HasOptions(window2)) return;
  const uint16_t flags = window2->GetWord(0);
  // Only the masked bits change, and every other option bit keeps its value.
  window2->SetWord(0, value ? (flags | mask) : static_cast<uint16_t>(flags & ~mask));
}

bool IsFrozen(const TBaseRecord* window2) {
  return HasOptions(window2) && (window2->GetWord(0) & window2::kFrozen) != 0;
}

// Nine bytes cover every field that SetPaneFields and the split getters touch, including the
// active-pane byte.
bool HasPaneFields(const TBaseRecord* record) {
  return record != nullptr && record->Data.size() >= pane::kSize;
}

// The active pane made one that exists with the given splits.
uint8_t ExistingPane(uint8_t active, int col_split, int row_split) {
  // Pane 3 (top left) exists with any splits, so it is the fallback. Example: active pane 0 with
  // only a column split becomes 1, the top right pane.
  switch (active) {
    case 0:
      if (col_split > 0 && row_split > 0) return 0;
      if (col_split > 0) return 1;
      if (row_split > 0) return 2;
      return 3;
    case 1:
      return col_split > 0 ? 1 : 3;
    case 2:
      return row_split > 0 ? 2 : 3;
    default:
      return 3;
  }
}

// Sets the splits of a PANE record, keeps the first visible row and column at least
// `min_row` and `min_col`, and makes the active pane one that exists.
void SetPaneFields(TBaseRecord& record, int col_split, int row_split, int min_row, int min_col) {
  record.SetWord(pane::kRowSplit, static_cast<uint16_t>(row_split));
  // The first visible row is only raised, never lowered: freezing 3 rows with a top row of 1 sets
  // it to 3, while a top row of 10 stays 10.
  if (record.GetWord(pane::kTopRow) < min_row) {
    record.SetWord(pane::kTopRow, static_cast<uint16_t>(min_row));
  }
  record.SetWord(pane::kColSplit, static_cast<uint16_t>(col_split));
  if (record.GetWord(pane::kLeftCol) < min_col) {
    record.SetWord(pane::kLeftCol, static_cast<uint16_t>(min_col));
  }
  // Callers check HasPaneFields first, so the record holds this byte.
  record.Data[pane::kActivePane] =
      ExistingPane(record.Data[pane::kActivePane], col_split, row_split);
}

}  // namespace

// --- Window settings of any sheet ---------------------------------------------------------

bool TSheet::GetShowGridLines() const {
  return Window2Flag(FWindow2, window2::kShowGridLines, true);
}

void TSheet::SetShowGridLines(bool value) {
  SetWindow2Flags(FWindow2, window2::kShowGridLines, value);
}

bool TSheet::GetShowGridHeaders() const {
  return Window2Flag(FWindow2, window2::kShowHeadings, true);
}

void TSheet::SetShowGridHeaders(bool value) {
  SetWindow2Flags(FWindow2, window2::kShowHeadings, value);
}

int TSheet::GetSheetZoom() const {
  // A missing or short zoom record, or one with a zero denominator, reads as 100 percent.
  if (FZoom == nullptr || FZoom->Data.size() < 4) return 100;
  const uint32_t numerator = FZoom->GetWord(0);
  const uint32_t denominator = FZoom->GetWord(2);
  if (denominator == 0) return 100;
  // numerator * 100 / denominator, rounded to the nearest integer, halves to even.
  const uint32_t scaled = numerator * 100;
  uint32_t zoom = scaled / denominator;
  const uint32_t twice_rest = 2 * (scaled % denominator);
  // Examples: 3/8 gives 37 rest 4, a tie with odd 37, so 38; 1/8 gives 12 rest 4, a tie with even
  // 12, so 12; 1/3 gives 33, where twice the rest is 2, below 3, so 33.
  if (twice_rest > denominator || (twice_rest == denominator && (zoom & 1) != 0)) ++zoom;
  return static_cast<int>(zoom);
}

void TSheet::GetFrozenPanes(int& row, int& col) const {
  row = 0;
  col = 0;
  if (!HasPaneFields(FPane)) return;
  // A WINDOW2 whose options word clears the frozen bit marks a split, not a freeze. With no
  // options word, the pane's splits are still reported as frozen.
  if (HasOptions(FWindow2) && !IsFrozen(FWindow2)) return;
  row = FPane->GetWord(pane::kRowSplit);
  col = FPane->GetWord(pane::kColSplit);
}

void TSheet::GetSplitWindow(int& x_offset, int& y_offset) const {
  x_offset = 0;
  y_offset = 0;
  // Split offsets need an options word with the frozen bit clear, so without a usable WINDOW2 a
  // pane never reads as a split.
  if (!HasPaneFields(FPane) || !HasOptions(FWindow2) || IsFrozen(FWindow2)) return;
  x_offset = FPane->GetWord(pane::kColSplit);
  y_offset = FPane->GetWord(pane::kRowSplit);
}

// --- Window settings that add or remove records -------------------------------------------

void TWorkSheet::SetSheetZoom(int value) {
  // The zoom record is created on first use; if FZoom is still absent or shorter than four bytes
  // afterwards, the call does nothing.
  if (FZoom == nullptr) AddZoomRecord();
  if (FZoom == nullptr || FZoom->Data.size() < 4) return;
  // Stored as value/100, so GetSheetZoom returns the clamped percent: 5 becomes 10 and 500 becomes
  // 400.
  FZoom->SetWord(0, static_cast<uint16_t>(std::clamp(value, kMinZoom, kMaxZoom)));
  FZoom->SetWord(2, 100);
}

void TWorkSheet::FreezePanes(int row, int col) {
  // Zero rows and zero columns mean unfreeze: both flags are cleared and SetPaneRecord is told no
  // pane is wanted.
  const bool frozen = row > 0 || col > 0;
  SetWindow2Flags(FWindow2, window2::kFrozen | window2::kFrozenNoSplit, frozen);
  SetPaneRecord(frozen);
  if (!HasPaneFields(FPane)) return;
  // The column count goes in the column split and the row count in the row split, and the first
  // visible row and column are kept at least at the split and at least 1. Example: FreezePanes(2,
  // 0) with active pane 0 gives row split 2, top row at least 2, left column at least 1 and active
  // pane 2.
  SetPaneFields(*FPane, col, row, std::max(row, 1), std::max(col, 1));
}

void TWorkSheet::SplitWindow(int x_offset, int y_offset) {
  // A split and a freeze share the PANE record, so the freeze flags are cleared first.
  SetWindow2Flags(FWindow2, window2::kFrozen | window2::kFrozenNoSplit, false);
  SetPaneRecord(x_offset > 0 || y_offset > 0);
  if (!HasPaneFields(FPane)) return;
  // The offsets become the splits, and here the first visible row and column are only kept at
  // least 1.
  SetPaneFields(*FPane, x_offset, y_offset, 1, 1);
}

// --- Columns ------------------------------------------------------------------------------

int TWorkSheet::GetColWidth(int col) const {
  const TColInfo* info = FColumns.FindColumn(col);
  // A column with no entry has the sheet's default width.
  return info != nullptr ? info->Width : FDefColWidth;
}

int TWorkSheet::GetColWidth(int col, bool hidden_is_zero) const {
  // With hidden_is_zero, a hidden column reports width 0 while its stored width stays unchanged.
  if (hidden_is_zero && GetColHidden(col)) return 0;
  return GetColWidth(col);
}

void TWorkSheet::SetColWidth(int col, int value) {
  if (TColInfo* info = FColumns.FindColumn(col)) {
    // The width is stored in 16 bits.
    info->Width = static_cast<uint16_t>(value);
    return;
  }
  // A new entry takes the default cell format kDefaultXF.
  FColumns.Add(TColInfo{static_cast<uint16_t>(col), static_cast<uint16_t>(value), kDefaultXF, 0});
}

bool TWorkSheet::GetColHidden(int col) const {
  const TColInfo* info = FColumns.FindColumn(col);
  return info != nullptr && info->IsHidden();
}

void TWorkSheet::SetColHidden(int col, bool value) {
  if (TColInfo* info = FColumns.FindColumn(col)) {
    info->SetHidden(value);
    // Unhiding a column whose width is 0 gives it the default width, so it does not stay
    // invisible.
    if (!value && info->Width == 0) info->Width = static_cast<uint16_t>(FDefColWidth);
    return;
  }
  // Unhiding a column with no entry does nothing, because such columns already read as not hidden.
  if (!value) return;
  FColumns.Add(
      TColInfo{static_cast<uint16_t>(col), static_cast<uint16_t>(FDefColWidth), kDefaultXF, 1});
}

int TWorkSheet::GetColFormat(int col) const {
  const TColInfo* info = FColumns.FindColumn(col);
  // -1 marks a column that has no entry of its own.
  return info != nullptr ? info->XF : -1;
}

void TWorkSheet::SetColFormat(int col, int value) {
  if (TColInfo* info = FColumns.FindColumn(col)) {
    info->XF = static_cast<uint16_t>(value);
  } else {
    FColumns.Add(TColInfo{static_cast<uint16_t>(col), static_cast<uint16_t>(FDefColWidth),
                          static_cast<uint16_t>(value), 0});
  }
  // The format is also applied to the column's existing cells, whether or not the entry was new.
  FCells.SetColumnCellsFormat(col, value);
}

// --- Rows ---------------------------------------------------------------------------------

int TWorkSheet::GetRowHeight(int row) const {
  const TRowRecord* record = FCells.FRowList.Find(row);
  // A row with no row record has the sheet's default height.
  return record != nullptr ? record->Height() : FDefRowHeight;
}

int TWorkSheet::GetRowHeight(int row, bool hidden_is_zero) const {
  if (hidden_is_zero && GetRowHidden(row)) return 0;
  return GetRowHeight(row);
}

// The row setters go straight to the cell store, which holds the row records.
void TWorkSheet::SetRowHeight(int row, int value) { FCells.SetRowHeight(row, value); }

bool TWorkSheet::GetRowHidden(int row) const { return FCells.IsRowHidden(row); }

void TWorkSheet::SetRowHidden(int row, bool value) { FCells.SetRowHidden(row, value); }

int TWorkSheet::GetRowFormat(int row) const { return FCells.GetRowFormat(row); }

void TWorkSheet::SetRowFormat(int row, int value) { FCells.SetRowFormat(row, value); }

// --- Merged cells -------------------------------------------------------------------------

void TWorkSheet::MergeCells(int row1, int col1, int row2, int col2) {
  // Merge edits go to the range list, which also holds the conditional formats.
  FRanges.MergeCells(row1, col1, row2, col2);
}

void TWorkSheet::UnMergeCells(int row1, int col1, int row2, int col2) {
  FRanges.UnMergeCells(row1, col1, row2, col2);
}

TXlsCellRange TWorkSheet::CellMergedBounds(int row, int col) const {
  return FRanges.CellMergedBounds(row, col);
}

int TWorkSheet::CellMergedListCount() const { return FRanges.CellMergedListCount(); }

TXlsCellRange TWorkSheet::CellMergedList(int index) const { return FRanges.CellMergedList(index); }

}  // namespace quarvel
