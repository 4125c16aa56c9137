#include "xls/formula/parse_string.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "common/bytes.h"
#include "common/error.h"
#include "common/message_excerpt.h"
#include "common/messages.h"
#include "common/sheet_limits.h"
#include "common/utf.h"
#include "xls/formula/formula_render.h"
#include "xls/records/workbook_globals.h"

namespace quarvel {

namespace {

constexpr int kMaxStringLength = 255;    // ptgStr counts its characters in one byte
constexpr int kMaxSpacesPerToken = 255;  // a space token counts its spaces in one byte
constexpr double kMaxIntToken = 65535;   // larger whole numbers need ptgNum

struct TErrorLiteral {
  std::u16string_view Text;
  uint8_t Code;
};

constexpr TErrorLiteral kErrorLiterals[] = {
    {u"#NULL!", 0x00}, {u"#DIV/0!", 0x07}, {u"#VALUE!", 0x0F}, {u"#REF!", 0x17},
    {u"#NAME?", 0x1D}, {u"#NUM!", 0x24},   {u"#N/A", 0x2A},
};

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
char16_t UpperChar(char16_t c) { return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c; }

std::u16string Upper(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = UpperChar(c);
  return out;
}

// Case folding for sheet names: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
char16_t FoldChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs upper/lower at even/odd, except the odd-based runs 0x139-0x148 and 0x179-0x17E.
    const bool odd_based = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_based ? (c % 2 == 0) : (c % 2 == 1)) return c - 1;
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

bool SameSheetName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

}  // namespace

// --- TWhiteSpaceStack -----------------------------------------------------------------------

TWhiteSpace TWhiteSpaceStack::Pop() {
  if (FList.empty()) RaiseError("%s", msg::kWhiteSpaceStackEmpty);
  const TWhiteSpace top = FList.back();
  FList.pop_back();
  return top;
}

// --- References -----------------------------------------------------------------------------

// One side of a reference: "$A$1", "A", "$1", ...
struct TParseString::TRefPart {
  bool HasCol = false;
  bool HasRow = false;
  bool ColAbs = false;
  bool RowAbs = false;
  int Col = 0;  // 1-based while reading
  int Row = 0;
  int End = 0;  // 1-based position after the part

  bool IsCell() const {
    return HasCol && HasRow && Col >= 1 && Col <= kSheetColumns && Row >= 1 && Row <= kSheetRows;
  }
  bool IsColumn() const { return HasCol && !HasRow && !RowAbs && Col >= 1 && Col <= kSheetColumns; }
  bool IsRow() const { return HasRow && !HasCol && Row >= 1 && Row <= kSheetRows; }
};

// A cell (Last unused) or an area, 0-based, with the "$" marks.
struct TParseString::TReference {
  bool IsArea = false;
  int FirstRow = 0, LastRow = 0, FirstCol = 0, LastCol = 0;
  bool FirstRowAbs = false, LastRowAbs = false, FirstColAbs = false, LastColAbs = false;
};

// --- TParseString ---------------------------------------------------------------------------

TParseString::TParseString(std::u16string_view text, int initial_ref_mode,
                           TWorkbookGlobals& globals)
    : Fw(text), FGlobals(globals), InitialRefMode(initial_ref_mode) {}

char16_t TParseString::CharAt(int pos) const {
  return pos >= 1 && pos <= static_cast<int>(Fw.size()) ? Fw[static_cast<size_t>(pos - 1)] : 0;
}

void TParseString::NextChar() {
  if (FCheckLength && ParsePos >= kMaxFormulaLength) FailWithText(msg::kFormulaTooLong);
  ++ParsePos;
}

bool TParseString::PeekChar(char16_t& c, int* pos) const {
  int p = ParsePos;
  while (p <= static_cast<int>(Fw.size()) && Fw[static_cast<size_t>(p - 1)] == u' ') ++p;
  if (p > static_cast<int>(Fw.size())) return false;
  c = Fw[static_cast<size_t>(p - 1)];
  if (pos != nullptr) *pos = p;
  return true;
}

void TParseString::SkipWhiteSpace() {
  char16_t next;
  int next_pos;
  if (!PeekChar(next, &next_pos)) return;  // spaces at the end stay for the caller to refuse
  TWhiteSpace ws;
  ws.Count = next_pos - ParsePos;
  while (ParsePos < next_pos) NextChar();
  ws.Kind = next == u'(' ? wsBeforeOpenParen : next == u')' ? wsBeforeCloseParen : wsBeforeToken;
  StackWs.Push(ws);
}

