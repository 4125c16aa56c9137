/*
 * Keeps a worksheet's merged-cell blocks and conditional-format records as an ordered list of
 * entries that is read from records and written back to records. TRangeValuesList turns each
 * record's 8-byte blocks into cell ranges and back, splitting long lists over several records.
 * TMergedCells wraps one such list, while TCondFmt keeps its records as read. TRangeList owns the
 * entries and sizes and writes them in list order. Its MergeCells absorbs overlapping blocks and
 * appends the result to the last merged-cells entry, and its lookups walk the entries in order,
 * skipping conditional formats.
 */
#include "xls/sheets/ranges.h"

#include <algorithm>
#include <utility>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/sheet_limits.h"

namespace quarvel {

namespace {

// Each of the four values is 16 bits, so a record with n blocks carries 8 * n block bytes.
constexpr int kBlockSize = 8;  // first row, last row, first column, last column

// Normalizes two corner cells given in any order; the fields go Left, Top, Right, Bottom. Example:
// (row1 3, col1 5, row2 1, col2 2) gives rows 1 to 3 and columns 2 to 5.
TXlsCellRange Ordered(int row1, int col1, int row2, int col2) {
  return TXlsCellRange{std::min(col1, col2), std::min(row1, row2), std::max(col1, col2),
                       std::max(row1, row2)};
}

// A block is kept only if it is not inverted, lies within the sheet's row and column limits and
// spans more than one cell, because a lone cell is not a merge.
bool IsValidMergeBlock(const TXlsCellRange& r) {
  return r.Top >= 0 && r.Bottom >= r.Top && r.Bottom <= kMaxRow && r.Left >= 0 &&
         r.Right >= r.Left && r.Right <= kMaxColumn && !(r.Top == r.Bottom && r.Left == r.Right);
}

// Bounds are inclusive, so sharing a single row and column counts as overlap: rows 1-3 and 3-5
// overlap, while rows 1-3 and 4-5 do not.
bool Overlaps(const TXlsCellRange& a, const TXlsCellRange& b) {
  return a.Top <= b.Bottom && b.Top <= a.Bottom && a.Left <= b.Right && b.Left <= a.Right;
}

// Gives the smallest block covering both, which can include cells in neither. Example: rows 0-1,
// cols 0-1 and rows 1-2, cols 1-3 give rows 0-2, cols 0-3.
TXlsCellRange Union(const TXlsCellRange& a, const TXlsCellRange& b) {
  return TXlsCellRange{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                       std::max(a.Bottom, b.Bottom)};
}

bool Contains(const TXlsCellRange& r, int row, int col) {
  return row >= r.Top && row <= r.Bottom && col >= r.Left && col <= r.Right;
}

}  // namespace

// --- TRangeValuesList ---------------------------------------------------------------------

TRangeValuesList::TRangeValuesList(int max_ranges_per_record, int other_data_len)
    : MaxRangesPerRecord(max_ranges_per_record),
      FOtherDataLen(other_data_len),
      FOtherData(static_cast<size_t>(other_data_len), 0) {}

// Raises instead of erasing past the end; the blocks after the index move down one place.
void TRangeValuesList::Delete(size_t index) {
  if (index >= FList.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(index));
}

void TRangeValuesList::LoadFromRecord(const TBaseRecord& record) {
  const TBaseRecord* current = &record;
  size_t pos = 0;
  std::vector<uint8_t> other(FOtherData.size());
  // The other data comes first, with the fixed length given at construction.
  ReadRecordData(current, pos, other.size(), other.data());
  uint8_t count_bytes[2];
  ReadRecordData(current, pos, sizeof count_bytes, count_bytes);
  const uint16_t count = get_u16(count_bytes, 0);
  // Read every block before keeping any, so a damaged record adds nothing.
  std::vector<TXlsCellRange> blocks;
  // Reserving no more blocks than the record's bytes could hold stops a bad count from allocating
  // up to 65535 entries in advance.
  blocks.reserve(std::min<size_t>(count, record.TotalSizeNoHeaders() / kBlockSize));
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t b[kBlockSize];
    ReadRecordData(current, pos, sizeof b, b);
    // On disk the order is first row, last row, first column, last column, which maps to Top,
    // Bottom, Left, Right.
    blocks.push_back(TXlsCellRange{get_u16(b, 4), get_u16(b, 0), get_u16(b, 6), get_u16(b, 2)});
  }
  // Only the first record loaded into an empty list sets the other data; later records' other data
  // is read and dropped, and SaveToStream repeats the kept bytes in every record.
  if (FList.empty()) FOtherData = std::move(other);
  FList.insert(FList.end(), blocks.begin(), blocks.end());
}

