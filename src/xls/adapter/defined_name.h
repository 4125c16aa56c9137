#pragma once

// Defined names as the adapter adds them: a name, its options, the sheet it belongs to and a
// formula made of cell references (print titles, print areas), turned into a NAME record.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xls/records/globals_records.h"

namespace quarvel {

class TWorkbookGlobals;

/// A defined name as the adapter describes it.
struct TXlsNamedRange {
  std::u16string Name;          // a one-character name below 0x0E is a built-in name
  std::u16string RangeFormula;  // "=$A$1:$IV$2", "=Sheet1!$A:$B, Sheet1!$1:$3"
  int32_t OptionFlags = 0;      // the NAME record's option word
  int32_t NameSheetIndex = 0;   // the sheet the name belongs to, from 1; 0 for the workbook
};

/// One block of cells a name formula refers to; rows and columns from 0.
struct TNameArea {
  int Sheet = -1;  // -1: the name's own sheet
  int FirstRow = 0;
  int LastRow = 0;
  int FirstCol = 0;
  int LastCol = 0;
  bool FirstRowRel = false;
  bool LastRowRel = false;
  bool FirstColRel = false;
  bool LastColRel = false;
  bool SingleCell = false;  // written as one cell reference
  friend bool operator==(const TNameArea&, const TNameArea&) = default;
};

/// Reads a name formula: an optional "=", then references separated by ",": A1, $A$1:$B$2,
/// whole columns $A:$B, whole rows $1:$3, each optionally after "Sheet!" or "'My sheet'!".
/// `sheet_names` resolve the sheet prefixes. Fails with "Invalid range formula" otherwise.
std::vector<TNameArea> ParseNameFormula(std::u16string_view formula,
                                        const std::vector<std::u16string>& sheet_names);

/// The NAME record for `range`: its references become 3-D references (several joined by
/// union inside a memory function), entries of `globals`' references being added for their
/// sheets. Fails before changing anything for a bad formula or sheet.
std::unique_ptr<TNameRecord> CreateNameRecord(const TXlsNamedRange& range,
                                              TWorkbookGlobals& globals);

}  // namespace quarvel
