#include "xls/formula/set_formula.h"

#include <cstdint>
#include <vector>

#include "xls/formula/parse_string.h"
#include "xls/sheets/cells.h"

namespace quarvel {

void SetFormula(TCells& cells, int row, int col, std::u16string_view text,
                TWorkbookGlobals& globals) {
  // The place first, then the parse: a parse adds EXTERNSHEET entries to the globals.
  TCellList::CheckPlace(row, col);
  TParseString parser(text, ocValue, globals);
  parser.Parse();
  std::vector<uint8_t> parsed(static_cast<size_t>(parser.TotalSize()));
  parser.CopyToPtr(parsed, 0);
  cells.SetFormulaTokens(row, col, parsed);
}

}  // namespace quarvel
