#pragma once

// The CSV reader: LoadFromCSV fills a grid from a delimited text file, one line per row and one
// field per cell, steered by the grid's reader settings (Delimiter, CSVTrimSpaces, …).

#include <cstdint>
#include <span>
#include <string>

#include "common/sheet_limits.h"
#include "grid/data_grid.h"

namespace quarvel {

/// The largest file LoadFromCSV reads, 256 MiB: a long series goes on over several sheets, and
/// one million lines of ten short fields are about 60 MB. Anything larger is refused before any
/// of it is read.
inline constexpr uint64_t kMaxCsvFileSize = uint64_t{256} << 20;

/// The most fields a line may have: the columns of an .xls sheet. A line with more is refused as
/// soon as its first field too many is read, naming the file and the line; the lines before it
/// stay loaded.
inline constexpr size_t kMaxCsvFields = kSheetColumns;

/// The most lines a text may have when all are read: 128 sheets of rows. Every line costs the
/// grid and the export a row however short it is, so a text of empty lines near the size cap
/// would take gigabytes; a longer text is refused while it is cut into lines, the grid unchanged.
inline constexpr size_t kMaxCsvLines = size_t{128} * kSheetRows;

/// Loads the text file `FileName` into `grid` from its load origin, without clearing the grid
/// first. `MaxRows` > 0 limits the lines read; `IgnoreRows` > 0 and below the number of lines
/// drops that many lines from the start. A 0-byte file changes nothing; a text without any line
/// raises "File is empty"; a file of more than `MaxFileSize` bytes is refused, the grid
/// unchanged. The grid's `Delimiter` is the same afterwards (code 0: detected anew).
void LoadFromCSV(TDataGrid& grid, const std::string& FileName, int32_t MaxRows = -1,
                 int32_t IgnoreRows = -1, uint64_t MaxFileSize = kMaxCsvFileSize);

/// LoadFromCSV on the bytes of a file already in memory; `name` is the file its messages name
/// (empty: none).
void LoadFromCSVBytes(TDataGrid& grid, std::span<const uint8_t> bytes, int32_t MaxRows = -1,
                      int32_t IgnoreRows = -1, const std::string& name = {});

/// The delimiter the reader chooses for a file whose first two lines are `first` and `second`
/// (empty when there is one line); code 0 when no candidate occurs.
char16_t DetectDelimiter(std::u16string_view first, std::u16string_view second);

}  // namespace quarvel
