#include "xls/formula/parse_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/messages.h"
#include "test_util.h"
#include "xls/formula/formula_test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FormulaWorkbook;
using testing::HexText;
using testing::TokensOf;

struct TokenCase {
  const char* name;
  std::string text;    // UTF-8
  const char* tokens;  // hex, grouped by token
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.text; }

class FormulaTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(FormulaTokens, ParseIntoTheseBytes) {
  // A fresh workbook per case: EXTERNSHEET entries are numbered in the order formulas add them.
  const auto workbook = FormulaWorkbook();
  EXPECT_EQ(TokensOf(GetParam().text, *workbook->FGlobals), HexText(GetParam().tokens));
}

// ptgInt 1e, ptgNum 1f, ptgRef 24/44, ptgArea 25/45/65, ptgRef3d 3a/5a, ptgArea3d 3b,
// ptgFunc 41/61, ptgFuncVar 22/42, ptgAttr space 19 40 kind count.
const TokenCase kTokenCases[] = {
    // Precedence and associativity.
    {"MulBeforeAdd", "=1+2*3", "1e0100 1e0200 1e0300 05 03"},
    {"ParenFirst", "=(1+2)*3", "1e0100 1e0200 03 15 1e0300 05"},
    {"SignBeforePower", "=-2^2", "1e0200 13 1e0200 07"},
    {"SubtractLeftToRight", "=1-2-3", "1e0100 1e0200 04 1e0300 04"},
    {"PowerLeftToRight", "=2^3^2", "1e0200 1e0300 07 1e0200 07"},
    {"ConcatBeforeCompare", "=1&2=\"12\"", "1e0100 1e0200 08 17 02 00 3132 0b"},
    {"PercentAfterSign", "=-5%", "1e0500 13 14"},
    {"PercentRepeats", "=50%%", "1e3200 14 14"},
    {"InnerSignFirst", "=-+1", "1e0100 12 13"},
    // Comparisons, one and two characters.
    {"Equal", "=1=2", "1e0100 1e0200 0b"},
    {"Less", "=1<2", "1e0100 1e0200 09"},
    {"Greater", "=1>2", "1e0100 1e0200 0d"},
    {"LessOrEqual", "=1<=2", "1e0100 1e0200 0a"},
    {"GreaterOrEqual", "=1>=2", "1e0100 1e0200 0c"},
    {"NotEqual", "=1<>2", "1e0100 1e0200 0e"},
    {"Concat", "=\"a\"&\"b\"", "17 01 00 61 17 01 00 62 08"},
    // Numbers: whole numbers up to 65535 as ptgInt.
    {"Fraction", "=1.5", "1f 000000000000f83f"},
    {"LargestInt", "=65535", "1e ffff"},
    {"PastInt", "=65536", "1f 000000000000f040"},
    {"ExponentWhole", "=1e3", "1e e803"},
    {"LeadingPoint", "=.5", "1f 000000000000e03f"},
    // Strings, Booleans, errors.
    {"DoubledQuotes", "=\"say \"\"hi\"\"\"", "17 08 00 73617920226869 22"},
    {"EmptyString", "=\"\"", "17 00 00"},
    {"WideString", "=\"\xE2\x82\xAC\"", "17 01 01 ac20"},
    {"True", "=TRUE", "1d 01"},
    {"FalseLowerCase", "=false", "1d 00"},
    {"ErrorLowerCase", "=#n/a", "1c 2a"},
    {"ErrorDiv0", "=#DIV/0!", "1c 07"},
    // References: value class at the top, "$" in the column word.
    {"Relative", "=A1", "44 0000 00c0"},
    {"LowerCase", "=a1", "44 0000 00c0"},
    {"Absolute", "=$A$1", "44 0000 0000"},
    {"AbsoluteColumn", "=$A1", "44 0000 0080"},
    {"AbsoluteRow", "=A$1", "44 0000 0040"},
    {"LastCell", "=IV65536", "44 ffff ffc0"},
    {"MixedArea", "=$B$2:C$3", "45 0100 0200 0100 0240"},
    {"WholeColumn", "=A:A", "45 0000 ffff 00c0 00c0"},
    {"WholeColumnsAbsolute", "=$A:$B", "45 0000 ffff 0080 0180"},
    {"WholeRow", "=1:1", "45 0000 0000 00c0 ffc0"},
    {"WholeRowsAbsolute", "=$1:$2", "45 0000 0100 0040 ff40"},
    {"RangeOperator", "=A1:B2:C3", "25 0000 0100 00c0 01c0 24 0200 02c0 11"},
    {"UnionAtTop", "=A1,B1", "24 0000 00c0 24 0000 01c0 10"},
    {"PercentOfRef", "=A1%", "44 0000 00c0 14"},
    {"SignOfArea", "=-A1:B2", "45 0000 0100 00c0 01c0 13"},
    // References to other sheets.
    {"OtherSheet", "=Sheet2!B2", "5a 0000 0100 01c0"},
    {"QuotedSheetArea", "='My Data'!A1:B2", "5b 0000 0000 0100 00c0 01c0"},
    {"SheetRange", "=sheet1:sheet2!A1", "5a 0000 0000 00c0"},
    {"DoubledQuoteInName", "='O''Neil'!$C$3", "5a 0000 0200 0200"},
    {"SheetColumnInSum", "=SUM(Sheet2!A:A)", "3b 0000 0000 ffff 00c0 00c0 42 01 0400"},
    {"SameSheetOneEntry", "=Sheet2!A1+Sheet2!B1", "5a 0000 0000 00c0 5a 0000 0000 01c0 03"},
    {"SecondSheetNextEntry", "=Sheet2!A1+'My Data'!A1", "5a 0000 0000 00c0 5a 0100 0000 00c0 03"},
    // Functions: fixed arguments as ptgFunc, variable ones as ptgFuncVar.
    {"SumOfArea", "=SUM(A1:B3)", "25 0000 0200 00c0 01c0 42 01 0400"},
    {"AbsOfNegative", "=ABS(-1)", "1e0100 13 41 1800"},
    {"NoArguments", "=NOW()", "41 4a00"},
    {"Pi", "=PI()", "41 1300"},
    {"TrueFunction", "=TRUE()", "41 2200"},
    {"CountOfNothing", "=COUNT()", "42 00 0000"},
    {"FixedTwo", "=ROUND(1.5,0)", "1f 000000000000f83f 1e0000 41 1b00"},
    {"MissingMiddle", "=IF(A1,,2)", "44 0000 00c0 16 1e0200 42 03 0100"},
    {"MissingFirst", "=SUM(,1)", "16 1e0100 42 02 0400"},
    {"IfClasses", "=IF(A1>0,\"pos\",B1)",
     "44 0000 00c0 1e0000 0d 17 03 00 706f73 24 0000 01c0 42 03 0100"},
    {"IndexClasses", "=INDEX(A1:B2,1,2)", "25 0000 0100 00c0 01c0 1e0100 1e0200 42 03 1d00"},
    {"ChooseClasses", "=CHOOSE(2,A1,B1)", "1e0200 24 0000 00c0 24 0000 01c0 42 03 6400"},
    {"ArrayArgument", "=TRANSPOSE(A1:B2)", "65 0000 0100 00c0 01c0 61 5300"},
    {"ArrayArguments", "=MMULT(A1:B2,C1:D2)",
     "65 0000 0100 00c0 01c0 65 0000 0100 02c0 03c0 61 a500"},
    {"ReferenceResultKept", "=SUM(OFFSET(A1,1,1))",
     "24 0000 00c0 1e0100 1e0100 22 03 4e00 42 01 0400"},
    {"UnionInParens", "=SUM((A1,B1))", "24 0000 00c0 24 0000 01c0 10 15 42 01 0400"},
    // Spaces.
    {"SpaceAfterEquals", "= 1", "194000 01 1e0100"},
    {"SpacesAroundOperator", "=1 + 2", "1e0100 194000 01 1e0200 194000 01 03"},
    {"SpacesInParens", "=( 1 )", "194000 01 1e0100 194004 01 15"},
    {"SpaceBeforeParen", "= (1)", "1e0100 194002 01 15"},
    {"SpacesInArguments", "=SUM( 1 , 2 )",
     "194000 01 1e0100 194000 01 1e0200 194004 01 42 02 0400"},
    {"SpaceBeforeMissingLast", "=IF(1,2, )", "1e0100 1e0200 16 194004 01 42 03 0100"},
    {"SpaceBeforeSign", "=- 1", "194000 01 1e0100 13"},
    {"ManySpaces", "=" + std::string(300, ' ') + "1", "194000 ff 194000 2d 1e0100"},
};

