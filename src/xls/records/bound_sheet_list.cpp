/*
 * Keeps the workbook's sheet names in a list sorted by length and then by code unit; each entry is
 * a root plus an optional number suffix, so lookups are binary searches and unique names are made
 * by raising the suffix. TBoundSheetList pairs this name list with the BOUNDSHEET records, in
 * sheet order, and changes both together in every add, insert, rename and delete. Each operation
 * checks what can fail before the second list changes, so the two stay in step. A rename's change
 * in record size is passed to the record list's running total.
 */
#include "xls/records/bound_sheet_list.h"

#include <algorithm>
#include <utility>

#include "common/error.h"
#include "common/message_excerpt.h"
#include "common/messages.h"
#include "common/utf.h"

namespace quarvel {

namespace {

// Shorter names first, then code unit by code unit.
int CompareNames(std::u16string_view a, std::u16string_view b) {
  // Comparison is exact and case-sensitive, and "Z" sorts before "AA". The binary search depends
  // on every insert using the position FindFullString returned.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// Digits are built most significant first: 0 gives "0", 42 gives "42".
std::u16string Decimal(uint64_t number) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + number % 10));
    number /= 10;
  } while (number > 0);
  return digits;
}

[[noreturn]] void RaiseNameExists(std::u16string_view name) {
  RaiseError(msg::kSheetNameExists, MessageExcerpt(name).c_str());
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

// --- TSheetNameList -----------------------------------------------------------------------

std::u16string TSheetNameList::TEntry::FullName() const {
  // Number 0 means no suffix: root "Sheet" with Number 2 gives "Sheet2".
  return Number == 0 ? Root : Root + Decimal(Number);
}

bool TSheetNameList::FindFullString(std::u16string_view name, size_t& index) const {
  size_t lo = 0;
  size_t hi = FList.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    // The full name is rebuilt at each probe; on a miss, `index` is the position that keeps the
    // order.
    const int c = CompareNames(FList[mid].FullName(), name);
    if (c == 0) {
      index = mid;
      return true;
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  index = lo;
  return false;
}

bool TSheetNameList::FindRootString(std::u16string_view root, size_t& index) const {
  // Returns the first entry in list order with this root. Because shorter full names come first,
  // this is often not the highest number, which the probe loop in AddUniqueName makes up for.
  for (size_t i = 0; i < FList.size(); ++i) {
    if (FList[i].Root == root) {
      index = i;
      return true;
    }
  }
  return false;
}

void TSheetNameList::Add(std::u16string_view name) {
  size_t index = 0;
  if (FindFullString(name, index)) RaiseNameExists(name);
  FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(index), TEntry{std::u16string(name), 0});
}

// Example: with "Sheet" and "Sheet1" present, "Sheet" finds its root with Number 0, so it tries 1,
// finds "Sheet1" taken, and inserts and returns "Sheet2". A name that matches nothing is inserted
// unchanged.
std::u16string TSheetNameList::AddUniqueName(std::u16string_view name) {
  size_t index = 0;
  uint32_t number = 0;
  if (FindRootString(name, index)) {
    number = FList[index].Number + 1;
  } else if (FindFullString(name, index)) {
    // The name is taken by an entry with another root ("Sheet1" made from "Sheet"): numbering
    // starts as if it were an entry of its own.
    number = 1;
  } else {
    FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(index),
                 TEntry{std::u16string(name), 0});
    return std::u16string(name);
  }
  TEntry entry{std::u16string(name), number};
  while (FindFullString(entry.FullName(), index)) ++entry.Number;
  std::u16string full = entry.FullName();
  FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
  return full;
}

std::u16string TSheetNameList::MakeValidSheetName(std::u16string_view name) {
  std::u16string valid(name.substr(0, kMaxSheetNameLength));
  // Never keep half of a character that needs two code units.
  if (name.size() > kMaxSheetNameLength && IsHighSurrogate(valid.back())) valid.pop_back();
  for (char16_t& c : valid) {
    switch (c) {
      case u'/':
      case u'\\':
      case u'?':
      case u'[':
      case u']':
      case u'*':
        c = u'_';
        break;
      case u':':
        c = u'.';
        break;
      default:
        break;
    }
  }
  return valid;
}

