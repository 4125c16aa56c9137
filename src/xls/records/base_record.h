#pragma once

// The BIFF8 record layer: records with their CONTINUE chains, owning record lists, sections,
// and reading data that crosses CONTINUE boundaries.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "xls/records/record_data.h"
#include "xls/records/record_ids.h"
#include "xls/records/record_pool.h"
#include "xls/records/record_stream.h"

namespace quarvel {

inline constexpr size_t kMaxRecordData = 8224;  // BIFF8 record data limit

/// The 4-byte header in front of every record.
struct TRecordHeader {
  uint16_t Id = 0;
  uint16_t Size = 0;
};

class TContinueRecord;

/// The data of a new cell record: `Size` zero bytes with row, column and XF filled in.
struct TNewCellData {
  // Not an aggregate, so that a braced byte list always means record data.
  explicit TNewCellData(size_t size, uint16_t row, uint16_t col, uint16_t xf)
      : Size(size), Row(row), Col(col), XF(xf) {}
  size_t Size;
  uint16_t Row;
  uint16_t Col;
  uint16_t XF;
};

/// A BIFF8 record: its type, its data and the CONTINUE records that follow it. Records the
/// engine does not interpret are kept as this class and written back byte for byte.
class TBaseRecord {
 public:
  TBaseRecord(uint16_t id, TRecordData&& data);
  virtual ~TBaseRecord();
  TBaseRecord& operator=(const TBaseRecord&) = delete;

  // Records come from the record pool (a sheet holds very many small ones).
  static void* operator new(size_t size) { return AllocateRecord(size); }
  static void operator delete(void* memory, size_t size) noexcept { FreeRecord(memory, size); }

  // Data comes first so that Id can sit in its unused last bytes: a cell record takes 40 bytes
  // rather than 48.
  [[no_unique_address]] TRecordData Data;
  uint16_t Id;
  std::unique_ptr<TContinueRecord> Continue;

  uint16_t DataSize() const { return static_cast<uint16_t>(Data.size()); }

  /// A copy of the record, of the same class, with its CONTINUE chain.
  std::unique_ptr<TBaseRecord> CopyTo() const { return DoCopyTo(); }
  /// True for records that are read and dropped (TIgnoreRecord).
  virtual bool IsIgnored() const { return false; }
  /// Writes the header, the data and the CONTINUE chain.
  virtual void SaveToStream(TRecordStream& workbook) const;
  /// Bytes SaveToStream writes.
  virtual int64_t TotalSize() const;
  /// Data bytes of the record and its CONTINUE chain.
  virtual int64_t TotalSizeNoHeaders() const;

  /// Attaches the first CONTINUE record; a second call fails.
  void AddContinue(std::unique_ptr<TContinueRecord> next);
  /// Writes the header and `data` (DataSize bytes) in place of the record's own data.
  void SaveDataToStream(TRecordStream& workbook, std::span<const uint8_t> data) const;

  // Little-endian access to the record's data (inline: cell look-ups and saving read the row,
  // column and XF of every cell).
  uint16_t GetWord(size_t offset) const { return get_u16(Data, offset); }
  uint32_t GetLongWord(size_t offset) const { return get_u32(Data, offset); }
  void SetWord(size_t offset, uint16_t value) { put_u16(Data, offset, value); }
  void SetLongWord(size_t offset, uint32_t value) { put_u32(Data, offset, value); }

 protected:
  TBaseRecord(const TBaseRecord& other);  // deep: copies the CONTINUE chain
  // Builds the data of a new cell in place (a sheet may get a million of them).
  TBaseRecord(uint16_t id, const TNewCellData& cell) : Data(cell.Size), Id(id) {
    uint8_t* d = Data.data();
    d[0] = static_cast<uint8_t>(cell.Row);
    d[1] = static_cast<uint8_t>(cell.Row >> 8);
    d[2] = static_cast<uint8_t>(cell.Col);
    d[3] = static_cast<uint8_t>(cell.Col >> 8);
    d[4] = static_cast<uint8_t>(cell.XF);
    d[5] = static_cast<uint8_t>(cell.XF >> 8);
  }
  virtual std::unique_ptr<TBaseRecord> DoCopyTo() const;
};

/// Gives a record class its copy operation: `class TFoo : public TRecordCopy<TFoo, TBaseRecord>`.
template <class Derived, class Base>
class TRecordCopy : public Base {
 public:
  using Base::Base;