INSTANTIATE_TEST_SUITE_P(Formula, FormulaTokens, ::testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  std::string text;
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.text; }

class FormulaErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FormulaErrors, FailWithTheirMessage) {
  const auto workbook = FormulaWorkbook();
  EXPECT_EQ(ErrorOf([&] { TokensOf(GetParam().text, *workbook->FGlobals); }), GetParam().message);
}

// "=1+1+...+1" of exactly `length` characters (even lengths).
std::string SumOfOnes(size_t length) {
  std::string text = "=1";
  while (text.size() < length) text += "+1";
  return text;
}

const ErrorCase kErrorCases[] = {
    {"NoEquals", "1+1", "Formula must start with \"=\": \"1+1\""},
    {"Empty", "", "Formula must start with \"=\": \"\""},
    {"TrailingSpace", "=1 ", "Unexpected char \" \" at pos 3 on formula: \"=1 \""},
    {"SpaceIsNoOperator", "=A1 B1", "Unexpected char \" \" at pos 4 on formula: \"=A1 B1\""},
    {"StrayParen", "=1)", "Unexpected char \")\" at pos 3 on formula: \"=1)\""},
    {"NoOperand", "=*2", "Unexpected char \"*\" at pos 2 on formula: \"=*2\""},
    {"WideCharOperand", "=\xE2\x82\xAC",
     "Unexpected char \"\xE2\x82\xAC\" at pos 2 on formula: \"=\xE2\x82\xAC\""},
    {"ArgumentsWithoutComma", "=SUM(1 2)",
     "Unexpected char \"2\" at pos 8 on formula: \"=SUM(1 2)\""},
    {"QuotedSheetWithoutBang", "='Sheet2'A1",
     "Unexpected char \"A\" at pos 10 on formula: \"='Sheet2'A1\""},
    {"EndAfterOperator", "=1+", "Unexpected end of formula: \"=1+\""},
    {"NothingAfterEquals", "=", "Unexpected end of formula: \"=\""},
    {"EndInArguments", "=SUM(1", "Unexpected end of formula: \"=SUM(1\""},
    {"EndAfterQuotedSheet", "='Sheet2'", "Unexpected end of formula: \"='Sheet2'\""},
    {"OpenParen", "=(1", "Missing closing parentheses on formula: \"=(1\""},
    {"ParenNotClosedBeforeOperand", "=(1 2)", "Missing closing parentheses on formula: \"=(1 2)\""},
    {"EndAfterFunctionParen", "=SUM(", "Missing closing parentheses on formula: \"=SUM(\""},
    {"EndAfterComma", "=SUM(1,", "Missing closing parentheses on formula: \"=SUM(1,\""},
    {"OpenString", "=\"abc", "Unterminated string on formula: \"=\"abc\""},
    {"OpenSheetName", "='abc", "Unterminated string on formula: \"='abc\""},
    {"LongString", "=\"" + std::string(256, 'x') + "\"", "Invalid String record"},
    {"ArrayConstant", "={1,2}", "Writing array formulas is not yet supported"},
    {"UnknownError", "=#N/B", "Unexpected Identifier: \"#N/B\" on formula \"=#N/B\""},
    {"LongErrorText", "=#ABCDEFGH",
     "Unexpected Identifier: \"#ABCDEFG\" on formula \"=#ABCDEFGH\""},
    {"DefinedName", "=MyName", "Unexpected Identifier: \"MYNAME\" on formula \"=MyName\""},
    {"ColumnPastIV", "=IW1", "Unexpected Identifier: \"IW1\" on formula \"=IW1\""},
    {"RowPastLast", "=A65537", "Unexpected Identifier: \"A65537\" on formula \"=A65537\""},
    {"MissingSheet", "=Sheet9!A1", "Invalid sheet: SHEET9"},
    {"MissingQuotedSheet", "='Nope'!A1", "Invalid sheet: Nope"},
    {"MissingLastSheet", "=Sheet1:Sheet9!A1", "Invalid sheet: SHEET9"},
    {"NameOnSheet", "=Sheet2!MyName", "External names are not supported: MYNAME"},
    {"PartialReferenceOnSheet", "=Sheet2!$A",
     "Unexpected Identifier: \"$A\" on formula \"=Sheet2!$A\""},
    {"UnknownFunction", "=FOO(1)", "Function not found: \"FOO\" on formula \"=FOO(1)\""},
    {"PlaceholderIsNoFunction", "=NotAFunction53()",
     "Function not found: \"NOTAFUNCTION53\" on formula \"=NotAFunction53()\""},
    {"TooManyArguments", "=NOW(1)",
     "Invalid number of parameters to function \"NOW\": Expected 0 and found 1"},
    {"TooFewArguments", "=IF(1)",
     "Invalid number of parameters to function \"IF\": Expected 2 and found 1"},
    {"ThirtyOneArguments", "=SUM(" + std::string(30, ',') + ")",
     "Invalid number of parameters to function \"SUM\": Expected 0 and found 31"},
    {"TwoPoints", "=1..2", "'1..2' is not a valid floating point value"},
    {"ExponentWithoutDigits", "=1e", "'1e' is not a valid floating point value"},
    // Parses as 1000, a range operator and 2, whose text "1000:2" reads back as two whole rows.
    {"TokensThatDoNotReadBack", "=1e3:2", "Formula can't be evaluated: \"=1e3:2\""},
    // A message quotes at most 100 characters of the formula or of a name in it.
    {"TooLong", SumOfOnes(1024), "Formula too long: \"" + SumOfOnes(1024).substr(0, 100) + "…\""},
    {"OneMegabyteLong", SumOfOnes(1 << 20),
     "Formula too long: \"" + SumOfOnes(1 << 20).substr(0, 100) + "…\""},
    {"LongFunctionName", "=" + std::string(300, 'F') + "(1)",
     "Function not found: \"" + std::string(100, 'F') +
         "…\" on formula \"=" + std::string(99, 'F') + "…\""},
};

