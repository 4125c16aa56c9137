#include "xls/sheets/cells.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <typeinfo>
#include <utility>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/side_task.h"
#include "xls/records/record_stream.h"
#include "xls/records/sst.h"

namespace quarvel {

namespace {

void CheckRow(int row) {
  if (row < 0 || row > kMaxRow) RaiseError(msg::kInvalidRow, row);
}

void CheckColumn(int col) {
  if (col < 0 || col > kMaxColumn) RaiseError(msg::kInvalidColumn, col);
}

// No value, or an empty text: such a cell needs a record only for a format of its own.
bool IsEmptyValue(const TXlsValue& value) {
  if (const auto* text = std::get_if<std::u16string>(&value)) return text->empty();
  return std::holds_alternative<std::monostate>(value) || std::holds_alternative<TXlsNull>(value);
}

template <class T>
std::unique_ptr<T> CopyOf(const T& record) {
  return std::unique_ptr<T>(static_cast<T*>(record.CopyTo().release()));
}

constexpr int kRowsPerBlock = 32;
// A used range of this many rows or more is measured and written on two threads.
constexpr int kRowsForTwoThreads = 4096;
constexpr int64_t kDimensionsSize = 4 + 14;
constexpr size_t kRowRecordSize = 4 + 16;
constexpr size_t kPlainCellRoom = 4 + 10;  // the longest of a lone RK, NUMBER or LABELSST

// The column after `col` as a ROW record holds it. A loaded cell may sit in column 65,535, past
// what the record can reach: the range then stops one short rather than wrapping to nothing.
uint16_t ColumnAfter(uint16_t col) { return col == 0xFFFF ? col : static_cast<uint16_t>(col + 1); }

}  // namespace

// --- TColInfo -------------------------------------------------------------------------------

void TColInfo::SetHidden(bool hidden) {
  Options = static_cast<uint16_t>(hidden ? (Options | 1) : (Options & ~1));
}

void TColInfo::SetOutlineLevel(int level) {
  Options = static_cast<uint16_t>((Options & ~0x0700) | ((level & 7) << 8));
}

// --- TColInfoList ---------------------------------------------------------------------------

void TColInfoList::Sort() const {
  if (FSorted) return;
  std::stable_sort(FList.begin(), FList.end(),
                   [](const TColInfo& a, const TColInfo& b) { return a.Column < b.Column; });
  FSorted = true;
}

TColInfo& TColInfoList::operator[](size_t index) {
  Sort();
  return FList.at(index);
}

const TColInfo& TColInfoList::operator[](size_t index) const {
  Sort();
  return FList.at(index);
}

bool TColInfoList::Find(int column, size_t& index) const {
  Sort();
  const auto it = std::lower_bound(FList.begin(), FList.end(), column,
                                   [](const TColInfo& a, int c) { return a.Column < c; });
  index = static_cast<size_t>(it - FList.begin());
  return it != FList.end() && it->Column == column;
}

TColInfo* TColInfoList::FindColumn(int column) {
  size_t index;
  return Find(column, index) ? &FList[index] : nullptr;
}

const TColInfo* TColInfoList::FindColumn(int column) const {
  size_t index;
  return Find(column, index) ? &FList[index] : nullptr;
}

TColInfo& TColInfoList::Add(const TColInfo& info) {
  if (!FList.empty() && info.Column < FList.back().Column) FSorted = false;
  FList.push_back(info);
  return FList.back();
}

void TColInfoList::Delete(size_t index) {
  Sort();
  if (index >= FList.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(index));
}

void TColInfoList::Clear() {
  FList.clear();
  FSorted = true;
}

void TColInfoList::CopyFrom(const TColInfoList& source) {
  FList = source.FList;
  FSorted = source.FSorted;
}

void TColInfoList::AddRecord(const TColInfoRecord& record) {
  // Entries past the column limit are never written: a record claiming up to column 65535 adds
  // no more than the sheet's columns.
  const int first = record.FirstColumn();
  const int last = std::min<int>(record.LastColumn(), kSheetColumns);
  if (last >= first) FList.reserve(FList.size() + static_cast<size_t>(last - first + 1));
  for (int col = first; col <= last; ++col) {
    Add(TColInfo{static_cast<uint16_t>(col), record.Width(), record.XF(), record.Options()});
  }
}

int TColInfoList::MaxOutlineLevel() const {
  int level = 0;
  for (const TColInfo& info : FList) level = std::max(level, info.OutlineLevel());
  return level;
}

template <class F>
void TColInfoList::ForEachRun(F&& f) const {
  Sort();
  size_t i = 0;
  while (i < FList.size()) {
    const TColInfo& first = FList[i];
    if (first.Column >= kSheetColumns) break;
    size_t last = i;
    size_t next = i + 1;
    while (next < FList.size()) {
      // A second entry for the same column (from overlapping records) yields to the first.
      if (FList[next].Column == FList[last].Column) {
        ++next;
      } else if (FList[next].Column == FList[last].Column + 1 && FList[next].SameSettings(first)) {
        last = next++;
      } else {
        break;
      }
    }
    const int last_col = std::min<int>(FList[last].Column, kSheetColumns);
    f(first.Column, static_cast<uint16_t>(last_col), first);
    i = next;
  }
}

int64_t TColInfoList::TotalSize() const {
  int64_t size = 0;
  ForEachRun([&](uint16_t, uint16_t, const TColInfo&) { size += 4 + 12; });
  return size;
}

void TColInfoList::SaveToStream(TRecordStream& stream) const {
  ForEachRun([&](uint16_t first, uint16_t last, const TColInfo& info) {
    uint8_t out[16];
    put_u16(out, 0, rid::kColInfo);
    put_u16(out, 2, 12);
    put_u16(out, 4, first);
    put_u16(out, 6, last);
    put_u16(out, 8, info.Width);
    put_u16(out, 10, info.XF);
    put_u16(out, 12, info.Options);
    put_u16(out, 14, 0);
    stream.WriteMem(out, sizeof out);
  });
}

// --- TRowRecordList -------------------------------------------------------------------------

void TRowRecordList::AddRecord(std::unique_ptr<TRowRecord> record) {
  const size_t row = record->Row();
  if (row >= FList.size()) FList.resize(row + 1);
  if (!FList[row]) FList[row] = std::move(record);
}

bool TRowRecordList::HasRow(int row) const { return Find(row) != nullptr; }

TRowRecord* TRowRecordList::Find(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= FList.size()) return nullptr;
  return FList[static_cast<size_t>(row)].get();
}

