#pragma once

// The cell table of a worksheet: ROW records and cell records by row, the values the adapter
// sets and reads, the column entries (COLINFO), and how all of it is written: DIMENSIONS, rows
// in blocks of 32, runs of RK and BLANK cells packed into MULRK and MULBLANK.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/sheet_limits.h"
#include "xls/records/base_record.h"
#include "xls/records/cell_records.h"
#include "xls/records/excel_string.h"

namespace quarvel {

class TSST;

inline constexpr uint16_t kDefaultXF = 15;  // the format of cells, rows and columns without one
// Days from 1900-01-01 to 1904-01-01: a date's serial in the 1904 date system is this much less.
inline constexpr double k1904Shift = 1462;

// --- Column entries -------------------------------------------------------------------------

/// The settings of one column.
struct TColInfo {
  uint16_t Column = 0;
  uint16_t Width = 0;  // 1/256 of a character of the default font
  uint16_t XF = kDefaultXF;
  uint16_t Options = 0;  // bit 0 hidden, bits 8-10 outline level, other bits as read

  bool IsHidden() const { return (Options & 1) != 0; }
  void SetHidden(bool hidden);
  int OutlineLevel() const { return (Options >> 8) & 7; }
  void SetOutlineLevel(int level);
  /// Same width, XF and options: neighbours with the same settings share one COLINFO record.
  bool SameSettings(const TColInfo& other) const {
    return Width == other.Width && XF == other.XF && Options == other.Options;
  }
};

/// The worksheet's column entries, one per column with settings of its own; sorted by column
/// when a lookup or the writer needs it.
class TColInfoList {
 public:
  TColInfoList() = default;
  TColInfoList(const TColInfoList&) = delete;
  TColInfoList& operator=(const TColInfoList&) = delete;

  size_t Count() const { return FList.size(); }
  /// The entry at `index` in column order.
  TColInfo& operator[](size_t index);
  const TColInfo& operator[](size_t index) const;
  /// Position of the (first) entry of `column`, or where one would go; true when found.
  bool Find(int column, size_t& index) const;
  /// The entry of `column`, or null; valid until the list changes.
  TColInfo* FindColumn(int column);
  const TColInfo* FindColumn(int column) const;
  /// Appends an entry; the list is sorted again when next needed.
  TColInfo& Add(const TColInfo& info);
  void Delete(size_t index);
  void Clear();
  /// Replaces the entries by copies of `source`'s.
  void CopyFrom(const TColInfoList& source);

  /// Loads a COLINFO record: one entry per column of its range.
  void AddRecord(const TColInfoRecord& record);
  /// The largest outline level of all entries.
  int MaxOutlineLevel() const;
  /// Bytes SaveToStream writes: 16 per COLINFO record.
  int64_t TotalSize() const;
  /// Writes the entries as COLINFO records, neighbours with equal settings merged.
  void SaveToStream(TRecordStream& stream) const;

 private:
  void Sort() const;
  /// Calls f(first column, last column, settings) for each COLINFO record to write.
  template <class F>
  void ForEachRun(F&& f) const;

  mutable std::vector<TColInfo> FList;
  mutable bool FSorted = true;
};

// --- Rows -----------------------------------------------------------------------------------

/// The ROW records of a sheet by row number; as long as its last row + 1.
class TRowRecordList {
 public:
  /// `arena`: where new ROW records come from (null: the current arena); not owned.
  explicit TRowRecordList(TRecordArena* arena = nullptr) : arena_(arena) {}
  TRowRecordList(const TRowRecordList&) = delete;
  TRowRecordList& operator=(const TRowRecordList&) = delete;

  /// Last row + 1 (rows without a record included).
  size_t Count() const { return FList.size(); }
  /// Stores a loaded ROW record at its row; when the row has one already, that one stays.
  void AddRecord(std::unique_ptr<TRowRecord> record);
  bool HasRow(int row) const;
  /// The ROW record of `row`, or null.
  TRowRecord* Find(int row) const;
  /// The ROW record of `row`, a standard one added when it has none.
  TRowRecord& AddRow(int row);
  /// The ROW record of `row`; fails when it has none.
  TRowRecord& GetItems(int row) const;
  void Clear() { FList.clear(); }

  /// Height in twips; 0 when the row has no record.
  int RowHeight(int row) const;
  /// Adds the row if needed, stores the height and marks it as set by hand.
  void SetRowHeight(int row, int height);
  /// Marks the height as automatic (true) or set by hand (false).
  void AutoRowHeight(int row, bool value);
  /// True when the row has no record or its height is not set by hand.
  bool IsAutoRowHeight(int row) const;
  /// The largest outline level of all rows.
  int MaxOutlineLevel() const;
  /// Sets the row part of a GUTS record from the rows' outline levels.
  void CalcGuts(TBaseRecord& guts) const;

