/*
 * Tests how number texts are classed by the separator they imply, and how a column's texts settle
 * one decimal convention. ClassifyNumberText gives each text a TNumberEvidence.
 * TDecimalConventionScan collects texts through Add and reports Result and DecimalSeparator.
 * WithDecimalSeparator makes a locale copy that reads the other separator, which TypeCellText then
 * uses to type cell text. A last suite checks that ISO dates type as dates carrying the locale's
 * short date format.
 */
#include "xls/adapter/decimal_convention.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/text_typing.h"

namespace quarvel {
namespace {

using E = TNumberEvidence;
using C = TDecimalConvention;
using TKind = TTypedText::TKind;

struct TEvidenceCase {
  // One text and the evidence it must yield.
  const char* Text;
  TNumberEvidence Evidence;
};

class NumberEvidence : public ::testing::TestWithParam<TEvidenceCase> {};

TEST_P(NumberEvidence, OfOneText) {
  EXPECT_EQ(ClassifyNumberText(Utf8ToUtf16(GetParam().Text)), GetParam().Evidence)
      << '"' << GetParam().Text << '"';
}

// A separator followed by other than three digits, or both separators in their usual order, can
// only be a decimal; texts such as "1.234.5", "12." and "1.5e" are refused as numbers.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberEvidence,
    ::testing::Values(
        // Decimals that no grouping can explain.
        TEvidenceCase{"2.0", E::DotDecimal}, TEvidenceCase{"12.5", E::DotDecimal},
        TEvidenceCase{"1006.9", E::DotDecimal}, TEvidenceCase{"-0.125", E::DotDecimal},
        TEvidenceCase{"1234.567", E::DotDecimal}, TEvidenceCase{".5", E::DotDecimal},
        TEvidenceCase{" 12.75 ", E::DotDecimal}, TEvidenceCase{"1,234.5", E::DotDecimal},
        TEvidenceCase{"1,234,567.25", E::DotDecimal}, TEvidenceCase{"12.5%", E::DotDecimal},
        TEvidenceCase{"1.5e3", E::DotDecimal}, TEvidenceCase{"2,0", E::CommaDecimal},
        TEvidenceCase{"7,3", E::CommaDecimal}, TEvidenceCase{"0,125", E::CommaDecimal},
        TEvidenceCase{"1.234,5", E::CommaDecimal}, TEvidenceCase{"-1.234.567,89", E::CommaDecimal},
        TEvidenceCase{"2,5E-4", E::CommaDecimal},
        // One separator before exactly three digits: a decimal or a thousands group.
        TEvidenceCase{"1,234", E::Ambiguous}, TEvidenceCase{"1.234", E::Ambiguous},
        TEvidenceCase{"-999.000", E::Ambiguous},
        // Only a grouped number.
        TEvidenceCase{"1,234,567", E::CommaGrouped}, TEvidenceCase{"1.234.567", E::DotGrouped},
        TEvidenceCase{"42", E::Integer}, TEvidenceCase{"-7", E::Integer},
        TEvidenceCase{"1e5", E::Integer},
        // Not numbers at all: dates, versions, addresses, words, half numbers.
        TEvidenceCase{"07.06.2018", E::NotANumber}, TEvidenceCase{"2018-06-07", E::NotANumber},
        TEvidenceCase{"2018-06-07 13:45", E::NotANumber}, TEvidenceCase{"1.2.3", E::NotANumber},
        TEvidenceCase{"192.168.1.1", E::NotANumber}, TEvidenceCase{"12.", E::NotANumber},
        TEvidenceCase{"1.234.5", E::NotANumber}, TEvidenceCase{"12,5.3", E::NotANumber},
        TEvidenceCase{"1.2,3.4", E::NotANumber}, TEvidenceCase{"v1.2", E::NotANumber},
        TEvidenceCase{"Wind", E::NotANumber}, TEvidenceCase{"", E::NotANumber},
        TEvidenceCase{".", E::NotANumber}, TEvidenceCase{"1.5e", E::NotANumber}));

struct TTableCase {
  // Name labels the instance; Separator is the decimal separator the scan must report, 0 where
  // Result is Mixed or Unknown.
  const char* Name;
  std::vector<const char*> Texts;
  TDecimalConvention Convention;
  char16_t Separator;
};

class DecimalConventionOfTable : public ::testing::TestWithParam<TTableCase> {};

TEST_P(DecimalConventionOfTable, FromItsTexts) {
  TDecimalConventionScan scan;
  // One scan takes every text of the column, and its Result and separator reflect all of them
  // together.
  for (const char* text : GetParam().Texts) scan.Add(Utf8ToUtf16(text));
  EXPECT_EQ(scan.Result(), GetParam().Convention);
  EXPECT_EQ(scan.DecimalSeparator(), GetParam().Separator);
}

// Timestamps, words and empty text add no evidence, so a column may mix them with numbers;
// ambiguous, grouped-only or integer texts alone leave the convention Unknown.
INSTANTIATE_TEST_SUITE_P(
    Tables, DecimalConventionOfTable,
    ::testing::Values(
        // The demo's columns: timestamps, then Temperature, Humidity, Pressure, Wind.
        TTableCase{"Dot",
                   {"2018-06-08 00:15", "17.3", "61.0", "1006.9", "2.0", "2018-06-08 00:30", "16.8",
                    "62.4", "1007.1", "12.5"},
                   C::Dot,
                   u'.'},
        TTableCase{"Comma", {"7,3", "1.234,5", "8,0", "1.001,2"}, C::Comma, u','},
        // "1,234" and "1,234,567" agree with decimal points.
        TTableCase{"DotWithGroupsOfItsOwn", {"1,234", "2.5", "1,234,567"}, C::Dot, u'.'},
        TTableCase{"Mixed", {"2.0", "12.5", "7,3"}, C::Mixed, 0},
        // A number grouped with dots has decimal commas: it contradicts "2.5".
        TTableCase{"DecimalsAgainstAGroupedNumber", {"2.5", "1.234.567"}, C::Mixed, 0},
        TTableCase{"GroupedOnly", {"1,234,567", "2,000,000"}, C::Unknown, 0},
        TTableCase{"AmbiguousOnly", {"1,234", "5,678", "1.000"}, C::Unknown, 0},
        TTableCase{"IntegersOnly", {"1", "42", "-7", "1006"}, C::Unknown, 0},
        TTableCase{"None", {}, C::Unknown, 0},
        TTableCase{"WordsAndDates", {"Wind", "07.06.2018", "2018-06-07", ""}, C::Unknown, 0}),
    [](const ::testing::TestParamInfo<TTableCase>& info) { return info.param.Name; });

// A German user's locale made to read decimal points reads the demo's numbers as they are
// written, while dates, percentages and amounts keep the user's number formats.
TEST(DecimalConvention, GermanUserReadsDecimalPointsWithHisOwnFormats) {
  const TLocaleSettings user = LocaleFromName("de_DE.UTF-8");
  // The comma is asserted first, so the checks below start from a comma locale.
  ASSERT_EQ(user.DecimalSeparator, u',');
  // The separators swap: '.' becomes the decimal and ',' the thousands separator, while date
  // format and currency stay the user's.
  const TLocaleSettings typing = WithDecimalSeparator(user, u'.');
  EXPECT_EQ(typing.DecimalSeparator, u'.');
  EXPECT_EQ(typing.ThousandSeparator, u',');
  EXPECT_EQ(typing.ShortDateFormat, user.ShortDateFormat);
  EXPECT_EQ(typing.CurrencyString, user.CurrencyString);

  struct TNumber {
    const char* Text;
    double Value;
  };
  for (const TNumber& n :
       {TNumber{"2.0", 2}, TNumber{"1.2", 1.2}, TNumber{"12.5", 12.5}, TNumber{"1006.9", 1006.9},
        TNumber{"1,234.5", 1234.5}, TNumber{"-0.125", -0.125}}) {
    const TTypedText typed = TypeCellText(Utf8ToUtf16(n.Text), typing);
    ASSERT_EQ(typed.Kind, TKind::Number) << n.Text;
    EXPECT_EQ(typed.Number, n.Value) << n.Text;
    // Plain numbers get no number format, while the date and the amount below carry the user's
    // formats.
    EXPECT_FALSE(typed.NumberFormat) << n.Text;
  }
  const TTypedText date = TypeCellText(u"07.06.2018", typing);
  ASSERT_EQ(date.Kind, TKind::Date);
  // 43258 is 7 June 2018, read day first as the German order gives.
  EXPECT_EQ(date.Number, 43258);
  EXPECT_EQ(std::u16string(*date.NumberFormat), user.ShortDateFormat);
  const TTypedText amount = TypeCellText(u"12.50 €", typing);
  ASSERT_EQ(amount.Kind, TKind::Number);
  EXPECT_EQ(amount.Number, 12.5);
  // The amount keeps a currency format containing the euro sign, and the decimal point still
  // parses 12.50 as 12.5.
  EXPECT_NE(amount.NumberFormat->find(u"€"), std::u16string_view::npos);

  // The reverse case: en_US made to read decimal commas takes '.' as grouping, so "1.234,5" is
  // 1234.5.
  const TLocaleSettings back = WithDecimalSeparator(LocaleFromName("en_US.UTF-8"), u',');
  const TTypedText comma = TypeCellText(u"1.234,5", back);
  ASSERT_EQ(comma.Kind, TKind::Number);
  EXPECT_EQ(comma.Number, 1234.5);
}

struct TIsoCase {
  // The named locale, and whether it is switched to decimal points before typing.
  const char* Locale;
  bool DecimalPoint;  // the locale made to read decimal points, as a Go does for dotted data
};

class IsoDates : public ::testing::TestWithParam<TIsoCase> {};

// ISO dates and times are read as such in every locale, whatever its date order and separators,
// and get the user's short date (and time) format.
TEST_P(IsoDates, ReadTheSameInEveryLocale) {
  TLocaleSettings locale = LocaleFromName(GetParam().Locale);
  // The decimal-point variants check that swapping separators does not disturb ISO dates.
  if (GetParam().DecimalPoint) locale = WithDecimalSeparator(locale, u'.');
  struct TDateCase {
    const char16_t* Text;
    double Serial;
    bool Time;
  };
  constexpr double k2018Jun07 = 43258;
  // 13:45 is 13.75 hours, and 13:45:30 is 13 * 3600 + 45 * 60 + 30 = 49530 of the 86400 seconds in
  // a day.
  for (const TDateCase& c : {TDateCase{u"2018-06-07", k2018Jun07, false},
                             TDateCase{u"2018-06-07 13:45", k2018Jun07 + 13.75 / 24, true},
                             TDateCase{u"2018-06-07 13:45:30", k2018Jun07 + 49530.0 / 86400, true},
                             TDateCase{u"2018-12-31 00:00", 43465, true}}) {
    const TTypedText typed = TypeCellText(c.Text, locale);
    ASSERT_EQ(typed.Kind, TKind::Date) << Utf16ToUtf8(c.Text);
    EXPECT_NEAR(typed.Number, c.Serial, 1e-9) << Utf16ToUtf8(c.Text);
    const std::u16string format(*typed.NumberFormat);
    // rfind at position 0 matches only a prefix, so the format must begin with the short date
    // format; it is longer exactly when the text carried a time.
    EXPECT_EQ(format.rfind(locale.ShortDateFormat, 0), 0u) << Utf16ToUtf8(format);
    EXPECT_EQ(format.size() > locale.ShortDateFormat.size(), c.Time) << Utf16ToUtf8(format);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, IsoDates,
                         ::testing::Values(TIsoCase{"de_DE.UTF-8", false},
                                           TIsoCase{"de_DE.UTF-8", true},
                                           TIsoCase{"en_US.UTF-8", false},
                                           TIsoCase{"fr_FR.UTF-8", false},
                                           TIsoCase{"fr_FR.UTF-8", true}));

}  // namespace
}  // namespace quarvel
