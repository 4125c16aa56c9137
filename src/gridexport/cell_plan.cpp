#include "gridexport/cell_plan.h"

#include <algorithm>

#include "common/error.h"
#include "common/messages.h"
#include "common/sheet_limits.h"
#include "common/utf.h"
#include "gridexport/rtf_to_text.h"
#include "gridexport/text_cleaning.h"

namespace quarvel {
namespace {

// Hard borders: the grid line option of value 4 adds missing top and bottom sides, the one of
// value 8 missing left and right sides.
constexpr uint32_t kLineOptionTopBottom = 4;
constexpr uint32_t kLineOptionLeftRight = 8;

// Characters that let the text cleaning, the line-break test or the link test find something:
// CR, LF, "<" and ":".
constexpr uint64_t kNoticedChars =
    (uint64_t{1} << u'\r') | (uint64_t{1} << u'\n') | (uint64_t{1} << u'<') | (uint64_t{1} << u':');

struct TTextFacts {
  bool LineBreak = false;  // CR or LF
  bool Tag = false;        // "<"
  bool Colon = false;
};

// Whether the text holds "://" or "mailto:": looked for at its colons only.
bool HasLinkMark(std::u16string_view text) {
  constexpr std::u16string_view kMailto = u"mailto";
  for (size_t at = text.find(u':'); at != text.npos; at = text.find(u':', at + 1)) {
    if (text.substr(at + 1, 2) == u"//") return true;
    if (at >= kMailto.size() && text.substr(at - kMailto.size(), kMailto.size()) == kMailto) {
      return true;
    }
  }
  return false;
}

TTextFacts LookAtText(std::u16string_view text) {
  // Without a branch per character: one beyond 63 sets no bit.
  uint64_t seen = 0;
  for (char16_t c : text) seen |= (uint64_t{c < 64} << (c & 63));
  seen &= kNoticedChars;
  TTextFacts facts;
  facts.LineBreak = (seen & ((uint64_t{1} << u'\r') | (uint64_t{1} << u'\n'))) != 0;
  facts.Tag = (seen & (uint64_t{1} << u'<')) != 0;
  facts.Colon = (seen & (uint64_t{1} << u':')) != 0;
  return facts;
}

// A digest of the fields in which the formats of one sheet usually differ. Equal formats have
// equal digests; different ones may share one, so a match is confirmed by a full comparison.
uint64_t FormatDigest(const TXlsFormat& f) {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  uint64_t h = f.Format.size();
  if (!f.Format.empty()) {
    h = h << 32 | static_cast<uint64_t>(f.Format.front()) << 16 | f.Format.back();
  }
  h = h * kMix ^ f.Font.Name.size();
  h = h * kMix ^ (static_cast<uint64_t>(f.Font.Size20) | static_cast<uint64_t>(f.Font.Style) << 16 |
                  static_cast<uint64_t>(f.Font.Underline) << 24 |
                  static_cast<uint64_t>(static_cast<uint32_t>(f.Font.ColorIndex)) << 32);
  h = h * kMix ^ (static_cast<uint64_t>(f.FillPattern.Pattern) |
                  static_cast<uint64_t>(static_cast<uint32_t>(f.FillPattern.FgColorIndex)) << 8);
  h = h * kMix ^
      (static_cast<uint64_t>(f.HAlignment) | static_cast<uint64_t>(f.VAlignment) << 8 |
       static_cast<uint64_t>(f.WrapText) << 16 | static_cast<uint64_t>(f.Locked) << 17 |
       static_cast<uint64_t>(f.Rotation) << 24 | static_cast<uint64_t>(f.Borders.Left.Style) << 32 |
       static_cast<uint64_t>(f.Borders.Right.Style) << 40 |
       static_cast<uint64_t>(f.Borders.Top.Style) << 48 |
       static_cast<uint64_t>(f.Borders.Bottom.Style) << 56);
  return h;
}

}  // namespace

void TPlanChunk::Clear() {
  Cells.clear();
  Extras.clear();
  Texts.clear();
  PaletteChanges.clear();
  NewFormats.clear();
  NewNumberFormats.clear();
  Failure = nullptr;
  Last = false;
}

// --- Start formats ------------------------------------------------------------------------

TStartFormats::TStartFormats(const TXLSFile& file, bool empty_sheet, int first_row, int first_col,
                             int last_row, int last_col)
    : first_row_(first_row), first_col_(first_col), default_xf_(file.DefaultFormatId()) {
  // Reading a format back sorts the workbook's number formats: nothing is read for no cells.
  if (last_row < first_row || last_col < first_col) return;
  Keep(file, default_xf_);
  for (int row = first_row; row <= last_row; ++row) {
    row_xf_.push_back(file.GetRowFormat(row));
    if (row_xf_.back() > 0) Keep(file, row_xf_.back());
  }
  for (int col = first_col; col <= last_col; ++col) {
    column_xf_.push_back(file.GetColumnFormat(col));
    if (column_xf_.back() >= 0) Keep(file, column_xf_.back());
  }
  if (empty_sheet) return;
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = first_col; col <= last_col; ++col) {
      const int xf = file.GetCellFormat(row, col);
      if (xf < 0) continue;
      cell_xf_.emplace(static_cast<uint32_t>(row - 1) << 8 | static_cast<uint32_t>(col - 1), xf);
      Keep(file, xf);
    }
  }
}

