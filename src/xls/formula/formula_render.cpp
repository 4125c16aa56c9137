#include "xls/formula/formula_render.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "common/bytes.h"
#include "common/sheet_limits.h"
#include "xls/formula/function_table.h"
#include "xls/formula/parse_string.h"
#include "xls/records/workbook_globals.h"

namespace quarvel {

namespace {

std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string Spaces(int count) { return std::u16string(static_cast<size_t>(count), u' '); }

std::u16string_view OperatorText(uint8_t token) {
  switch (token) {
    case ptg::kAdd:
      return u"+";
    case ptg::kSub:
      return u"-";
    case ptg::kMul:
      return u"*";
    case ptg::kDiv:
      return u"/";
    case ptg::kPower:
      return u"^";
    case ptg::kConcat:
      return u"&";
    case ptg::kLT:
      return u"<";
    case ptg::kLE:
      return u"<=";
    case ptg::kEQ:
      return u"=";
    case ptg::kGE:
      return u">=";
    case ptg::kGT:
      return u">";
    case ptg::kNE:
      return u"<>";
    case ptg::kUnion:
      return u",";
    case ptg::kRange:
      return u":";
    default:
      return {};
  }
}

std::u16string_view ErrorText(uint8_t code) {
  switch (code) {
    case 0x00:
      return u"#NULL!";
    case 0x07:
      return u"#DIV/0!";
    case 0x0F:
      return u"#VALUE!";
    case 0x17:
      return u"#REF!";
    case 0x1D:
      return u"#NAME?";
    case 0x24:
      return u"#NUM!";
    case 0x2A:
      return u"#N/A";
    default:
      return {};
  }
}

// The shortest text that reads back as exactly `value`.
std::u16string NumberText(double value) {
  char buf[40];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    double back = 0;
    const std::string_view text(buf);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    if (result.ec == std::errc() && back == value) break;
  }
  return Widen(buf);
}

// "$A$1" from a row and a column word.
std::u16string CellText(int row, uint16_t col_word, bool with_col, bool with_row) {
  std::u16string out;
  if (with_col) {
    if ((col_word & 0x4000) == 0) out += u'$';
    out += ColumnLetters(col_word & 0xFF);
  }
  if (with_row) {
    if ((col_word & 0x8000) == 0) out += u'$';
    out += Widen(std::to_string(row + 1));
  }
  return out;
}

std::u16string AreaText(int first_row, int last_row, uint16_t first_col, uint16_t last_col) {
  const bool rows_relative = (first_col & 0x8000) && (last_col & 0x8000);
  const bool cols_relative = (first_col & 0x4000) && (last_col & 0x4000);
  const bool whole_columns = first_row == 0 && last_row == kMaxRow && rows_relative;
  const bool whole_rows =
      !whole_columns && (first_col & 0xFF) == 0 && (last_col & 0xFF) == kMaxColumn && cols_relative;
  return CellText(first_row, first_col, !whole_rows, !whole_columns) + u":" +
         CellText(last_row, last_col, !whole_rows, !whole_columns);
}

// The sheet part of a 3D reference, "Sheet1!" or "'My data:Other'!"; nothing for an entry
// that does not name sheets of this workbook.
std::optional<std::u16string> SheetPrefix(int extern_sheet, const TWorkbookGlobals& globals) {
  const TReferences& refs = globals.FReferences;
  if (extern_sheet >= static_cast<int>(refs.FExternRefs.Count())) return std::nullopt;
  const TExternRef& ref = refs.FExternRefs[static_cast<size_t>(extern_sheet)];
  if (refs.LocalSupBook() < 0 || ref.SupBookRecord != refs.LocalSupBook()) return std::nullopt;
  if (ref.FirstSheet >= globals.GetSheetCount() || ref.LastSheet >= globals.GetSheetCount()) {
    return std::nullopt;
  }
  std::u16string name = globals.GetSheetName(ref.FirstSheet);
  if (ref.LastSheet != ref.FirstSheet) name += u":" + globals.GetSheetName(ref.LastSheet);
  return FormulaSheetName(name) + u"!";
}

}  // namespace

std::u16string ColumnLetters(int col) {
  std::u16string out;
  for (int n = col + 1; n > 0; n = (n - 1) / 26) {
    out.insert(out.begin(), static_cast<char16_t>(u'A' + (n - 1) % 26));
  }
  return out;
}

