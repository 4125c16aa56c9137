#pragma once

// The second stage of a sheet's export: stores the cells the walk planned (cell_plan.h) into the
// workbook, in the order of the walk. It alone writes to the workbook while the cells go in, and
// it owns the one cache of the XF indexes the planned formats were given.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gridexport/cell_plan.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/xls_file.h"

namespace quarvel {

/// Stores planned cells into the active sheet of a workbook.
class alignas(kCacheLineBytes) TCellWriter {
 public:
  /// Texts retyped here are typed with `typing_locale` and, unless a cell says otherwise, the
  /// date and time formats given. Messages name the sheet `sheet_name` and the workbook
  /// `file_name`, or the grid's `source_file` when it has one.
  TCellWriter(TXLSFile& file, const TLocaleSettings& typing_locale, std::u16string date_format,
              std::u16string time_format, std::u16string sheet_name, std::string file_name,
              std::string source_file);

  /// Stores the chunk's cells; then raises the walk's failure, if the chunk ends with one.
  void Write(const TPlanChunk& chunk);

 private:
  void WriteCell(const TCellPlan& cell, const TCellExtra* extra);
  void StoreTyped(const TCellPlan& cell, const TCellExtra* extra);
  // Stores a formula; the parser's refusal fails with a message that names the cell.
  void StoreFormula(const TCellPlan& cell);
  // The XF of planned format `format`: as it is, with planned number format `number_format`
  // (-1: its own), or with the number format `number` (none: its own).
  int XfOf(int format);
  int XfOf(int format, int number_format);
  int XfWith(int format, std::optional<std::u16string_view> number);
  int XfWith(int format, std::u16string_view number);
  // A text cell's value with format `xf` (-1: the cell's own), in a value kept for its capacity.
  const TXlsCellValue& TextValue(std::u16string_view text, int xf);
  // Gives the other cells of a merged block the format of its first cell.
  void FormatBlock(const TXlsCellRange& block);

  TXLSFile& file_;
  const TLocaleSettings& typing_locale_;
  std::u16string date_format_;
  std::u16string time_format_;
  std::u16string sheet_name_;
  std::string file_name_;
  std::string source_file_;
  // The planned formats and number formats, by their numbers, and the XF indexes of the
  // formats: as the format is (-1 not known yet) and with the planned number formats cells
  // asked for (number format, XF).
  std::vector<const TXlsFormat*> formats_;
  std::vector<const std::u16string*> number_formats_;
  std::vector<int> xf_;
  std::vector<std::vector<std::pair<int, int>>> numbered_xf_;
  TXlsFormat scratch_;  // reused for a format with another number format
  TXlsCellValue text_value_;
};

}  // namespace quarvel
