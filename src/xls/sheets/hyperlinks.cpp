/*
 * Keeps a worksheet's HLINK records as owned pointers in the order they were added. Sorting by
 * first row, then first column, happens in two places: Sort reorders the list, while SaveToStream
 * sorts only a temporary view of pointers, so saving leaves the list as it is. Inserting rows or
 * columns checks every link before moving any. Deleting rows or columns rebuilds the list with
 * only the links that still cover cells. Bad arguments raise through RaiseError.
 */
#include "xls/sheets/hyperlinks.h"

#include <algorithm>
#include <utility>

#include "common/error.h"
#include "common/messages.h"
#include "common/sheet_limits.h"

namespace quarvel {
namespace {

// Links are written in this order: by first row, then by first column.
bool WrittenBefore(const THLinkRecord& a, const THLinkRecord& b) {
  // std::pair compares row first, then column, so (3,9) comes before (4,0); equal pairs compare
  // false, which is what lets stable_sort keep links on one cell in list order.
  return std::pair(a.GetFirstRow(), a.GetFirstColumn()) <
         std::pair(b.GetFirstRow(), b.GetFirstColumn());
}

// A band of rows or columns after `count` of them are removed at `pos`; false when the whole
// band was removed.
bool ShrinkBand(int& first, int& last, int pos, int count) {
  // A zero or negative count leaves the band unchanged and keeps the link.
  if (count <= 0) return true;
  const int end = pos + count;  // first one kept after the removed ones
  // Example: band 5..6 with 3 removed at 4 (end 7) lies wholly inside and is dropped; band 2..8
  // becomes 2..5.
  if (first >= pos && last < end) return false;
  const auto moved = [&](int v, bool is_first) {
    if (v < pos) return v;
    if (v >= end) return v - count;
    // Example: band 5..9 with 3 removed at 4 becomes 4..6, and band 2..5 becomes 2..3.
    return is_first ? pos : pos - 1;  // inside the removed band: clipped to what is left
  };
  first = moved(first, true);
  last = moved(last, false);
  return true;
}

void CheckNotNull(const THLinkRecord* link) {
  if (link == nullptr) RaiseError("%s", msg::kArgumentOutOfRange);
}

void CheckNotNegative(int row, int row_count, int col, int col_count) {
  if (row < 0 || row_count < 0 || col < 0 || col_count < 0) {
    RaiseError("%s", msg::kArgumentOutOfRange);
  }
}

}  // namespace

void THLinkList::Add(std::unique_ptr<THLinkRecord> link) {
  CheckNotNull(link.get());
  FList.push_back(std::move(link));
}

THLinkRecord& THLinkList::Add(const TXlsCellRange& range, const THyperLink& link) {
  FList.push_back(THLinkRecord::CreateNew(range, link));
  return *FList.back();
}

void THLinkList::Insert(size_t index, std::unique_ptr<THLinkRecord> link) {
  CheckNotNull(link.get());
  // An index equal to the size is accepted and appends.
  if (index > FList.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(index), std::move(link));
}

void THLinkList::Delete(size_t index) {
  if (index >= FList.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(index));
}

void THLinkList::Sort() {
  std::stable_sort(FList.begin(), FList.end(),
                   [](const auto& a, const auto& b) { return WrittenBefore(*a, *b); });
}

bool THLinkList::Sorted() const {
  return std::is_sorted(FList.begin(), FList.end(),
                        [](const auto& a, const auto& b) { return WrittenBefore(*a, *b); });
}

int64_t THLinkList::TotalSize() const {
  int64_t size = 0;
  for (const auto& link : FList) size += link->TotalSize();
  return size;
}

void THLinkList::SaveToStream(TRecordStream& stream) const {
  // Saving does not reorder the list itself: the order is worked out on a view of it.
  std::vector<const THLinkRecord*> order;
  order.reserve(FList.size());
  for (const auto& link : FList) order.push_back(link.get());
  // Sorts raw pointers, so no record moves or changes owner.
  std::stable_sort(order.begin(), order.end(), [](const THLinkRecord* a, const THLinkRecord* b) {
    return WrittenBefore(*a, *b);
  });
  for (const THLinkRecord* link : order) link->SaveToStream(stream);
}

void THLinkList::CopyFrom(const THLinkList& source) {
  // Without this check, the loop below would read source.FList while the same vector grows.
  if (&source == this) return;
  // The copies are gathered first, so a failure while copying appends none of them.
  std::vector<std::unique_ptr<THLinkRecord>> copies;
  copies.reserve(source.FList.size());
  for (const auto& link : source.FList) {
    copies.emplace_back(static_cast<THLinkRecord*>(link->CopyTo().release()));
  }
  for (auto& copy : copies) FList.push_back(std::move(copy));
}

void THLinkList::ArrangeInsertRowsAndCols(int row_pos, int row_count, int col_pos, int col_count) {
  CheckNotNegative(row_pos, row_count, col_pos, col_count);
  // Example: a link on rows 2..5 with 3 rows inserted at 4 grows to 2..8; inserted at 2, it moves
  // to 5..8.
  const auto moved = [](int v, int pos, int count) { return v >= pos ? v + count : v; };
  // Check every link first, so that a refused insertion moves none.
  for (const auto& link : FList) {
    const int last_row = moved(link->GetLastRow(), row_pos, row_count);
    const int last_col = moved(link->GetLastColumn(), col_pos, col_count);
    // Only the last row and column can pass a limit, because bounds only grow here.
    if (last_row > kMaxRow) RaiseError(msg::kTooManyEntries, last_row, kMaxRow);
    if (last_col > kMaxColumn) RaiseError(msg::kTooManyEntries, last_col, kMaxColumn);
  }
  for (const auto& link : FList) {
    TXlsCellRange r = link->GetCellRange();
    r.Top = moved(r.Top, row_pos, row_count);
    r.Bottom = moved(r.Bottom, row_pos, row_count);
    r.Left = moved(r.Left, col_pos, col_count);
    r.Right = moved(r.Right, col_pos, col_count);
    link->SetCellRange(r);
  }
}

void THLinkList::DeleteRowsAndCols(int row, int row_count, int col, int col_count) {
  CheckNotNegative(row, row_count, col, col_count);
  std::vector<std::unique_ptr<THLinkRecord>> kept;
  kept.reserve(FList.size());
  for (auto& link : FList) {
    TXlsCellRange r = link->GetCellRange();
    // A link goes when either its rows or its columns are wholly removed.
    if (!ShrinkBand(r.Top, r.Bottom, row, row_count)) continue;
    if (!ShrinkBand(r.Left, r.Right, col, col_count)) continue;
    link->SetCellRange(r);
    kept.push_back(std::move(link));
  }
  // Links not moved into kept are destroyed by this assignment.
  FList = std::move(kept);
}

}  // namespace quarvel