TRowRecord& TRowRecordList::AddRow(int row) {
  const TRecordArenaScope scope(arena_);
  CheckRow(row);
  const auto index = static_cast<size_t>(row);
  if (index >= FList.size()) FList.resize(index + 1);
  if (!FList[index]) FList[index] = TRowRecord::CreateStandard(static_cast<uint16_t>(row));
  return *FList[index];
}

TRowRecord& TRowRecordList::GetItems(int row) const {
  TRowRecord* record = Find(row);
  if (record == nullptr) RaiseError(msg::kMissingRowRecord, row);
  return *record;
}

int TRowRecordList::RowHeight(int row) const {
  const TRowRecord* record = Find(row);
  return record ? record->Height() : 0;
}

void TRowRecordList::SetRowHeight(int row, int height) {
  TRowRecord& record = AddRow(row);
  record.SetHeight(static_cast<uint16_t>(height));
  record.ManualHeight();
}

void TRowRecordList::AutoRowHeight(int row, bool value) {
  if (value) {
    if (TRowRecord* record = Find(row)) record->AutoHeight();
  } else {
    AddRow(row).ManualHeight();
  }
}

bool TRowRecordList::IsAutoRowHeight(int row) const {
  const TRowRecord* record = Find(row);
  return record == nullptr || !record->IsManualHeight();
}

int TRowRecordList::MaxOutlineLevel() const {
  int level = 0;
  for (const auto& record : FList) {
    if (record) level = std::max(level, record->OutlineLevel());
  }
  return level;
}

void TRowRecordList::CalcGuts(TBaseRecord& guts) const {
  // GUTS: row outline area width at 0, row levels + 1 at 4 (0 and 0 without outline).
  if (guts.Data.size() < 8) return;
  const int level = MaxOutlineLevel();
  uint16_t area = 0;
  uint16_t levels = 0;
  if (level > 7) {
    area = 113;
    levels = 8;
  } else if (level > 0) {
    area = static_cast<uint16_t>(12 * level + 29);
    levels = static_cast<uint16_t>(level + 1);
  }
  guts.SetWord(0, area);
  guts.SetWord(4, levels);
}

// --- TCellRecordList ------------------------------------------------------------------------

void TCellRecordList::Materialize() const {
  if (FBlankRuns.empty()) return;
  FList.reserve(FList.size() + BlankRunCells());
  for (const TBlankRun& run : FBlankRuns) {
    for (int col = run.First; col <= run.Last; ++col) {
      FList.push_back(TBlankRecord::CreateFromData(run.Row, static_cast<uint16_t>(col), run.XF));
    }
  }
  FBlankRuns.clear();
}

void TCellRecordList::AddBlank(uint16_t row, uint16_t col, uint16_t xf) {
  if (FBlankRuns.empty() && !FList.empty()) {
    SortRecords();
    if (FList.back()->Id == rid::kBlank) {
      Add(TBlankRecord::CreateFromData(row, col, xf));
      return;
    }
  }
  if (!FBlankRuns.empty()) {
    TBlankRun& last = FBlankRuns.back();
    if (last.XF == xf && last.Last + 1 == col) {
      last.Last = col;
      return;
    }
  }
  FBlankRuns.push_back(TBlankRun{row, col, col, xf});
}

// Calls f(row, first column, XFs of the cells) for each BLANK or MULBLANK record the runs are
// written as: adjacent columns join whatever their XF, as BLANK records would.
template <class F>
void TCellRecordList::ForEachBlankRecord(int max_col, F&& f) const {
  constexpr size_t kMost = (kMaxRecordData - 6) / 2;  // as a run of BLANK records
  std::vector<uint16_t> xfs;
  int first = -1;
  uint16_t row = 0;
  const auto flush = [&] {
    if (!xfs.empty()) f(row, first, xfs);
    xfs.clear();
  };
  for (const TBlankRun& run : FBlankRuns) {
    for (int col = run.First; col <= run.Last && col <= max_col; ++col) {
      if (!xfs.empty() && (first + static_cast<int>(xfs.size()) != col || xfs.size() == kMost)) {
        flush();
      }
      if (xfs.empty()) {
        first = col;
        row = run.Row;
      }
      xfs.push_back(run.XF);
    }
  }
  flush();
}

int64_t TCellRecordList::BlankRunsSize(int max_col) const {
  int64_t size = 0;
  ForEachBlankRecord(max_col, [&](uint16_t, int, const std::vector<uint16_t>& xfs) {
    size += xfs.size() == 1 ? 4 + TBlankRecord::kDataSize
                            : static_cast<int64_t>(4 + 6 + 2 * xfs.size());
  });
  return size;
}

void TCellRecordList::Sort() const {
  Materialize();
  SortRecords();
}

