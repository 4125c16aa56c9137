#pragma once

// The sheet list of the workbook globals: the BOUNDSHEET records in sheet order and the index of
// sheet names that keeps them unique.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/sheet_limits.h"
#include "xls/records/base_record.h"
#include "xls/records/bound_sheet_record.h"

namespace quarvel {

/// The index of sheet names: one entry per sheet, a root and a number, whose full name is the
/// root followed by the number in decimal (the root alone for number 0). Entries are kept in the
/// order of their full names, shorter names first, then code unit by code unit; names are
/// compared exactly, so "sheet1" and "Sheet1" are different names.
class TSheetNameList {
 public:
  struct TEntry {
    std::u16string Root;
    uint32_t Number = 0;
    std::u16string FullName() const;
  };

  size_t Count() const { return FList.size(); }
  const TEntry& operator[](size_t index) const { return FList[index]; }

  /// Adds `name` whole (number 0); fails when a sheet already has that name.
  void Add(std::u16string_view name);
  /// Adds a name made from `name`: `name` itself when it is free, else `name` followed by the
  /// next free number. Returns the name added.
  std::u16string AddUniqueName(std::u16string_view name);
  /// `name` cut to 31 characters with / \ ? [ ] * replaced by _ and : by .
  static std::u16string MakeValidSheetName(std::u16string_view name);
  /// Replaces `old_name` by `new_name`; nothing happens when they are equal, and it fails when
  /// another sheet has `new_name`.
  void Rename(std::u16string_view old_name, std::u16string_view new_name);
  /// Removes the entry whose full name is `sheet_name`.
  void DeleteSheet(std::u16string_view sheet_name);
  void Clear() { FList.clear(); }

  /// True when an entry's full name is `name`; `index` is its position or where it would go.
  bool FindFullString(std::u16string_view name, size_t& index) const;
  /// The first entry, in index order, whose root is `root`.
  bool FindRootString(std::u16string_view root, size_t& index) const;

 private:
  std::vector<TEntry> FList;
};

/// The BOUNDSHEET records in sheet order.
class TBoundSheetRecordList : public TRecordList<TBoundSheetRecord> {
 public:
  /// Renames sheet `index`, keeping the list's total size.
  void SetSheetName(size_t index, std::u16string_view name);
};

/// The BOUNDSHEET records and their name index, always describing the same sheets.
class TBoundSheetList {
 public:
  TSheetNameList FSheetNames;
  TBoundSheetRecordList FBoundSheets;

  size_t Count() const { return FBoundSheets.Count(); }
  TBoundSheetRecord* operator[](size_t index) const { return FBoundSheets[index]; }

  /// Appends a loaded record; fails when a sheet already has its name.
  void Add(std::unique_ptr<TBoundSheetRecord> record);
  /// Inserts a sheet at `before_sheet` named after `sheet_name` (made unique); returns its name.
  std::u16string InsertSheet(size_t before_sheet, uint16_t option_flags,
                             std::u16string_view sheet_name);
  /// Removes sheet `sheet_index` and its name.
  void DeleteSheet(size_t sheet_index);
  /// Renames sheet `sheet_index` to `name` (already valid); fails when another sheet has it.
  void SetSheetName(size_t sheet_index, std::u16string_view name);
  void Clear();

  void SaveToStream(TRecordStream& stream) const { FBoundSheets.SaveToStream(stream); }
  /// Writes only the record of sheet `sheet_index`.
  void SaveRangeToStream(TRecordStream& stream, size_t sheet_index) const;
  int64_t TotalSize() const { return FBoundSheets.GetTotalSize(); }
  int64_t TotalRangeSize(size_t sheet_index) const;
};

}  // namespace quarvel