int64_t TRangeValuesList::TotalSize() const {
  const int64_t n = static_cast<int64_t>(FList.size());
  // Ceiling division gives the number of records SaveToStream writes, each costing a 4-byte
  // header, the other data and a 2-byte count. Example: 600 blocks, 513 per record and no other
  // data give 2 records and 2 * 6 + 600 * 8 = 4812 bytes.
  const int64_t records = (n + MaxRangesPerRecord - 1) / MaxRangesPerRecord;
  return records * (4 + FOtherDataLen + 2) + n * kBlockSize;
}

void TRangeValuesList::SaveToStream(TRecordStream& stream, uint16_t record_id) const {
  std::vector<uint8_t> data;
  // The blocks are written in chunks of at most MaxRangesPerRecord, and an empty list writes no
  // record at all.
  for (size_t first = 0; first < FList.size(); first += static_cast<size_t>(MaxRangesPerRecord)) {
    const size_t count = std::min(FList.size() - first, static_cast<size_t>(MaxRangesPerRecord));
    data.clear();
    append_u16(data, record_id);
    // The length field counts the data after the 4-byte header; 513 blocks with no other data give
    // 2 + 4104 = 4106.
    append_u16(data, static_cast<uint16_t>(FOtherData.size() + 2 + count * kBlockSize));
    append_bytes(data, FOtherData);
    append_u16(data, static_cast<uint16_t>(count));
    for (size_t i = first; i < first + count; ++i) {
      const TXlsCellRange& r = FList[i];
      // Written in the same field order that LoadFromRecord reads.
      append_u16(data, static_cast<uint16_t>(r.Top));
      append_u16(data, static_cast<uint16_t>(r.Bottom));
      append_u16(data, static_cast<uint16_t>(r.Left));
      append_u16(data, static_cast<uint16_t>(r.Right));
    }
    stream.WriteMem(data.data(), data.size());
  }
}

// --- Entries ------------------------------------------------------------------------------

void TMergedCells::SaveToStream(TRecordStream& stream) const {
  FRangeValuesList.SaveToStream(stream, kRecordId);
}

std::unique_ptr<TRangeEntry> TMergedCells::CopyTo() const {
  // A member-wise copy, so the new entry gets its own block list and other data.
  return std::make_unique<TMergedCells>(*this);
}

std::unique_ptr<TRangeEntry> TCondFmt::CopyTo() const {
  auto copy = std::make_unique<TCondFmt>();
  copy->FRecords.CopyFrom(FRecords);
  return copy;
}

// --- TRangeList ---------------------------------------------------------------------------

void TRangeList::AddMergedCells(std::unique_ptr<TBaseRecord> record) {
  auto entry = std::make_unique<TMergedCells>();
  // The record only supplies bytes: the entry keeps ranges, and the record is destroyed when this
  // call returns.
  entry->FRangeValuesList.LoadFromRecord(*record);
  FList.push_back(std::move(entry));
}

void TRangeList::AddCondFmt(std::unique_ptr<TBaseRecord> condfmt, TRecordStream& stream,
                            TRecordHeader& header) {
  auto entry = std::make_unique<TCondFmt>();
  entry->FRecords.Add(std::move(condfmt));
  // Takes each following CF or CF12 record into this entry. The loop stops at the first record of
  // any other type, and that record's header stays in header for the caller.
  while (header.Id == TCondFmt::kCFRecordId || header.Id == TCondFmt::kCF12RecordId) {
    entry->FRecords.Add(CreateRecordFromStream(stream, header));
  }
  FList.push_back(std::move(entry));
}

int64_t TRangeList::TotalSize() const {
  int64_t size = 0;
  for (const auto& entry : FList) size += entry->TotalSize();
  return size;
}

void TRangeList::SaveToStream(TRecordStream& stream) const {
  for (const auto& entry : FList) entry->SaveToStream(stream);
}

void TRangeList::CopyFrom(const TRangeList& source) {
  const size_t count = source.FList.size();  // `source` may be this list
  // The count is read once and entries are reached by index. Copying a list into itself then
  // doubles it only once, and reallocation by push_back cannot invalidate a loop iterator.
  for (size_t i = 0; i < count; ++i) FList.push_back(source.FList[i]->CopyTo());
}

