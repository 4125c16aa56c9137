#pragma once
// The user's regional settings that decide how cell texts are typed: separators, currency,
// short date and time formats and month names.
//
// ShortDateFormat and ShortTimeFormat are number format texts in the spreadsheet's notation
// ("dd.mm.yyyy", "hh:mm"; m and mm stand for months and minutes alike), ready to be stored as a
// cell's number format. The one exception is the 12-hour clock's designator: a time format may
// write it "AMPM", which the text typing turns into the spreadsheet's "AM/PM" (user-given time
// formats may use the same spelling).

#include <array>
#include <string>
#include <string_view>

namespace quarvel {

/// Order of day, month and year in the locale's short date.
enum class TDateOrder { MDY, DMY, YMD };

struct TLocaleSettings {
  std::u16string CurrencyString;  // "$", "€"
  int CurrencyFormat = 0;         // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int CurrencyDecimals = 2;
  int NegCurrencyFormat = 0;          // 0 to 15, the usual Windows coding
  char16_t ThousandSeparator = u',';  // 0 when the locale groups without a separator
  char16_t DecimalSeparator = u'.';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  std::u16string ShortDateFormat;  // "M/d/yyyy"
  std::u16string ShortTimeFormat;  // "h:mm AMPM"
  TDateOrder DateOrder = TDateOrder::MDY;
  std::array<std::u16string, 12> MonthNames;        // locale's full month names
  std::array<std::u16string, 12> AbbrevMonthNames;  // locale's abbreviated month names
  std::u16string AmDesignator;                      // "AM"; empty when the locale has none
  std::u16string PmDesignator;                      // "PM"
};

/// United States English: what the C and POSIX locales give.
TLocaleSettings UnitedStatesLocale();

/// The settings of the locale the environment names (LC_ALL, else LC_NUMERIC / LC_MONETARY /
/// LC_TIME, else LANG), read through the C library; United States English for C and POSIX.
TLocaleSettings LocaleFromEnvironment();

/// The settings of the locale `name` names, read through the C library as LocaleFromEnvironment
/// reads the environment's. POSIX names ("de_DE", "de_DE.UTF-8") and language tags ("de-DE",
/// "en-US") alike; "C" and "POSIX" give United States English. Fails, naming `name`, when the
/// system has no such locale.
TLocaleSettings LocaleFromName(std::string_view name);

/// The settings that type texts written in the convention of `data` for a user of `user`:
/// `data`'s decimal and thousand separators, date order, date and time separators, month names
/// and AM/PM designators read the texts, while the number formats written (short date and time
/// formats, the currency and its format) stay `user`'s.
TLocaleSettings DataTypingLocale(const TLocaleSettings& user, const TLocaleSettings& data);

/// Takes ShortDateFormat, DateSeparator and DateOrder from a C-library date format ("%d.%m.%Y"
/// gives "dd.mm.yyyy", '.', DMY). The year is always shown with four digits; the United States
/// "%m/%d/%Y" gives the familiar "M/d/yyyy". A format that lacks a day, month or year changes
/// nothing.
void ApplyStrftimeDateFormat(std::u16string_view date_format, TLocaleSettings& settings);

/// Takes ShortTimeFormat and TimeSeparator from a C-library time format ("%H:%M:%S" gives
/// "hh:mm", ':'): seconds and time zones are left out, a 12-hour clock gets "h" and "AMPM".
/// `ampm_format` stands for "%r". A format that lacks hours or minutes changes nothing.
void ApplyStrftimeTimeFormat(std::u16string_view time_format, std::u16string_view ampm_format,
                             TLocaleSettings& settings);

}  // namespace quarvel