void TStartFormats::Keep(const TXLSFile& file, int xf) {
  const int count = file.FormatListCount();
  const size_t index = xf >= 0 && xf < count ? static_cast<size_t>(xf) : 0;
  if (formats_.size() <= index) formats_.resize(index + 1);
  if (!formats_[index]) formats_[index] = file.GetFormatList(static_cast<int>(index));
}

int TStartFormats::IndexAt(int row, int col) const {
  if (!cell_xf_.empty()) {
    const auto own =
        cell_xf_.find(static_cast<uint32_t>(row - 1) << 8 | static_cast<uint32_t>(col - 1));
    if (own != cell_xf_.end()) return own->second;
  }
  const int row_xf = row_xf_[static_cast<size_t>(row - first_row_)];
  if (row_xf > 0) return row_xf;
  const int column_xf = column_xf_[static_cast<size_t>(col - first_col_)];
  return column_xf >= 0 ? column_xf : default_xf_;
}

const TXlsFormat& TStartFormats::Format(int xf) const {
  // Only XFs the cells start from are asked for, and those were read; any other reads XF 0.
  const size_t index =
      xf >= 0 && static_cast<size_t>(xf) < formats_.size() && formats_[static_cast<size_t>(xf)]
          ? static_cast<size_t>(xf)
          : 0;
  return *formats_[index];
}

// --- Format table -------------------------------------------------------------------------

int TFormatTable::Intern(const TXlsFormat& format, std::vector<const TXlsFormat*>& added) {
  const auto found = [this](size_t k) {
    const int id = recent_[k];
    std::rotate(recent_, recent_ + k, recent_ + k + 1);  // the latest first
    return id;
  };
  for (size_t k = 0; k < recent_count_; ++k) {
    if (formats_[static_cast<size_t>(recent_[k])] == format) return found(k);
  }
  const uint64_t digest = FormatDigest(format);
  int id = -1;
  const auto [first, last] = by_digest_.equal_range(digest);
  for (auto at = first; at != last && id < 0; ++at) {
    if (formats_[static_cast<size_t>(at->second)] == format) id = at->second;
  }
  if (id < 0) {
    id = static_cast<int>(formats_.size());
    added.push_back(&formats_.emplace_back(format));
    by_digest_.emplace(digest, id);
  }
  if (recent_count_ < kRecent) ++recent_count_;
  recent_[recent_count_ - 1] = id;
  return found(recent_count_ - 1);
}

// --- The walk -----------------------------------------------------------------------------