 protected:
  std::unique_ptr<TBaseRecord> DoCopyTo() const override {
    return std::unique_ptr<TBaseRecord>(new Derived(static_cast<const Derived&>(*this)));
  }
};

/// A CONTINUE record (0x003C).
class TContinueRecord : public TRecordCopy<TContinueRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  friend class TRecordCopy<TContinueRecord, TBaseRecord>;
};

/// BOF (0x0809): only BIFF8 (version 0x0600) is accepted.
class TBOFRecord : public TRecordCopy<TBOFRecord, TBaseRecord> {
 public:
  TBOFRecord(uint16_t id, TRecordData data);
  /// 0x0005 workbook globals, 0x0010 worksheet, 0x0020 chart, anything else unsupported.
  uint16_t GetBOFType() const;
  friend class TRecordCopy<TBOFRecord, TBaseRecord>;
};

inline constexpr uint16_t kBofGlobals = 0x0005;
inline constexpr uint16_t kBofWorksheet = 0x0010;
inline constexpr uint16_t kBofChart = 0x0020;

/// EOF (0x000A).
class TEOFRecord : public TRecordCopy<TEOFRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  friend class TRecordCopy<TEOFRecord, TBaseRecord>;
};

/// A record that is read and dropped: the engine regenerates it or does not keep it.
class TIgnoreRecord : public TRecordCopy<TIgnoreRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  bool IsIgnored() const override { return true; }
  void SaveToStream(TRecordStream&) const override {}
  int64_t TotalSize() const override { return 0; }
  friend class TRecordCopy<TIgnoreRecord, TBaseRecord>;
};

/// STRING (0x0207): the cached text of a formula; written by its formula, not by itself.
class TStringRecord : public TRecordCopy<TStringRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  std::u16string Value() const;
  void SaveToStream(TRecordStream&) const override {}
  int64_t TotalSize() const override { return 0; }
  friend class TRecordCopy<TStringRecord, TBaseRecord>;
};

class TBaseRecordList;

/// Stands in a record list for a whole other list (not owned), written in its place. Its size
/// is counted where the list is owned.
class TSubListRecord : public TBaseRecord {
 public:
  explicit TSubListRecord(const TBaseRecordList* list);
  const TBaseRecordList* FSubList;
  void SaveToStream(TRecordStream& workbook) const override;
  int64_t TotalSize() const override { return 0; }

 protected:
  std::unique_ptr<TBaseRecord> DoCopyTo() const override;  // an empty placeholder
};

/// What a row/column shift applies to.
struct TSheetInfo {
  int InsSheet = -1;
  int FormulaSheet = -1;
};

/// A record whose data begins with the row and column of a cell (both from 0).
class TBaseRowColRecord : public TBaseRecord {
 public:
  TBaseRowColRecord(uint16_t id, TRecordData&& data);
  uint16_t Row() const { return GetWord(0); }
  uint16_t Column() const { return GetWord(2); }
  void SetRow(uint16_t row) { SetWord(0, row); }
  void SetColumn(uint16_t column) { SetWord(2, column); }

  /// Shifts the cell when rows or columns are inserted before it on its own sheet.
  virtual void ArrangeInsertRowsAndCols(int row_pos, int row_count, int col_pos, int col_count,
                                        const TSheetInfo& sheet_info);
  /// Moves the cell by the given offsets.
  virtual void ArrangeCopyRowsAndCols(int row_offset, int col_offset);
  virtual int64_t FixTotalSize(bool needs_recalc) const;

 protected:
  TBaseRowColRecord(const TBaseRowColRecord& other) = default;
  TBaseRowColRecord(uint16_t id, const TNewCellData& cell) : TBaseRecord(id, cell) {}
  void CheckSize() const;
};

