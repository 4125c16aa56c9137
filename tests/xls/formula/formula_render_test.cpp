#include "xls/formula/formula_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf.h"
#include "test_util.h"
#include "xls/formula/formula_test_util.h"
#include "xls/formula/parse_string.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FormulaWorkbook;
using testing::FromHex;

struct RenderCase {
  const char* text;
  const char* rendered;
};

// What parsing `text` and rendering its tokens gives: the parser's spelling of the same tokens.
TEST(FormulaRender, RendersTheTokensOfAParse) {
  const RenderCase cases[] = {
      {"=1+2*3", "1+2*3"},
      {"=(1+2)*3", "(1+2)*3"},
      {"=-+1", "-+1"},
      {"=-5%%", "-5%%"},
      {"=1<>2", "1<>2"},
      {"=\"a\"&\"b\"\"c\"", "\"a\"&\"b\"\"c\""},
      {"=\"\xE2\x82\xAC\"", "\"\xE2\x82\xAC\""},
      {"=true", "TRUE"},
      {"=#n/a", "#N/A"},
      {"=1.50", "1.5"},
      {"=0.1", "0.1"},
      {"=1e20", "1e+20"},
      {"=123456.789", "123456.789"},
      {"=1e3", "1000"},
      {"=sum(a1:b3)", "SUM(A1:B3)"},
      {"=$A1+A$1+$A$1", "$A1+A$1+$A$1"},
      {"=A1:A65536", "A:A"},
      {"=$A$1:$B$65536", "$A$1:$B$65536"},
      {"=A1:IV1", "1:1"},
      {"=$A:$B", "$A:$B"},
      {"=$1:$2", "$1:$2"},
      {"=B3:A1", "B3:A1"},
      {"=A1:B2:C3", "A1:B2:C3"},
      {"=(A1,B1)", "(A1,B1)"},
      {"=sheet2!a1", "Sheet2!A1"},
      {"='my data'!A1:B2", "'My Data'!A1:B2"},
      {"='Sheet1:O''Neil'!A1", "'Sheet1:O''Neil'!A1"},
      {"=Sheet1:Sheet2!C:C", "Sheet1:Sheet2!C:C"},
      {"=IF(A1,,2)", "IF(A1,,2)"},
      {"=SUM(,)", "SUM(,)"},
      {"=NOW()", "NOW()"},
      {"=  SUM( 1 ,  2 )", "  SUM( 1,  2 )"},
      {"= ( 1 )", " ( 1 )"},
      {"=1 + 2 %", "1 + 2 %"},
      {"=- 1", "- 1"},
  };
  const auto workbook = FormulaWorkbook();
  TWorkbookGlobals& globals = *workbook->FGlobals;
  for (const RenderCase& c : cases) {
    TParseString parser(Utf8ToUtf16(c.text), 0, globals);
    parser.Parse();
    const auto rendered = RenderFormula(parser.Tokens(), globals);
    ASSERT_TRUE(rendered.has_value()) << c.text;
    EXPECT_EQ(Utf16ToUtf8(*rendered), c.rendered) << c.text;
  }
}

TEST(FormulaRender, RefusesTokensItCannotReadBack) {
  const auto workbook = FormulaWorkbook();
  TWorkbookGlobals& globals = *workbook->FGlobals;
  globals.FReferences.AddSheet(4, 1, 1);  // entry 0: Sheet2
  const std::pair<const char*, const char*> cases[] = {
      {"unknown token (ptgExp)", "01 0000 0000"},
      {"token cut short", "1e01"},
      {"two operands left", "1e0100 1e0200"},
      {"operator without operands", "03"},
      {"space token of line breaks", "194001 01 1e0100"},
      {"spaces before nothing", "1e0100 194000 01"},
      {"spaces for a parenthesis before a number", "194004 01 1e0100"},
      {"unknown error code", "1c 01"},
      {"EXTERNSHEET entry that does not exist", "5a 0500 0000 00c0"},
      {"function number past the table", "41 7001"},
      {"more arguments than operands", "1e0100 42 02 0400"},
      {"variable function as ptgFunc", "1e0100 41 0400"},
  };
  for (const auto& [what, hex] : cases) {
    EXPECT_FALSE(RenderFormula(FromHex(hex), globals).has_value()) << what;
  }
  EXPECT_EQ(RenderFormula(FromHex("5a 0000 0000 00c0"), globals), u"Sheet2!A1");
}

