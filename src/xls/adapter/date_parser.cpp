// Reads the dates and times a user of the locale types into serial values.
//
// Accepted, with optional blanks around:
//   dates  day, month and year as numbers in the locale's order, joined by one separator used
//          twice ("/", "-", "." or the locale's date separator): "6/8/2018", "08.06.2018";
//          year first with four digits whatever the locale: "2018-06-08", "2018/6/8";
//          a month name or abbreviation, English or the locale's, in any case: "8 June 2018",
//          "8. Juni 2018", "8-Jun-18", "June 8, 2018", "2018-Jun-08".
//          Years have four digits or two (00-29 are 2000-2029, 30-99 are 1930-1999). A day and
//          month without a year are refused: the value would change with the year of the export,
//          and texts like "1-2" or "3.4" are more often codes or versions than dates.
//          A day and month are never swapped to make a date valid ("13/6/2018" is no June date
//          in a month-first locale).
//   times  h:mm or h:mm:ss (":" or the locale's time separator, minutes and seconds with two
//          digits), with an optional AM/PM designator (English or the locale's, any case, blank
//          optional): hours 0-23, or 1-12 with a designator.
//   both   a date, blanks and a time; an ISO date may also be joined to its time by "T".
// Serial values count days from 30 December 1899; dates before it are refused, as the workbook
// has no way to show them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "xls/adapter/text_typing.h"

namespace quarvel {
namespace {

constexpr size_t kMaxDateTextLength = 48;  // longer texts are not dates; keeps refusals cheap

constexpr std::u16string_view kAm = u"am";
constexpr std::u16string_view kPm = u"pm";
constexpr std::u16string_view kSept = u"sept";

constexpr std::array<std::u16string_view, 12> kEnglishMonthNames = {
    u"january", u"february", u"march",     u"april",   u"may",      u"june",
    u"july",    u"august",   u"september", u"october", u"november", u"december"};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x202F; }

bool IsBlankOrControl(char16_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x202F; }

// Letters for the purpose of a first-character check: ASCII letters and everything beyond ASCII.
bool IsLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c >= 0x80;
}

// Lower case for the scripts month names are written in (Latin, Greek, Cyrillic).
char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB) ||
      (c >= 0x410 && c <= 0x42F)) {
    return static_cast<char16_t>(c + 0x20);
  }
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x178 && c != 0x17F) {
    const bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_pairs ? (c % 2 == 1) : (c % 2 == 0)) return static_cast<char16_t>(c + 1);
  }
  return c;
}

bool EqualsFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// A locale month name compared without the dot some abbreviations end with ("janv.").
bool MatchesMonthName(std::u16string_view word, std::u16string_view name) {
  while (!name.empty() && name.back() == u'.') name.remove_suffix(1);
  return !name.empty() && EqualsFolded(word, name);
}

