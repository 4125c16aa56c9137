#include "xls/adapter/defined_name.h"

#include <optional>
#include <utility>

#include "common/bytes.h"
#include "common/error.h"
#include "common/message_excerpt.h"
#include "common/messages.h"
#include "common/sheet_limits.h"
#include "common/utf.h"
#include "xls/records/record_ids.h"
#include "xls/records/workbook_globals.h"

namespace quarvel {

namespace {

constexpr uint16_t kNameBuiltIn = 0x0020;  // fBuiltin: the name is a one-character code
constexpr char16_t kBuiltInNameCount = 0x0E;
constexpr size_t kMaxNameLength = 255;  // the length is one byte

// Tokens of a name formula.
constexpr uint8_t kPtgUnion = 0x10;
constexpr uint8_t kPtgMemFunc = 0x29;
constexpr uint8_t kPtgRef3d = 0x3A;  // reference class
constexpr uint8_t kPtgArea3d = 0x3B;
constexpr uint16_t kRowRelative = 0x4000;  // bits of the column word
constexpr uint16_t kColRelative = 0x8000;

[[noreturn]] void RaiseFormula(std::u16string_view formula) {
  RaiseError(msg::kInvalidRangeFormula, MessageExcerpt(formula).c_str());
}

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? c - 0x20 : c; }

// Sheet names compare without case, as the workbook's own sheet list does.
bool SameSheetName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if ((x >= 0xE0 && x <= 0xFE && x != 0xF7)) x -= 0x20;
    if ((y >= 0xE0 && y <= 0xFE && y != 0xF7)) y -= 0x20;
    if (UpperAscii(x) != UpperAscii(y)) return false;
  }
  return true;
}

// One end of a reference: a cell, a whole column or a whole row.
struct TRefEnd {
  std::optional<int> Row;
  std::optional<int> Col;
  bool RowRel = false;
  bool ColRel = false;
};

class TFormulaReader {
 public:
  TFormulaReader(std::u16string_view text, const std::vector<std::u16string>& sheet_names)
      : text_(text), sheet_names_(sheet_names) {}

  std::vector<TNameArea> Read() {
    SkipBlanks();
    if (Peek() == u'=') ++pos_;
    std::vector<TNameArea> areas;
    for (;;) {
      SkipBlanks();
      areas.push_back(ReadArea());
      SkipBlanks();
      if (pos_ == text_.size()) break;
      if (Peek() != u',') Fail();
      ++pos_;
    }
    return areas;
  }

 private:
  [[noreturn]] void Fail() const { RaiseFormula(text_); }

  char16_t Peek() const { return pos_ < text_.size() ? text_[pos_] : 0; }

  void SkipBlanks() {
    while (Peek() == u' ') ++pos_;
  }

  static bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

