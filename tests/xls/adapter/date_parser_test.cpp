/*
 * Tests ParseDateTime, which turns typed text into a serial date-time under a locale or returns no
 * value. The serial counts days since 30 December 1899, with the time of day as a fraction. Five
 * locales are derived by editing the United States settings. Table-driven cases pair a locale kind
 * with a text: one table lists texts that must parse to a serial within 1e-9, the other texts that
 * must be refused. A last test covers a locale's own AM and PM designators.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/utf.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/text_typing.h"

namespace quarvel {
namespace {

// Fractions of a day, since the serial's integer part counts days and 12:00 is 0.5.
constexpr double kHour = 1.0 / 24;
constexpr double kMinute = 1.0 / (24 * 60);
constexpr double kSecond = 1.0 / (24 * 60 * 60);

// Known serial days (days since 30 December 1899).
constexpr double k1900Mar01 = 61;
// Dates a month apart differ by that month's length: 8 February to 8 March is 43167 - 43139 = 28
// days, and 8 March to 8 June is 31 + 30 + 31 = 92.
constexpr double k2018Jun08 = 43259;
constexpr double k2018Mar08 = 43167;
constexpr double k2018Feb08 = 43139;
constexpr double k2018Sep08 = 43351;
// 2020 and 2000 are leap years, 2000 despite being divisible by 100, so both 29 Februaries are
// valid.
constexpr double k2020Feb29 = 43890;
constexpr double k2000Feb29 = 36585;
// These bound the two-digit year window the cases rely on: "1/1/30" reads as 1930 and "12/31/29"
// as 2029.
constexpr double k1930Jan01 = 10959;
constexpr double k2029Dec31 = 47483;
// The largest date among the accepted cases.
constexpr double k9999Dec31 = 2958465;

// A day-first locale with decimal comma, '.' as date separator and local month names; its AM and
// PM designators are emptied, and the designator test sets its own.
TLocaleSettings GermanLocale() {
  TLocaleSettings locale = UnitedStatesLocale();
  locale.DecimalSeparator = u',';
  locale.ThousandSeparator = u'.';
  locale.DateSeparator = u'.';
  locale.DateOrder = TDateOrder::DMY;
  locale.ShortDateFormat = u"dd.mm.yyyy";
  locale.ShortTimeFormat = u"hh:mm";
  locale.MonthNames = {u"Januar", u"Februar", u"März",      u"April",   u"Mai",      u"Juni",
                       u"Juli",   u"August",  u"September", u"Oktober", u"November", u"Dezember"};
  locale.AbbrevMonthNames = {u"Jan", u"Feb", u"Mär", u"Apr", u"Mai", u"Jun",
                             u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};
  locale.AmDesignator.clear();
  locale.PmDesignator.clear();
  return locale;
}

// Dates like Germany's, times with "." like Finland's ("10.15").
TLocaleSettings DottedTimeLocale() {
  TLocaleSettings locale = GermanLocale();
  // '.' now separates both date parts and time parts, so "12.30" parses as 12:30 here while the
  // United States locale refuses it.
  locale.TimeSeparator = u'.';
  locale.ShortTimeFormat = u"hh.mm";
  return locale;
}

TLocaleSettings FrenchLocale() {
  // Built on the German locale, so the day-first order and decimal comma remain; several
  // abbreviations end in a dot, as "févr." in the accepted cases shows.
  TLocaleSettings locale = GermanLocale();
  locale.DateSeparator = u'/';
  locale.MonthNames = {u"janvier", u"février", u"mars",      u"avril",   u"mai",      u"juin",
                       u"juillet", u"août",    u"septembre", u"octobre", u"novembre", u"décembre"};
  locale.AbbrevMonthNames = {u"janv.", u"févr.", u"mars",  u"avr.", u"mai",  u"juin",
                             u"juil.", u"août",  u"sept.", u"oct.", u"nov.", u"déc."};
  return locale;
}

TLocaleSettings YearFirstLocale() {
  // Year-first with '-', so "18-06-08" reads as 2018 June 8 here.
  TLocaleSettings locale = UnitedStatesLocale();
  locale.DateOrder = TDateOrder::YMD;
  locale.DateSeparator = u'-';
  return locale;
}

enum class TLocaleKind { UnitedStates, German, DottedTime, French, YearFirst };

// A fresh locale is built for each case; UnitedStates has no case of its own and takes the default
// branch.
TLocaleSettings LocaleOf(TLocaleKind kind) {
  switch (kind) {
    case TLocaleKind::German:
      return GermanLocale();
    case TLocaleKind::DottedTime:
      return DottedTimeLocale();
    case TLocaleKind::French:
      return FrenchLocale();
    case TLocaleKind::YearFirst:
      return YearFirstLocale();
    default:
      return UnitedStatesLocale();
  }
}

struct TAcceptedCase {
  // The locale the text is parsed under, the UTF-8 text, and the serial it must yield.
  TLocaleKind Locale;
  const char* Text;
  double Serial;
};

TEST(DateParser, AcceptsTheDatesAndTimesUsersType) {
  using enum TLocaleKind;
  // The ISO forms parse in every locale, and month names match in any letter case; "1899-12-30
  // 00:00" is serial 0, the start of the count.
  const TAcceptedCase cases[] = {
      // Numeric dates in the locale's order, ISO dates everywhere.
      {UnitedStates, "1900-03-01", k1900Mar01},
      {UnitedStates, "2018-06-08", k2018Jun08},
      {UnitedStates, "2018/6/8", k2018Jun08},
      {UnitedStates, "6/8/2018", k2018Jun08},
      {UnitedStates, "06-08-2018", k2018Jun08},
      {UnitedStates, "6.8.2018", k2018Jun08},
      {UnitedStates, "06/08/18", k2018Jun08},
      {UnitedStates, "  6/8/2018\t", k2018Jun08},
      {UnitedStates, "2/29/2020", k2020Feb29},
      {UnitedStates, "2/29/2000", k2000Feb29},
      {UnitedStates, "1/1/30", k1930Jan01},
      {UnitedStates, "12/31/29", k2029Dec31},
      {UnitedStates, "12/31/9999", k9999Dec31},
      {German, "08.06.2018", k2018Jun08},
      {German, "8/6/2018", k2018Jun08},
      {German, "2018-06-08", k2018Jun08},
      {YearFirst, "18-06-08", k2018Jun08},
      // Month names and abbreviations, English and the locale's, any case.
      {UnitedStates, "8 June 2018", k2018Jun08},
      {UnitedStates, "June 8, 2018", k2018Jun08},
      {UnitedStates, "8-Jun-18", k2018Jun08},
      {UnitedStates, "8-JUN-2018", k2018Jun08},
      {UnitedStates, "2018-Jun-08", k2018Jun08},
      {UnitedStates, "Sept 8 2018", k2018Sep08},
      {German, "8. Juni 2018", k2018Jun08},
      {German, "8. märz 2018", k2018Mar08},
      {German, "8-Mär-18", k2018Mar08},
      {German, "8 March 2018", k2018Mar08},
      {French, "8 févr. 2018", k2018Feb08},
      {French, "8 FÉVRIER 2018", k2018Feb08},
      // Times alone.
      {UnitedStates, "12:00", 0.5},
      {UnitedStates, "0:00", 0},
      {UnitedStates, "10:15", 10 * kHour + 15 * kMinute},
      {UnitedStates, "23:59:59", 23 * kHour + 59 * kMinute + 59 * kSecond},
      {UnitedStates, "10:15 PM", 22 * kHour + 15 * kMinute},
      {UnitedStates, "10:15pm", 22 * kHour + 15 * kMinute},
      {UnitedStates, "12:00 AM", 0},
      {UnitedStates, "12:30 pm", 12 * kHour + 30 * kMinute},
      {German, "10:15", 10 * kHour + 15 * kMinute},
      {DottedTime, "12.30", 12 * kHour + 30 * kMinute},
      // Dates with times.
      {UnitedStates, "1899-12-30 00:00", 0},
      {UnitedStates, "2018-06-08 10:15", k2018Jun08 + 10 * kHour + 15 * kMinute},
      {UnitedStates, "2018-06-08T10:15:30", k2018Jun08 + 10 * kHour + 15 * kMinute + 30 * kSecond},
      {UnitedStates, "6/8/2018  10:15 PM", k2018Jun08 + 22 * kHour + 15 * kMinute},
      {UnitedStates, "June 8, 2018 10:15", k2018Jun08 + 10 * kHour + 15 * kMinute},
      {German, "8.6.18 10:15", k2018Jun08 + 10 * kHour + 15 * kMinute},
      {DottedTime, "8.6.2018 10.15", k2018Jun08 + 10 * kHour + 15 * kMinute},
      // The ISO forms in their other spellings, in locales of every order.
      {German, "2018/06/08 23:59:59", k2018Jun08 + 23 * kHour + 59 * kMinute + 59 * kSecond},
      {UnitedStates, "2018.06.08", k2018Jun08},
      {YearFirst, "2020-02-29T00:00", k2020Feb29},
  };
  for (const TAcceptedCase& c : cases) {
    // Texts are converted from UTF-8, so accented month names such as "févr." reach the parser as
    // UTF-16; the tolerance allows for day fractions that are not exact in binary.
    const std::optional<double> serial = ParseDateTime(Utf8ToUtf16(c.Text), LocaleOf(c.Locale));
    // ASSERT stops at the first refused text before the optional is dereferenced.
    ASSERT_TRUE(serial.has_value()) << c.Text;
    EXPECT_NEAR(*serial, c.Serial, 1e-9) << c.Text;
  }
}

struct TRefusedCase {
  TLocaleKind Locale;
  const char* Text;
};

TEST(DateParser, RefusesTextsThatAreNoValidDateOrTime) {
  using enum TLocaleKind;
  // "2/29/1900" fails because 1900 is not a leap year, "24:00" and "10:15:60" because hours end at
  // 23 and seconds at 59, and "1899-12-29" because it precedes serial 0; with 12:00 AM accepted,
  // "0:30 AM" and "13:00 PM" show that hours with a designator run from 1 to 12.
  const TRefusedCase cases[] = {
      // Not dates at all.
      {UnitedStates, ""},
      {UnitedStates, "   "},
      {UnitedStates, "abc"},
      {UnitedStates, "June"},
      {UnitedStates, "12"},
      {UnitedStates, "1e5"},
      {UnitedStates, "-6/8/2018"},
      {UnitedStates, "1,2,3"},
      {UnitedStates, "6/8/2018 and more text to make it longer than any date"},
      // Dotted numbers: no time separator in this locale, and no year.
      {UnitedStates, "12.30"},
      {UnitedStates, "1.2.3.4"},
      // Out of range.
      {UnitedStates, "32/1/2018"},
      {UnitedStates, "2/29/2019"},
      {UnitedStates, "2/29/1900"},
      {UnitedStates, "2018-13-01"},
      {UnitedStates, "2018-06-31"},
      {UnitedStates, "0/8/2018"},
      {UnitedStates, "1899-12-29"},
      {UnitedStates, "13:61"},
      {UnitedStates, "24:00"},
      {UnitedStates, "10:15:60"},
      {UnitedStates, "0:30 AM"},
      {UnitedStates, "13:00 PM"},
      // Shapes we do not guess at.
      {UnitedStates, "6/8"},
      {German, "12.5"},
      {UnitedStates, "June 2018"},
      {UnitedStates, "13/6/2018"},
      {German, "6/13/2018"},
      {UnitedStates, "1/2/3"},
      {UnitedStates, "6/8/018"},
      {UnitedStates, "6/8-2018"},
      {UnitedStates, "6 8 2018"},
      {UnitedStates, "8 Foo 2018"},
      {UnitedStates, "10:5"},
      {UnitedStates, "3:1"},
      {UnitedStates, "10:15 XM"},
      {UnitedStates, "10:15 2018-06-08"},
      {UnitedStates, "6/8/2018T10:15"},
      {UnitedStates, "2018-06-08T"},
      {UnitedStates, "2019-02-29 10:15"},
      {UnitedStates, "2018-06-08 24:00"},
      {UnitedStates, "2018-06-08T10:60"},
      {UnitedStates, "2018-06-08 10:15:60"},
      {UnitedStates, "2018-06/08"},
      {UnitedStates, "2018-06-08x10:15"},
  };
  // EXPECT rather than ASSERT, so one run reports every text wrongly accepted.
  for (const TRefusedCase& c : cases) {
    EXPECT_FALSE(ParseDateTime(Utf8ToUtf16(c.Text), LocaleOf(c.Locale)).has_value()) << c.Text;
  }
}

TEST(DateParser, AcceptsTheLocaleDesignatorsBesideTheEnglishOnes) {
  TLocaleSettings locale = GermanLocale();
  // German designators are set on a copy; "10:15 nachm." then reads as 22:15, while the United
  // States locale, having only English designators, refuses it.
  locale.AmDesignator = u"vorm.";
  locale.PmDesignator = u"nachm.";
  const std::optional<double> serial = ParseDateTime(u"10:15 nachm.", locale);
  ASSERT_TRUE(serial.has_value());
  EXPECT_NEAR(*serial, 22 * kHour + 15 * kMinute, 1e-9);
  EXPECT_TRUE(ParseDateTime(u"10:15 PM", UnitedStatesLocale()).has_value());
  EXPECT_FALSE(ParseDateTime(u"10:15 nachm.", UnitedStatesLocale()).has_value());
}

}  // namespace
}  // namespace quarvel
