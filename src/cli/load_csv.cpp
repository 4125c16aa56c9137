#include "cli/load_csv.h"

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/message_excerpt.h"
#include "common/messages.h"
#include "common/utf.h"
#include "csvimport/csv_reader.h"
#include "grid/data_grid.h"

namespace quarvel::cli {

// "auto" is the delimiter of code 0 (detected per file); otherwise exactly one character.
char16_t ParseDelimiter(const std::string& text) {
  if (text == "auto") return u'\0';
  const std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() != 1 || wide[0] == 0 || Utf16ToUtf8(wide) != text) {
    RaiseError(msg::kInvalidDelimiter, MessageExcerpt(text).c_str());
  }
  return wide[0];
}

std::optional<std::string> DelimiterUsageError(const std::string& text) {
  try {
    ParseDelimiter(text);
  } catch (const EQuarvelError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::string LoadCsvFilesAsJson(const std::vector<std::string>& files,
                               const std::string& delimiter) {
  const char16_t delim = ParseDelimiter(delimiter);
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  for (const std::string& file : files) {
    grid.Delimiter = delim;
    LoadFromCSV(grid, file, -1, -1);
  }
  nlohmann::json cells = nlohmann::json::array();
  for (int row = 0; row < grid.RowCount(); ++row) {
    nlohmann::json line = nlohmann::json::array();
    for (int col = 0; col < grid.ColCount(); ++col)
      line.push_back(Utf16ToUtf8(grid.Cells(col, row)));
    cells.push_back(std::move(line));
  }
  nlohmann::json out;
  out["rows"] = grid.RowCount();
  out["cols"] = grid.ColCount();
  out["fixedRows"] = grid.FixedRows();
  out["cells"] = std::move(cells);
  return out.dump();
}

}  // namespace quarvel::cli
