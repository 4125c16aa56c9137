#pragma once

// What ties a sheet an export made to the sheet it belongs to, kept in the workbook so that the
// next export finds it again: a continuation sheet carries a hidden name of its own whose formula
// refers to cell A1 of the sheet it continues (the reference follows that sheet when it is
// renamed or moved, in this engine and in other programs); a chart sheet's series refer to the
// cells of its data sheet. Sheets are numbered from 1, as the adapter numbers them.

#include <string_view>

namespace quarvel {

class TXLSFile;

/// The hidden sheet-level name a continuation sheet carries.
inline constexpr std::u16string_view kContinuationName = u"Quarvel_ContinuationOf";

/// Records that sheet `sheet` of `file` continues sheet `continued`.
void MarkContinuation(TXLSFile& file, int sheet, int continued);

/// The sheet that sheet `sheet` continues; 0 when it carries no such name or that sheet is gone.
int ContinuedSheet(const TXLSFile& file, int sheet);

/// The sheet whose cells every series of chart sheet `sheet` shows; 0 for a worksheet, a chart
/// without series, or series over several sheets.
int ChartDataSheet(const TXLSFile& file, int sheet);

/// Removes sheet `sheet` with its defined names; references to it become #REF!. The active sheet
/// of `file` stays on the sheet it was on (the one after it when that was removed).
void DeleteSheet(TXLSFile& file, int sheet);

}  // namespace quarvel