void TCellRecordList::SortRecords() const {
  if (FSorted) return;
  std::stable_sort(FList.begin(), FList.end(),
                   [](const auto& a, const auto& b) { return a->Column() < b->Column(); });
  FSorted = true;
}

TCellRecord* TCellRecordList::operator[](size_t index) const {
  Sort();
  return FList.at(index).get();
}

bool TCellRecordList::Find(int column, size_t& index) const {
  Sort();
  const auto it = std::lower_bound(FList.begin(), FList.end(), column,
                                   [](const auto& cell, int c) { return cell->Column() < c; });
  index = static_cast<size_t>(it - FList.begin());
  return it != FList.end() && (*it)->Column() == column;
}

void TCellRecordList::Add(std::unique_ptr<TCellRecord> cell) {
  Materialize();
  if (!FList.empty() && cell->Column() < FList.back()->Column()) FSorted = false;
  FList.push_back(std::move(cell));
}

void TCellRecordList::Insert(size_t index, std::unique_ptr<TCellRecord> cell) {
  Sort();
  if (index > FList.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(index), std::move(cell));
}

void TCellRecordList::Delete(size_t index) {
  Sort();
  if (index >= FList.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(index));
}

namespace {

// Cells written by the fast path: RK, BLANK, NUMBER and BOOLERR cells of their plain data size
// with no CONTINUE. Their classes write nothing but the header and the data, and for RK and
// BLANK join exactly as their CanJoinNext says (neighbours of the same kind in the next column);
// the record type fixes the class, so no virtual call is needed to tell.
size_t PlainDataSize(const TCellRecord& cell) {
  if (cell.Continue) return 0;
  size_t size;
  switch (cell.Id) {
    case rid::kRK:
      size = TRKRecord::kDataSize;
      break;
    case rid::kBlank:
      size = TBlankRecord::kDataSize;
      break;
    case rid::kNumber:
      size = TNumberRecord::kDataSize;
      break;
    case rid::kBoolErr:
      size = TBoolErrRecord::kDataSize;
      break;
    default:
      return 0;
  }
  return cell.Data.size() == size ? size : 0;
}

bool JoinsPlain(uint16_t id) { return id == rid::kRK || id == rid::kBlank; }

// Bytes of a MULRK or MULBLANK record of `count` cells: header, row, first column, (XF[, RK])
// per cell, last column.
size_t JoinedSize(uint16_t id, size_t count) { return 4 + 6 + (id == rid::kRK ? 6 : 2) * count; }

// Collects the bytes of plain cells so that a row reaches the stream in few writes.
class TCellWriter {
 public:
  explicit TCellWriter(TRecordStream& stream) : FStream(stream) {}
  /// Room for `count` (at most kSize) bytes; Commit says how many were written.
  uint8_t* Room(size_t count) {
    if (count > kSize - FUsed) Flush();
    return FBuffer + FUsed;
  }
  void Commit(size_t count) { FUsed += count; }
  void Flush() {
    if (FUsed != 0) FStream.WriteMem(FBuffer, FUsed);
    FUsed = 0;
  }

 private:
  static constexpr size_t kSize = 4096;
  TRecordStream& FStream;
  uint8_t FBuffer[kSize];
  size_t FUsed = 0;
};

}  // namespace

template <class F>
void TCellRecordList::ForEachRecord(int max_col, F&& f) const {
  SortRecords();  // the blank runs follow the records
  const size_t n = FList.size();
  size_t i = 0;
  while (i < n) {
    const TCellRecord& cell = *FList[i];
    if (cell.Column() > max_col) {
      ++i;
      continue;
    }
    size_t last = i;
    const size_t plain = PlainDataSize(cell);
    if (plain != 0) {
      if (JoinsPlain(cell.Id)) {
        const uint16_t row = cell.Row();
        int column = cell.Column();
        // A joined record holds at most kMaxRecordData bytes: a loaded row with cells past the
        // format's last column can make a longer run.
        const size_t most = (kMaxRecordData - 6) / (plain - 4);
        while (last + 1 < n && last + 1 - i < most) {
          const TCellRecord& next = *FList[last + 1];
          if (next.Id != cell.Id || next.Data.size() != plain || next.Continue ||
              next.Row() != row || next.Column() != column + 1 || next.Column() > max_col) {
            break;
          }
          ++column;
          ++last;
        }
      }
    } else {
      while (last + 1 < n && FList[last]->CanJoinNext(*FList[last + 1], max_col)) ++last;
    }
    f(i, last - i + 1, plain);
    i = last + 1;
  }
}

int64_t TCellRecordList::PackedSize(int max_col) const {
  int64_t size = 0;
  ForEachRecord(max_col, [&](size_t first, size_t count, size_t plain) {
    if (plain != 0) {
      size += static_cast<int64_t>(count == 1 ? 4 + plain : JoinedSize(FList[first]->Id, count));
      return;
    }
    if (count == 1) {
      size += FList[first]->TotalSize();
      return;
    }
    size += FList[first]->TotalSizeFirst() + FList[first + count - 1]->TotalSizeLast();
    for (size_t k = first + 1; k + 1 < first + count; ++k) size += FList[k]->TotalSizeMid();
  });
  return size + BlankRunsSize(max_col);
}

