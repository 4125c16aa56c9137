/*
 * Tests TypeCellText, which decides whether text typed into a cell becomes a number, a boolean, a
 * date-time or stays a string, and which number format, if any, the cell should get. Each table
 * row gives the text, the expected kind, value and format, and ExpectTyped checks it against a
 * locale; the locales are built from the US record with a few fields changed. Date values are day
 * serials in which 1899-12-30 is day 0 and times are fractions of a day. Further tests cover the
 * currency placement codes, explicitly given date and time formats, a data locale that reads texts
 * while the user locale gives the formats, and turning number recognition off.
 */
#include "xls/adapter/text_typing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "xls/adapter/locale_settings.h"

namespace quarvel {
namespace {

using TKind = TTypedText::TKind;

// Fractions of a day: 10:15 is 10/24 + 15/1440, about 0.4271.
constexpr double kHour = 1.0 / 24;
constexpr double kMinute = 1.0 / (24 * 60);
// Day serials one day apart, counted from 1899-12-30 as day 0, the same origin DateAndTimeFormats
// relies on.
constexpr double k2018Jun07 = 43258;
constexpr double k2018Jun08 = 43259;

// "." decimal, "," thousands, "$" before the amount, two decimals, negative amounts in brackets.
TLocaleSettings UsLocale() { return UnitedStatesLocale(); }

// "," decimal, "." thousands, "€" after the amount with a blank, negative "-1,1 €".
TLocaleSettings GermanLocale() {
  // Fields not set below, such as the month names and the ":" time separator, keep their US
  // values, so German texts still use English month names.
  TLocaleSettings locale = UnitedStatesLocale();
  locale.DecimalSeparator = u',';
  locale.ThousandSeparator = u'.';
  locale.CurrencyString = u"€";
  locale.CurrencyFormat = 3;
  locale.NegCurrencyFormat = 8;
  locale.CurrencyDecimals = 2;
  locale.DateSeparator = u'.';
  locale.DateOrder = TDateOrder::DMY;
  locale.ShortDateFormat = u"dd.mm.yyyy";
  locale.ShortTimeFormat = u"hh:mm";
  locale.AmDesignator.clear();
  // With both designators empty no AM/PM is read or written, so times use 24 hours.
  locale.PmDesignator.clear();
  return locale;
}

// German dates and numbers with times written "10.15".
TLocaleSettings DottedTimeLocale() {
  // Dates and times then both use ".", so a text such as "12.30" could read as a number or as a
  // time.
  TLocaleSettings locale = GermanLocale();
  locale.TimeSeparator = u'.';
  locale.ShortTimeFormat = u"hh.mm";
  return locale;
}

// One typing case; Value is ignored for String results.
struct TTypingCase {
  const char* Text;
  TKind Kind;
  double Value;        // Number and Date; Boolean: 1 for true
  const char* Format;  // expected NumberFormat; nullptr keeps the cell's
};

// The kind is asserted first so that a wrong kind stops the case before its value is compared;
// values are compared within 1e-9 because time fractions are not exact; a null Format requires
// that no format be proposed, leaving the cell its own.
void ExpectTyped(const TLocaleSettings& locale, const TTypingCase& c) {
  const TTypedText typed = TypeCellText(Utf8ToUtf16(c.Text), locale);
  ASSERT_EQ(typed.Kind, c.Kind) << '"' << c.Text << '"';
  if (c.Kind == TKind::Number || c.Kind == TKind::Date) {
    EXPECT_NEAR(typed.Number, c.Value, 1e-9) << c.Text;
  }
  if (c.Kind == TKind::Boolean) {
    EXPECT_EQ(typed.Boolean, c.Value != 0) << c.Text;
  }
  if (c.Format == nullptr) {
    EXPECT_FALSE(typed.NumberFormat.has_value()) << c.Text;
  } else {
    ASSERT_TRUE(typed.NumberFormat.has_value()) << c.Text;
    EXPECT_EQ(Utf16ToUtf8(*typed.NumberFormat), c.Format) << c.Text;
  }
}

TEST(TextTyping, UnitedStatesEdgeCases) {
  // A thousands separator must start a group of three: "12,34" and "1,23,4" stay text; "%7" and a
  // trailing "$" are accepted; "$12" without decimals gets a format without ".00"; a trailing zero
  // as in "12.30" proposes no format; blanks around "true" are trimmed but "Yes" is no boolean; a
  // date-time gets the short date plus short time format with AMPM written as AM/PM.
  const TTypingCase cases[] = {
      {"1,234.5", TKind::Number, 1234.5, nullptr},
      {"1,23,4", TKind::String, 0, nullptr},
      {"1,5", TKind::Number, 15, nullptr},
      {"12,34", TKind::String, 0, nullptr},
      {"-1,234", TKind::Number, -1234, nullptr},
      {"50%", TKind::Number, 0.5, "0%"},
      {"12.5%", TKind::Number, 0.125, "0.00%"},
      {"%7", TKind::Number, 0.07, "0%"},
      {"$12.50", TKind::Number, 12.5, "$###,###.00_);[Red]\\($###,###.00\\)"},
      {"$12", TKind::Number, 12, "$###,###_);[Red]\\($###,###\\)"},
      {"12$", TKind::Number, 12, "$###,###_);[Red]\\($###,###\\)"},
      {"1e5", TKind::Number, 100000, "0.00E+00"},
      {"  true  ", TKind::Boolean, 1, nullptr},
      {"Yes", TKind::String, 0, nullptr},
      {"12.30", TKind::Number, 12.3, nullptr},
      {"2018-06-07 10:15", TKind::Date, k2018Jun07 + 10 * kHour + 15 * kMinute,
       "M/d/yyyy h:mm AM/PM"},
      {"", TKind::String, 0, nullptr},
  };
  for (const TTypingCase& c : cases) ExpectTyped(UsLocale(), c);
}

TEST(TextTyping, GermanSeparatorsCurrencyAndDates) {
  // With "." as thousands separator "12.5" and "1,234.5" stay text; "€" before the amount is read
  // although the locale writes it after; a blank may precede "%"; booleans are read in English
  // only, so "FALSE" counts and "falsch" does not.
  const TTypingCase cases[] = {
      {"12,5", TKind::Number, 12.5, nullptr},
      {"1.234,5", TKind::Number, 1234.5, nullptr},
      {"-1.234.567,25", TKind::Number, -1234567.25, nullptr},
      {"12.5", TKind::String, 0, nullptr},
      {"1,234.5", TKind::String, 0, nullptr},
      {"08.06.2018", TKind::Date, k2018Jun08, "dd.mm.yyyy"},
      {"08.06.2018 10:15", TKind::Date, k2018Jun08 + 10 * kHour + 15 * kMinute, "dd.mm.yyyy hh:mm"},
      {"5 %", TKind::Number, 0.05, "0%"},
      {"12,5%", TKind::Number, 0.125, "0.00%"},
      {"12,50 €", TKind::Number, 12.5, "###,###.00\\ €;[Red]-###,###.00\\ €"},
      {"€12", TKind::Number, 12, "###,###\\ €;[Red]-###,###\\ €"},
      {"1,5e3", TKind::Number, 1500, "0.00E+00"},
      {"falsch", TKind::String, 0, nullptr},
      {"FALSE", TKind::Boolean, 0, nullptr},
  };
  for (const TTypingCase& c : cases) ExpectTyped(GermanLocale(), c);
}

// Texts at the edge of being numbers: nothing that is not plainly a number becomes one.
TEST(TextTyping, NumberLikeTextsThatStayText) {
  // Values that overflow, and "1e-999", which would underflow, stay text rather than becoming
  // infinity or zero; a blank is not a thousands separator; spelled non-numbers, hexadecimal, a
  // sign split from its digits and a doubled percent are all refused.
  const TTypingCase cases[] = {
      // Separators that do not group digits by three.
      {"1,2,3", TKind::String, 0, nullptr},
      {"1,2,456", TKind::String, 0, nullptr},
      {"1,,", TKind::String, 0, nullptr},
      {",5", TKind::String, 0, nullptr},
      {"1,234.5,6", TKind::String, 0, nullptr},
      {"1 234", TKind::String, 0, nullptr},
      // Values a double cannot hold.
      {"1e999", TKind::String, 0, nullptr},
      {"-1e999", TKind::String, 0, nullptr},
      {"1e-999", TKind::String, 0, nullptr},
      // Lone marks and spelled-out non-numbers.
      {"-", TKind::String, 0, nullptr},
      {"+", TKind::String, 0, nullptr},
      {".", TKind::String, 0, nullptr},
      {"%", TKind::String, 0, nullptr},
      {"$", TKind::String, 0, nullptr},
      {"e5", TKind::String, 0, nullptr},
      {"1e", TKind::String, 0, nullptr},
      {"nan", TKind::String, 0, nullptr},
      {"inf", TKind::String, 0, nullptr},
      {"Infinity", TKind::String, 0, nullptr},
      {"0x10", TKind::String, 0, nullptr},
      {"- 5", TKind::String, 0, nullptr},
      {"50%%", TKind::String, 0, nullptr},
      {"TRUE1", TKind::String, 0, nullptr},
  };
  for (const TTypingCase& c : cases) ExpectTyped(UsLocale(), c);
}

TEST(TextTyping, NumbersWithBlanksSignsAndGroupsAroundMarkers) {
  // Tabs, carriage returns and line feeds are trimmed like blanks; "1,234 %" is 1234 / 100 =
  // 12.34; a blank may follow the currency; when an exponent and a currency meet, the scientific
  // format is proposed.
  const TTypingCase cases[] = {
      {"\t 42\r\n", TKind::Number, 42, nullptr},
      {"+123,456", TKind::Number, 123456, nullptr},
      {"-123,456", TKind::Number, -123456, nullptr},
      {"1,234,567.5", TKind::Number, 1234567.5, nullptr},
      {"$ 123,456", TKind::Number, 123456, "$###,###_);[Red]\\($###,###\\)"},
      {"1,234 %", TKind::Number, 12.34, "0%"},
      {".5%", TKind::Number, 0.005, "0%"},
      {"-1.5E-3", TKind::Number, -0.0015, "0.00E+00"},
      {"$1e5", TKind::Number, 100000, "0.00E+00"},
      {"false ", TKind::Boolean, 0, nullptr},
  };
  for (const TTypingCase& c : cases) ExpectTyped(UsLocale(), c);
}

// One pair of placement codes with the format that "$1.5" must get under them.
struct TCurrencyCase {
  int CurrencyFormat;
  int NegCurrencyFormat;
  const char* Format;
};

TEST(TextTyping, CurrencyFormatFollowsPositiveAndNegativeCodings) {
  // CurrencyFormat 0 to 3 puts the symbol before or after the amount, without or with an escaped
  // blank; NegCurrencyFormat picks brackets or where the minus goes, and brackets pad the positive
  // part with "_)"; an unknown code such as 99 behaves like 0.
  const TCurrencyCase cases[] = {
      {0, 0, "$###,###.00_);[Red]\\($###,###.00\\)"},
      {1, 4, "###,###.00$_);[Red]\\(###,###.00$\\)"},
      {2, 9, "$\\ ###,###.00;[Red]-$\\ ###,###.00"},
      {3, 15, "###,###.00\\ $_);[Red]\\(###,###.00\\ $\\)"},
      {0, 1, "$###,###.00;[Red]-$###,###.00"},
      {0, 2, "$###,###.00;[Red]$-###,###.00"},
      {0, 3, "$###,###.00;[Red]$###,###.00-"},
      {0, 7, "$###,###.00;[Red]###,###.00$-"},
      {0, 10, "$###,###.00;[Red]###,###.00\\ $-"},
      {0, 12, "$###,###.00;[Red]$\\ -###,###.00"},
      {0, 13, "$###,###.00;[Red]###,###.00-\\ $"},
      {0, 14, "$###,###.00_);[Red]\\($\\ ###,###.00\\)"},
      {0, 99, "$###,###.00_);[Red]\\($###,###.00\\)"},
  };
  for (const TCurrencyCase& c : cases) {
    TLocaleSettings locale = UsLocale();
    locale.CurrencyFormat = c.CurrencyFormat;
    locale.NegCurrencyFormat = c.NegCurrencyFormat;
    // The amount has one decimal, yet the format shows ".00": the number of decimals comes from
    // CurrencyDecimals, not from the text.
    const TTypedText typed = TypeCellText(u"$1.5", locale);
    ASSERT_EQ(typed.Kind, TKind::Number);
    ASSERT_TRUE(typed.NumberFormat.has_value());
    EXPECT_EQ(Utf16ToUtf8(*typed.NumberFormat), c.Format)
        << c.CurrencyFormat << "/" << c.NegCurrencyFormat;
  }
}

TEST(TextTyping, CurrencyTextsThatWouldMeanSomethingInAFormatAreQuoted) {
  TLocaleSettings locale = UsLocale();
  // "CHF" is made of letters a format could read as codes, so it is quoted in the format while the
  // blank after it stays escaped.
  locale.CurrencyString = u"CHF";
  locale.CurrencyFormat = 2;
  locale.NegCurrencyFormat = 12;
  const TTypedText typed = TypeCellText(u"CHF 1,234.50", locale);
  ASSERT_EQ(typed.Kind, TKind::Number);
  EXPECT_DOUBLE_EQ(typed.Number, 1234.5);
  EXPECT_EQ(Utf16ToUtf8(typed.NumberFormat.value()),
            "\"CHF\"\\ ###,###.00;[Red]\"CHF\"\\ -###,###.00");
}

TEST(TextTyping, CurrencyWithoutDecimalsGetsNoDecimalPoint) {
  TLocaleSettings locale = UsLocale();
  locale.CurrencyString = u"￥";
  // With no currency decimals the format has no decimal point, while the stored value keeps its
  // 12.5.
  locale.CurrencyDecimals = 0;
  const TTypedText typed = TypeCellText(u"￥12.5", locale);
  ASSERT_EQ(typed.Kind, TKind::Number);
  EXPECT_DOUBLE_EQ(typed.Number, 12.5);
  EXPECT_EQ(Utf16ToUtf8(typed.NumberFormat.value()), "￥###,###_);[Red]\\(￥###,###\\)");
}

TEST(TextTyping, LocaleWithoutCurrencyOrThousandSeparator) {
  TLocaleSettings locale = UsLocale();
  // An empty currency string and a thousands separator of 0 switch both features off: "$12" and
  // "1,234" stay text.
  locale.CurrencyString.clear();
  locale.ThousandSeparator = 0;
  const TTypingCase cases[] = {
      {"12", TKind::Number, 12, nullptr},
      {"1234.5", TKind::Number, 1234.5, nullptr},
      {"1,234", TKind::String, 0, nullptr},
      {"$12", TKind::String, 0, nullptr},
  };
  for (const TTypingCase& c : cases) ExpectTyped(locale, c);
}

TEST(TextTyping, DateAndTimeFormats) {
  // Month names in the text are read, and the written format is the locale's short date whatever
  // order the text used; a time alone gets the short time format.
  const TTypingCase cases[] = {
      {"6/8/2018", TKind::Date, k2018Jun08, "M/d/yyyy"},
      {"8-Jun-2018", TKind::Date, k2018Jun08, "M/d/yyyy"},
      {"10:15", TKind::Date, 10 * kHour + 15 * kMinute, "h:mm AM/PM"},
      {"10:15 PM", TKind::Date, 22 * kHour + 15 * kMinute, "h:mm AM/PM"},
      // Day 0 is no date: what is left is the time of day.
      {"1899-12-30 00:00", TKind::Date, 0, "h:mm AM/PM"},
      {"1899-12-30", TKind::String, 0, nullptr},
      // A date without ".", "/", "-" or the date separator is not taken for one.
      {"8 June 2018", TKind::String, 0, nullptr},
      {"June 8, 2018", TKind::String, 0, nullptr},
  };
  for (const TTypingCase& c : cases) ExpectTyped(UsLocale(), c);
}

TEST(TextTyping, GivenFormatsReplaceTheLocaleOnesAndAmpmIsSpelledOut) {
  // The date and time formats given as extra arguments replace the locale's; an unquoted "ampm" in
  // any case becomes AM/PM while quoted text is kept; a date alone gets only the date format and a
  // time alone only the time format.
  const TTypedText both =
      TypeCellText(u"2018-06-08 22:15", UsLocale(), u"yyyy-mm-dd", u"hh:mm \"ampm\" ampm");
  ASSERT_EQ(both.Kind, TKind::Date);
  EXPECT_NEAR(both.Number, k2018Jun08 + 22 * kHour + 15 * kMinute, 1e-9);
  EXPECT_EQ(Utf16ToUtf8(both.NumberFormat.value()), "yyyy-mm-dd hh:mm \"ampm\" AM/PM");

  const TTypedText date_only = TypeCellText(u"2018-06-08", UsLocale(), u"dd mmm yyyy", u"hh:mm");
  EXPECT_EQ(Utf16ToUtf8(date_only.NumberFormat.value()), "dd mmm yyyy");

  const TTypedText time_only = TypeCellText(u"22:15", UsLocale(), u"dd mmm yyyy", u"AmPm h:mm");
  EXPECT_EQ(Utf16ToUtf8(time_only.NumberFormat.value()), "AM/PM h:mm");
}

TEST(TextTyping, DottedNumbersReadAsTimesAreNotDates) {
  const TLocaleSettings locale = DottedTimeLocale();
  ASSERT_TRUE(ParseDateTime(u"12.30", locale).has_value());  // the parser alone takes it
  // A bare dotted pair or triple stays text, though the parser takes it; an AM/PM marker, a colon
  // or a preceding date makes it a time, written in the locale's "hh.mm".
  const TTypingCase cases[] = {
      {"12.30", TKind::String, 0, nullptr},
      {"12.30.45", TKind::String, 0, nullptr},
      {"10.15 PM", TKind::Date, 22 * kHour + 15 * kMinute, "hh.mm"},
      {"10:15", TKind::Date, 10 * kHour + 15 * kMinute, "hh.mm"},
      {"8.6.2018 10.15", TKind::Date, k2018Jun08 + 10 * kHour + 15 * kMinute, "dd.mm.yyyy hh.mm"},
  };
  for (const TTypingCase& c : cases) ExpectTyped(locale, c);
}

// Data written in another locale's convention: its separators and date order read the texts,
// the user's locale gives the number formats written. Without a data locale the user's reads.
TEST(TextTyping, DataLocaleReadsTheTextsUserLocaleGivesTheFormats) {
  // One user-and-data combination with the cases that must type under it.
  struct TScenario {
    const char* Name;
    TLocaleSettings Typing;
    std::vector<TTypingCase> Cases;
  };
  // With US data a German user gets "55.854" as 55.854 and the German "dd.mm.yyyy hh:mm" formats,
  // and only the user's "€" counts as currency; with German data a US user gets "7.3" as 73; with
  // no data locale the German user reads "56.6447" as text, since its group after "." has four
  // digits.
  const TScenario scenarios[] = {
      {"German user, United States data",
       DataTypingLocale(GermanLocale(), UsLocale()),
       {
           {"7.3", TKind::Number, 7.3, nullptr},
           {"55.854", TKind::Number, 55.854, nullptr},
           {"56.6447", TKind::Number, 56.6447, nullptr},
           {"1,234.5", TKind::Number, 1234.5, nullptr},
           {"1,5", TKind::Number, 15, nullptr},
           {"12.5%", TKind::Number, 0.125, "0.00%"},
           {"1.5e3", TKind::Number, 1500, "0.00E+00"},
           {"2018-06-08 00:15", TKind::Date, k2018Jun08 + 15 * kMinute, "dd.mm.yyyy hh:mm"},
           {"6/8/2018", TKind::Date, k2018Jun08, "dd.mm.yyyy"},
           {"6/8/2018 10:15 PM", TKind::Date, k2018Jun08 + 22 * kHour + 15 * kMinute,
            "dd.mm.yyyy hh:mm"},
           // Amounts are the user's currency, written in the user's way.
           {"12.50 €", TKind::Number, 12.5, "###,###.00\\ €;[Red]-###,###.00\\ €"},
           {"$12.50", TKind::String, 0, nullptr},
       }},
      {"United States user, German data",
       DataTypingLocale(UsLocale(), GermanLocale()),
       {
           {"7,3", TKind::Number, 7.3, nullptr},
           {"7.3", TKind::Number, 73, nullptr},
           {"1.234,5", TKind::Number, 1234.5, nullptr},
           {"12,5%", TKind::Number, 0.125, "0.00%"},
           {"08.06.2018", TKind::Date, k2018Jun08, "M/d/yyyy"},
           {"08.06.2018 22:15", TKind::Date, k2018Jun08 + 22 * kHour + 15 * kMinute,
            "M/d/yyyy h:mm AM/PM"},
           {"$12,50", TKind::Number, 12.5, "$###,###.00_);[Red]\\($###,###.00\\)"},
           {"12,50 €", TKind::String, 0, nullptr},
       }},
      {"German user, no data locale",
       GermanLocale(),
       {
           {"7.3", TKind::Number, 73, nullptr},
           {"55.854", TKind::Number, 55854, nullptr},
           {"56.6447", TKind::String, 0, nullptr},
           {"1,234.5", TKind::String, 0, nullptr},
           {"2018-06-08 00:15", TKind::Date, k2018Jun08 + 15 * kMinute, "dd.mm.yyyy hh:mm"},
       }},
  };
  for (const TScenario& scenario : scenarios) {
    // The scenario name goes into every failure message of its cases.
    SCOPED_TRACE(scenario.Name);
    for (const TTypingCase& c : scenario.Cases) ExpectTyped(scenario.Typing, c);
  }
}

TEST(TextTyping, WithoutNumberStepsOnlyBooleansDatesAndTextRemain) {
  const TTypingCase cases[] = {
      {"12.5", TKind::String, 0, nullptr},
      {"1e5", TKind::String, 0, nullptr},
      {"TRUE", TKind::Boolean, 1, nullptr},
      {"6/8/2018", TKind::Date, k2018Jun08, "M/d/yyyy"},
  };
  for (const TTypingCase& c : cases) {
    // The last argument false turns number recognition off, the empty braces leaving the date and
    // time format arguments at their defaults; numbers then stay text while booleans and dates are
    // still recognised. Only the kind and the date value are checked.
    const TTypedText typed = TypeCellText(Utf8ToUtf16(c.Text), UsLocale(), {}, {}, false);
    EXPECT_EQ(typed.Kind, c.Kind) << c.Text;
    if (c.Kind == TKind::Date) {
      EXPECT_NEAR(typed.Number, c.Value, 1e-9) << c.Text;
    }
  }
}

}  // namespace
}  // namespace quarvel
