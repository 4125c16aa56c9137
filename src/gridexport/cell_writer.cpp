/*
 * Stores a sheet's planned cells into the workbook, one chunk at a time, in the order of the walk.
 * Each chunk's newly numbered formats and number formats are appended to the writer's tables
 * first, so that the Format and NumberFormat numbers in its plans index them. Workbook XFs are
 * made only when first needed: xf_ keeps one per format number, numbered_xf_ one per pair of
 * format and number format. Chunks must therefore be written in the order they were planned,
 * because a later chunk's numbers rely on the additions of earlier ones.
 */
#include "gridexport/cell_writer.h"

#include <exception>

#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"

namespace quarvel {

TCellWriter::TCellWriter(TXLSFile& file, const TLocaleSettings& typing_locale,
                         std::u16string date_format, std::u16string time_format,
                         std::u16string sheet_name, std::string file_name, std::string source_file)
    : file_(file),
      typing_locale_(typing_locale),
      date_format_(std::move(date_format)),
      time_format_(std::move(time_format)),
      sheet_name_(std::move(sheet_name)),
      file_name_(std::move(file_name)),
      source_file_(std::move(source_file)) {}

void TCellWriter::Write(const TPlanChunk& chunk) {
  for (const auto& [position, color] : chunk.PaletteChanges) file_.SetColorPalette(position, color);
  formats_.insert(formats_.end(), chunk.NewFormats.begin(), chunk.NewFormats.end());
  // New entries start at -1, meaning no workbook XF has been made for that format yet; XfOf fills
  // them on first use.
  xf_.resize(formats_.size(), -1);
  numbered_xf_.resize(formats_.size());
  number_formats_.insert(number_formats_.end(), chunk.NewNumberFormats.begin(),
                         chunk.NewNumberFormats.end());
  for (const TCellPlan& cell : chunk.Cells) {
    // Extra is -1 when the cell has no extras, so no TCellExtra is passed.
    WriteCell(cell, cell.Extra >= 0 ? &chunk.Extras[static_cast<size_t>(cell.Extra)] : nullptr);
  }
  // The cells planned before the walk failed are stored first; only then does the failure reach
  // the caller.
  if (chunk.Failure) std::rethrow_exception(chunk.Failure);
}

void TCellWriter::WriteCell(const TCellPlan& cell, const TCellExtra* extra) {
  if (extra != nullptr && extra->Merge) {
    file_.MergeCells(extra->Block.Top, extra->Block.Left, extra->Block.Bottom, extra->Block.Right);
  }
  if (extra != nullptr && extra->Link) {
    file_.AddHyperLink(TXlsCellRange{cell.Col, cell.Row, cell.Col, cell.Row}, *extra->Link);
  }
  switch (cell.Value) {
    case TCellValueKind::Typed:
      StoreTyped(cell, extra);
      break;
    case TCellValueKind::Text:
      file_.SetCellValueX(cell.Row, cell.Col, TextValue(cell.Text(), -1));
      break;
    case TCellValueKind::Formula:
      StoreFormula(cell);
      break;
  }
  // A typed cell already received its XF inside its value in StoreTyped. Any other cell with
  // Format -1 keeps the format its value gives it.
  if (cell.Value != TCellValueKind::Typed && cell.Format >= 0) {
    file_.SetCellFormat(cell.Row, cell.Col, XfOf(cell.Format));
  }
  // Runs after the anchor cell's own format is stored, since FormatBlock copies that format.
  if (extra != nullptr && extra->FormatsBlock) FormatBlock(extra->Block);
}

void TCellWriter::StoreTyped(const TCellPlan& cell, const TCellExtra* extra) {
  TTypedText::TKind kind = cell.Kind();
  double number = cell.Number;  // a boolean as 1 or 0
  int xf = -1;
  if (kind == TTypedText::TKind::Number || kind == TTypedText::TKind::Date) {
    try {
      xf = XfOf(cell.Format, cell.NumberFormat);
    } catch (const std::exception&) {
      if (kind != TTypedText::TKind::Number) throw;
      // A number whose format cannot be made is taken for what it is apart from being a number.
      const bool own = extra != nullptr && extra->DateTime;
      const TTypedText retyped =
          TypeCellText(cell.Text(), typing_locale_,
                       own ? extra->DateTime->first : std::u16string_view(date_format_),
                       own ? extra->DateTime->second : std::u16string_view(time_format_),
                       /*try_number=*/false);
      kind = retyped.Kind;
      // The retyped result may be a date, a boolean or a string; a boolean is carried as 1 or 0,
      // like cell.Number.
      number = kind == TTypedText::TKind::Boolean ? (retyped.Boolean ? 1 : 0) : retyped.Number;
      xf = XfWith(cell.Format, retyped.NumberFormat);
    }
  } else {
    xf = XfOf(cell.Format);
  }
  switch (kind) {
    case TTypedText::TKind::Number:
      file_.SetCellValueX(cell.Row, cell.Col, TXlsCellValue{number, xf, false});
      return;
    case TTypedText::TKind::Date:
      // Stored as a date, so that a workbook in the 1904 date system shows the same day.
      file_.SetCellValueX(cell.Row, cell.Col, TXlsCellValue{TXlsDate{number}, xf, false});
      return;
    case TTypedText::TKind::Boolean:
      file_.SetCellValueX(cell.Row, cell.Col, TXlsCellValue{number != 0, xf, false});
      return;
    case TTypedText::TKind::String:
      file_.SetCellValueX(cell.Row, cell.Col, TextValue(cell.Text(), xf));
      return;
  }
}

const TXlsCellValue& TCellWriter::TextValue(std::u16string_view text, int xf) {
  // One value is reused for every text cell, so its string keeps its capacity; the returned
  // reference holds only until the next call.
  auto* held = std::get_if<std::u16string>(&text_value_.Value);
  if (held == nullptr) held = &text_value_.Value.emplace<std::u16string>();
  held->assign(text);
  text_value_.XF = xf;
  return text_value_;
}

int TCellWriter::XfOf(int format) {
  const size_t id = static_cast<size_t>(format);
  // For example, the first cell with format 3 adds the XF and caches it; every later cell with
  // format 3 reuses it.
  if (xf_[id] < 0) xf_[id] = file_.AddFormat(*formats_[id]);
  return xf_[id];
}

int TCellWriter::XfOf(int format, int number_format) {
  if (number_format < 0) return XfOf(format);
  // The pairs a sheet meets are few (a date column, a percentage column): looked up by number.
  for (const auto& [number, xf] : numbered_xf_[static_cast<size_t>(format)]) {
    if (number == number_format) return xf;
  }
  const std::u16string_view number = *number_formats_[static_cast<size_t>(number_format)];
  // Cached under the format, so the next cell with the same pair finds it in the loop above.
  const int xf = XfWith(format, number);
  numbered_xf_[static_cast<size_t>(format)].emplace_back(number_format, xf);
  return xf;
}

int TCellWriter::XfWith(int format, std::optional<std::u16string_view> number) {
  return number ? XfWith(format, *number) : XfOf(format);
}

int TCellWriter::XfWith(int format, std::u16string_view number) {
  const TXlsFormat& planned = *formats_[static_cast<size_t>(format)];
  // A number format the cell's format has already is no other format.
  if (SameText(planned.Format, number)) return XfOf(format);
  scratch_ = planned;
  scratch_.Format = number;
  return file_.AddFormat(scratch_);
}

void TCellWriter::StoreFormula(const TCellPlan& cell) {
  try {
    file_.SetCellFormula(cell.Row, cell.Col, cell.Text());
  } catch (const EQuarvelError& e) {
    const std::string name = Utf16ToUtf8(CellReferenceText(sheet_name_, cell.Row, cell.Col));
    // When there is no source file, the message names the workbook; otherwise it names the grid's
    // source file.
    if (source_file_.empty()) {
      RaiseError(msg::kCellFormulaRefused, name.c_str(), file_name_.c_str(), e.what());
    }
    RaiseError(msg::kCsvCellFormulaRefused, name.c_str(), source_file_.c_str(), e.what());
  }
}

void TCellWriter::FormatBlock(const TXlsCellRange& block) {
  // Reads back the format of the block's top-left cell and stores it on every cell of the block,
  // the top-left cell included.
  const int xf = file_.GetCellFormat(block.Top, block.Left);
  for (int row = block.Top; row <= block.Bottom; ++row) {
    for (int col = block.Left; col <= block.Right; ++col) file_.SetCellFormat(row, col, xf);
  }
}

}  // namespace quarvel
