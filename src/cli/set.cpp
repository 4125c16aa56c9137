#include "cli/set.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/error.h"
#include "common/message_excerpt.h"
#include "common/messages.h"
#include "common/sheet_limits.h"
#include "common/stream.h"
#include "common/utf.h"
#include "xls/adapter/xls_file.h"
#include "xls/formula/formula_render.h"

namespace quarvel::cli {

namespace {

struct TAssignment {
  int Row = 0;  // from 1
  int Col = 0;  // from 1
  std::u16string Text;
};

// "B12" (letters then digits, any case) to a 1-based row and column.
bool ParseCellReference(std::string_view ref, int& row, int& col) {
  size_t pos = 0;
  col = 0;
  while (pos < ref.size() && pos < 3 && std::isalpha(static_cast<unsigned char>(ref[pos]))) {
    col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[pos])) - 'A' + 1);
    ++pos;
  }
  if (pos == 0 || col > kSheetColumns) return false;
  const size_t digits = pos;
  row = 0;
  while (pos < ref.size() && std::isdigit(static_cast<unsigned char>(ref[pos]))) {
    row = row * 10 + (ref[pos] - '0');
    if (row > kSheetRows) return false;
    ++pos;
  }
  return pos > digits && pos == ref.size() && row >= 1;
}

TAssignment ParseAssignment(const std::string& assignment) {
  const size_t equals = assignment.find('=');
  if (equals == std::string::npos) {
    RaiseError(msg::kInvalidCellAssignment, MessageExcerpt(assignment).c_str());
  }
  const std::string ref = assignment.substr(0, equals);
  TAssignment parsed;
  if (!ParseCellReference(ref, parsed.Row, parsed.Col)) {
    RaiseError(msg::kInvalidCellReference, MessageExcerpt(ref).c_str());
  }
  parsed.Text = Utf8ToUtf16(std::string_view(assignment).substr(equals + 1));
  return parsed;
}

// Makes the sheet named `sheet` (the first when empty) the active one.
void ActivateSheet(TXLSFile& file, const std::string& sheet) {
  int number = 1;
  if (!sheet.empty()) {
    const std::u16string wanted = Utf8ToUtf16(sheet);
    number = 0;
    for (int i = 1; i <= file.SheetCount() && number == 0; ++i) {
      file.SetActiveSheet(i);
      if (file.GetActiveSheetName() == wanted) number = i;
    }
    if (number == 0) RaiseError(msg::kNoSheetNamed, MessageExcerpt(sheet).c_str());
  }
  file.SetActiveSheet(number);
  if (!file.IsWorksheet()) RaiseError(msg::kNotAWorksheet, number - 1);
}

// Stores a formula; the parser's refusal fails with a message that names the cell.
void SetFormula(TXLSFile& file, const std::string& path, const TAssignment& a) {
  try {
    file.SetCellFormula(a.Row, a.Col, a.Text);
  } catch (const EQuarvelError& e) {
    const std::string cell =
        Utf16ToUtf8(SheetCellReference(file.GetActiveSheetName(), a.Row, a.Col));
    RaiseError(msg::kCellFormulaRefused, cell.c_str(), path.c_str(), e.what());
  }
}

}  // namespace

void SetCellsInFile(const std::string& path, const std::string& sheet,
                    const std::vector<std::string>& assignments, const TLocaleSettings& locale) {
  std::vector<TAssignment> parsed;
  parsed.reserve(assignments.size());
  for (const std::string& assignment : assignments) parsed.push_back(ParseAssignment(assignment));

  const TWorkbookLock lock(path);
  TXLSFile file(nullptr, /*allow_overwriting_files=*/true);
  file.SetTypingLocale(locale);
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    file.OpenFile(path);
  } else {
    file.NewFile(1);
  }
  ActivateSheet(file, sheet);
  // The workbook string could hold more, but the desktop spreadsheet cannot show or keep it;
  // refused before any cell is written, as the export refuses it.
  for (const TAssignment& a : parsed) {
    const bool is_formula = !a.Text.empty() && a.Text[0] == u'=';
    if (!is_formula && a.Text.size() > kMaxCellTextLength) {
      const std::string cell =
          Utf16ToUtf8(SheetCellReference(file.GetActiveSheetName(), a.Row, a.Col));
      RaiseError(msg::kCellTextTooLong, cell.c_str(), path.c_str(),
                 GroupedNumber(static_cast<long long>(a.Text.size())).c_str());
    }
  }
  for (const TAssignment& a : parsed) {
    if (!a.Text.empty() && a.Text[0] == u'=') {
      SetFormula(file, path, a);
    } else {
      file.SetCellString(a.Row, a.Col, a.Text);
    }
  }
  file.Save(path);
}

}  // namespace quarvel::cli