INSTANTIATE_TEST_SUITE_P(Formula, FormulaErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormulaLimits, TextsFrom1024CharactersAreTooLong) {
  const auto workbook = FormulaWorkbook();
  TWorkbookGlobals& globals = *workbook->FGlobals;
  EXPECT_EQ(ErrorOf([&] { TokensOf(SumOfOnes(1022), globals); }), "");
  const std::string spaced_1023 = "=" + std::string(1021, ' ') + "1";
  EXPECT_EQ(ErrorOf([&] { TokensOf(spaced_1023, globals); }), "");
  const std::string spaced_1024 = "=" + std::string(1022, ' ') + "1";
  EXPECT_EQ(ErrorOf([&] { TokensOf(spaced_1024, globals); }),
            "Formula too long: \"" + spaced_1024.substr(0, 100) + "…\"");
}

TEST(FormulaLimits, StringOf255CharactersFits) {
  const auto workbook = FormulaWorkbook();
  const std::string text = "=\"" + std::string(255, 'x') + "\"";
  EXPECT_EQ(TokensOf(text, *workbook->FGlobals).substr(0, 6), "17ff00");
}

TEST(FormulaSheets, ReferenceAddsLocalSupBookAndEntryOnce) {
  const auto workbook = FormulaWorkbook();
  TWorkbookGlobals& globals = *workbook->FGlobals;
  ASSERT_EQ(globals.FReferences.LocalSupBook(), -1);
  TokensOf("='My Data'!A1+'my data'!B2+Sheet1:Sheet2!A1", globals);
  const TReferences& refs = globals.FReferences;
  ASSERT_GE(refs.LocalSupBook(), 0);
  EXPECT_EQ(refs.FSupBooks[static_cast<size_t>(refs.LocalSupBook())]->SheetCount(), 4);
  const auto local = static_cast<uint16_t>(refs.LocalSupBook());
  EXPECT_EQ(refs.FExternRefs.FList, (std::vector<TExternRef>{{local, 2, 2}, {local, 0, 1}}));
}