TCellPlanner::TCellPlanner(TGridXlsExport& owner, TDataGrid& grid, const TSheetRows& rows,
                           const TStartFormats& starts, std::unique_ptr<TPaletteMatcher> palette,
                           const TLocaleSettings& typing_locale, int sheet_num, int sheet_tot,
                           const std::u16string& sheet_name, const std::string& file_name)
    : owner_(owner),
      options_(owner.Options),
      grid_(grid),
      starts_(starts),
      palette_(std::move(palette)),
      typing_locale_(typing_locale),
      sheet_num_(sheet_num),
      sheet_tot_(sheet_tot),
      sheet_name_(sheet_name),
      file_name_(file_name),
      start_row_(owner.GridStartRow()),
      start_col_(owner.GridStartCol()),
      xls_start_row_(owner.XlsStartRow()),
      xls_start_col_(owner.XlsStartCol()),
      next_row_(start_row_),
      next_col_(start_col_),
      spans_(rows.Spans),
      next_sheet_row_(xls_start_row_) {
  // Hidden rows and columns are read by their own index: the grid model keeps them in place.
  const int real_rows = grid_.RowCount() + grid_.NumHiddenRows();
  const int real_cols = grid_.ColCount() + grid_.NumHiddenColumns();
  row_end_ = options_.ExportHiddenRows ? real_rows : grid_.RowCount();
  col_end_ = options_.ExportHiddenColumns ? real_cols : grid_.ColCount();
  for (int c = start_col_; c < col_end_; ++c) {
    const int grid_col = options_.ExportHiddenColumns ? c : grid_.RealColIndex(c);
    grid_cols_.push_back(grid_col);
    column_kinds_.push_back(static_cast<uint8_t>((grid_.IsHeaderCol(grid_col) ? kHeader : 0) |
                                                 (grid_.IsRightFixedCol(grid_col) ? kFooter : 0)));
  }
  borders_.assign(static_cast<size_t>(std::max(0, std::max(col_end_, real_cols) - start_col_)) + 2,
                  TBorderTrack{});
  grid_handlers_ = owner_.OnGetCellFormula || owner_.OnCellFormat || owner_.OnExportColumnFormat ||
                   owner_.OnDateTimeFormat;
  texts_in_place_ = !grid_handlers_ && !grid_.OnGetFloatFormat && !owner_.OnProgress;
  hard_borders_ = options_.ExportHardBorders && grid_.GridLineWidth > 0;
  while (span_ < spans_.size() && spans_[span_].Count() <= 0) ++span_;
  if (span_ < spans_.size()) next_row_ = spans_[span_].First;
}

void TCellPlanner::Plan(TPlanChunk& chunk, size_t cells) {
  chunk.Clear();
  try {
    while (span_ < spans_.size() && next_col_ < col_end_ && chunk.Cells.size() < cells) {
      const size_t column = static_cast<size_t>(next_col_ - start_col_);
      if (column == 0) {
        grid_row_ = options_.ExportHiddenRows ? next_row_ : grid_.RealRowIndex(next_row_);
        header_row_ = grid_.IsHeaderRow(grid_row_);
        footer_row_ = grid_.IsFooterRow(grid_row_);
      }
      const TCellPos pos{grid_cols_[column], grid_row_, static_cast<int>(column) + xls_start_col_,
                         next_sheet_row_};
      if (PlanCell(pos, chunk) && owner_.OnProgress) {
        owner_.OnProgress(owner_, sheet_num_, sheet_tot_, next_row_ - start_row_,
                          row_end_ - 1 - start_row_);
      }
      if (++next_col_ == col_end_) {
        next_col_ = start_col_;
        ++next_sheet_row_;
        // The sheet's rows come in spans (the header rows again, then the sheet's data rows).
        if (++next_row_ >= spans_[span_].End) {
          do ++span_;
          while (span_ < spans_.size() && spans_[span_].Count() <= 0);
          if (span_ < spans_.size()) next_row_ = spans_[span_].First;
        }
      }
    }
    chunk.Last = span_ >= spans_.size() || next_col_ >= col_end_;
  } catch (...) {
    chunk.Failure = std::current_exception();
    chunk.Last = true;
  }
  chunk.PaletteChanges = palette_->TakeChanges();
}