// Month 1-12 of an English or locale month name or abbreviation; 0 when the word is none.
int MonthOfWord(std::u16string_view word, const TLocaleSettings& locale) {
  for (int month = 0; month < 12; ++month) {
    const std::u16string_view english = kEnglishMonthNames[month];
    if (EqualsFolded(word, english) || EqualsFolded(word, english.substr(0, 3)) ||
        (month == 8 && EqualsFolded(word, kSept)) ||
        MatchesMonthName(word, locale.MonthNames[month]) ||
        MatchesMonthName(word, locale.AbbrevMonthNames[month])) {
      return month + 1;
    }
  }
  return 0;
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

// Days from 1 January 1970 in the proleptic Gregorian calendar.
constexpr int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

constexpr int64_t kSerialZero = DaysFromCivil(1899, 12, 30);

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int NumberOf(std::u16string_view digits) {
  int value = 0;
  for (char16_t c : digits) value = value * 10 + (c - u'0');
  return value;
}

// The serial day of a validated date, or nothing. `year_digits` decides two-digit expansion.
std::optional<double> SerialDay(std::u16string_view year_text, int month,
                                std::u16string_view day_text) {
  if (year_text.size() != 2 && year_text.size() != 4) return std::nullopt;
  if (day_text.empty() || day_text.size() > 2) return std::nullopt;
  int year = NumberOf(year_text);
  if (year_text.size() == 2) year += year < 30 ? 2000 : 1900;
  const int day = NumberOf(day_text);
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  const int64_t serial = DaysFromCivil(year, month, day) - kSerialZero;
  if (serial < 0) return std::nullopt;
  return static_cast<double>(serial);
}

struct TDateItem {
  enum class TKind { Number, Word, Separator };
  TKind Kind;
  std::u16string_view Text;
};

// The locale's date and time separators, each kept only where it can act as one.
struct TSeparators {
  explicit TSeparators(const TLocaleSettings& locale)
      : Date(locale.DateSeparator),
        Time(locale.TimeSeparator),
        HasDate(Date != 0 && !IsDigit(Date)),
        HasTime(Time != 0 && !IsDigit(Time) && !IsBlank(Time)) {}
  char16_t Date;
  char16_t Time;
  bool HasDate;
  bool HasTime;
};

// Tab, blank, ",", "-", ".", "/": the ASCII characters that join the parts of a date.
constexpr uint64_t kAsciiDateSeparators = (uint64_t{1} << '\t') | (uint64_t{1} << ' ') |
                                          (uint64_t{1} << ',') | (uint64_t{1} << '-') |
                                          (uint64_t{1} << '.') | (uint64_t{1} << '/');

inline bool IsDateSeparator(char16_t c, const TSeparators& separators) {
  if (c < 64) {
    if ((kAsciiDateSeparators >> c) & 1) return true;
  } else if (c == 0x00A0 || c == 0x202F) {
    return true;
  }
  return separators.HasDate && c == separators.Date;
}

inline bool IsTimeSeparator(char16_t c, const TSeparators& separators) {
  return c == u':' || (separators.HasTime && c == separators.Time);
}

// A date alone. `year_first` tells whether it began with a four-digit year (ISO style).
std::optional<double> ParseDate(std::u16string_view text, const TLocaleSettings& locale,
                                const TSeparators& separators, bool* year_first) {
  std::array<TDateItem, 5> items;
  size_t count = 0;
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  while (p != end) {
    // Three parts with a separator between each two.
    if (count == items.size()) return std::nullopt;
    const char16_t* const start = p;
    TDateItem::TKind kind;
    if (IsDigit(*p)) {
      kind = TDateItem::TKind::Number;
      do ++p;
      while (p != end && IsDigit(*p));
      if (p - start > 4) return std::nullopt;
    } else if (IsDateSeparator(*p, separators)) {
      kind = TDateItem::TKind::Separator;
      do ++p;
      while (p != end && IsDateSeparator(*p, separators));
      if (p - start > 3) return std::nullopt;
    } else {
      kind = TDateItem::TKind::Word;
      do {
        if (*p < 0x20 || *p == u':') return std::nullopt;
        ++p;
      } while (p != end && !IsDigit(*p) && !IsDateSeparator(*p, separators));
    }
    if ((kind == TDateItem::TKind::Separator) != (count % 2 == 1)) return std::nullopt;
    items[count++] = {kind, std::u16string_view(start, static_cast<size_t>(p - start))};
  }
  if (count != 5) return std::nullopt;
  const TDateItem& a = items[0];
  const TDateItem& b = items[2];
  const TDateItem& c = items[4];
  using K = TDateItem::TKind;
  *year_first = a.Kind == K::Number && a.Text.size() == 4;
  if (a.Kind == K::Number && b.Kind == K::Number && c.Kind == K::Number) {
    // Numbers only: one separator character, the same twice; blanks and commas do not join them.
    const std::u16string_view s1 = items[1].Text;
    const std::u16string_view s2 = items[3].Text;
    if (s1.size() != 1 || s2.size() != 1 || s1[0] != s2[0] || IsBlank(s1[0]) || s1[0] == u',') {
      return std::nullopt;
    }
    if (*year_first) return SerialDay(a.Text, b.Text.size() <= 2 ? NumberOf(b.Text) : 0, c.Text);
    switch (locale.DateOrder) {
      case TDateOrder::MDY:
        return SerialDay(c.Text, a.Text.size() <= 2 ? NumberOf(a.Text) : 0, b.Text);
      case TDateOrder::DMY:
        return SerialDay(c.Text, b.Text.size() <= 2 ? NumberOf(b.Text) : 0, a.Text);
      case TDateOrder::YMD:
        return SerialDay(a.Text, b.Text.size() <= 2 ? NumberOf(b.Text) : 0, c.Text);
    }
    return std::nullopt;
  }
  if (a.Kind == K::Number && b.Kind == K::Word && c.Kind == K::Number) {
    const int month = MonthOfWord(b.Text, locale);
    if (month == 0) return std::nullopt;
    return *year_first ? SerialDay(a.Text, month, c.Text) : SerialDay(c.Text, month, a.Text);
  }
  if (a.Kind == K::Word && b.Kind == K::Number && c.Kind == K::Number) {
    const int month = MonthOfWord(a.Text, locale);
    if (month == 0) return std::nullopt;
    return SerialDay(c.Text, month, b.Text);
  }
  return std::nullopt;
}

// The number of `min_digits` to `max_digits` digits at `i`, not followed by another digit.
inline bool ReadTimeNumber(std::u16string_view text, size_t& i, size_t min_digits,
                           size_t max_digits, int& value) {
  const size_t start = i;
  int number = 0;
  while (i < text.size() && IsDigit(text[i]) && i - start < max_digits) {
    number = number * 10 + (text[i] - u'0');
    ++i;
  }
  if (i - start < min_digits || (i < text.size() && IsDigit(text[i]))) return false;
  value = number;
  return true;
}

// A time of day alone, as the fraction of a day.
std::optional<double> ParseTime(std::u16string_view text, const TLocaleSettings& locale,
                                const TSeparators& separators) {
  size_t i = 0;
  int hour = 0;
  if (!ReadTimeNumber(text, i, 1, 2, hour) || i >= text.size() ||
      !IsTimeSeparator(text[i], separators)) {
    return std::nullopt;
  }
  const char16_t separator = text[i++];
  int minute = 0;
  if (!ReadTimeNumber(text, i, 2, 2, minute)) return std::nullopt;
  int second = 0;
  if (i < text.size() && text[i] == separator) {
    ++i;
    if (!ReadTimeNumber(text, i, 2, 2, second)) return std::nullopt;
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::u16string_view designator = text.substr(i);
  int hour24 = hour;
  if (!designator.empty()) {
    const bool am = EqualsFolded(designator, kAm) ||
                    (!locale.AmDesignator.empty() && EqualsFolded(designator, locale.AmDesignator));
    const bool pm = EqualsFolded(designator, kPm) ||
                    (!locale.PmDesignator.empty() && EqualsFolded(designator, locale.PmDesignator));
    if (!am && !pm) return std::nullopt;
    if (hour < 1 || hour > 12) return std::nullopt;
    hour24 = (hour % 12) + (pm ? 12 : 0);
  } else if (hour > 23) {
    return std::nullopt;
  }
  if (minute > 59 || second > 59) return std::nullopt;
  return (hour24 * 3600.0 + minute * 60.0 + second) / 86400.0;
}

bool AreDigits(std::u16string_view text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

// "yyyy-mm-dd" ("/" or "." may stand for "-", the same twice), alone or with a 24-hour time
// "hh:mm" or "hh:mm:ss" after a blank or "T": the form of most downloaded data, the same in
// every locale and read here in one go. Nothing for any other form or a date or time out of
// range, which the general reading then refuses in the same way.
std::optional<double> ParseIsoDateTime(std::u16string_view text) {
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
  const char16_t separator = text[4];
  if ((separator != u'-' && separator != u'/' && separator != u'.') || text[7] != separator ||
      !AreDigits(text, 0, 4) || !AreDigits(text, 5, 2) || !AreDigits(text, 8, 2)) {
    return std::nullopt;
  }
  const std::optional<double> date =
      SerialDay(text.substr(0, 4), NumberOf(text.substr(5, 2)), text.substr(8, 2));
  if (!date || text.size() == 10) return date;
  if ((text[10] != u' ' && text[10] != u'T') || !AreDigits(text, 11, 2) || text[13] != u':' ||
      !AreDigits(text, 14, 2)) {
    return std::nullopt;
  }
  int second = 0;
  if (text.size() == 19) {
    if (text[16] != u':' || !AreDigits(text, 17, 2)) return std::nullopt;
    second = NumberOf(text.substr(17, 2));
  }
  const int hour = NumberOf(text.substr(11, 2));
  const int minute = NumberOf(text.substr(14, 2));
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return *date + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

}  // namespace

std::optional<double> ParseDateTime(std::u16string_view text, const TLocaleSettings& locale) {
  text = TrimBlanks(text);
  if (std::optional<double> iso = ParseIsoDateTime(text)) return iso;
  // Cheap refusals first: most texts that reach here are words, not dates.
  if (text.empty() || text.size() > kMaxDateTextLength) return std::nullopt;
  if (!IsDigit(text[0]) && !IsLetter(text[0])) return std::nullopt;
  const TSeparators separators(locale);
  if (!IsDigit(text[0])) {
    // Beginning with a word, only a month name followed by a separator can make a date
    // ("June 8, 2018"); a word that runs into digits or to the end makes none.
    size_t word_end = 1;
    while (word_end < text.size() && !IsDigit(text[word_end]) &&
           !IsDateSeparator(text[word_end], separators)) {
      ++word_end;
    }
    if (word_end == text.size() || IsDigit(text[word_end])) return std::nullopt;
  }
  // Which of the characters below 64 the text has (digits and ":" among them); a time separator
  // beyond that is looked for apart.
  const bool time_separator_in_mask = separators.HasTime && separators.Time < 64;
  const bool time_separator_apart = separators.HasTime && separators.Time >= 64;
  uint64_t ascii = 0;
  bool has_time_separator = false;
  for (char16_t c : text) {
    if (c < 64) {
      ascii |= uint64_t{1} << c;
    } else {
      has_time_separator = has_time_separator || (time_separator_apart && c == separators.Time);
    }
  }
  constexpr uint64_t kDigits = ((uint64_t{1} << 10) - 1) << '0';
  if ((ascii & kDigits) == 0) return std::nullopt;
  const bool has_colon = (ascii & (uint64_t{1} << ':')) != 0;
  has_time_separator = has_time_separator || has_colon ||
                       (time_separator_in_mask && (ascii & (uint64_t{1} << separators.Time)) != 0);
  bool year_first = false;
  // A time alone has its separator after one or two digits.
  const bool may_be_time = text.size() >= 4 && IsDigit(text[0]) &&
                           (IsTimeSeparator(text[1], separators) ||
                            (IsDigit(text[1]) && IsTimeSeparator(text[2], separators)));
  if (has_time_separator && may_be_time) {
    if (std::optional<double> time = ParseTime(text, locale, separators)) return time;
  }
  // A ":" that does not join the parts of a date ends every date.
  if (!has_colon || IsDateSeparator(u':', separators)) {
    if (std::optional<double> date = ParseDate(text, locale, separators, &year_first)) return date;
  }
  if (!has_time_separator) return std::nullopt;

  // A date and a time: split at each run of blanks, or at an ISO "T" between digits.
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (IsDigit(text[i])) continue;
    const bool blank_split = IsBlank(text[i]) && !IsBlank(text[i - 1]);
    const bool iso_split = text[i] == u'T' && IsDigit(text[i - 1]) && IsDigit(text[i + 1]);
    if (!blank_split && !iso_split) continue;
    const std::optional<double> date =
        ParseDate(text.substr(0, i), locale, separators, &year_first);
    if (!date || (iso_split && !year_first)) continue;
    size_t time_start = i + 1;
    while (blank_split && time_start < text.size() && IsBlank(text[time_start])) ++time_start;
    if (std::optional<double> time = ParseTime(text.substr(time_start), locale, separators)) {
      return *date + *time;
    }
  }
  return std::nullopt;
}

}  // namespace quarvel
