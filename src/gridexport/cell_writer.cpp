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
  xf_.resize(formats_.size(), -1);
  numbered_xf_.resize(formats_.size());
  number_formats_.insert(number_formats_.end(), chunk.NewNumberFormats.begin(),
                         chunk.NewNumberFormats.end());
  for (const TCellPlan& cell : chunk.Cells) {
    WriteCell(cell, cell.Extra >= 0 ? &chunk.Extras[static_cast<size_t>(cell.Extra)] : nullptr);
  }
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
      file_.SetCellValueX(cell.Row, cell.Col, TextValue(cell.Text, -1));
      break;
    case TCellValueKind::Formula:
      StoreFormula(cell);
      break;
  }
  if (cell.Value != TCellValueKind::Typed && cell.Format >= 0) {
    file_.SetCellFormat(cell.Row, cell.Col, XfOf(cell.Format, nullptr));
  }
  if (cell.FormatsBlock) FormatBlock(extra->Block);
}

void TCellWriter::StoreTyped(const TCellPlan& cell, const TCellExtra* extra) {
  TTypedText::TKind kind = cell.Kind;
  double number = cell.Number;
  bool boolean = cell.Boolean;
  const std::u16string* number_format =
      cell.NumberFormat >= 0 ? number_formats_[static_cast<size_t>(cell.NumberFormat)] : nullptr;
  TTypedText retyped;  // holds the number format of a text typed again
  if (kind == TTypedText::TKind::Number) {
    // A number whose format cannot be made is taken for what it is apart from being a number.
    int xf = -1;
    try {
      xf = XfOf(cell.Format, number_format);
    } catch (const std::exception&) {
      const bool own = extra != nullptr && extra->DateTime;
      retyped = TypeCellText(cell.Text, typing_locale_,
                             own ? extra->DateTime->first : std::u16string_view(date_format_),
                             own ? extra->DateTime->second : std::u16string_view(time_format_),
                             /*try_number=*/false);
    }
    if (xf >= 0) {
      file_.SetCellValueX(cell.Row, cell.Col, TXlsCellValue{number, xf, false});
      return;
    }
    kind = retyped.Kind;
    number = retyped.Number;
    boolean = retyped.Boolean;
    number_format = retyped.NumberFormat ? &*retyped.NumberFormat : nullptr;
  }
  switch (kind) {
    case TTypedText::TKind::Number:
      file_.SetCellValueX(cell.Row, cell.Col,
                          TXlsCellValue{number, XfOf(cell.Format, number_format), false});
      return;
    case TTypedText::TKind::Date:
      // Stored as a date, so that a workbook in the 1904 date system shows the same day.
      file_.SetCellValueX(cell.Row, cell.Col,
                          TXlsCellValue{TXlsDate{number}, XfOf(cell.Format, number_format), false});
      return;
    case TTypedText::TKind::Boolean:
      file_.SetCellValueX(cell.Row, cell.Col,
                          TXlsCellValue{boolean, XfOf(cell.Format, nullptr), false});
      return;
    case TTypedText::TKind::String:
      file_.SetCellValueX(cell.Row, cell.Col, TextValue(cell.Text, XfOf(cell.Format, nullptr)));
      return;
  }
}

const TXlsCellValue& TCellWriter::TextValue(std::u16string_view text, int xf) {
  auto* held = std::get_if<std::u16string>(&text_value_.Value);
  if (held == nullptr) held = &text_value_.Value.emplace<std::u16string>();
  held->assign(text);
  text_value_.XF = xf;
  return text_value_;
}

int TCellWriter::XfOf(int format, const std::u16string* number) {
  const size_t id = static_cast<size_t>(format);
  const TXlsFormat& planned = *formats_[id];
  // A number format the cell's format has already is no other format.
  if (number == nullptr || SameText(planned.Format, *number)) {
    if (xf_[id] < 0) xf_[id] = file_.AddFormat(planned);
    return xf_[id];
  }
  for (const auto& [text, xf] : numbered_xf_[id]) {
    if (SameText(text, *number)) return xf;
  }
  scratch_ = planned;
  scratch_.Format = *number;
  const int xf = file_.AddFormat(scratch_);
  numbered_xf_[id].emplace_back(*number, xf);
  return xf;
}

void TCellWriter::StoreFormula(const TCellPlan& cell) {
  try {
    file_.SetCellFormula(cell.Row, cell.Col, cell.Text);
  } catch (const EQuarvelError& e) {
    const std::string name = Utf16ToUtf8(CellReferenceText(sheet_name_, cell.Row, cell.Col));
    if (source_file_.empty()) {
      RaiseError(msg::kCellFormulaRefused, name.c_str(), file_name_.c_str(), e.what());
    }
    RaiseError(msg::kCsvCellFormulaRefused, name.c_str(), source_file_.c_str(), e.what());
  }
}

void TCellWriter::FormatBlock(const TXlsCellRange& block) {
  const int xf = file_.GetCellFormat(block.Top, block.Left);
  for (int row = block.Top; row <= block.Bottom; ++row) {
    for (int col = block.Left; col <= block.Right; ++col) file_.SetCellFormat(row, col, xf);
  }
}

}  // namespace quarvel