bool TCellPlanner::PlanCell(const TCellPos& pos, TPlanChunk& chunk) {
  // A merged block is merged at its base cell; its other cells are not written. Most grids have
  // no cell properties or styles at all: then no cell is looked up.
  const TCellProperties* props =
      grid_.HasAnyCellProperties() ? grid_.CellProperties(pos.GridCol, pos.GridRow) : nullptr;
  if (props != nullptr && !props->IsBaseCell) return false;
  TCellPlan plan;
  plan.Row = pos.Row;
  plan.Col = static_cast<uint16_t>(pos.Col);
  int span_x = 0;
  bool merge = false;
  if (props != nullptr && (props->CellSpanX > 0 || props->CellSpanY > 0)) {
    TCellExtra& extra = ExtraOf(plan, chunk);
    extra.Merge = merge = true;
    extra.Block = {pos.Col, pos.Row, pos.Col + props->CellSpanX, pos.Row + props->CellSpanY};
    span_x = props->CellSpanX;
  }
  CellLook(pos, props, span_x);

  // A handler may change the grid, and with it the text the grid holds: it is read from a copy.
  std::u16string_view raw = grid_.Cells(pos.GridCol, pos.GridRow);
  if (grid_handlers_) raw = raw_.assign(raw);
  const TCellText text = CleanText(pos, raw, plan, chunk);

  bool as_string = !options_.ExportCellFormats;
  if (owner_.OnExportColumnFormat) {
    owner_.OnExportColumnFormat(owner_, pos.GridCol, pos.GridRow, pos.Col, pos.Row, text_,
                                as_string);
  }
  const bool is_formula = options_.ExportFormulas && text.Formula.starts_with(u'=');
  if (!is_formula && text.Text.size() > kMaxCellTextLength) [[unlikely]] {
    RefuseLongText(pos, text.Text.size());
  }
  bool formats_block = false;
  if (is_formula) {
    plan.Value = TCellValueKind::Formula;
    plan.SetText(Keep(text.Formula, text.Own, chunk));
    if (options_.ExportCellProperties) plan.Format = InternLook(chunk);
    formats_block = !as_string || options_.ExportCellProperties;
  } else if (as_string) {
    plan.Value = TCellValueKind::Text;
    plan.SetText(Keep(text.Text, text.Own, chunk));
    if (options_.ExportCellProperties) plan.Format = InternLook(chunk);
    formats_block = options_.ExportCellProperties;
  } else {
    // Without cell properties, a typed text keeps the format it starts with.
    plan.Value = TCellValueKind::Typed;
    plan.SetText(Keep(text.Text, text.Own, chunk));
    plan.Format =
        options_.ExportCellProperties
            ? InternLook(chunk)
            : formats_.Intern(starts_.Format(starts_.IndexAt(pos.Row, pos.Col)), chunk.NewFormats);
    TypeText(plan.Text(), pos, plan, chunk);
    formats_block = true;
  }
  if (merge) ExtraOf(plan, chunk).FormatsBlock = formats_block;
  chunk.Cells.push_back(plan);
  // Cell pictures and comments would be added here; the workbook adapter does not write drawing
  // objects, and a grid loaded from CSV holds neither.
  return true;
}

void TCellPlanner::CellLook(const TCellPos& pos, const TCellProperties* props, int span_x) {
  const int start_xf = starts_.IndexAt(pos.Row, pos.Col);
  if (props == nullptr && !grid_handlers_ && !grid_.OnGetFloatFormat &&
      !(grid_.HasAnyCellStyle() && grid_.HasCellStyle(pos.GridCol, pos.GridRow))) {
    PlainLook(pos, start_xf, span_x);
    return;
  }
  format_is_plain_ = false;
  format_ = starts_.Format(start_xf);
  Appearance(pos, props, format_);
  Borders(pos, span_x, grid_.CellBorders(pos.GridCol, pos.GridRow), format_);
}

