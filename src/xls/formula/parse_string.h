#pragma once

// Formula text to BIFF8 parsed-expression tokens (reverse Polish order): the recursive-descent
// parser behind formula cells.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xls/formula/function_table.h"

namespace quarvel {

class TWorkbookGlobals;

/// Token codes of the parsed expression (the class-bearing ones in their base form).
namespace ptg {
inline constexpr uint8_t kAdd = 0x03;
inline constexpr uint8_t kSub = 0x04;
inline constexpr uint8_t kMul = 0x05;
inline constexpr uint8_t kDiv = 0x06;
inline constexpr uint8_t kPower = 0x07;
inline constexpr uint8_t kConcat = 0x08;
inline constexpr uint8_t kLT = 0x09;
inline constexpr uint8_t kLE = 0x0A;
inline constexpr uint8_t kEQ = 0x0B;
inline constexpr uint8_t kGE = 0x0C;
inline constexpr uint8_t kGT = 0x0D;
inline constexpr uint8_t kNE = 0x0E;
inline constexpr uint8_t kUnion = 0x10;
inline constexpr uint8_t kRange = 0x11;
inline constexpr uint8_t kUplus = 0x12;
inline constexpr uint8_t kUminus = 0x13;
inline constexpr uint8_t kPercent = 0x14;
inline constexpr uint8_t kParen = 0x15;
inline constexpr uint8_t kMissArg = 0x16;
inline constexpr uint8_t kStr = 0x17;
inline constexpr uint8_t kAttr = 0x19;
inline constexpr uint8_t kErr = 0x1C;
inline constexpr uint8_t kBool = 0x1D;
inline constexpr uint8_t kInt = 0x1E;
inline constexpr uint8_t kNum = 0x1F;
inline constexpr uint8_t kFunc = 0x01;     // | class bits
inline constexpr uint8_t kFuncVar = 0x02;  // | class bits
inline constexpr uint8_t kRef = 0x04;      // | class bits
inline constexpr uint8_t kArea = 0x05;     // | class bits
inline constexpr uint8_t kRef3d = 0x1A;    // | class bits
inline constexpr uint8_t kArea3d = 0x1B;   // | class bits
inline constexpr uint8_t kClassReference = 0x20;
inline constexpr uint8_t kClassValue = 0x40;
inline constexpr uint8_t kClassArray = 0x60;
inline constexpr uint8_t kClassMask = 0x60;
inline constexpr uint8_t kAttrSpace = 0x40;  // ptgAttr option bit of a space token
}  // namespace ptg

/// Where the spaces of a space token (ptgAttr) stand.
enum TWhiteSpaceKind : uint8_t {
  wsBeforeToken = 0,
  wsBeforeOpenParen = 2,
  wsBeforeCloseParen = 4,
};

/// The spaces read in front of one token: how many, and what they stand before.
struct TWhiteSpace {
  int Count = 0;
  TWhiteSpaceKind Kind = wsBeforeToken;
};

/// The spaces in front of the tokens about to be read; a token takes the top entry when it is
/// written.
class TWhiteSpaceStack {
 public:
  void Push(const TWhiteSpace& ws) { FList.push_back(ws); }
  /// Fails with an internal error when empty.
  TWhiteSpace Pop();
  bool Empty() const { return FList.empty(); }

 private:
  std::vector<TWhiteSpace> FList;
};

inline constexpr int kMaxFormulaLength = 1024;    // a formula text must be shorter
inline constexpr int kMaxErrorLiteralLength = 7;  // "#DIV/0!"

/// Parses one formula text ("=..."): A1 references, references to other sheets of the workbook,
/// numbers, strings, Booleans, error literals, the built-in functions, operators, parentheses
/// and the spaces between tokens.
class TParseString {
 public:
  /// `initial_ref_mode` is the class wanted for the whole expression (0 value, 1 reference,
  /// 2 array); `globals` give the sheet names and receive the EXTERNSHEET entries of references
  /// to other sheets.
  TParseString(std::u16string_view text, int initial_ref_mode, TWorkbookGlobals& globals);

