#pragma once

// Helpers for the formula tests: a workbook whose sheets formulas can refer to, and the tokens
// a formula text parses into.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf.h"
#include "ole2/empty_workbook.h"
#include "test_util.h"
#include "xls/formula/parse_string.h"
#include "xls/sheets/workbook.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel::testing {

/// The template workbook with four sheets: "Sheet1", "Sheet2", "My Data" and "O'Neil".
inline std::unique_ptr<TWorkbook> FormulaWorkbook() {
  auto source = OpenEmptyWorkbookTemplate();
  std::vector<uint8_t> other_streams;
  auto workbook = LoadWorkbook(*source, other_streams);
  workbook->InsertSheets(-1, 1, 3);
  workbook->FGlobals->SetSheetName(3, u"O'Neil");
  workbook->FGlobals->SetSheetName(2, u"My Data");
  workbook->FGlobals->SetSheetName(1, u"Sheet2");
  return workbook;
}

/// The tokens of `text` (UTF-8) as lower-case hex, parsed for a cell.
inline std::string TokensOf(std::string_view text, TWorkbookGlobals& globals) {
  TParseString parser(Utf8ToUtf16(text), 0, globals);
  parser.Parse();
  return ToHex(parser.Tokens());
}

}  // namespace quarvel::testing