void TCellPlanner::PlainLook(const TCellPos& pos, int start_xf, int span_x) {
  const uint8_t column_kind = column_kinds_[static_cast<size_t>(pos.Col - xls_start_col_)];
  const bool fixed = footer_row_ || (column_kind & kFooter) != 0;
  const TPlainKind kind{start_xf, fixed || header_row_ || (column_kind & kHeader) != 0, fixed};
  if (!(kind == plain_kind_)) {
    plain_format_ = starts_.Format(start_xf);
    Appearance(pos, nullptr, plain_format_);
    plain_kind_ = kind;
    ++plain_version_;
    format_is_plain_ = false;
  }
  if (format_is_plain_) {
    // Only the fields a plain cell changes are put back.
    format_.Borders = plain_format_.Borders;
    format_.WrapText = plain_format_.WrapText;
    format_.Font.Underline = plain_format_.Font.Underline;
    format_.Font.ColorIndex = plain_format_.Font.ColorIndex;
  } else {
    format_ = plain_format_;
    format_is_plain_ = true;
  }
  if (hard_borders_) {
    Borders(pos, span_x, TCellBorders{}, format_);
    return;
  }
  // No side of its own: the cell only takes the borders its neighbours left it.
  TBorderTrack& here = Track(pos.Col);
  if (here.HasBottom) format_.Borders.Top = {fbs_Thin, here.BottomColor};
  if (here.HasRight) format_.Borders.Left = {fbs_Thin, here.RightColor};
  here.HasBottom = false;
  Track(pos.Col + 1).HasRight = false;
}

// The look of a cell as the grid shows it, over its start format: font, fill, rotation,
// protection, alignment and the grid's float format.
void TCellPlanner::Appearance(const TCellPos& pos, const TCellProperties* props,
                              TXlsFormat& format) {
  TCellDisplay display = grid_.CellDisplay(pos.GridCol, pos.GridRow);
  if (grid_.IsFixed(pos.GridCol, pos.GridRow) && props == nullptr) {
    display.Color = grid_.FixedGradientTo != clNone ? grid_.FixedGradientTo : grid_.FixedColor;
  }
  TXlsFont& font = format.Font;
  font.ColorIndex = palette_->Match(display.Font.Color);
  font.Size20 = FontSize20(display.Font);
  font.Name = display.Font.Name;
  const auto set_style = [&font](uint8_t flag, bool on) {
    font.Style = on ? (font.Style | flag) : (font.Style & ~flag);
  };
  set_style(flsBold, display.Font.Bold);
  set_style(flsItalic, display.Font.Italic);
  set_style(flsStrikeOut, display.Font.StrikeOut);
  font.Underline = display.Font.Underline ? fu_Single : fu_None;
  if ((ResolveColor(display.Color) & 0xFFFFFF) == clWhite) {
    format.FillPattern.Pattern = 1;
  } else {
    format.FillPattern.Pattern = 2;
    format.FillPattern.FgColorIndex = palette_->Match(display.Color);
  }
  if (const std::optional<int> angle = grid_.CellRotation(pos.GridCol, pos.GridRow)) {
    if (const std::optional<uint8_t> rotation = RotationForAngle(*angle)) {
      format.Rotation = *rotation;
    }
  }
  if (options_.ExportReadonlyCellsAsLocked) {
    format.Locked = grid_.ReadOnly(pos.GridCol, pos.GridRow);
  }
  switch (display.HAlign) {
    case taLeftJustify:
      format.HAlignment = fha_left;
      break;
    case taRightJustify:
      format.HAlignment = fha_right;
      break;
    case taCenter:
      format.HAlignment = fha_center;
      break;
    default:
      format.HAlignment = fha_general;
      break;
  }
  switch (display.VAlign) {
    case vtaTop:
      format.VAlignment = fva_top;
      break;
    case vtaCenter:
      format.VAlignment = fva_center;
      break;
    default:
      format.VAlignment = fva_bottom;
      break;
  }
  if (grid_.NumberFormatMode == nfmSpreadsheet) {
    std::u16string float_format = grid_.FloatFormat;
    if (grid_.OnGetFloatFormat) grid_.OnGetFloatFormat(pos.GridCol, pos.GridRow, float_format);
    if (!float_format.empty()) format.Format = float_format;
  }
}