 private:
  friend class TCellList;
  friend class TCells;
  std::vector<std::unique_ptr<TRowRecord>> FList;
  TRecordArena* arena_;
};

// --- Cells ----------------------------------------------------------------------------------

/// The cells of one row, owned; sorted by column when a lookup or the writer needs it, so that
/// loading only appends. BLANK cells appended after the row's other cells are kept as runs of
/// columns with their XF, not as records: a sheet of many empty formatted cells would otherwise
/// take a record object per cell. They become records when anything but appending and writing
/// needs them.
class TCellRecordList {
 public:
  TCellRecordList() = default;
  TCellRecordList(TCellRecordList&&) noexcept = default;
  TCellRecordList& operator=(TCellRecordList&&) noexcept = default;

  /// Cells, blank ones kept as runs included.
  size_t Count() const { return FList.size() + BlankRunCells(); }
  /// Cells kept as record objects.
  size_t RecordCount() const { return FList.size(); }
  /// The cell at `index` in column order.
  TCellRecord* operator[](size_t index) const;
  /// Position of the (leftmost) cell of `column`, or where one would go; true when found.
  bool Find(int column, size_t& index) const;
  /// The column of the first cell; the list must not be empty.
  int FirstColumn() const {
    if (FList.empty()) return FBlankRuns.front().First;
    if (!FSorted) SortRecords();
    return FList.front()->Column();
  }
  /// The column of the last cell; the list must not be empty.
  int LastColumn() const {
    if (!FBlankRuns.empty()) return FBlankRuns.back().Last;
    if (!FSorted) SortRecords();
    return FList.back()->Column();
  }
  /// Appends a cell.
  void Add(std::unique_ptr<TCellRecord> cell);
  /// Appends a BLANK cell of `xf` at `row`, `col`, past every cell of the row; kept as part of a
  /// run unless the last cell is a BLANK record (which would join it when written).
  void AddBlank(uint16_t row, uint16_t col, uint16_t xf);
  /// Inserts a cell at a position Find gave.
  void Insert(size_t index, std::unique_ptr<TCellRecord> cell);
  void Delete(size_t index);
  void Clear() {
    FList.clear();
    FBlankRuns.clear();
  }
  /// Room for `count` cells without moving the list again.
  void Reserve(size_t count) { FList.reserve(count); }
  /// Bytes the row's cells take when written with runs packed, cells past `max_col` left out.
  int64_t PackedSize(int max_col) const;
  /// Writes the row's cells with runs packed, cells past `max_col` left out.
  void SaveToStream(TRecordStream& stream, int max_col) const;

 private:
  void Sort() const;
  /// Sorts the records, leaving the blank runs as they are.
  void SortRecords() const;
  /// Walks the cells as they are written: f(first, count) per record, count > 1 for a run.
  template <class F>
  void ForEachRecord(int max_col, F&& f) const;

  /// Adjacent columns of one XF kept as BLANK cells, after every record of the row.
  struct TBlankRun {
    uint16_t Row;
    uint16_t First;
    uint16_t Last;
    uint16_t XF;
  };
  /// A row's runs: most rows have none or one, which needs no memory of its own.
  class TBlankRuns {
   public:
    bool empty() const { return !has_first_; }
    const TBlankRun* begin() const { return more_ ? more_->data() : &first_; }
    const TBlankRun* end() const {
      return more_ ? more_->data() + more_->size() : &first_ + (has_first_ ? 1 : 0);
    }
    const TBlankRun& front() const { return *begin(); }
    const TBlankRun& back() const { return more_ ? more_->back() : first_; }
    TBlankRun& back() { return more_ ? more_->back() : first_; }
    void push_back(const TBlankRun& run) {
      if (more_) {
        more_->push_back(run);
      } else if (!has_first_) {
        first_ = run;
        has_first_ = true;
      } else {
        more_ = std::make_unique<std::vector<TBlankRun>>();
        more_->push_back(first_);
        more_->push_back(run);
      }
    }
    void clear() {
      more_.reset();
      has_first_ = false;
    }