std::u16string SheetCellReference(std::u16string_view sheet, int row, int col) {
  const std::string number = std::to_string(row);
  return FormulaSheetName(sheet) + u"!" + ColumnLetters(col - 1) +
         std::u16string(number.begin(), number.end());
}

std::u16string FormulaSheetName(std::u16string_view name) {
  auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  // Plain: an identifier ("first:last" for a range of sheets)...
  bool plain = !name.empty() && (letter(name[0]) || name[0] == u'_' || name[0] == u'\\');
  for (char16_t c : name) {
    plain = plain && (letter(c) || digit(c) || c == u'_' || c == u'\\' || c == u'.' || c == u':');
  }
  if (plain) {
    // ...that does not start like a reference: column letters followed by a digit ("Q1",
    // "AB12x") or by ":" ("AB:CD" would be two whole columns).
    size_t i = 0;
    int col = 0;
    while (i < name.size() && letter(name[i]) && (i == 0 || col <= 256)) {
      col = col * 26 + ((name[i] | 0x20) - u'a' + 1);
      ++i;
    }
    if (i < name.size() && (digit(name[i]) || name[i] == u':')) plain = false;
  }
  if (plain) return std::u16string(name);
  std::u16string out = u"'";
  for (char16_t c : name) {
    out += c;
    if (c == u'\'') out += c;
  }
  return out + u"'";
}