/// An ordered list that owns its records and keeps the total size of what it writes.
class TBaseRecordList {
 public:
  TBaseRecordList() = default;
  virtual ~TBaseRecordList() = default;
  TBaseRecordList(const TBaseRecordList&) = delete;
  TBaseRecordList& operator=(const TBaseRecordList&) = delete;

  size_t Count() const { return FList.size(); }
  TBaseRecord* operator[](size_t index) const { return FList[index].get(); }
  virtual void Add(std::unique_ptr<TBaseRecord> record);
  virtual void Insert(size_t index, std::unique_ptr<TBaseRecord> record);
  void Delete(size_t index);
  /// Removes a record from the list without freeing it.
  std::unique_ptr<TBaseRecord> Extract(size_t index);
  void Clear();
  /// Must follow any size change of a record while it sits in the list.
  void AdaptSize(int64_t delta) { FTotalSize += delta; }
  /// Appends copies of every record of `source`.
  virtual void CopyFrom(const TBaseRecordList& source);
  virtual int64_t GetTotalSize() const { return FTotalSize; }
  virtual void SaveToStream(TRecordStream& stream) const;

 protected:
  std::vector<std::unique_ptr<TBaseRecord>> FList;
  int64_t FTotalSize = 0;
};

/// A list of records of one class.
template <class T>
class TRecordList : public TBaseRecordList {
 public:
  T* operator[](size_t index) const { return static_cast<T*>(FList[index].get()); }
};

class TSST;

/// A substream from BOF to EOF: the workbook globals or a sheet.
class TBaseSection {
 public:
  virtual ~TBaseSection() = default;
  std::unique_ptr<TBOFRecord> FBOF;
  std::unique_ptr<TEOFRecord> FEOF;

  virtual void Clear();
  virtual int64_t TotalSize() const;
  /// Loads the records after `first` (the BOF that opened the section) up to the EOF.
  virtual void LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                              std::unique_ptr<TBOFRecord> first, TSST& sst) = 0;
  virtual void SaveToStream(TRecordStream& stream) const = 0;

 protected:
  /// Fails unless the section has been loaded (has its BOF and EOF).
  void CheckLoaded() const;
};

/// Reads the record whose header has just been read, its CONTINUE chain and the records that
/// must follow it; leaves the next header (or an EOF header at the end) in `header`.
std::unique_ptr<TBaseRecord> CreateRecordFromStream(TRecordStream& stream, TRecordHeader& header);
/// The same for a record the loader uses once and does not keep (MULRK, MULBLANK): its data goes
/// to `data` (whose memory is reused), refused as CreateRecordFromStream's record would be when
/// shorter than `min_size`; its CONTINUE records are read and dropped.
void ReadTransientRecord(TRecordStream& stream, TRecordHeader& header, size_t min_size,
                         TRecordData& data);

/// Copies `count` bytes of a record's logical data from `pos` on, crossing into its CONTINUE
/// records; `dest` null skips them. `record` and `pos` end after the last byte.
void ReadRecordData(const TBaseRecord*& record, size_t& pos, size_t count, uint8_t* dest);

/// Reads `char_count` characters of a string whose option byte (bit 0: 16-bit) has been read,
/// crossing CONTINUE records, each of which starts with an option byte of its own. On return
/// bit 0 of `option_flags` tells which of `narrow` or `wide` holds the text.
void ReadRecordChars(const TBaseRecord*& record, size_t& pos, uint16_t char_count,
                     uint8_t& option_flags, std::string& narrow, std::u16string& wide);

/// Refuses data for a record the engine builds from caller data when it would not fit in one
/// record (such records are never split into CONTINUE records).
void CheckBuiltRecordSize(uint16_t id, size_t data_size);

/// Adds `delta` to the 16-bit word at `data[pos]`; fails above `max` without changing it.
void IncWordLimited(std::span<uint8_t> data, size_t pos, int delta, int max);
/// The same on a byte.
void IncByteLimited(std::span<uint8_t> data, size_t pos, int delta, int max);
/// The same on a variable.
void IncWordLimited(uint16_t& value, int delta, int max);

}  // namespace quarvel