TEST(FormulaRender, CheckRefusesTokensThatDoNotReadBack) {
  const auto workbook = FormulaWorkbook();
  TWorkbookGlobals& globals = *workbook->FGlobals;
  const std::pair<const char*, const char*> refused[] = {
      {"no such EXTERNSHEET entry", "5a 0500 0000 00c0"},
      {"a number that is no function", "42 00 3500"},            // renders "NotAFunction53()"
      {"ptgNum holding a whole number", "1f 000000000000f03f"},  // reads back as ptgInt
      {"reference in the value class where a reference is kept", "44 0000 00c0 42 01 0400"},
  };
  for (const auto& [what, hex] : refused) {
    EXPECT_EQ(ErrorOf([&] { CheckFormulaTokens(u"=X", FromHex(hex), 0, globals); }),
              "Formula can't be evaluated: \"=X\"")
        << what;
  }
  EXPECT_EQ(ErrorOf([&] {
              CheckFormulaTokens(u"=X", FromHex("25 0000 0100 00c0 01c0 42 01 0400"), 0, globals);
            }),
            "");
}

TEST(FormulaRender, QuotesSheetNamesThatWouldReadOtherwise) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Sheet1", u"Sheet1"},
      {u"_x.y\\z", u"_x.y\\z"},
      {u"ABCD1", u"ABCD1"},
      {u"My Data", u"'My Data'"},
      {u"O'Neil", u"'O''Neil'"},
      {u"Q1", u"'Q1'"},
      {u"AB12x", u"'AB12x'"},
      {u"1st", u"'1st'"},
      {u"Donn\u00e9es", u"'Donn\u00e9es'"},
      {u"a-b", u"'a-b'"},
      {u"", u"''"},
      {u"Sheet1:Sheet2", u"Sheet1:Sheet2"},
      {u"AB:CD", u"'AB:CD'"},
      {u"Sheet1:Q1", u"Sheet1:Q1"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(FormulaSheetName(name), expected) << Utf16ToUtf8(name);
  }
}

TEST(FormulaRender, ColumnLetters) {
  EXPECT_EQ(ColumnLetters(0), u"A");
  EXPECT_EQ(ColumnLetters(25), u"Z");
  EXPECT_EQ(ColumnLetters(26), u"AA");
  EXPECT_EQ(ColumnLetters(51), u"AZ");
  EXPECT_EQ(ColumnLetters(52), u"BA");
  EXPECT_EQ(ColumnLetters(255), u"IV");
}

TEST(FormulaRender, SheetCellReferenceQuotesTheSheetAsAFormulaWould) {
  EXPECT_EQ(SheetCellReference(u"Sheet1", 3, 2), u"Sheet1!B3");
  EXPECT_EQ(SheetCellReference(u"my data", 65536, 256), u"'my data'!IV65536");
  EXPECT_EQ(SheetCellReference(u"it's", 1, 27), u"'it''s'!AA1");
}

// Sheets named like cells or with characters identifiers do not take are referred to quoted,
// and those formulas pass the check.
TEST(FormulaRender, AwkwardSheetNamesPassTheCheck) {
  const auto workbook = FormulaWorkbook();
  TWorkbookGlobals& globals = *workbook->FGlobals;
  globals.SetSheetName(1, u"Q1");
  globals.SetSheetName(2, u"Donn\u00e9es 2024");
  globals.SetSheetName(3, u"AB");
  globals.SetSheetName(0, u"A");
  for (const char* text : {"='Q1'!A1",
                           "='DONN\xC3\x89"
                           "ES 2024'!B2:C3",
                           "='Q1:Donn\xC3\xA9"
                           "es 2024'!A1",
                           "='A:AB'!C1", "=A!A1"}) {
    EXPECT_EQ(ErrorOf([&] { TParseString(Utf8ToUtf16(text), 0, globals).Parse(); }), "") << text;
  }
}

}  // namespace
}  // namespace quarvel