std::optional<std::u16string> RenderFormula(std::span<const uint8_t> tokens,
                                            const TWorkbookGlobals& globals) {
  std::vector<std::u16string> stack;
  int spaces[5] = {0, 0, 0, 0, 0};  // by space kind: before token, "(" and ")"
  auto pop = [&](std::u16string& out) {
    if (stack.empty()) return false;
    out = std::move(stack.back());
    stack.pop_back();
    return true;
  };
  auto take_spaces = [&](int kind) {
    const int n = spaces[kind];
    spaces[kind] = 0;
    return Spaces(n);
  };
  auto call = [&](const TFunctionEntry& function, int count) -> bool {
    if (static_cast<int>(stack.size()) < count) return false;
    const size_t first = stack.size() - static_cast<size_t>(count);
    std::u16string args;
    for (size_t i = first; i < stack.size(); ++i) {
      if (i > first) args += u",";
      args += stack[i];
    }
    stack.resize(first);
    const std::u16string close = take_spaces(wsBeforeCloseParen);
    stack.push_back(take_spaces(wsBeforeToken) + Widen(function.Name) + u"(" + args + close + u")");
    return true;
  };

  size_t pos = 0;
  try {
    while (pos < tokens.size()) {
      const uint8_t token = tokens[pos];
      const uint8_t base = token & ~ptg::kClassMask;
      const bool classed = (token & ptg::kClassMask) != 0;
      const bool keeps_spaces = token == ptg::kAttr || token == ptg::kParen ||
                                (classed && (base == ptg::kFunc || base == ptg::kFuncVar));
      if (!keeps_spaces && (spaces[wsBeforeOpenParen] || spaces[wsBeforeCloseParen])) {
        return std::nullopt;
      }
      if (!classed && !OperatorText(token).empty()) {
        std::u16string right, left;
        if (!pop(right) || !pop(left)) return std::nullopt;
        stack.push_back(left + take_spaces(wsBeforeToken) + std::u16string(OperatorText(token)) +
                        right);
        ++pos;
        continue;
      }
      if (!classed) {
        std::u16string operand;
        switch (token) {
          case ptg::kUplus:
          case ptg::kUminus:
            if (!pop(operand)) return std::nullopt;
            stack.push_back(take_spaces(wsBeforeToken) + (token == ptg::kUplus ? u"+" : u"-") +
                            operand);
            pos += 1;
            break;
          case ptg::kPercent:
            if (!pop(operand)) return std::nullopt;
            stack.push_back(operand + take_spaces(wsBeforeToken) + u"%");
            pos += 1;
            break;
          case ptg::kParen: {
            if (!pop(operand)) return std::nullopt;
            const std::u16string close = take_spaces(wsBeforeCloseParen);
            stack.push_back(take_spaces(wsBeforeToken) + take_spaces(wsBeforeOpenParen) + u"(" +
                            operand + close + u")");
            pos += 1;
            break;
          }
          case ptg::kMissArg:
            stack.push_back(take_spaces(wsBeforeToken));
            pos += 1;
            break;
          case ptg::kStr: {
            const size_t count = get_u8(tokens, pos + 1);
            const bool wide = (get_u8(tokens, pos + 2) & 1) != 0;
            std::u16string text = u"\"";
            for (size_t i = 0; i < count; ++i) {
              const char16_t c = wide ? get_u16(tokens, pos + 3 + 2 * i)
                                      : static_cast<char16_t>(get_u8(tokens, pos + 3 + i));
              text += c;
              if (c == u'"') text += c;
            }
            stack.push_back(take_spaces(wsBeforeToken) + text + u"\"");
            pos += 3 + count * (wide ? 2 : 1);
            break;
          }
          case ptg::kAttr: {
            const uint8_t kind = get_u8(tokens, pos + 2);
            if (get_u8(tokens, pos + 1) != ptg::kAttrSpace ||
                (kind != wsBeforeToken && kind != wsBeforeOpenParen &&
                 kind != wsBeforeCloseParen)) {
              return std::nullopt;
            }
            spaces[kind] += get_u8(tokens, pos + 3);
            pos += 4;
            break;
          }
          case ptg::kErr: {
            const std::u16string_view text = ErrorText(get_u8(tokens, pos + 1));
            if (text.empty()) return std::nullopt;
            stack.push_back(take_spaces(wsBeforeToken) + std::u16string(text));
            pos += 2;
            break;
          }
          case ptg::kBool:
            stack.push_back(take_spaces(wsBeforeToken) +
                            (get_u8(tokens, pos + 1) ? u"TRUE" : u"FALSE"));
            pos += 2;
            break;
          case ptg::kInt:
            stack.push_back(take_spaces(wsBeforeToken) +
                            Widen(std::to_string(get_u16(tokens, pos + 1))));
            pos += 3;
            break;
          case ptg::kNum:
            stack.push_back(take_spaces(wsBeforeToken) + NumberText(get_f64(tokens, pos + 1)));
            pos += 9;
            break;
          default:
            return std::nullopt;
        }
        continue;
      }

      switch (base) {
        case ptg::kFunc: {
          const uint16_t index = get_u16(tokens, pos + 1);
          if (index >= kFunctionCount) return std::nullopt;
          const TFunctionEntry& function = FunctionTable()[index];
          if (function.MinArgCount != function.MaxArgCount) return std::nullopt;
          if (!call(function, function.MinArgCount)) return std::nullopt;
          pos += 3;
          break;
        }
        case ptg::kFuncVar: {
          const int count = get_u8(tokens, pos + 1) & 0x7F;
          const uint16_t index = get_u16(tokens, pos + 2);
          if (index >= kFunctionCount) return std::nullopt;
          if (!call(FunctionTable()[index], count)) return std::nullopt;
          pos += 4;
          break;
        }
        case ptg::kRef:
          stack.push_back(take_spaces(wsBeforeToken) +
                          CellText(get_u16(tokens, pos + 1), get_u16(tokens, pos + 3), true, true));
          pos += 5;
          break;
        case ptg::kArea:
          stack.push_back(take_spaces(wsBeforeToken) +
                          AreaText(get_u16(tokens, pos + 1), get_u16(tokens, pos + 3),
                                   get_u16(tokens, pos + 5), get_u16(tokens, pos + 7)));
          pos += 9;
          break;
        case ptg::kRef3d: {
          const auto sheet = SheetPrefix(get_u16(tokens, pos + 1), globals);
          if (!sheet) return std::nullopt;
          stack.push_back(take_spaces(wsBeforeToken) + *sheet +
                          CellText(get_u16(tokens, pos + 3), get_u16(tokens, pos + 5), true, true));
          pos += 7;
          break;
        }
        case ptg::kArea3d: {
          const auto sheet = SheetPrefix(get_u16(tokens, pos + 1), globals);
          if (!sheet) return std::nullopt;
          stack.push_back(take_spaces(wsBeforeToken) + *sheet +
                          AreaText(get_u16(tokens, pos + 3), get_u16(tokens, pos + 5),
                                   get_u16(tokens, pos + 7), get_u16(tokens, pos + 9)));
          pos += 11;
          break;
        }
        default:
          return std::nullopt;
      }
    }
  } catch (const EQuarvelError&) {
    return std::nullopt;  // a token cut short
  }
  if (stack.size() != 1 || spaces[0] || spaces[2] || spaces[4]) return std::nullopt;
  return stack.back();
}

}  // namespace quarvel