void TCellRecordList::SaveToStream(TRecordStream& stream, int max_col) const {
  TCellWriter writer(stream);
  ForEachRecord(max_col, [&](size_t first, size_t count, size_t plain) {
    if (plain != 0) {
      const TCellRecord& head = *FList[first];
      if (count == 1) {
        uint8_t* out = writer.Room(4 + plain);
        put_u16({out, 4}, 0, head.Id);
        put_u16({out, 4}, 2, static_cast<uint16_t>(plain));
        std::memcpy(out + 4, head.Data.data(), plain);
        writer.Commit(4 + plain);
        return;
      }
      // MULRK: row, first column, (XF, RK) per cell, last column; MULBLANK the same with XFs.
      const bool rk = head.Id == rid::kRK;
      const size_t entry = plain - 4;  // XF, and RK
      uint8_t* out = writer.Room(4 + 4 + entry);
      put_u16({out, 4}, 0, rk ? rid::kMulRk : rid::kMulBlank);
      put_u16({out, 4}, 2, static_cast<uint16_t>(JoinedSize(head.Id, count) - 4));
      std::memcpy(out + 4, head.Data.data(), plain);
      writer.Commit(4 + plain);
      for (size_t k = first + 1; k < first + count; ++k) {
        out = writer.Room(entry);
        std::memcpy(out, FList[k]->Data.data() + 4, entry);
        writer.Commit(entry);
      }
      out = writer.Room(2);
      std::memcpy(out, FList[first + count - 1]->Data.data() + 2, 2);  // last column
      writer.Commit(2);
      return;
    }
    if (count == 1 && FList[first]->Id == TLabelSSTRecord::kId) {
      // Text cells, a good part of most sheets, also go through the buffer.
      // Its exact class is checked: cheaper than a cast that searches the class tree.
      const TCellRecord& record = *FList[first];
      const auto* label = typeid(record) == typeid(TLabelSSTRecord)
                              ? static_cast<const TLabelSSTRecord*>(&record)
                              : nullptr;
      uint8_t* out = writer.Room(TLabelSSTRecord::kDataSize + 4);
      if (label != nullptr && label->WritePlain(out)) {
        writer.Commit(TLabelSSTRecord::kDataSize + 4);
        return;
      }
    }
    writer.Flush();
    if (count == 1) {
      FList[first]->SaveToStream(stream);
      return;
    }
    const size_t end = first + count - 1;
    int64_t size = FList[first]->TotalSizeFirst() + FList[end]->TotalSizeLast();
    for (size_t k = first + 1; k < end; ++k) size += FList[k]->TotalSizeMid();
    FList[first]->SaveFirstMul(stream, static_cast<uint16_t>(size - 4));
    for (size_t k = first + 1; k < end; ++k) FList[k]->SaveMidMul(stream);
    FList[end]->SaveLastMul(stream);
  });
  // The blank runs, written as their BLANK records would be: BLANK for a single cell, else
  // MULBLANK with row, first column, an XF per cell and the last column.
  ForEachBlankRecord(max_col, [&](uint16_t row, int first, const std::vector<uint16_t>& xfs) {
    const size_t count = xfs.size();
    const size_t size = count == 1 ? 4 + TBlankRecord::kDataSize : 4 + 6 + 2 * count;
    uint8_t* out = writer.Room(10);
    put_u16({out, 10}, 0, count == 1 ? rid::kBlank : rid::kMulBlank);
    put_u16({out, 10}, 2, static_cast<uint16_t>(size - 4));
    put_u16({out, 10}, 4, row);
    put_u16({out, 10}, 6, static_cast<uint16_t>(first));
    put_u16({out, 10}, 8, xfs[0]);
    writer.Commit(10);
    for (size_t k = 1; k < count; ++k) {
      out = writer.Room(2);
      put_u16({out, 2}, 0, xfs[k]);
      writer.Commit(2);
    }
    if (count > 1) {
      out = writer.Room(2);
      put_u16({out, 2}, 0, static_cast<uint16_t>(first + static_cast<int>(count) - 1));
      writer.Commit(2);
    }
  });
  writer.Flush();
}

// --- TCellList ------------------------------------------------------------------------------

TCellList::TCellList(TRowRecordList& rows, TColInfoList& columns, TRecordArena* arena)
    : FRowRecordList(rows), FColInfoList(columns), arena_(arena) {}

const TCellRecordList* TCellList::CellsOfRow(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= FList.size()) return nullptr;
  return &FList[static_cast<size_t>(row)];
}

TCellRecordList& TCellList::RowList(int row) {
  const auto index = static_cast<size_t>(row);
  if (index >= FList.size()) FList.resize(index + 1);
  return FList[index];
}

namespace {
// Room a row's list gets when its first cell is loaded: the column range of its ROW record,
// bounded (a damaged file may claim the full width for rows of one cell), and at least `count`.
constexpr size_t kMaxRowHint = 32;

size_t RowCapacityHint(const TRowRecord* row, size_t count) {
  size_t hint = 0;
  if (row != nullptr && row->LastColumnPlus1() > row->FirstColumn()) {
    hint = std::min<size_t>(row->LastColumnPlus1() - row->FirstColumn(), kMaxRowHint);
  }
  return std::max(hint, count);
}
}  // namespace

void TCellList::AddRecord(std::unique_ptr<TCellRecord> cell) {
  const uint16_t row = cell->Row();
  TCellRecordList& cells = RowList(row);
  if (cells.Count() == 0) cells.Reserve(RowCapacityHint(FRowRecordList.Find(row), 1));
  cells.Add(std::move(cell));
}

TCellRecord* TCellList::GetCell(int row, int col) const {
  const TCellRecordList* cells = CellsOfRow(row);
  size_t index;
  if (cells == nullptr || !cells->Find(col, index)) return nullptr;
  return (*cells)[index];
}

int TCellList::DefaultFormat(int row, int col) const {
  const TRowRecord* record = FRowRecordList.Find(row);
  if (record != nullptr && record->IsFormatted()) return record->GetXF();
  if (const TColInfo* info = FColInfoList.FindColumn(col)) return info->XF;
  return kDefaultXF;
}