void TRangeList::MergeCells(int row1, int col1, int row2, int col2) {
  TXlsCellRange block = Ordered(row1, col1, row2, col2);
  // Invalid blocks, including single cells, are dropped without an error.
  if (!IsValidMergeBlock(block)) return;

  bool changed = true;
  // Repeats until a full pass leaves the block unchanged, because a grown block may now overlap
  // blocks already passed, in this entry or in an earlier one.
  while (changed) {
    changed = false;
    for (const auto& entry : FList) {
      auto* merged = dynamic_cast<TMergedCells*>(entry.get());
      if (merged == nullptr) continue;
      TRangeValuesList& blocks = merged->FRangeValuesList;
      // i advances only when nothing was deleted, because Delete shifts the next block into slot
      // i.
      for (size_t i = 0; i < blocks.Count();) {
        if (!Overlaps(blocks[i], block)) {
          ++i;
          continue;
        }
        const TXlsCellRange grown = Union(blocks[i], block);
        // A damaged block read from a file (past the sheet's edge) is left alone rather than
        // absorbed into a block that could not be kept.
        if (!IsValidMergeBlock(grown)) {
          ++i;
          continue;
        }
        blocks.Delete(i);
        // When the old block lay inside the new one, the union equals the block and no further
        // pass is needed for it.
        if (grown != block) {
          block = grown;
          changed = true;
        }
      }
    }
  }

  // The result goes to the last merged-cells entry in list order; a new entry is appended only
  // when the list has none.
  TMergedCells* last = nullptr;
  for (auto it = FList.rbegin(); it != FList.rend() && last == nullptr; ++it) {
    last = dynamic_cast<TMergedCells*>(it->get());
  }
  if (last == nullptr) {
    auto entry = std::make_unique<TMergedCells>();
    last = entry.get();
    FList.push_back(std::move(entry));
  }
  last->FRangeValuesList.Add(block);
}

void TRangeList::UnMergeCells(int row1, int col1, int row2, int col2) {
  const TXlsCellRange block = Ordered(row1, col1, row2, col2);
  for (const auto& entry : FList) {
    auto* merged = dynamic_cast<TMergedCells*>(entry.get());
    if (merged == nullptr) continue;
    TRangeValuesList& blocks = merged->FRangeValuesList;
    // Scans backward so that deleting a block does not skip the one after it. Only exact matches
    // are removed: a block that merely overlaps or contains the given one stays merged.
    for (size_t i = blocks.Count(); i-- > 0;) {
      if (blocks[i] == block) blocks.Delete(i);
    }
  }
}

TXlsCellRange TRangeList::CellMergedBounds(int row, int col) const {
  for (const auto& entry : FList) {
    const auto* merged = dynamic_cast<const TMergedCells*>(entry.get());
    if (merged == nullptr) continue;
    const TRangeValuesList& blocks = merged->FRangeValuesList;
    for (size_t i = 0; i < blocks.Count(); ++i) {
      // The first block in list order that holds the cell is returned, and later blocks are not
      // checked.
      if (Contains(blocks[i], row, col)) return blocks[i];
    }
  }
  // A cell in no block is reported as a one-cell block of itself; for example, row 4, column 7
  // gives rows 4-4 and columns 7-7.
  return TXlsCellRange{col, row, col, row};
}

int TRangeList::CellMergedListCount() const {
  int count = 0;
  for (const auto& entry : FList) {
    if (const auto* merged = dynamic_cast<const TMergedCells*>(entry.get())) {
      count += static_cast<int>(merged->FRangeValuesList.Count());
    }
  }
  return count;
}

TXlsCellRange TRangeList::CellMergedList(int index) const {
  // A negative index gives a value-initialized range, as does an index past the total.
  if (index < 0) return {};
  size_t left = static_cast<size_t>(index);
  for (const auto& entry : FList) {
    const auto* merged = dynamic_cast<const TMergedCells*>(entry.get());
    if (merged == nullptr) continue;
    const TRangeValuesList& blocks = merged->FRangeValuesList;
    // The index counts across entries in list order. With entries of 3 and 2 blocks, index 4 skips
    // the first 3 and returns the second block of the second entry.
    if (left < blocks.Count()) return blocks[left];
    left -= blocks.Count();
  }
  return {};
}

}  // namespace quarvel