// The new name is checked before the old one is removed, so a clash leaves the list unchanged; the
// new entry always gets Number 0.
void TSheetNameList::Rename(std::u16string_view old_name, std::u16string_view new_name) {
  if (old_name == new_name) return;
  size_t index = 0;
  if (FindFullString(new_name, index)) RaiseNameExists(new_name);
  DeleteSheet(old_name);
  Add(new_name);
}

// An absent name is ignored.
void TSheetNameList::DeleteSheet(std::u16string_view sheet_name) {
  size_t index = 0;
  if (FindFullString(sheet_name, index)) {
    FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

// --- TBoundSheetRecordList ----------------------------------------------------------------

void TBoundSheetRecordList::SetSheetName(size_t index, std::u16string_view name) {
  // The record's SetSheetName returns its change in size, which keeps the list's running total
  // right.
  AdaptSize((*this)[index]->SetSheetName(name));
}

// --- TBoundSheetList ----------------------------------------------------------------------

void TBoundSheetList::Add(std::unique_ptr<TBoundSheetRecord> record) {
  // The name is registered first, so a duplicate raises before the record joins the list.
  FSheetNames.Add(record->SheetName());
  FBoundSheets.Add(std::move(record));
}

std::u16string TBoundSheetList::InsertSheet(size_t before_sheet, uint16_t option_flags,
                                            std::u16string_view sheet_name) {
  if (before_sheet > FBoundSheets.Count()) RaiseError("%s", msg::kArgumentOutOfRange);
  // The returned name can differ from `sheet_name`; if the record cannot be built, the name is
  // removed again so both lists match.
  const std::u16string name = FSheetNames.AddUniqueName(sheet_name);
  std::unique_ptr<TBoundSheetRecord> record;
  try {
    record = TBoundSheetRecord::CreateNew(option_flags, name);
  } catch (...) {
    FSheetNames.DeleteSheet(name);
    throw;
  }
  FBoundSheets.Insert(before_sheet, std::move(record));
  return name;
}

void TBoundSheetList::DeleteSheet(size_t sheet_index) {
  if (sheet_index >= FBoundSheets.Count()) RaiseError("%s", msg::kArgumentOutOfRange);
  FSheetNames.DeleteSheet(FBoundSheets[sheet_index]->SheetName());
  FBoundSheets.Delete(sheet_index);
}

void TBoundSheetList::SetSheetName(size_t sheet_index, std::u16string_view name) {
  if (sheet_index >= FBoundSheets.Count()) RaiseError("%s", msg::kArgumentOutOfRange);
  const std::u16string old_name = FBoundSheets[sheet_index]->SheetName();
  if (old_name == name) return;
  // Check the record can hold the name before the index changes.
  TBoundSheetRecord::CreateNew(0, name);
  FSheetNames.Rename(old_name, name);
  FBoundSheets.SetSheetName(sheet_index, name);
}

void TBoundSheetList::Clear() {
  FSheetNames.Clear();
  FBoundSheets.Clear();
}

void TBoundSheetList::SaveRangeToStream(TRecordStream& stream, size_t sheet_index) const {
  if (sheet_index >= FBoundSheets.Count()) RaiseError("%s", msg::kArgumentOutOfRange);
  FBoundSheets[sheet_index]->SaveToStream(stream);
}

// The size of that one sheet's BOUNDSHEET record with its header.
int64_t TBoundSheetList::TotalRangeSize(size_t sheet_index) const {
  if (sheet_index >= FBoundSheets.Count()) RaiseError("%s", msg::kArgumentOutOfRange);
  return FBoundSheets[sheet_index]->TotalSize();
}

}  // namespace quarvel