namespace {

std::unique_ptr<TCellRecord> NewNumberRecord(uint16_t row, uint16_t col, uint16_t xf,
                                             double number) {
  uint32_t rk;
  if (TryEncodeRK(number, rk)) {
    auto record = TRKRecord::CreateFromData(row, col, xf);
    record->SetRK(rk);
    return record;
  }
  auto record = TNumberRecord::CreateFromData(row, col, xf);
  record->SetNumber(number);
  return record;
}

// The record for `value`, or none: an empty value (or empty text) in the default format needs
// no record.
std::unique_ptr<TCellRecord> NewCellRecord(uint16_t row, uint16_t col, uint16_t xf, int default_xf,
                                           const TXlsValue& value, const TRTFRunList* rtf_runs,
                                           TSST* sst) {
  const auto* text = std::get_if<std::u16string>(&value);
  if (IsEmptyValue(value)) {
    if (xf == default_xf) return nullptr;
    return TBlankRecord::CreateFromData(row, col, xf);
  }
  double number;
  if (GetNumericValue(value, number)) return NewNumberRecord(row, col, xf, number);
  if (text != nullptr) {
    if (sst == nullptr) RaiseError("%s", msg::kArgumentOutOfRange);
    auto record = TLabelSSTRecord::CreateFromData(row, col, xf, *sst);
    if (rtf_runs != nullptr && !rtf_runs->empty()) {
      record->SetAsRichString(TRichString{*text, *rtf_runs});
    } else {
      record->SetAsString(*text);
    }
    return record;
  }
  if (std::holds_alternative<bool>(value)) {
    auto record = TBoolErrRecord::CreateFromData(row, col, xf);
    record->SetValue(value);
    return record;
  }
  return nullptr;
}

}  // namespace

void TCellList::SetValueX2(int row, int col, const TXlsCellValue& value,
                           const TRTFRunList* rtf_runs, bool options1904, TSST& sst) {
  const TRecordArenaScope scope(arena_);
  DoSetValueX2(row, col, value, rtf_runs, options1904, &sst);
}

void TCellList::DoSetValueX2(int row, int col, const TXlsCellValue& value,
                             const TRTFRunList* rtf_runs, bool options1904, TSST* sst) {
  CheckRow(row);
  CheckColumn(col);

  // Look the place up and build the new record before changing anything, so that a failure
  // leaves the table as it was. Rows are mostly filled from left to right: a column past the
  // row's last cell goes to its end without a search.
  size_t index = 0;
  const TCellRecordList* cells = CellsOfRow(row);
  bool found = false;
  if (cells != nullptr && cells->Count() > 0) {
    if (cells->LastColumn() < col) {
      index = cells->Count();
    } else {
      found = cells->Find(col, index);
    }
  }
  // The row's or column's format matters only to a cell that takes it or may need no record.
  const bool empty = IsEmptyValue(value.Value);
  const int default_xf = (value.XF < 0 && !found) || empty ? DefaultFormat(row, col) : kDefaultXF;
  const int xf = value.XF >= 0 ? value.XF : found ? (*cells)[index]->XF() : default_xf;

  // Only a date in a 1904 workbook needs a changed value; everything else is used as it is.
  std::optional<TXlsValue> shifted;
  if (const auto* date = std::get_if<TXlsDate>(&value.Value); date && options1904) {
    shifted = TXlsDate{date->Serial - k1904Shift};
  }
  std::unique_ptr<TCellRecord> record = NewCellRecord(
      static_cast<uint16_t>(row), static_cast<uint16_t>(col), static_cast<uint16_t>(xf), default_xf,
      shifted ? *shifted : std::as_const(value.Value), rtf_runs, sst);

  TRowRecord* row_record = FRowRecordList.Find(row);
  const bool row_added = row_record == nullptr;
  if (row_added) row_record = &FRowRecordList.AddRow(row);
  TCellRecordList& list = RowList(row);
  if (found) list.Delete(index);

  if (!record) {
    if (list.Count() > 0) {
      if (found) {
        row_record->SetFirstColumn(list[0]->Column());
        row_record->SetLastColumnPlus1(ColumnAfter(list[list.Count() - 1]->Column()));
      }
    } else if (row_record->IsModified()) {
      if (found) {
        row_record->SetFirstColumn(0);
        row_record->SetLastColumnPlus1(0);
      }
    } else if (found || row_added) {
      // An unmodified row that holds no cell keeps no ROW record; nor does a row this call
      // added only to find that nothing goes into it.
      FRowRecordList.FList[static_cast<size_t>(row)].reset();
    }
  }

  // Trim trailing rows that hold nothing.
  auto& rows = FRowRecordList.FList;
  while (!rows.empty()) {
    const size_t last = rows.size() - 1;
    if (record && last <= static_cast<size_t>(row)) break;
    if ((rows[last] && rows[last]->IsModified()) || HasCells(last)) break;
    rows.pop_back();
    while (FList.size() > last && FList.back().Count() == 0) FList.pop_back();
  }

  if (record) {
    if (row_record->LastColumnPlus1() < col + 1) {
      row_record->SetLastColumnPlus1(static_cast<uint16_t>(col + 1));
    }
    if (col < row_record->FirstColumn()) row_record->SetFirstColumn(static_cast<uint16_t>(col));
    // A row filled cell by cell usually gets as many cells as the row above it: room for them
    // at once saves the list's growth steps.
    if (list.Count() == 0 && row > 0) {
      const size_t above = FList[static_cast<size_t>(row) - 1].RecordCount();
      if (above > 1) list.Reserve(above);
    }
    list.Insert(index, std::move(record));
  }
}