void TCellPlanner::Borders(const TCellPos& pos, int span_x, TCellBorders sides,
                           TXlsFormat& format) {
  const int c = pos.Col - xls_start_col_;
  const int last = static_cast<int>(borders_.size()) - 1;
  const int s = std::max(0, std::min(span_x, last - 1 - c));
  TColor colors[4] = {sides.Pen.Color, sides.Pen.Color, sides.Pen.Color, sides.Pen.Color};
  enum { kTop, kLeft, kRight, kBottom };
  if (hard_borders_) {
    if (grid_.Options & kLineOptionTopBottom) {
      if (!sides.Top) sides.Top = true, colors[kTop] = grid_.GridLineColor;
      if (!sides.Bottom) sides.Bottom = true, colors[kBottom] = grid_.GridLineColor;
    }
    if (grid_.Options & kLineOptionLeftRight) {
      if (!sides.Left) sides.Left = true, colors[kLeft] = grid_.GridLineColor;
      if (!sides.Right) sides.Right = true, colors[kRight] = grid_.GridLineColor;
    }
  }
  TXlsBorders& b = format.Borders;
  // The entry of the cell's own column holds both the bottom border of the cell above and the
  // right border of the cell to the left; a merged block reads the latter at its first column
  // too, where the cell to its left put it.
  TBorderTrack& here = borders_[static_cast<size_t>(c)];
  TBorderTrack& next = borders_[static_cast<size_t>(c + s + 1)];
  if (sides.Top) {
    b.Top = {fbs_Thin, palette_->Match(colors[kTop])};
  } else if (here.HasBottom) {
    b.Top = {fbs_Thin, here.BottomColor};
  }
  if (sides.Left) {
    b.Left = {fbs_Thin, palette_->Match(colors[kLeft])};
  } else if (here.HasRight) {
    b.Left = {fbs_Thin, here.RightColor};
  }
  if (sides.Bottom) {
    const int color = palette_->Match(colors[kBottom]);
    b.Bottom = {fbs_Thin, color};
    for (int i = c; i <= c + s; ++i) {
      borders_[static_cast<size_t>(i)].HasBottom = true;
      borders_[static_cast<size_t>(i)].BottomColor = color;
    }
  } else {
    for (int i = c; i <= c + s; ++i) borders_[static_cast<size_t>(i)].HasBottom = false;
  }
  if (sides.Right) {
    const int color = palette_->Match(colors[kRight]);
    b.Right = {fbs_Thin, color};
    next.HasRight = true;
    next.RightColor = color;
  } else {
    next.HasRight = false;
  }
}

int TCellPlanner::InternLook(TPlanChunk& chunk) {
  if (!format_is_plain_) return formats_.Intern(format_, chunk.NewFormats);
  const TPlainKey key{plain_version_, format_.Borders, format_.WrapText, format_.Font.Underline,
                      format_.Font.ColorIndex};
  if (!(key == plain_key_)) {
    plain_key_ = key;
    plain_entry_ = formats_.Intern(format_, chunk.NewFormats);
  }
  return plain_entry_;
}

TCellExtra& TCellPlanner::ExtraOf(TCellPlan& plan, TPlanChunk& chunk) {
  if (plan.Extra < 0) {
    plan.Extra = static_cast<int>(chunk.Extras.size());
    chunk.Extras.emplace_back();
  }
  return chunk.Extras[static_cast<size_t>(plan.Extra)];
}