   private:
    TBlankRun first_{};
    bool has_first_ = false;
    std::unique_ptr<std::vector<TBlankRun>> more_;  // all of them, once there are two
  };
  size_t BlankRunCells() const {
    size_t cells = 0;
    for (const TBlankRun& run : FBlankRuns) cells += size_t{run.Last} - run.First + 1;
    return cells;
  }
  /// Turns the runs into BLANK records.
  void Materialize() const;
  /// Bytes the runs take when written, columns past `max_col` left out; and writing them.
  int64_t BlankRunsSize(int max_col) const;
  template <class F>
  void ForEachBlankRecord(int max_col, F&& f) const;

  mutable std::vector<std::unique_ptr<TCellRecord>> FList;
  mutable TBlankRuns FBlankRuns;
  mutable bool FSorted = true;
};

/// The cells of a sheet by row, with the values the adapter sets and reads. Rows and columns
/// count from 0.
class TCellList {
 public:
  /// `arena`: where new cells come from (null: the current arena); not owned.
  TCellList(TRowRecordList& rows, TColInfoList& columns, TRecordArena* arena = nullptr);
  TCellList(const TCellList&) = delete;
  TCellList& operator=(const TCellList&) = delete;

  /// Rows that have a (possibly empty) list of cells.
  size_t Count() const { return FList.size(); }
  /// The cells of `row`; null past the last row with a list.
  const TCellRecordList* CellsOfRow(int row) const;
  /// Appends a loaded cell to its row.
  void AddRecord(std::unique_ptr<TCellRecord> cell);
  void Clear() { FList.clear(); }

  /// Sets, replaces or removes the cell at `row`, `col`. Text goes to `sst` as a LABELSST cell,
  /// with `rtf_runs` (may be null) as its formatting runs; with `options1904` dates are stored
  /// in the 1904 date system. Fails for a row or column out of range, leaving the table as it was.
  void SetValueX2(int row, int col, const TXlsCellValue& value, const TRTFRunList* rtf_runs,
                  bool options1904, TSST& sst);
  /// Reads the cell: its value and XF, and the runs of a LABELSST or RSTRING cell when
  /// `rtf_runs` is not null. No cell gives an empty value with XF -1.
  void GetValueX2(int row, int col, TXlsCellValue& value, TRTFRunList* rtf_runs) const;
  TXlsCellValue GetValue(int row, int col) const;
  /// Gives the cell format `xf` (0 or more); a place without a cell gets a BLANK unless `xf` is
  /// its default format.
  void SetFormat(int row, int col, int xf);
  /// The cell at `row`, `col`, or null.
  TCellRecord* GetCell(int row, int col) const;
  /// Fails for a row or a column outside the sheet.
  static void CheckPlace(int row, int col);
  /// Stores a FORMULA cell of the parsed expression `parsed` (length word, tokens, array data)
  /// with an empty cached result, keeping the format of the cell it replaces (else the default
  /// format). Fails for a row or column out of range, leaving the table as it was.
  void SetFormulaTokens(int row, int col, std::span<const uint8_t> parsed);
  /// The format a new cell gets: the row's, else the column's, else 15.
  int DefaultFormat(int row, int col) const;

  // A sheet filled row by row, left to right, adds each cell after the last one of its row.
  // Where CanAppend says so, the Append calls do what SetValueX2 does for such a cell with the
  // same value and an XF of 0 or more, without its general look-ups.

  /// True when a new cell at `row`, `col` goes after every cell of its row, the row has its
  /// ROW record, and no empty rows after it would be dropped by SetValueX2.
  bool CanAppend(int row, int col) const;
  /// A number cell (RK when the number has that form, else NUMBER); dates come as their serial
  /// in the workbook's date system.
  void AppendNumber(int row, int col, int xf, double number);
  /// A LABELSST cell of the non-empty `text`; fails as SetValueX2 does for a text too long.
  void AppendString(int row, int col, int xf, std::u16string_view text, TSST& sst);
  /// A BLANK cell of `xf`, unless `xf` is the place's default format: then nothing is done and
  /// the result is false (SetValueX2 decides what an empty value there does).
  bool AppendBlank(int row, int col, int xf);

 private:
  void Append(std::unique_ptr<TCellRecord> cell);
  friend class TCells;
  void DoSetValueX2(int row, int col, const TXlsCellValue& value, const TRTFRunList* rtf_runs,
                    bool options1904, TSST* sst);
  TCellRecordList& RowList(int row);
  bool HasCells(size_t row) const { return row < FList.size() && FList[row].Count() > 0; }