bool TCellList::CanAppend(int row, int col) const {
  if (row < 0 || row > kMaxRow || col < 0 || col > kMaxColumn) return false;
  if (FRowRecordList.Find(row) == nullptr) return false;
  const auto r = static_cast<size_t>(row);
  if (r < FList.size() && FList[r].Count() > 0 && FList[r].LastColumn() >= col) return false;
  // SetValueX2 drops empty rows without settings from the end of the sheet.
  const auto& rows = FRowRecordList.FList;
  const size_t last = rows.size() - 1;
  return last <= r || (rows[last] && rows[last]->IsModified()) || HasCells(last);
}

void TCellList::AppendNumber(int row, int col, int xf, double number) {
  const TRecordArenaScope scope(arena_);
  Append(NewNumberRecord(static_cast<uint16_t>(row), static_cast<uint16_t>(col),
                         static_cast<uint16_t>(xf), number));
}

void TCellList::AppendString(int row, int col, int xf, std::u16string_view text, TSST& sst) {
  const TRecordArenaScope scope(arena_);
  auto record = TLabelSSTRecord::CreateFromData(
      static_cast<uint16_t>(row), static_cast<uint16_t>(col), static_cast<uint16_t>(xf), sst);
  record->SetAsString(text);
  Append(std::move(record));
}

bool TCellList::AppendBlank(int row, int col, int xf) {
  if (xf == DefaultFormat(row, col)) return false;
  TCellRecordList& list = RowList(row);
  {
    const TRecordArenaScope scope(arena_);
    list.AddBlank(static_cast<uint16_t>(row), static_cast<uint16_t>(col),
                  static_cast<uint16_t>(xf));
  }
  TRowRecord& row_record = *FRowRecordList.Find(row);
  if (row_record.LastColumnPlus1() < col + 1) {
    row_record.SetLastColumnPlus1(static_cast<uint16_t>(col + 1));
  }
  if (col < row_record.FirstColumn()) row_record.SetFirstColumn(static_cast<uint16_t>(col));
  return true;
}

void TCellList::Append(std::unique_ptr<TCellRecord> cell) {
  const int row = cell->Row();
  const int col = cell->Column();
  TCellRecordList& list = RowList(row);
  if (list.Count() == 0 && row > 0) {
    const size_t above = FList[static_cast<size_t>(row) - 1].RecordCount();
    if (above > 1) list.Reserve(above);
  }
  list.Add(std::move(cell));
  // The row's range changes only once the cell is in: nothing below can fail.
  TRowRecord& row_record = *FRowRecordList.Find(row);
  if (row_record.LastColumnPlus1() < col + 1) {
    row_record.SetLastColumnPlus1(static_cast<uint16_t>(col + 1));
  }
  if (col < row_record.FirstColumn()) row_record.SetFirstColumn(static_cast<uint16_t>(col));
}

void TCellList::GetValueX2(int row, int col, TXlsCellValue& value, TRTFRunList* rtf_runs) const {
  CheckRow(row);
  CheckColumn(col);
  value = TXlsCellValue{};
  if (rtf_runs != nullptr) rtf_runs->clear();
  const TCellRecord* cell = GetCell(row, col);
  if (cell == nullptr) return;
  value.XF = cell->XF();
  value.IsFormula = cell->IsFormula();
  TRichString rich;
  if (const auto* label = dynamic_cast<const TLabelSSTRecord*>(cell)) {
    rich = label->GetAsRichString();
  } else if (const auto* rstring = dynamic_cast<const TRStringRecord*>(cell)) {
    rich = rstring->GetAsRichString();
  } else {
    value.Value = cell->GetValue();
    return;
  }
  value.Value = std::move(rich.Value);
  if (rtf_runs != nullptr) *rtf_runs = std::move(rich.RTFRuns);
}

TXlsCellValue TCellList::GetValue(int row, int col) const {
  TXlsCellValue value;
  GetValueX2(row, col, value, nullptr);
  return value;
}

void TCellList::SetFormat(int row, int col, int xf) {
  const TRecordArenaScope scope(arena_);
  CheckRow(row);
  CheckColumn(col);
  if (xf < 0) return;
  if (TCellRecord* cell = GetCell(row, col)) {
    cell->SetXF(static_cast<uint16_t>(xf));
    return;
  }
  DoSetValueX2(row, col, TXlsCellValue{{}, xf, false}, nullptr, false, nullptr);
}

void TCellList::CheckPlace(int row, int col) {
  CheckRow(row);
  CheckColumn(col);
}

void TCellList::SetFormulaTokens(int row, int col, std::span<const uint8_t> parsed) {
  const TRecordArenaScope scope(arena_);
  CheckRow(row);
  CheckColumn(col);
  size_t index = 0;
  const TCellRecordList* cells = CellsOfRow(row);
  const bool found = cells != nullptr && cells->Find(col, index);
  const int xf = found ? (*cells)[index]->XF() : DefaultFormat(row, col);

  // Row, column, XF, cached result (8 bytes, the number 0), option flags, 4 reserved bytes.
  constexpr size_t kFormulaFixedSize = 20;
  std::vector<uint8_t> data(kFormulaFixedSize + parsed.size(), 0);
  put_u16(data, 0, static_cast<uint16_t>(row));
  put_u16(data, 2, static_cast<uint16_t>(col));
  put_u16(data, 4, static_cast<uint16_t>(xf));
  std::copy(parsed.begin(), parsed.end(), data.begin() + kFormulaFixedSize);
  CheckBuiltRecordSize(rid::kFormula, data.size());
  auto record = std::make_unique<TFormulaRecord>(rid::kFormula, std::move(data));

  // Place it as setting a value places a new record.
  TRowRecord& row_record = FRowRecordList.AddRow(row);
  TCellRecordList& list = RowList(row);
  if (found) list.Delete(index);
  auto& rows = FRowRecordList.FList;
  while (!rows.empty()) {
    const size_t last = rows.size() - 1;
    if (last <= static_cast<size_t>(row)) break;
    if ((rows[last] && rows[last]->IsModified()) || HasCells(last)) break;
    rows.pop_back();
    while (FList.size() > last && FList.back().Count() == 0) FList.pop_back();
  }
  if (row_record.LastColumnPlus1() < col + 1) {
    row_record.SetLastColumnPlus1(static_cast<uint16_t>(col + 1));
  }
  if (col < row_record.FirstColumn()) row_record.SetFirstColumn(static_cast<uint16_t>(col));
  list.Insert(index, std::move(record));
}

