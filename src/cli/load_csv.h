#pragma once
// quarvel-cli load-csv: loads CSV files into a grid set up as the window's and shows the grid.

#include <optional>
#include <string>
#include <vector>

namespace quarvel::cli {

/// The --delimiter option: "auto" is the character of code 0 (detection per file); anything
/// else must be exactly one character.
char16_t ParseDelimiter(const std::string& text);
/// The message ParseDelimiter would raise for `text`, if any.
std::optional<std::string> DelimiterUsageError(const std::string& text);

/// Loads each file in turn into one grid; `delimiter` is one character, or "auto" for
/// detection. Returns the final grid as JSON text (rows, cols, fixedRows, cells).
std::string LoadCsvFilesAsJson(const std::vector<std::string>& files, const std::string& delimiter);

}  // namespace quarvel::cli