void TParseString::AddSpaces(const TWhiteSpace& ws) {
  // More spaces than one token counts go into several tokens.
  for (int left = ws.Count; left > 0; left -= kMaxSpacesPerToken) {
    const int count = left < kMaxSpacesPerToken ? left : kMaxSpacesPerToken;
    FParsedData.insert(
        FParsedData.end(),
        {ptg::kAttr, ptg::kAttrSpace, static_cast<uint8_t>(ws.Kind), static_cast<uint8_t>(count)});
  }
}

void TParseString::AddParsed(std::initializer_list<uint8_t> bytes, bool is_operand_or_operator) {
  AddParsed(std::vector<uint8_t>(bytes), is_operand_or_operator);
}

void TParseString::AddParsed(const std::vector<uint8_t>& bytes, bool is_operand_or_operator) {
  AddSpaces(StackWs.Pop());
  if (is_operand_or_operator) LastRefOp = static_cast<int>(FParsedData.size());
  FParsedData.insert(FParsedData.end(), bytes.begin(), bytes.end());
}

void TParseString::ConvertLastRefClass(int ref_mode) {
  if (LastRefOp < 0) return;
  uint8_t& token = FParsedData[static_cast<size_t>(LastRefOp)];
  if ((token & ptg::kClassMask) == 0) return;  // numbers, strings, operators: no class
  if (ref_mode == ocValue) {
    if ((token & ptg::kClassMask) != ptg::kClassArray) {
      token = static_cast<uint8_t>((token & ~ptg::kClassMask) | ptg::kClassValue);
    }
  } else if (ref_mode == ocArray) {
    token = static_cast<uint8_t>((token & ~ptg::kClassMask) | ptg::kClassArray);
  }
}

void TParseString::ConvertLastRefClass(char class_letter) {
  switch (class_letter) {
    case 'V':
      ConvertLastRefClass(ocValue);
      break;
    case 'A':
      ConvertLastRefClass(ocArray);
      break;
    case 'R':  // a reference is taken as it is
    case '-':  // a function without arguments: the count check refuses the call
      break;
    default:
      FailInternal();
  }
}

// --- Failures -------------------------------------------------------------------------------

void TParseString::FailWithText(const char* message) const {
  RaiseError(message, MessageExcerpt(Fw).c_str());
}

void TParseString::FailUnexpectedChar(int pos) const {
  const std::u16string c(1, CharAt(pos));
  RaiseError(msg::kFormulaUnexpectedChar, MessageExcerpt(c).c_str(), pos,
             MessageExcerpt(Fw).c_str());
}

void TParseString::FailUnexpectedIdentifier(const std::u16string& identifier) const {
  RaiseError(msg::kFormulaUnexpectedIdentifier, MessageExcerpt(identifier).c_str(),
             MessageExcerpt(Fw).c_str());
}

void TParseString::FailInternal() const { FailWithText(msg::kFormulaInternalError); }

// --- Parse ----------------------------------------------------------------------------------

void TParseString::Parse() {
  FParsedData.clear();
  FParsedArrayData.clear();
  StackWs = TWhiteSpaceStack();
  DirectlyInFormula.clear();
  LastRefOp = -1;
  ParsePos = 1;

  if (Fw.empty() || Fw[0] != u'=') FailWithText(msg::kFormulaMustStartWithEquals);
  NextChar();
  Expression();
  ConvertLastRefClass(InitialRefMode);
  if (!AtEnd()) FailUnexpectedChar(ParsePos);
  if (!StackWs.Empty() || !DirectlyInFormula.empty()) FailInternal();
  // The array data is always empty (array constants are refused), so the tokens say it all.
  if (FCheckTokens) CheckFormulaTokens(Fw, FParsedData, InitialRefMode, FGlobals);
}

int64_t TParseString::TotalSize() const {
  return 2 + static_cast<int64_t>(FParsedData.size() + FParsedArrayData.size());
}