  /// Builds the tokens; fails with the message of the first fault found.
  void Parse();
  /// Bytes CopyToPtr writes: the length word, the tokens and the array data.
  int64_t TotalSize() const;
  /// Writes the length word (tokens + array data), the tokens and the array data into `dest` at
  /// `pos`; returns the position after them.
  size_t CopyToPtr(std::span<uint8_t> dest, size_t pos) const;
  /// The tokens built by Parse.
  const std::vector<uint8_t>& Tokens() const { return FParsedData; }

  /// When set, every plain reference is written as a 3D reference to the sheet named
  /// `Default3DExternSheet`. Cell formulas leave it off.
  bool Force3d = false;
  std::u16string Default3DExternSheet;

 private:
  struct TRefPart;
  struct TReference;

  // Characters.
  bool AtEnd() const { return ParsePos > static_cast<int>(Fw.size()); }
  char16_t Current() const { return Fw[static_cast<size_t>(ParsePos - 1)]; }
  /// The character at 1-based `pos`, or 0 past the end.
  char16_t CharAt(int pos) const;
  void NextChar();
  /// The next character after any spaces, without consuming anything; false at the end.
  bool PeekChar(char16_t& c, int* pos = nullptr) const;
  /// Consumes the spaces in front of the next token and pushes their entry.
  void SkipWhiteSpace();

  // Tokens.
  void AddParsed(std::initializer_list<uint8_t> bytes, bool is_operand_or_operator = true);
  void AddParsed(const std::vector<uint8_t>& bytes, bool is_operand_or_operator = true);
  void AddSpaces(const TWhiteSpace& ws);
  void ConvertLastRefClass(int ref_mode);
  void ConvertLastRefClass(char class_letter);

  // Grammar, from the lowest precedence to the highest. A binary level reads `operand`s joined
  // by the operators `op_of` gives a token for (0 for none), left to right.
  void BinaryLevel(void (TParseString::*operand)(), uint8_t (*op_of)(char16_t));
  void Expression();
  void ConcatExpression();
  void AddExpression();
  void MulExpression();
  void PowerExpression();
  void PercentExpression();
  void SignExpression();
  void RefExpression();
  void Primary();

  void ParenExpression();
  void StringLiteral();
  void ErrorLiteral();
  void NumberLiteral();
  void Identifier();
  void QuotedSheetName();
  void FunctionCall(const std::u16string& name);
  void SheetReference(const std::u16string& sheet_name);

  bool ReadRefPart(int pos, TRefPart& part) const;
  /// Reads a cell or an area at ParsePos; false (nothing consumed) when there is none.
  bool ReadReference(TReference& ref);
  void WriteReference(const TReference& ref, int extern_sheet);
  int FindSheet(std::u16string_view name) const;
  int ExternSheetFor(const std::u16string& sheet_name);

  [[noreturn]] void FailUnexpectedChar(int pos) const;
  [[noreturn]] void FailWithText(const char* message) const;
  [[noreturn]] void FailUnexpectedIdentifier(const std::u16string& identifier) const;
  [[noreturn]] void FailInternal() const;

  std::u16string Fw;
  int ParsePos = 1;
  TWhiteSpaceStack StackWs;
  TWorkbookGlobals& FGlobals;
  int InitialRefMode = 0;
  std::string DirectlyInFormula;
  int LastRefOp = -1;
  std::vector<uint8_t> FParsedData;
  std::vector<uint8_t> FParsedArrayData;
  // Off while a rendered formula is parsed again to check tokens: that text is checked by
  // its tokens, not by its length, and is not checked again.
  bool FCheckTokens = true;
  bool FCheckLength = true;

  friend void CheckFormulaTokens(std::u16string_view text, std::span<const uint8_t> tokens,
                                 int initial_ref_mode, TWorkbookGlobals& globals);
};

/// The check of a parse: `tokens` must render to a formula text that parses back into the same
/// tokens; else fails with "Formula can't be evaluated" naming `text`.
void CheckFormulaTokens(std::u16string_view text, std::span<const uint8_t> tokens,
                        int initial_ref_mode, TWorkbookGlobals& globals);

}  // namespace quarvel