  // "Sheet!" or "'My sheet'!" in front of a reference; -1 when there is none.
  int ReadSheet() {
    std::u16string name;
    size_t end = pos_;
    if (Peek() == u'\'') {
      ++end;
      for (;;) {
        if (end >= text_.size()) Fail();
        if (text_[end] == u'\'') {
          if (end + 1 < text_.size() && text_[end + 1] == u'\'') {
            name.push_back(u'\'');
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        name.push_back(text_[end++]);
      }
      if (end >= text_.size() || text_[end] != u'!') Fail();
    } else {
      while (end < text_.size() && text_[end] != u'!' && text_[end] != u',' && text_[end] != u':' &&
             text_[end] != u' ') {
        ++end;
      }
      if (end >= text_.size() || text_[end] != u'!') return -1;
      name.assign(text_.substr(pos_, end - pos_));
    }
    for (size_t i = 0; i < sheet_names_.size(); ++i) {
      if (SameSheetName(sheet_names_[i], name)) {
        pos_ = end + 1;
        return static_cast<int>(i);
      }
    }
    Fail();
  }

  TRefEnd ReadEnd() {
    TRefEnd end;
    bool dollar = Peek() == u'$';
    if (dollar) ++pos_;
    if (IsLetter(Peek())) {
      int col = 0;
      int letters = 0;
      while (IsLetter(Peek())) {
        col = col * 26 + (UpperAscii(Peek()) - u'A' + 1);
        ++pos_;
        if (++letters > 3) Fail();
      }
      if (col - 1 > kMaxColumn) Fail();
      end.Col = col - 1;
      end.ColRel = !dollar;
      dollar = Peek() == u'$';
      if (dollar) ++pos_;
    }
    if (IsDigit(Peek())) {
      int row = 0;
      while (IsDigit(Peek())) {
        row = row * 10 + (Peek() - u'0');
        ++pos_;
        if (row - 1 > kMaxRow) Fail();
      }
      if (row == 0) Fail();
      end.Row = row - 1;
      end.RowRel = !dollar;
    } else if (dollar) {
      Fail();  // a "$" that nothing follows
    }
    if (!end.Row && !end.Col) Fail();
    return end;
  }

  TNameArea ReadArea() {
    TNameArea area;
    area.Sheet = ReadSheet();
    const TRefEnd first = ReadEnd();
    const bool is_cell = first.Row && first.Col;
    if (Peek() != u':') {
      if (!is_cell) Fail();  // a column or a row needs both ends: A:A, 1:1
      area.FirstRow = area.LastRow = *first.Row;
      area.FirstCol = area.LastCol = *first.Col;
      area.FirstRowRel = area.LastRowRel = first.RowRel;
      area.FirstColRel = area.LastColRel = first.ColRel;
      area.SingleCell = true;
      return area;
    }
    ++pos_;
    const TRefEnd last = ReadEnd();
    if (first.Row.has_value() != last.Row.has_value() ||
        first.Col.has_value() != last.Col.has_value()) {
      Fail();
    }
    area.FirstRow = first.Row.value_or(0);
    area.LastRow = last.Row.value_or(kMaxRow);
    area.FirstCol = first.Col.value_or(0);
    area.LastCol = last.Col.value_or(kMaxColumn);
    area.FirstRowRel = first.Row && first.RowRel;
    area.LastRowRel = last.Row && last.RowRel;
    area.FirstColRel = first.Col && first.ColRel;
    area.LastColRel = last.Col && last.ColRel;
    if (area.FirstRow > area.LastRow) std::swap(area.FirstRow, area.LastRow);
    if (area.FirstCol > area.LastCol) std::swap(area.FirstCol, area.LastCol);
    return area;
  }

  std::u16string_view text_;
  const std::vector<std::u16string>& sheet_names_;
  size_t pos_ = 0;
};

uint16_t ColumnWord(int col, bool row_rel, bool col_rel) {
  return static_cast<uint16_t>(col | (row_rel ? kRowRelative : 0) | (col_rel ? kColRelative : 0));
}

void AppendArea(std::vector<uint8_t>& tokens, const TNameArea& area, uint16_t ixti) {
  if (area.SingleCell) {
    append_u8(tokens, kPtgRef3d);
    append_u16(tokens, ixti);
    append_u16(tokens, static_cast<uint16_t>(area.FirstRow));
    append_u16(tokens, ColumnWord(area.FirstCol, area.FirstRowRel, area.FirstColRel));
    return;
  }
  append_u8(tokens, kPtgArea3d);
  append_u16(tokens, ixti);
  append_u16(tokens, static_cast<uint16_t>(area.FirstRow));
  append_u16(tokens, static_cast<uint16_t>(area.LastRow));
  append_u16(tokens, ColumnWord(area.FirstCol, area.FirstRowRel, area.FirstColRel));
  append_u16(tokens, ColumnWord(area.LastCol, area.LastRowRel, area.LastColRel));
}

}  // namespace

std::vector<TNameArea> ParseNameFormula(std::u16string_view formula,
                                        const std::vector<std::u16string>& sheet_names) {
  return TFormulaReader(formula, sheet_names).Read();
}

std::unique_ptr<TNameRecord> CreateNameRecord(const TXlsNamedRange& range,
                                              TWorkbookGlobals& globals) {
  const int sheet_count = static_cast<int>(globals.GetSheetCount());
  if (range.NameSheetIndex < 0 || range.NameSheetIndex > sheet_count) {
    RaiseError(msg::kSheetNumberInvalid, range.NameSheetIndex, 0, sheet_count);
  }
  if (range.Name.empty() || range.Name.size() > kMaxNameLength) {
    RaiseError(msg::kInvalidDefinedName, MessageExcerpt(range.Name).c_str());
  }
  std::vector<std::u16string> sheet_names;
  for (int i = 0; i < sheet_count; ++i) sheet_names.push_back(globals.GetSheetName(i));
  const std::vector<TNameArea> areas = ParseNameFormula(range.RangeFormula, sheet_names);

  // References without a sheet go to the name's own sheet; a workbook-wide name has none.
  const int own_sheet = range.NameSheetIndex - 1;
  for (const TNameArea& area : areas) {
    if (area.Sheet < 0 && own_sheet < 0) RaiseFormula(range.RangeFormula);
  }

  std::vector<uint8_t> refs;
  for (size_t i = 0; i < areas.size(); ++i) {
    const int sheet = areas[i].Sheet >= 0 ? areas[i].Sheet : own_sheet;
    const int ixti = globals.FReferences.SetSheet(sheet, sheet_count);
    AppendArea(refs, areas[i], static_cast<uint16_t>(ixti));
    if (i > 0) append_u8(refs, kPtgUnion);
  }
  std::vector<uint8_t> formula;
  if (areas.size() > 1) {
    append_u8(formula, kPtgMemFunc);
    append_u16(formula, static_cast<uint16_t>(refs.size()));
  }
  append_bytes(formula, refs);

  uint16_t options = static_cast<uint16_t>(range.OptionFlags);
  if (range.Name.size() == 1 && range.Name[0] < kBuiltInNameCount) options |= kNameBuiltIn;
  bool wide = false;
  for (char16_t c : range.Name) wide = wide || c > 0xFF;

  std::vector<uint8_t> data;
  append_u16(data, options);
  append_u8(data, 0);  // no keyboard shortcut
  append_u8(data, static_cast<uint8_t>(range.Name.size()));
  append_u16(data, static_cast<uint16_t>(formula.size()));
  append_u16(data, 0);  // reserved
  append_u16(data, static_cast<uint16_t>(range.NameSheetIndex));
  append_u32(data, 0);  // no menu, description, help or status texts
  append_u8(data, wide ? 1 : 0);
  for (char16_t c : range.Name) {
    if (wide) {
      append_u16(data, c);
    } else {
      append_u8(data, static_cast<uint8_t>(c));
    }
  }
  append_bytes(data, formula);
  CheckBuiltRecordSize(rid::kLbl, data.size());
  return std::make_unique<TNameRecord>(rid::kLbl, std::move(data));
}

}  // namespace quarvel