size_t TParseString::CopyToPtr(std::span<uint8_t> dest, size_t pos) const {
  detail::CheckRange(dest.size(), pos, static_cast<size_t>(TotalSize()));
  put_u16(dest, pos, static_cast<uint16_t>(FParsedData.size() + FParsedArrayData.size()));
  pos += 2;
  for (const auto* part : {&FParsedData, &FParsedArrayData}) {
    std::copy(part->begin(), part->end(), dest.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += part->size();
  }
  return pos;
}

void CheckFormulaTokens(std::u16string_view text, std::span<const uint8_t> tokens,
                        int initial_ref_mode, TWorkbookGlobals& globals) {
  bool same = false;
  if (const auto rendered = RenderFormula(tokens, globals)) {
    try {
      TParseString again(u"=" + *rendered, initial_ref_mode, globals);
      again.FCheckTokens = false;
      again.FCheckLength = false;
      again.Parse();
      same = again.FParsedArrayData.empty() &&
             std::equal(tokens.begin(), tokens.end(), again.FParsedData.begin(),
                        again.FParsedData.end());
    } catch (const EQuarvelError&) {
      same = false;
    }
  }
  if (!same) RaiseError(msg::kFormulaCantBeEvaluated, MessageExcerpt(text).c_str());
}

// --- Operators ------------------------------------------------------------------------------

void TParseString::Expression() {
  ConcatExpression();
  for (;;) {
    char16_t c;
    int pos;
    if (!PeekChar(c, &pos)) return;
    uint8_t op;
    int length = 1;
    const char16_t next = CharAt(pos + 1);
    if (c == u'=') {
      op = ptg::kEQ;
    } else if (c == u'<') {
      op = next == u'=' ? ptg::kLE : next == u'>' ? ptg::kNE : ptg::kLT;
      if (op != ptg::kLT) length = 2;
    } else if (c == u'>') {
      op = next == u'=' ? ptg::kGE : ptg::kGT;
      if (op != ptg::kGT) length = 2;
    } else {
      return;
    }
    ConvertLastRefClass(ocValue);
    SkipWhiteSpace();
    for (int i = 0; i < length; ++i) NextChar();
    ConcatExpression();
    ConvertLastRefClass(ocValue);
    AddParsed({op});
  }
}

namespace {
uint8_t ConcatOp(char16_t c) { return c == u'&' ? ptg::kConcat : 0; }
uint8_t AddOp(char16_t c) { return c == u'+' ? ptg::kAdd : c == u'-' ? ptg::kSub : 0; }
uint8_t MulOp(char16_t c) { return c == u'*' ? ptg::kMul : c == u'/' ? ptg::kDiv : 0; }
uint8_t PowerOp(char16_t c) { return c == u'^' ? ptg::kPower : 0; }
}  // namespace

void TParseString::BinaryLevel(void (TParseString::*operand)(), uint8_t (*op_of)(char16_t)) {
  (this->*operand)();
  for (;;) {
    char16_t c;
    if (!PeekChar(c)) return;
    const uint8_t op = op_of(c);
    if (op == 0) return;
    ConvertLastRefClass(ocValue);
    SkipWhiteSpace();
    NextChar();
    (this->*operand)();
    ConvertLastRefClass(ocValue);
    AddParsed({op});
  }
}

void TParseString::ConcatExpression() { BinaryLevel(&TParseString::AddExpression, ConcatOp); }
void TParseString::AddExpression() { BinaryLevel(&TParseString::MulExpression, AddOp); }
void TParseString::MulExpression() { BinaryLevel(&TParseString::PowerExpression, MulOp); }
void TParseString::PowerExpression() { BinaryLevel(&TParseString::PercentExpression, PowerOp); }

void TParseString::PercentExpression() {
  SignExpression();
  char16_t c;
  while (PeekChar(c) && c == u'%') {
    ConvertLastRefClass(ocValue);
    SkipWhiteSpace();
    NextChar();
    AddParsed({ptg::kPercent});
  }
}

void TParseString::SignExpression() {
  std::u16string signs;
  char16_t c;
  while (PeekChar(c) && (c == u'+' || c == u'-')) {
    SkipWhiteSpace();
    NextChar();
    signs += c;
  }
  RefExpression();
  if (signs.empty()) return;
  ConvertLastRefClass(ocValue);
  // The sign next to the operand applies first: "-+1" is minus (plus 1). Each sign takes the
  // spaces read in front of it, the innermost on top of the stack.
  for (auto it = signs.rbegin(); it != signs.rend(); ++it) {
    AddParsed({*it == u'+' ? ptg::kUplus : ptg::kUminus});
  }
}

void TParseString::RefExpression() {
  Primary();
  for (;;) {
    char16_t c;
    if (!PeekChar(c)) return;
    uint8_t op;
    if (c == u':') {
      op = ptg::kRange;
    } else if (c == u',' && (DirectlyInFormula.empty() || DirectlyInFormula.back() != '1')) {
      op = ptg::kUnion;
    } else {
      return;
    }
    SkipWhiteSpace();
    NextChar();
    Primary();
    AddParsed({op});
  }
}

// --- Operands -------------------------------------------------------------------------------

void TParseString::Primary() {
  char16_t c;
  int pos;
  if (!PeekChar(c, &pos)) FailWithText(msg::kFormulaUnexpectedEnd);
  if (c > 0xFF) FailUnexpectedChar(pos);
  SkipWhiteSpace();
  switch (c) {
    case u'(':
      ParenExpression();
      return;
    case u'"':
      StringLiteral();
      return;
    case u'{':
      RaiseError("%s", msg::kArrayFormulasNotSupported);
    case u'#':
      ErrorLiteral();
      return;
    default:
      break;
  }
  TReference ref;
  if (ReadReference(ref)) {
    WriteReference(ref, Force3d ? ExternSheetFor(Default3DExternSheet) : -1);
    return;
  }
  if (IsDigit(c) || c == u'.') {
    NumberLiteral();
  } else if (IsLetter(c) || c == u'_' || c == u'\\') {
    Identifier();
  } else if (c == u'\'') {
    QuotedSheetName();
  } else {
    FailUnexpectedChar(ParsePos);
  }
}

void TParseString::ParenExpression() {
  NextChar();  // "("
  DirectlyInFormula.push_back('0');
  Expression();
  DirectlyInFormula.pop_back();
  char16_t c;
  if (!PeekChar(c) || c != u')') FailWithText(msg::kFormulaMissingParentheses);
  SkipWhiteSpace();
  NextChar();
  AddSpaces(StackWs.Pop());
  AddParsed({ptg::kParen}, false);
}

void TParseString::StringLiteral() {
  NextChar();  // opening quote
  std::u16string text;
  for (;;) {
    if (AtEnd()) FailWithText(msg::kFormulaUnterminatedString);
    const char16_t c = Current();
    NextChar();
    if (c == u'"') {
      if (AtEnd() || Current() != u'"') break;
      NextChar();
    }
    text += c;
  }
  if (text.size() > kMaxStringLength) RaiseError("%s", msg::kInvalidStringRecord);

  bool wide = false;
  for (char16_t c : text) wide = wide || c > 0xFF;
  std::vector<uint8_t> token{ptg::kStr, static_cast<uint8_t>(text.size()),
                             static_cast<uint8_t>(wide ? 1 : 0)};
  for (char16_t c : text) {
    if (wide) {
      append_u16(token, c);
    } else {
      token.push_back(static_cast<uint8_t>(c));
    }
  }
  AddParsed(token);
}

void TParseString::ErrorLiteral() {
  std::u16string text;
  for (;;) {
    if (AtEnd()) FailUnexpectedIdentifier(Upper(text));
    text += Current();
    NextChar();
    const std::u16string upper = Upper(text);
    for (const TErrorLiteral& literal : kErrorLiterals) {
      if (upper == literal.Text) {
        AddParsed({ptg::kErr, literal.Code});
        return;
      }
    }
    if (static_cast<int>(text.size()) > kMaxErrorLiteralLength) FailUnexpectedIdentifier(upper);
  }
}

void TParseString::NumberLiteral() {
  std::string text;
  auto take = [&] {
    text += static_cast<char>(Current());
    NextChar();
  };
  while (!AtEnd() && (IsDigit(Current()) || Current() == u'.')) take();
  if (!AtEnd() && (Current() == u'e' || Current() == u'E')) {
    take();
    if (!AtEnd() && (Current() == u'+' || Current() == u'-')) take();
    while (!AtEnd() && IsDigit(Current())) take();
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    RaiseError(msg::kInvalidFloatingPointValue, MessageExcerpt(text).c_str());
  }
  if (value >= 0 && value <= kMaxIntToken && value == std::floor(value)) {
    std::vector<uint8_t> token{ptg::kInt};
    append_u16(token, static_cast<uint16_t>(value));
    AddParsed(token);
    return;
  }
  std::vector<uint8_t> token{ptg::kNum, 0, 0, 0, 0, 0, 0, 0, 0};
  put_f64(token, 1, value);
  AddParsed(token);
}

void TParseString::Identifier() {
  std::u16string name;
  while (!AtEnd()) {
    const char16_t c = Current();
    if (!IsLetter(c) && !IsDigit(c) && c != u'_' && c != u'\\' && c != u'.' && c != u':') break;
    name += UpperChar(c);
    NextChar();
  }
  if (!AtEnd() && Current() == u'(') {
    FunctionCall(name);
  } else if (!AtEnd() && Current() == u'!') {
    SheetReference(name);
  } else if (name == u"TRUE" || name == u"FALSE") {
    AddParsed({ptg::kBool, static_cast<uint8_t>(name == u"TRUE" ? 1 : 0)});
  } else {
    FailUnexpectedIdentifier(name);
  }
}

void TParseString::QuotedSheetName() {
  NextChar();  // opening quote
  std::u16string name;
  for (;;) {
    if (AtEnd()) FailWithText(msg::kFormulaUnterminatedString);
    const char16_t c = Current();
    NextChar();
    if (c == u'\'') {
      if (AtEnd() || Current() != u'\'') break;
      NextChar();
    }
    name += c;
  }
  if (AtEnd()) FailWithText(msg::kFormulaUnexpectedEnd);
  if (Current() != u'!') FailUnexpectedChar(ParsePos);
  SheetReference(name);
}

void TParseString::FunctionCall(const std::u16string& name) {
  const TFunctionEntry* function = FindFunction(name);
  if (function == nullptr) {
    RaiseError(msg::kFunctionNotFound, MessageExcerpt(name).c_str(), MessageExcerpt(Fw).c_str());
  }
  DirectlyInFormula.push_back('1');
  NextChar();  // "("

  int count = 0;
  char16_t c;
  int pos;
  if (!PeekChar(c)) FailWithText(msg::kFormulaMissingParentheses);
  if (c != u')') {
    for (;;) {
      if (!PeekChar(c)) FailWithText(msg::kFormulaMissingParentheses);
      if (c == u',' || c == u')') {
        // An empty argument; its spaces belong to the "," or ")" after it.
        StackWs.Push(TWhiteSpace{});
        AddParsed({ptg::kMissArg});
      } else {
        Expression();
        ConvertLastRefClass(function->ArgClass(static_cast<size_t>(count)));
        if (!PeekChar(c, &pos)) FailWithText(msg::kFormulaUnexpectedEnd);
        if (c != u',' && c != u')') FailUnexpectedChar(pos);
      }
      ++count;
      if (c == u')') break;
      SkipWhiteSpace();
      NextChar();     // ","
      StackWs.Pop();  // spaces in front of "," are not kept
    }
  }
  SkipWhiteSpace();
  NextChar();  // ")"
  AddSpaces(StackWs.Pop());
  DirectlyInFormula.pop_back();

  if (count < function->MinArgCount || count > function->MaxArgCount) {
    RaiseError(msg::kInvalidNumberOfParameters, MessageExcerpt(name).c_str(), function->MinArgCount,
               count);
  }
  const uint8_t class_bits = function->ReturnClass == ocReference ? ptg::kClassReference
                             : function->ReturnClass == ocArray   ? ptg::kClassArray
                                                                  : ptg::kClassValue;
  std::vector<uint8_t> token;
  if (function->MinArgCount == function->MaxArgCount) {
    token.push_back(ptg::kFunc | class_bits);
  } else {
    token.push_back(ptg::kFuncVar | class_bits);
    token.push_back(static_cast<uint8_t>(count));
  }
  append_u16(token, function->Index);
  AddParsed(token);
}

int TParseString::FindSheet(std::u16string_view name) const {
  for (size_t i = 0; i < FGlobals.GetSheetCount(); ++i) {
    if (SameSheetName(FGlobals.GetSheetName(i), name)) return static_cast<int>(i);
  }
  RaiseError(msg::kFormulaInvalidSheet, MessageExcerpt(name).c_str());
}

int TParseString::ExternSheetFor(const std::u16string& sheet_name) {
  const size_t colon = sheet_name.find(u':');
  const std::u16string_view name(sheet_name);
  const int first = FindSheet(name.substr(0, colon));
  const int last = colon == std::u16string::npos ? first : FindSheet(name.substr(colon + 1));
  return FGlobals.FReferences.AddSheet(static_cast<int>(FGlobals.GetSheetCount()), first, last);
}

void TParseString::SheetReference(const std::u16string& sheet_name) {
  // Check the names first, and add the EXTERNSHEET entry only for a reference that is read.
  const size_t colon = sheet_name.find(u':');
  FindSheet(std::u16string_view(sheet_name).substr(0, colon));
  if (colon != std::u16string::npos) FindSheet(std::u16string_view(sheet_name).substr(colon + 1));
  NextChar();  // "!"

  TReference ref;
  if (ReadReference(ref)) {
    WriteReference(ref, ExternSheetFor(sheet_name));
    return;
  }
  // No reference: a name (defined on that sheet, which is not supported), or a reference cut
  // short or out of range ("$A", "1", "A$70000").
  std::u16string rest;
  for (int p = ParsePos; p <= static_cast<int>(Fw.size()); ++p) {
    const char16_t c = CharAt(p);
    if (!IsLetter(c) && !IsDigit(c) && c != u'_' && c != u'\\' && c != u'.' && c != u'$') break;
    rest += UpperChar(c);
  }
  const char16_t first = rest.empty() ? 0 : rest[0];
  if ((IsLetter(first) || first == u'_' || first == u'\\') &&
      rest.find(u'$') == std::u16string::npos) {
    RaiseError(msg::kExternalNamesNotSupported, MessageExcerpt(rest).c_str());
  }
  FailUnexpectedIdentifier(rest);
}

bool TParseString::ReadRefPart(int pos, TRefPart& part) const {
  part = TRefPart{};
  int p = pos;
  bool dollar = false;
  if (CharAt(p) == u'$') {
    dollar = true;
    ++p;
  }
  int letters = 0;
  while (IsLetter(CharAt(p)) && (letters == 0 || part.Col <= kSheetColumns)) {
    part.Col = part.Col * 26 + (UpperChar(CharAt(p)) - u'A' + 1);
    ++letters;
    ++p;
  }
  if (letters > 0) {
    part.HasCol = true;
    part.ColAbs = dollar;
    if (CharAt(p) == u'$') {
      part.RowAbs = true;
      ++p;
    }
  } else if (dollar) {
    part.RowAbs = true;  // "$" with no letters belongs to the row
  }
  int digits = 0;
  while (IsDigit(CharAt(p)) && (digits == 0 || part.Row <= kSheetRows)) {
    part.Row = part.Row * 10 + (CharAt(p) - u'0');
    ++digits;
    ++p;
  }
  part.HasRow = digits > 0;
  part.End = p;
  return part.IsCell() || part.IsColumn() || part.IsRow();
}

bool TParseString::ReadReference(TReference& ref) {
  TRefPart first;
  if (!ReadRefPart(ParsePos, first)) return false;
  ref = TReference{};
  TRefPart last;
  const bool area = CharAt(first.End) == u':' && ReadRefPart(first.End + 1, last) &&
                    ((first.IsCell() && last.IsCell()) || (first.IsColumn() && last.IsColumn()) ||
                     (first.IsRow() && last.IsRow()));
  if (!area && !first.IsCell()) return false;

  ref.IsArea = area;
  ref.FirstRow = first.HasRow ? first.Row - 1 : 0;
  ref.FirstCol = first.HasCol ? first.Col - 1 : 0;
  ref.FirstRowAbs = first.RowAbs;
  ref.FirstColAbs = first.ColAbs;
  if (area) {
    ref.LastRow = last.HasRow ? last.Row - 1 : kSheetRows - 1;
    ref.LastCol = last.HasCol ? last.Col - 1 : kSheetColumns - 1;
    ref.LastRowAbs = last.RowAbs;
    ref.LastColAbs = last.ColAbs;
  }
  const int end = area ? last.End : first.End;
  while (ParsePos < end) NextChar();
  return true;
}

void TParseString::WriteReference(const TReference& ref, int extern_sheet) {
  auto col_word = [](int col, bool col_abs, bool row_abs) {
    return static_cast<uint16_t>(col | (col_abs ? 0 : 0x4000) | (row_abs ? 0 : 0x8000));
  };
  std::vector<uint8_t> token;
  const bool three_d = extern_sheet >= 0;
  token.push_back(static_cast<uint8_t>(
      ptg::kClassReference |
      (ref.IsArea ? (three_d ? ptg::kArea3d : ptg::kArea) : (three_d ? ptg::kRef3d : ptg::kRef))));
  if (three_d) append_u16(token, static_cast<uint16_t>(extern_sheet));
  append_u16(token, static_cast<uint16_t>(ref.FirstRow));
  if (ref.IsArea) append_u16(token, static_cast<uint16_t>(ref.LastRow));
  append_u16(token, col_word(ref.FirstCol, ref.FirstColAbs, ref.FirstRowAbs));
  if (ref.IsArea) append_u16(token, col_word(ref.LastCol, ref.LastColAbs, ref.LastRowAbs));
  AddParsed(token);
}

}  // namespace quarvel
