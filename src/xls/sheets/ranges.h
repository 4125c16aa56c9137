#pragma once

// The sheet's range list: merged-cell blocks (MERGEDCELLS) and conditional formats (CONDFMT
// with its CF records), kept in the order read and written back in that order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "xls/records/base_record.h"
#include "xls/records/cell_range.h"

namespace quarvel {

/// Cell blocks stored as 8-byte entries (first row, last row, first column, last column),
/// written at most `MaxRangesPerRecord` to a record, each record starting with `FOtherDataLen`
/// bytes of other data and the count of its blocks.
class TRangeValuesList {
 public:
  TRangeValuesList(int max_ranges_per_record, int other_data_len);

  const int MaxRangesPerRecord;
  const int FOtherDataLen;

  size_t Count() const { return FList.size(); }
  const TXlsCellRange& operator[](size_t index) const { return FList[index]; }
  void Add(const TXlsCellRange& range) { FList.push_back(range); }
  void Delete(size_t index);
  void Clear() { FList.clear(); }

  /// Appends the blocks of one record; its data may go on in CONTINUE records.
  void LoadFromRecord(const TBaseRecord& record);
  /// Bytes SaveToStream writes: nothing for an empty list.
  int64_t TotalSize() const;
  /// Writes the blocks in order as records of type `record_id`.
  void SaveToStream(TRecordStream& stream, uint16_t record_id) const;

 private:
  std::vector<TXlsCellRange> FList;
  std::vector<uint8_t> FOtherData;  // FOtherDataLen bytes, repeated in every record
};

/// An entry of the range list.
class TRangeEntry {
 public:
  virtual ~TRangeEntry() = default;
  virtual int64_t TotalSize() const = 0;
  virtual void SaveToStream(TRecordStream& stream) const = 0;
  virtual std::unique_ptr<TRangeEntry> CopyTo() const = 0;
};

/// Merged cell blocks, written as MERGEDCELLS records (0x00E5).
class TMergedCells : public TRangeEntry {
 public:
  static constexpr uint16_t kRecordId = 0x00E5;
  static constexpr int kMaxRangesPerRecord = 513;  // 2 + 513 * 8 = 4106 data bytes

  TMergedCells() : FRangeValuesList(kMaxRangesPerRecord, 0) {}

  TRangeValuesList FRangeValuesList;

  int64_t TotalSize() const override { return FRangeValuesList.TotalSize(); }
  void SaveToStream(TRecordStream& stream) const override;
  std::unique_ptr<TRangeEntry> CopyTo() const override;
};

/// A conditional format kept as read: a CONDFMT record (0x01B0) and its CF records (0x01B1), or
/// an Excel 2007 CONDFMT12 (0x0879) or CFEX (0x087B) record and the CF12 records (0x087A) after
/// it.
class TCondFmt : public TRangeEntry {
 public:
  static constexpr uint16_t kRecordId = 0x01B0;
  static constexpr uint16_t kCFRecordId = 0x01B1;
  static constexpr uint16_t kCF12RecordId = 0x087A;

  TBaseRecordList FRecords;

  int64_t TotalSize() const override { return FRecords.GetTotalSize(); }
  void SaveToStream(TRecordStream& stream) const override { FRecords.SaveToStream(stream); }
  std::unique_ptr<TRangeEntry> CopyTo() const override;
};

/// Merged-cell and conditional-format entries of a worksheet, in the order read.
class TRangeList {
 public:
  size_t Count() const { return FList.size(); }
  TRangeEntry& operator[](size_t index) const { return *FList[index]; }

  void Clear() { FList.clear(); }
  /// Appends a merged-cells entry holding the blocks of a MERGEDCELLS record.
  void AddMergedCells(std::unique_ptr<TBaseRecord> record);
  /// Appends a conditional-format entry: `condfmt` and the CF records that follow it in
  /// `stream`; `header` holds the next record's header before and after.
  void AddCondFmt(std::unique_ptr<TBaseRecord> condfmt, TRecordStream& stream,
                  TRecordHeader& header);
  /// Bytes SaveToStream writes.
  int64_t TotalSize() const;
  /// Writes every entry in list order.
  void SaveToStream(TRecordStream& stream) const;
  /// Appends copies of every entry of `source`.
  void CopyFrom(const TRangeList& source);

  /// Merges a block, absorbing every merged block it overlaps; single cells and blocks outside
  /// the sheet are ignored.
  void MergeCells(int row1, int col1, int row2, int col2);
  /// Removes every merged block equal to the given one.
  void UnMergeCells(int row1, int col1, int row2, int col2);
  /// The first merged block holding the cell, or the cell itself.
  TXlsCellRange CellMergedBounds(int row, int col) const;
  /// Merged blocks over all merged-cell entries.
  int CellMergedListCount() const;
  /// The index-th merged block in list order; all zero when out of range.
  TXlsCellRange CellMergedList(int index) const;

 private:
  std::vector<std::unique_ptr<TRangeEntry>> FList;
};

}  // namespace quarvel
