#pragma once

// Formula cells: the text parsed here, the tokens stored by the sheet's cell table.

#include <string_view>

namespace quarvel {

class TCells;
class TWorkbookGlobals;

/// Stores the formula `text` ("=...") at `row`, `col` (from 0) of `cells` as a FORMULA cell with
/// an empty cached result, keeping the format of the cell it replaces (else the default format).
/// References to other sheets go through `globals`' EXTERNSHEET entries. A place outside the
/// sheet or a text that does not parse leaves the cells and `globals` as they were.
void SetFormula(TCells& cells, int row, int col, std::u16string_view text,
                TWorkbookGlobals& globals);

}  // namespace quarvel