TEST(FormulaSheets, FailedReferenceAddsNoEntry) {
  const auto workbook = FormulaWorkbook();
  TWorkbookGlobals& globals = *workbook->FGlobals;
  ErrorOf([&] { TokensOf("=Sheet2!MyName", globals); });
  EXPECT_EQ(globals.FReferences.FExternRefs.Count(), 0u);
  EXPECT_EQ(globals.FReferences.LocalSupBook(), -1);
}

TEST(FormulaSheets, Force3dWritesPlainReferencesToTheDefaultSheet) {
  const auto workbook = FormulaWorkbook();
  TParseString parser(u"=A1+'O''Neil'!B2", 0, *workbook->FGlobals);
  parser.Force3d = true;
  parser.Default3DExternSheet = u"Sheet2";
  parser.Parse();
  EXPECT_EQ(testing::ToHex(parser.Tokens()), HexText("5a 0000 0000 00c0 5a 0100 0100 01c0 03"));
}

TEST(FormulaOutput, CopyToPtrWritesLengthThenTokens) {
  const auto workbook = FormulaWorkbook();
  TParseString parser(u"=1+2", 0, *workbook->FGlobals);
  parser.Parse();
  ASSERT_EQ(parser.TotalSize(), 2 + 7);
  std::vector<uint8_t> out(3 + 9, 0xEE);
  EXPECT_EQ(parser.CopyToPtr(out, 3), 12u);
  EXPECT_EQ(testing::ToHex(out), HexText("eeeeee 0700 1e0100 1e0200 03"));
  std::vector<uint8_t> small(8);
  EXPECT_EQ(ErrorOf([&] { parser.CopyToPtr(small, 0); }), msg::kArgumentOutOfRange);
}

TEST(FormulaOutput, InitialRefModeSetsTheClassOfTheResult) {
  const auto workbook = FormulaWorkbook();
  const std::pair<int, const char*> cases[] = {
      {0, "45 0000 0100 00c0 01c0"}, {1, "25 0000 0100 00c0 01c0"}, {2, "65 0000 0100 00c0 01c0"}};
  for (const auto& [mode, hex] : cases) {
    TParseString parser(u"=A1:B2", mode, *workbook->FGlobals);
    parser.Parse();
    EXPECT_EQ(testing::ToHex(parser.Tokens()), HexText(hex)) << mode;
  }
}

TEST(FormulaWhiteSpace, PoppingAnEmptyStackIsAnInternalError) {
  TWhiteSpaceStack stack;
  stack.Push({3, wsBeforeCloseParen});
  EXPECT_EQ(stack.Pop().Count, 3);
  EXPECT_EQ(ErrorOf([&] { stack.Pop(); }), "WhiteSpace Stack is empty");
}

}  // namespace
}  // namespace quarvel
