#pragma once

// References from formulas and defined names to sheets of this and other workbooks: the SUPBOOK
// records with their EXTERNNAMEs and the entries of the EXTERNSHEET record.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "xls/records/base_record.h"
#include "xls/records/globals_records.h"

namespace quarvel {

class TWorkbookGlobals;

inline constexpr size_t kExternRefsPerRecord = 1370;  // 6-byte entries that fit in 8,224 bytes
inline constexpr uint16_t kDeletedSheetRef = 0xFFFF;  // a sheet that no longer exists
inline constexpr int kMaxSheetRef = 65000;            // highest sheet number a reference takes

/// One EXTERNSHEET entry (XTI): a SUPBOOK and a range of its sheets.
struct TExternRef {
  uint16_t SupBookRecord = 0;
  uint16_t FirstSheet = 0;
  uint16_t LastSheet = 0;
  friend bool operator==(const TExternRef&, const TExternRef&) = default;
};

/// The EXTERNSHEET entries in file order; a formula refers to one by its position.
class TExternRefList {
 public:
  size_t Count() const { return FList.size(); }
  const TExternRef& operator[](size_t index) const { return FList[index]; }
  void Add(const TExternRef& ref) { FList.push_back(ref); }
  void Clear() { FList.clear(); }
  /// Bytes SaveToStream writes: nothing for no entries, else the EXTERNSHEET record and the
  /// CONTINUE records that take the entries beyond the first 1,370.
  int64_t TotalSize() const;
  void SaveToStream(TRecordStream& stream) const;

  std::vector<TExternRef> FList;
};

/// The SUPBOOK records in file order, each with its EXTERNNAMEs.
class TSupBookRecordList : public TRecordList<TSupBookRecord> {};

/// SUPBOOK, EXTERNNAME and EXTERNSHEET content of the workbook globals.
class TReferences {
 public:
  TSupBookRecordList FSupBooks;
  TExternRefList FExternRefs;

  /// Position of this workbook's own SUPBOOK, -1 when there is none.
  int LocalSupBook() const { return FLocalSupBook; }

  void Clear();
  /// Appends a loaded SUPBOOK; the last local one becomes the local SUPBOOK.
  void AddSupBook(std::unique_ptr<TSupBookRecord> record);
  /// Gives a loaded EXTERNNAME to the last SUPBOOK; fails when there is none.
  void AddExternName(std::unique_ptr<TBaseRecord> record);
  /// Appends the entries of a loaded EXTERNSHEET record (read across its CONTINUE records).
  void AddExternRef(const TBaseRecord& record);

  /// Moves the references to this workbook's sheets when `sheet_count` sheets are inserted
  /// before `before_sheet` (or, with a negative count, deleted from there): references into a
  /// deleted range become 0xFFFF, later ones move. Fails without a change when a sheet number
  /// would pass 65,000.
  void InsertSheets(int before_sheet, int sheet_count);

  int64_t TotalSize() const;
  /// Each SUPBOOK with its EXTERNNAMEs, then the EXTERNSHEET record.
  void SaveToStream(TRecordStream& stream) const;

  /// The sheet of this workbook that entry `sheet_ref` names alone, else -1.
  int GetSheet(int sheet_ref) const;
  /// The entry for sheet `sheet` of this workbook (of `sheet_count` sheets), added when missing.
  int SetSheet(int sheet, int sheet_count) { return AddSheet(sheet_count, sheet, sheet); }
  /// The entry for sheets `first_sheet` to `last_sheet` of this workbook, added when missing; a
  /// local SUPBOOK for `sheet_count` sheets is created first when there is none.
  int AddSheet(int sheet_count, int first_sheet, int last_sheet);
  /// The sheet part of a formula reference through entry `sheet_ref`: "Sheet1", "'My data'",
  /// "Sheet1:Sheet3", "[Book.xls]Sheet1", or "#REF" for a deleted sheet.
  std::u16string GetSheetName(int sheet_ref, const TWorkbookGlobals& globals) const;
  /// The text of name `name_index` (from 1) reached through entry `sheet_ref`: a defined name of
  /// this workbook, or an EXTERNNAME of the entry's SUPBOOK. Empty when there is none.
  std::u16string GetName(int sheet_ref, int name_index, const TWorkbookGlobals& globals) const;

 private:
  int FLocalSupBook = -1;
};

/// Walks the tokens of a BIFF8 formula and calls `on_ref` with the offset, in `tokens`, of the
/// EXTERNSHEET index of each 3-D reference (ptgRef3d, ptgArea3d and their error forms). Returns
/// false, having stopped, at a token it does not know.
bool ForEachSheetReference(std::span<const uint8_t> tokens,
                           const std::function<void(size_t)>& on_ref);

}  // namespace quarvel
