#pragma once

// The size limits of a BIFF8 worksheet, for every layer from the records up to the command line:
// each asks here rather than writing the number again.

#include <cstddef>

namespace quarvel {

inline constexpr int kSheetRows = 65536;              // rows of a sheet, 1 to 65,536
inline constexpr int kSheetColumns = 256;             // columns of a sheet, A to IV
inline constexpr int kMaxRow = kSheetRows - 1;        // last row, counted from 0
inline constexpr int kMaxColumn = kSheetColumns - 1;  // last column, counted from 0
inline constexpr size_t kMaxCellTextLength =
    32767;  // characters a cell of the desktop spreadsheet holds
inline constexpr size_t kMaxSheetNameLength = 31;  // longest sheet name a workbook accepts

}  // namespace quarvel