// --- TCells ---------------------------------------------------------------------------------

TCells::TCells(TColInfoList& columns, TRecordArena* arena)
    : FRowList(arena), FCellList(FRowList, columns, arena) {}

void TCells::Clear() {
  FCellList.Clear();
  FRowList.Clear();
}

void TCells::AddRow(std::unique_ptr<TRowRecord> row) { FRowList.AddRecord(std::move(row)); }

void TCells::AddCell(std::unique_ptr<TCellRecord> cell) { FCellList.AddRecord(std::move(cell)); }

void TCells::AddMultipleCells(const TBaseRecord& mul_record) {
  if (dynamic_cast<const TMulRKRecord*>(&mul_record) != nullptr) {
    AddMultipleCells(rid::kMulRk, mul_record.Data);
  } else if (dynamic_cast<const TMulBlankRecord*>(&mul_record) != nullptr) {
    AddMultipleCells(rid::kMulBlank, mul_record.Data);
  }
}

void TCells::AddMultipleCells(uint16_t id, std::span<const uint8_t> data) {
  // Row, first column, then (XF, RK) or XF per cell, then the last column. One single cell per
  // entry, appended to the row's list; a row whose first cells these are gets room for them (and
  // the rest of its range) at once.
  if ((id != rid::kMulRk && id != rid::kMulBlank) || data.size() < 6) return;
  const size_t entry = id == rid::kMulRk ? 6 : 2;
  const size_t count = (data.size() - 6) / entry;
  const uint16_t row = get_u16(data, 0);
  const uint16_t first = get_u16(data, 2);
  TCellRecordList& cells = FCellList.RowList(row);
  if (cells.Count() == 0) cells.Reserve(RowCapacityHint(FRowList.Find(row), count));
  const uint8_t* at = data.data() + 4;
  for (size_t i = 0; i < count; ++i, at += entry) {
    const auto col = static_cast<uint16_t>(first + i);
    const uint16_t xf = static_cast<uint16_t>(at[0] | (at[1] << 8));
    if (id == rid::kMulRk) {
      auto cell = TRKRecord::CreateFromData(row, col, xf);
      cell->SetRK(get_u32({at, entry}, 2));
      cells.Add(std::move(cell));
    } else {
      cells.Add(TBlankRecord::CreateFromData(row, col, xf));
    }
  }
}

void TCells::FixRows(uint16_t new_row_height) {
  // The column range of a row must cover its cells: the writer leaves out cells past it.
  for (size_t r = 0; r < FCellList.FList.size(); ++r) {
    const TCellRecordList& cells = FCellList.FList[r];
    if (cells.Count() == 0) continue;
    const auto first = static_cast<uint16_t>(cells.FirstColumn());
    const int last_plus1 = ColumnAfter(cells.LastColumn());
    TRowRecord* row = FRowList.Find(static_cast<int>(r));
    if (row == nullptr) {
      row = &FRowList.AddRow(static_cast<int>(r));
      row->SetFirstColumn(first);
      row->SetHeight(new_row_height);
    }
    if (first < row->FirstColumn()) row->SetFirstColumn(first);
    if (row->LastColumnPlus1() < last_plus1) {
      row->SetLastColumnPlus1(static_cast<uint16_t>(last_plus1));
    }
  }
}

void TCells::CopyFrom(const TCells& source) {
  Clear();
  FRowList.FList.resize(source.FRowList.FList.size());
  for (size_t r = 0; r < source.FRowList.FList.size(); ++r) {
    if (const TRowRecord* row = source.FRowList.FList[r].get()) FRowList.FList[r] = CopyOf(*row);
  }
  FCellList.FList.resize(source.FCellList.FList.size());
  for (size_t r = 0; r < source.FCellList.FList.size(); ++r) {
    const TCellRecordList& cells = source.FCellList.FList[r];
    for (size_t i = 0; i < cells.Count(); ++i) FCellList.FList[r].Add(CopyOf(*cells[i]));
  }
}

TUsedRange TCells::UsedRange() const {
  TUsedRange range;
  const auto& rows = FRowList.FList;
  const auto first = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return !!r; });
  range.FirstRow = first == rows.end() ? 0 : static_cast<int>(first - rows.begin());
  range.LastRow = static_cast<int>(rows.size()) - 1;
  int last_plus1 = 0;
  for (const auto& row : rows) {
    if (row) last_plus1 = std::max<int>(last_plus1, row->LastColumnPlus1());
  }
  range.LastCol = last_plus1 > 0 ? last_plus1 - 1 : 0;
  return range;
}

int TCells::LaterHalfStart(const TUsedRange& range) {
  const int rows = range.LastRow - range.FirstRow + 1;
  if (rows < kRowsForTwoThreads) return range.LastRow + 1;
  const int blocks = (rows + kRowsPerBlock - 1) / kRowsPerBlock;
  return range.FirstRow + blocks / 2 * kRowsPerBlock;
}

