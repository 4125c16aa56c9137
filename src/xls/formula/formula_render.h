#pragma once

// Parsed-expression tokens back to formula text: the spelling the formula parser reads back as
// the same tokens.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarvel {

class TWorkbookGlobals;

/// The formula text of `tokens`, without the leading "=": references to other sheets through
/// `globals`' EXTERNSHEET entries and sheet names, spaces where the space tokens put them,
/// parentheses where ptgParen stands. Nothing for tokens it does not know or that do not form
/// one expression.
std::optional<std::u16string> RenderFormula(std::span<const uint8_t> tokens,
                                            const TWorkbookGlobals& globals);

/// Column letters of a 0-based column: 0 "A", 26 "AA", 255 "IV".
std::u16string ColumnLetters(int col);

/// A sheet name (or "first:last" for a range of sheets) as it stands in front of "!": quoted,
/// with "'" doubled, when it would not be read back as that name otherwise.
std::u16string FormulaSheetName(std::u16string_view name);

/// A cell of a sheet as a formula writes it, "Sheet1!B3" or "'My data'!B3"; `row` and `col`
/// count from 1.
std::u16string SheetCellReference(std::u16string_view sheet, int row, int col);

}  // namespace quarvel