  TRowRecordList& FRowRecordList;
  TColInfoList& FColInfoList;
  std::vector<TCellRecordList> FList;
  TRecordArena* arena_;
};

/// The range a sheet's cells and rows occupy, as DIMENSIONS gives it.
struct TUsedRange {
  int FirstRow = 0;
  int LastRow = -1;  // -1 when there are no rows
  int FirstCol = 0;
  int LastCol = 0;
};

/// A worksheet's cell table: its ROW records and its cells.
class TCells {
 public:
  /// `arena`: where the sheet's new rows and cells come from (null: the current arena).
  explicit TCells(TColInfoList& columns, TRecordArena* arena = nullptr);
  TCells(const TCells&) = delete;
  TCells& operator=(const TCells&) = delete;

  TRowRecordList FRowList;
  TCellList FCellList;

  void Clear();
  /// Loading: a ROW record, a cell, a MULRK or MULBLANK split into single cells.
  void AddRow(std::unique_ptr<TRowRecord> row);
  void AddCell(std::unique_ptr<TCellRecord> cell);
  void AddMultipleCells(const TBaseRecord& mul_record);
  /// The same for the data of such a record of type `id` (at least 6 bytes); other types add
  /// nothing.
  void AddMultipleCells(uint16_t id, std::span<const uint8_t> data);
  /// After loading: gives every row with cells a ROW record whose column range covers them; a
  /// row that had none gets a standard one of `new_row_height` twips, the sheet's default.
  void FixRows(uint16_t new_row_height = TRowRecord::kStandardHeight);
  /// Replaces the table by copies of `source`'s rows and cells.
  void CopyFrom(const TCells& source);

  /// Rows, columns and cells as DIMENSIONS describes them.
  TUsedRange UsedRange() const;
  /// Bytes SaveToStream writes: DIMENSIONS, ROW records and cells as they will be packed.
  int64_t TotalSize() const;
  int64_t FixTotalSize() const { return TotalSize(); }
  /// Writes DIMENSIONS, then the rows in blocks of 32: each block's ROW records, then the cells
  /// of those rows. No INDEX, no DBCELL.
  void SaveToStream(TRecordStream& stream) const;
  /// Sets the row part of a GUTS record from the rows' outline levels.
  void CalcGuts(TBaseRecord& guts) const { FRowList.CalcGuts(guts); }

  // Values (see TCellList).
  void SetValueX2(int row, int col, const TXlsCellValue& value, const TRTFRunList* rtf_runs,
                  bool options1904, TSST& sst) {
    FCellList.SetValueX2(row, col, value, rtf_runs, options1904, sst);
  }
  void GetValueX2(int row, int col, TXlsCellValue& value, TRTFRunList* rtf_runs) const {
    FCellList.GetValueX2(row, col, value, rtf_runs);
  }
  TXlsCellValue GetValue(int row, int col) const { return FCellList.GetValue(row, col); }
  void SetFormat(int row, int col, int xf) { FCellList.SetFormat(row, col, xf); }
  void SetFormulaTokens(int row, int col, std::span<const uint8_t> parsed) {
    FCellList.SetFormulaTokens(row, col, parsed);
  }
  /// The cell at `row`, `col`, or null.
  TCellRecord* GetCell(int row, int col) const { return FCellList.GetCell(row, col); }

  // Rows (see TRowRecordList).
  int RowHeight(int row) const { return FRowList.RowHeight(row); }
  void SetRowHeight(int row, int height) { FRowList.SetRowHeight(row, height); }
  void AutoRowHeight(int row, bool value) { FRowList.AutoRowHeight(row, value); }
  bool IsAutoRowHeight(int row) const { return FRowList.IsAutoRowHeight(row); }
  bool IsRowHidden(int row) const;
  /// Adds the row if needed and sets or clears its hidden flag.
  void SetRowHidden(int row, bool hidden);
  /// The row's format, or -1 when it has none.
  int GetRowFormat(int row) const;
  /// Adds the row if needed, gives it the format and gives every cell of the row that format.
  void SetRowFormat(int row, int xf);
  int RowOutlineLevel(int row) const;
  /// Adds the row if needed and sets its outline level (0-7).
  void SetRowOutlineLevel(int row, int level);
  /// Gives every existing cell of column `col` the format `xf`.
  void SetColumnCellsFormat(int col, int xf);

 private:
  /// Where the later half of the row blocks starts when a used range is measured and written on
  /// two threads; past the last row when it is too short for that.
  static int LaterHalfStart(const TUsedRange& range);
  /// Bytes of the ROW records and cells of rows [first, end).
  int64_t RowsSize(const TUsedRange& range, int first, int end) const;
  /// Writes the blocks of rows [first, end); `first` starts a block.
  void SaveBlocks(TRecordStream& stream, const TUsedRange& range, int first, int end) const;
};

}  // namespace quarvel