int64_t TCells::RowsSize(const TUsedRange& range, int first, int end) const {
  int64_t size = 0;
  for (int r = first; r < end; ++r) {
    if (const TRowRecord* row = FRowList.Find(r)) size += row->TotalSize();
    if (const TCellRecordList* cells = FCellList.CellsOfRow(r)) {
      size += cells->PackedSize(range.LastCol);
    }
  }
  return size;
}

// A large sheet is measured and written in two halves at once: each row's cells are touched by
// one thread only (measuring sorts a row's list when it is not sorted), and the later half is
// written to memory and appended, so the bytes are those of one pass.
int64_t TCells::TotalSize() const {
  const TUsedRange range = UsedRange();
  const int later = LaterHalfStart(range);
  if (later > range.LastRow || !TSideTask::Worthwhile()) {
    return kDimensionsSize + RowsSize(range, range.FirstRow, range.LastRow + 1);
  }
  int64_t later_size = 0;
  TSideTask later_half([&] { later_size = RowsSize(range, later, range.LastRow + 1); });
  const int64_t size = kDimensionsSize + RowsSize(range, range.FirstRow, later);
  later_half.Join();
  return size + later_size;
}

void TCells::SaveBlocks(TRecordStream& stream, const TUsedRange& used, int first, int end) const {
  for (int start = first; start < end; start += kRowsPerBlock) {
    const int stop = std::min(start + kRowsPerBlock, end);
    for (int r = start; r < stop; ++r) {
      const TRowRecord* row = FRowList.Find(r);
      if (row == nullptr) continue;
      // The written row never claims columns outside the used range.
      if (row->FirstColumn() >= used.FirstCol && row->LastColumnPlus1() <= used.LastCol + 1) {
        row->SaveToStream(stream);
        continue;
      }
      std::vector<uint8_t> data = row->Data.ToVector();
      put_u16(data, 2, std::max<uint16_t>(row->FirstColumn(), used.FirstCol));
      put_u16(data, 4, std::min<uint16_t>(row->LastColumnPlus1(), used.LastCol + 1));
      row->SaveDataToStream(stream, data);
      if (row->Continue) row->Continue->SaveToStream(stream);
    }
    for (int r = start; r < stop; ++r) {
      if (const TCellRecordList* cells = FCellList.CellsOfRow(r)) {
        cells->SaveToStream(stream, used.LastCol);
      }
    }
  }
}

void TCells::SaveToStream(TRecordStream& stream) const {
  const TUsedRange range = UsedRange();
  uint8_t dimensions[kDimensionsSize];
  put_u16(dimensions, 0, rid::kDimensions);
  put_u16(dimensions, 2, kDimensionsSize - 4);
  put_u32(dimensions, 4, static_cast<uint32_t>(range.FirstRow));
  put_u32(dimensions, 8, static_cast<uint32_t>(range.LastRow + 1));
  put_u16(dimensions, 12, static_cast<uint16_t>(range.FirstCol));
  put_u16(dimensions, 14, static_cast<uint16_t>(range.LastCol + 1));
  put_u16(dimensions, 16, 0);
  stream.WriteMem(dimensions, sizeof dimensions);

  const int later = LaterHalfStart(range);
  if (later > range.LastRow || !TSideTask::Worthwhile()) {
    SaveBlocks(stream, range, range.FirstRow, range.LastRow + 1);
    return;
  }
  std::vector<uint8_t> later_bytes;
  TSideTask later_half([&] {
    TMemoryRecordStream memory;
    // Room for rows of plain cells, without measuring them again; longer ones make it grow.
    size_t room = 0;
    for (int r = later; r <= range.LastRow; ++r) {
      const TCellRecordList* cells = FCellList.CellsOfRow(r);
      room += kRowRecordSize + (cells != nullptr ? cells->Count() * kPlainCellRoom : 0);
    }
    memory.Reserve(room);
    SaveBlocks(memory, range, later, range.LastRow + 1);
    later_bytes = memory.TakeBytes();
  });
  SaveBlocks(stream, range, range.FirstRow, later);
  later_half.Join();
  stream.WriteMem(later_bytes.data(), later_bytes.size());
}

bool TCells::IsRowHidden(int row) const {
  const TRowRecord* record = FRowList.Find(row);
  return record != nullptr && record->IsHidden();
}

void TCells::SetRowHidden(int row, bool hidden) { FRowList.AddRow(row).Hide(hidden); }

int TCells::GetRowFormat(int row) const {
  const TRowRecord* record = FRowList.Find(row);
  return record != nullptr && record->IsFormatted() ? record->GetXF() : -1;
}

void TCells::SetRowFormat(int row, int xf) {
  FRowList.AddRow(row).SetXF(static_cast<uint16_t>(xf));
  if (row < 0 || static_cast<size_t>(row) >= FCellList.FList.size()) return;
  const TCellRecordList& cells = FCellList.FList[static_cast<size_t>(row)];
  for (size_t i = 0; i < cells.Count(); ++i) cells[i]->SetXF(static_cast<uint16_t>(xf));
}

int TCells::RowOutlineLevel(int row) const {
  const TRowRecord* record = FRowList.Find(row);
  return record != nullptr ? record->OutlineLevel() : 0;
}

void TCells::SetRowOutlineLevel(int row, int level) { FRowList.AddRow(row).SetOutlineLevel(level); }

void TCells::SetColumnCellsFormat(int col, int xf) {
  for (const TCellRecordList& cells : FCellList.FList) {
    size_t index;
    if (!cells.Find(col, index)) continue;
    for (; index < cells.Count() && cells[index]->Column() == col; ++index) {
      cells[index]->SetXF(static_cast<uint16_t>(xf));
    }
  }
}

}  // namespace quarvel