TCellPlanner::TCellText TCellPlanner::CleanText(const TCellPos& pos, std::u16string_view raw,
                                                TCellPlan& plan, TPlanChunk& chunk) {
  // A text that none of the cleaning steps, links or handlers can change is used as the grid
  // holds it; the formula text is the cleaned text.
  const TTextFacts facts = LookAtText(raw);
  const bool rtf = !options_.ExportRawRTF && !raw.empty() && raw[0] == u'{' && IsRtfText(raw);
  const bool link = facts.Colon && options_.ExportHyperlinks != hleNone && HasLinkMark(raw);
  const bool wrap_all = grid_.WordWrap && options_.ExportWordWrapped;
  if (!facts.Tag && !link && !rtf && !grid_handlers_ &&
      !(facts.LineBreak && raw.find(u'\r') != raw.npos)) {
    if (facts.LineBreak || wrap_all) format_.WrapText = true;
    return {raw, raw, grid_handlers_};
  }
  if (rtf) {
    text_ = RtfToText(raw);
  } else {
    text_.assign(raw);
  }
  NormalizeLineBreaks(text_);
  // The formula text is kept apart only when it may be needed.
  if (text_.starts_with(u'=') || owner_.OnGetCellFormula) {
    formula_.assign(text_);
  } else {
    formula_.clear();
  }
  if (owner_.OnGetCellFormula) {
    owner_.OnGetCellFormula(grid_, pos.GridCol, pos.GridRow, text_, formula_);
  }
  if (!options_.ExportHTMLTags) ReplaceBrTags(text_);
  if (text_.find(u'\n') != std::u16string::npos || wrap_all) format_.WrapText = true;
  if (!options_.ExportHTMLTags && text_.find(u"</") != std::u16string::npos) {
    text_ = HtmlToText(text_);
  }
  if (link) {
    // A link shows in the grid's link colour, underlined, with its description as the text.
    format_.Font.Underline = fu_Single;
    format_.Font.ColorIndex = palette_->Match(grid_.URLColor);
    const TGridLink found = grid_.ExtractLink(raw);
    if (!found.Address.empty()) {
      if (!found.Description.empty()) text_ = found.Description;
      THyperLink hyperlink;
      hyperlink.LinkType = found.Address.starts_with(u"file://") ? hl_LocalFile : hl_URL;
      hyperlink.Description = found.Description;
      hyperlink.Text = found.Address;
      ExtraOf(plan, chunk).Link = std::move(hyperlink);
    }
  }
  if (owner_.OnCellFormat) {
    owner_.OnCellFormat(grid_, pos.GridCol, pos.GridRow, pos.Col, pos.Row, text_, format_);
    format_is_plain_ = false;
  }
  return {text_, formula_, true};
}

void TCellPlanner::TypeText(std::u16string_view text, const TCellPos& pos, TCellPlan& plan,
                            TPlanChunk& chunk) {
  // The owner's formats, copied only for a handler that may change them.
  std::u16string_view date_format = owner_.DateFormat;
  std::u16string_view time_format = owner_.TimeFormat;
  if (owner_.OnDateTimeFormat) {
    date_format_.assign(owner_.DateFormat);
    time_format_.assign(owner_.TimeFormat);
    owner_.OnDateTimeFormat(grid_, pos.GridCol, pos.GridRow, pos.Col, pos.Row, text_, date_format_,
                            time_format_);
    ExtraOf(plan, chunk).DateTime.emplace(date_format_, time_format_);
    date_format = date_format_;
    time_format = time_format_;
  }
  const TTypedText typed = TypeCellText(text, typing_locale_, date_format, time_format);
  plan.TypedKind = static_cast<uint8_t>(typed.Kind);
  plan.Number = typed.Kind == TTypedText::TKind::Boolean ? (typed.Boolean ? 1 : 0) : typed.Number;
  if (typed.NumberFormat) plan.NumberFormat = KeepNumberFormat(*typed.NumberFormat, chunk);
}

std::u16string_view TCellPlanner::Keep(std::u16string_view text, bool own, TPlanChunk& chunk) {
  if (!own && texts_in_place_) return text;
  return chunk.Texts.emplace_back(text);
}

int TCellPlanner::KeepNumberFormat(std::u16string_view format, TPlanChunk& chunk) {
  // A column asks for the same one again and again.
  if (last_number_format_ >= 0 &&
      SameText(number_formats_[static_cast<size_t>(last_number_format_)], format)) {
    return last_number_format_;
  }
  for (size_t i = 0; i < number_formats_.size(); ++i) {
    if (SameText(number_formats_[i], format)) return last_number_format_ = static_cast<int>(i);
  }
  chunk.NewNumberFormats.push_back(&number_formats_.emplace_back(format));
  return last_number_format_ = static_cast<int>(number_formats_.size()) - 1;
}

void TCellPlanner::RefuseLongText(const TCellPos& pos, size_t length) const {
  // The workbook string could hold it, but the desktop spreadsheet cannot show or keep it.
  const std::string cell = Utf16ToUtf8(CellReferenceText(sheet_name_, pos.Row, pos.Col));
  const std::string grouped = GroupedNumber(static_cast<long long>(length));
  if (grid_.SourceFile.empty()) {
    RaiseError(msg::kCellTextTooLong, cell.c_str(), file_name_.c_str(), grouped.c_str());
  }
  RaiseError(msg::kCsvCellTextTooLong, cell.c_str(), grid_.SourceFile.c_str(), grouped.c_str());
}

}  // namespace quarvel
