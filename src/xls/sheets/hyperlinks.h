#pragma once

// The hyperlinks of a worksheet: its HLINK records (each with its tooltip, if any), written
// sorted by first row and first column.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "xls/records/hlink_record.h"
#include "xls/records/cell_range.h"

namespace quarvel {

/// The hyperlinks of a worksheet; owns its records.
class THLinkList {
 public:
  THLinkList() = default;
  THLinkList(const THLinkList&) = delete;
  THLinkList& operator=(const THLinkList&) = delete;

  size_t Count() const { return FList.size(); }
  /// The link at `index` (from 0), in list order.
  THLinkRecord* operator[](size_t index) const { return FList[index].get(); }

  void Clear() { FList.clear(); }
  /// Appends a link record (as read from a file).
  void Add(std::unique_ptr<THLinkRecord> link);
  /// Appends a new link over the 0-based `range`; returns it.
  THLinkRecord& Add(const TXlsCellRange& range, const THyperLink& link);
  void Insert(size_t index, std::unique_ptr<THLinkRecord> link);
  void Delete(size_t index);

  /// Orders the links by first row, then first column; links on the same cell keep their order.
  void Sort();
  /// True when the links are in the order Sort gives.
  bool Sorted() const;

  /// Bytes SaveToStream writes.
  int64_t TotalSize() const;
  /// Writes every link, sorted as Sort orders them, each followed by its tooltip.
  void SaveToStream(TRecordStream& stream) const;
  /// Appends copies of the links of `source`.
  void CopyFrom(const THLinkList& source);

  /// Moves links when rows or columns are inserted: every bound at or after `row_pos`
  /// (`col_pos`) moves by `row_count` (`col_count`), so a link across the insertion grows.
  /// Fails without change when a link would leave the sheet.
  void ArrangeInsertRowsAndCols(int row_pos, int row_count, int col_pos, int col_count);
  /// Removes `row_count` rows from `row` and `col_count` columns from `col`: links wholly inside
  /// the removed rows or columns go, others shrink or move up and left.
  void DeleteRowsAndCols(int row, int row_count, int col, int col_count);

 private:
  std::vector<std::unique_ptr<THLinkRecord>> FList;
};

}  // namespace quarvel
