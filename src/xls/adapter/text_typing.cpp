#include "xls/adapter/text_typing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/utf.h"

namespace quarvel {
namespace {

constexpr std::u16string_view kExponentFormat = u"0.00E+00";      // built-in format 11
constexpr std::u16string_view kPercentFormat = u"0%";             // built-in format 9
constexpr std::u16string_view kPercentDecimalsFormat = u"0.00%";  // built-in format 10
constexpr std::u16string_view kFalse = u"FALSE";
constexpr std::u16string_view kTrue = u"TRUE";
constexpr std::u16string_view kAmPm = u"AMPM";
constexpr std::u16string_view kAmPmShown = u"AM/PM";

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The bit of a character below 64 in a set of such characters.
constexpr uint64_t Bit(char16_t c) { return uint64_t{1} << c; }

// Blanks a number may have around it and beside its sign or percent mark.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x202F; }

// What trimming removes: blanks and control characters.
bool IsBlankOrControl(char16_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x202F; }

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsUpperAscii(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i] >= u'a' && text[i] <= u'z' ? text[i] - 0x20 : text[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// Whether the thousand separators of `t` may be dropped: each must stand between digit groups
// of three ("1,234,567"), counted from the end of the integer part without its blanks and sign.
// An integer part of three characters or fewer has no grouping position to check; there a
// separator only has to stand between two digits ("1,5" reads 15).
bool SeparatorsGroupDigits(std::u16string_view t, char16_t thousand, char16_t decimal) {
  const size_t decimal_pos = t.find(decimal);
  if (decimal_pos != std::u16string_view::npos &&
      t.find(thousand, decimal_pos) != std::u16string_view::npos) {
    return false;
  }
  std::u16string_view integer = TrimBlanks(t.substr(0, decimal_pos));
  if (!integer.empty() && (integer[0] == u'-' || integer[0] == u'+')) integer.remove_prefix(1);
  if (integer.find(thousand) == std::u16string_view::npos) return true;
  if (integer.size() <= 3) {
    for (size_t i = 0; i < integer.size(); ++i) {
      if (integer[i] == thousand && (i == 0 || i + 1 == integer.size() ||
                                     !IsDigit(integer[i - 1]) || !IsDigit(integer[i + 1]))) {
        return false;
      }
    }
    return true;
  }
  size_t group_digits = 0;
  bool first_group = true;
  for (char16_t c : integer) {
    if (c == thousand) {
      if (group_digits == 0 || group_digits > 3 || (!first_group && group_digits != 3))
        return false;
      first_group = false;
      group_digits = 0;
    } else if (IsDigit(c)) {
      ++group_digits;
    } else {
      return false;
    }
  }
  return group_digits == 3;
}

bool IsExponentMark(char16_t c) { return c == u'e' || c == u'E'; }

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Up to this many digits the digits as an integer are a double exactly (10^15 < 2^53).
constexpr int kExactDigits = 15;

// The number a text spells with the locale's decimal separator: optional blanks, an optional
// sign, digits with at most one decimal separator, an optional exponent, optional blanks.
// Thousand separators are skipped when they group the digits (SeparatorsGroupDigits); that check
// is made only for a text that has one where the parse meets it. Values beyond the double range
// (and underflows to zero) are not numbers. `buffer` takes the text in the C notation for
// from_chars, which no global locale can change; it needs as many characters as `n` has.
// `exponent` tells whether the number has an exponent.
bool ParseNumber(std::u16string_view n, char16_t thousand, char16_t decimal, char* buffer,
                 double& value, bool& exponent) {
  char* out = buffer;
  const char16_t* p = n.data();
  const char16_t* const end = p + n.size();
  while (p != end && IsBlank(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == u'-' || *p == u'+')) {
    negative = *p == u'-';
    if (negative) *out++ = '-';
    ++p;
  }
  const char* const digits_start = out;
  bool seen_decimal = false;
  int skip_thousands = -1;  // not yet known
  uint64_t mantissa = 0;    // the digits as an integer, while there are at most kExactDigits
  int fraction_digits = 0;
  for (; p != end; ++p) {
    const char16_t c = *p;
    if (IsDigit(c)) {
      *out++ = static_cast<char>(c);
      mantissa = mantissa * 10 + (c - u'0');
      fraction_digits += seen_decimal ? 1 : 0;
    } else if (c == decimal && decimal != 0 && !seen_decimal) {
      *out++ = '.';
      seen_decimal = true;
    } else if (c == thousand && thousand != 0 && !seen_decimal) {
      if (skip_thousands < 0) skip_thousands = SeparatorsGroupDigits(n, thousand, decimal) ? 1 : 0;
      if (skip_thousands == 0) break;
    } else {
      break;
    }
  }
  // At least one digit: what was written after the sign is digits and at most one point.
  const int digits = static_cast<int>(out - digits_start) - (seen_decimal ? 1 : 0);
  if (digits <= 0) return false;
  exponent = p != end && (*p == u'e' || *p == u'E');
  if (exponent) {
    *out++ = 'e';
    ++p;
    if (p != end && (*p == u'-' || *p == u'+')) *out++ = static_cast<char>(*p++);
    const char16_t* const exponent_start = p;
    for (; p != end && IsDigit(*p); ++p) *out++ = static_cast<char>(*p);
    if (p == exponent_start) return false;
  }
  while (p != end && IsBlank(*p)) ++p;
  if (p != end) return false;
  if (!exponent && digits <= kExactDigits) {
    // Both operands are exact, so the one rounding of the division gives the nearest double,
    // as from_chars does ("-0" stays negative zero).
    const double magnitude = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_digits];
    value = negative ? -magnitude : magnitude;
    return true;
  }
  const std::from_chars_result result = std::from_chars(buffer, out, value);
  return result.ec == std::errc{} && result.ptr == out && std::isfinite(value);
}

bool ParseNumber(std::u16string_view n, char16_t thousand, char16_t decimal, double& value,
                 bool& exponent) {
  // Most numbers are digits with a sign and a decimal separator at most: read those at once.
  // Anything else that may still be a number (blanks, thousand separators, an exponent, many
  // digits) takes the full reading below; anything else ends the number.
  const char16_t* p = n.data();
  const char16_t* const end = p + n.size();
  const bool negative = p != end && *p == u'-';
  if (p != end && (*p == u'-' || *p == u'+')) ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  int fraction_digits = 0;
  bool seen_decimal = false;
  for (; p != end; ++p) {
    const char16_t c = *p;
    if (IsDigit(c)) {
      mantissa = mantissa * 10 + (c - u'0');
      ++digits;
      fraction_digits += seen_decimal ? 1 : 0;
    } else if (c == decimal && decimal != 0 && !seen_decimal) {
      seen_decimal = true;
    } else {
      break;
    }
  }
  if (p == end) {
    if (digits == 0) return false;
    if (digits <= kExactDigits) {
      exponent = false;
      const double magnitude = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_digits];
      value = negative ? -magnitude : magnitude;
      return true;
    }
  } else if (*p != thousand && !IsExponentMark(*p) && !IsBlank(*p)) {
    return false;
  }
  constexpr size_t kSmall = 64;  // cell texts that are numbers are short
  if (n.size() <= kSmall) {
    char buffer[kSmall];
    return ParseNumber(n, thousand, decimal, buffer, value, exponent);
  }
  std::string buffer(n.size(), '\0');
  return ParseNumber(n, thousand, decimal, buffer.data(), value, exponent);
}

// A currency text inside a number format: symbols stand as they are ("$", "€"), anything with
// letters or characters that mean something in a format ("CHF", "kr.") goes in quotes.
std::u16string CurrencyInFormat(std::u16string_view currency) {
  bool plain = true;
  for (char16_t c : currency) {
    plain = plain && (c >= 0x80 || c == u'$' || c == u'-' || c == u'+' || c == u'/' || c == u'(' ||
                      c == u')' || c == u':' || c == u'!' || c == u'^' || c == u'&' || c == u'\'' ||
                      c == u'~' || c == u'{' || c == u'}' || c == u'<' || c == u'>' || c == u'=' ||
                      c == u' ');
  }
  if (plain) return std::u16string(currency);
  std::u16string quoted = u"\"";
  for (char16_t c : currency) {
    if (c != u'"') quoted += c;
  }
  return quoted + u"\"";
}

// The locale's currency number format; `decimals` shows the currency decimals.
std::u16string CurrencyFormat(const TLocaleSettings& locale, bool decimals) {
  std::u16string n = u"###,###";
  if (decimals && locale.CurrencyDecimals > 0) {
    n += u'.';
    n.append(static_cast<size_t>(locale.CurrencyDecimals), u'0');
  }
  const std::u16string c = CurrencyInFormat(locale.CurrencyString);
  const std::u16string_view space = u"\\ ";
  std::u16string f;
  f.reserve(4 * (n.size() + c.size()) + 24);
  auto add = [&f](std::initializer_list<std::u16string_view> parts) {
    for (std::u16string_view part : parts) f += part;
  };
  switch (locale.CurrencyFormat) {
    case 1:
      add({n, c});
      break;
    case 2:
      add({c, space, n});
      break;
    case 3:
      add({n, space, c});
      break;
    default:
      add({c, n});
      break;
  }
  const std::u16string_view red = u";[Red]";
  const std::u16string_view bracket_red = u"_);[Red]\\(";
  const std::u16string_view close = u"\\)";
  switch (locale.NegCurrencyFormat) {
    case 1:
      add({red, u"-", c, n});
      break;
    case 2:
      add({red, c, u"-", n});
      break;
    case 3:
      add({red, c, n, u"-"});
      break;
    case 4:
      add({bracket_red, n, c, close});
      break;
    case 5:
      add({red, u"-", n, c});
      break;
    case 6:
      add({red, n, u"-", c});
      break;
    case 7:
      add({red, n, c, u"-"});
      break;
    case 8:
      add({red, u"-", n, space, c});
      break;
    case 9:
      add({red, u"-", c, space, n});
      break;
    case 10:
      add({red, n, space, c, u"-"});
      break;
    case 11:
      add({red, c, space, n, u"-"});
      break;
    case 12:
      add({red, c, space, u"-", n});
      break;
    case 13:
      add({red, n, u"-", space, c});
      break;
    case 14:
      add({bracket_red, c, space, n, close});
      break;
    case 15:
      add({bracket_red, n, space, c, close});
      break;
    default:
      add({bracket_red, c, n, close});
      break;
  }
  return f;
}

// Numbers, percentages, currency amounts and numbers with an exponent; false when `s` is none.
bool TypeNumber(std::u16string_view s, const TLocaleSettings& locale, TTypedText& typed) {
  std::u16string_view t = s;
  bool has_percent = false;
  bool has_currency = false;
  const std::u16string_view currency = locale.CurrencyString;
  if (!t.empty() && t.front() == u'%') {
    t.remove_prefix(1);
    has_percent = true;
  } else if (t.size() >= 2 && t.back() == u'%') {
    t.remove_suffix(1);
    has_percent = true;
  } else if (!currency.empty() && t.size() >= currency.size()) {
    if (t.front() == currency.front() && t.starts_with(currency)) {
      t.remove_prefix(currency.size());
      has_currency = true;
    } else if (t.back() == currency.back() && t.ends_with(currency)) {
      t.remove_suffix(currency.size());
      has_currency = true;
    }
  }

  const char16_t thousand = locale.ThousandSeparator;
  const char16_t decimal = locale.DecimalSeparator;
  double value = 0;
  bool exponent = false;
  if (!ParseNumber(t, thousand, decimal, value, exponent)) return false;

  typed.Kind = TTypedText::TKind::Number;
  typed.Number = has_percent ? value / 100 : value;
  // The exponent mark: the first "e" of the text with its markers, from the second character on.
  // A number alone has one only in its exponent (or as a separator of an odd locale).
  bool has_exp = false;
  if (exponent || has_percent || has_currency || IsExponentMark(decimal) ||
      IsExponentMark(thousand)) {
    size_t first_e = 0;
    while (first_e < s.size() && !IsExponentMark(s[first_e])) ++first_e;
    has_exp = first_e < s.size() && first_e >= 1;
  }
  if (has_exp) {
    typed.NumberFormat.emplace(kExponentFormat);
  } else if (has_percent || has_currency) {
    const size_t decimal_pos = t.find(decimal);
    const bool shows_decimals = decimal_pos != std::u16string_view::npos && decimal_pos >= 1;
    if (has_percent) {
      typed.NumberFormat.emplace(shows_decimals ? kPercentDecimalsFormat : kPercentFormat);
    } else {
      thread_local std::u16string currency;  // the view given out refers to it
      currency = CurrencyFormat(locale, shows_decimals);
      typed.NumberFormat.emplace(currency);
    }
  }
  return true;
}

// Whether a trimmed text can begin a number: a number's first character is a digit, a sign,
// a separator, or a percent sign or the currency text that the number stands behind.
bool MayStartNumber(std::u16string_view s, const TLocaleSettings& locale) {
  if (s.empty()) return false;
  const char16_t c = s.front();
  return IsDigit(c) || c == u'-' || c == u'+' || c == u'%' || c == locale.DecimalSeparator ||
         c == locale.ThousandSeparator ||
         (!locale.CurrencyString.empty() && c == locale.CurrencyString.front());
}

bool IsNonNegativeInteger(std::u16string_view field) {
  if (field.empty()) return false;
  for (char16_t c : field) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Dotted numbers such as "12.30" that the date parser reads as a time of day are no dates.
bool IsDottedNumber(std::u16string_view s) {
  const size_t first_dot = s.find(u'.');
  if (first_dot == std::u16string_view::npos) return false;
  if (!IsNonNegativeInteger(s.substr(0, first_dot))) return false;
  const size_t second_dot = s.find(u'.', first_dot + 1);
  const std::u16string_view second =
      s.substr(first_dot + 1, second_dot == std::u16string_view::npos ? std::u16string_view::npos
                                                                      : second_dot - first_dot - 1);
  return IsNonNegativeInteger(second);
}

// A time format with the 12-hour designator "AMPM" (any case, outside quoted text) written the
// spreadsheet's way, "AM/PM".
void AppendTimeFormat(std::u16string_view format, std::u16string& out) {
  bool quoted = false;
  size_t copied = 0;  // what comes before is in `out`
  for (size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && (c == u'A' || c == u'a') && i + 4 <= format.size() &&
               EqualsUpperAscii(format.substr(i, 4), kAmPm)) {
      out.append(format.substr(copied, i - copied));
      out.append(kAmPmShown);
      i += 3;
      copied = i + 1;
    }
  }
  out.append(format.substr(copied));
}

// The number format of a date and/or time: the date format, then a blank and the time format
// when there is a time. A column of dates asks for the same one for every cell, so the last one
// made is kept.
const std::u16string& DateTimeFormat(std::u16string_view date_part, std::u16string_view time_part,
                                     bool has_time) {
  struct TKept {
    std::u16string DatePart;
    std::u16string TimePart;
    bool HasTime = false;
    bool Made = false;
    std::u16string Format;
  };
  thread_local TKept kept;
  if (kept.Made && kept.HasTime == has_time && SameText(kept.DatePart, date_part) &&
      SameText(kept.TimePart, time_part)) {
    return kept.Format;
  }
  kept.Made = false;
  kept.DatePart = date_part;
  kept.TimePart = time_part;
  kept.HasTime = has_time;
  kept.Format.clear();
  kept.Format.reserve(date_part.size() + time_part.size() + 4);
  kept.Format = date_part;
  if (has_time) {
    if (!kept.Format.empty()) kept.Format += u' ';
    AppendTimeFormat(time_part, kept.Format);
  }
  kept.Made = true;
  return kept.Format;
}

bool TypeDateTime(std::u16string_view s, const TLocaleSettings& locale,
                  const std::u16string_view& date_format, const std::u16string_view& time_format,
                  TTypedText& typed) {
  // Every date and time has a digit: most texts without one are words, refused here at once.
  if (std::none_of(s.begin(), s.end(), IsDigit)) return false;
  const std::optional<double> serial = ParseDateTime(s, locale);
  if (!serial) return false;
  const double day = std::trunc(*serial);
  if (day == 0 && IsDottedNumber(s)) return false;
  // The marks below 64 go into one mask; a locale separator beyond that is looked for apart.
  uint64_t date_marks = Bit(u'.') | Bit(u'/') | Bit(u'-');
  uint64_t time_marks = Bit(u':');
  const char16_t date_separator = locale.DateSeparator;
  const char16_t time_separator = locale.TimeSeparator;
  if (date_separator != 0 && date_separator < 64) date_marks |= Bit(date_separator);
  if (time_separator != 0 && time_separator < 64) time_marks |= Bit(time_separator);
  uint64_t ascii = 0;  // the characters below 64 the text has
  bool date_mark = false;
  bool time_mark = false;
  for (char16_t c : s) {
    if (c < 64) {
      ascii |= Bit(c);
    } else {
      date_mark = date_mark || c == date_separator;
      time_mark = time_mark || c == time_separator;
    }
  }
  date_mark = date_mark || (ascii & date_marks) != 0;
  time_mark = time_mark || (ascii & time_marks) != 0;
  const bool has_date = date_mark && day > 0;
  const bool has_time = time_mark;
  if (!has_date && !has_time) return false;

  const std::u16string_view date_part = date_format.empty() ? locale.ShortDateFormat : date_format;
  const std::u16string_view time_part = time_format.empty() ? locale.ShortTimeFormat : time_format;
  typed.NumberFormat.emplace(DateTimeFormat(has_date ? date_part : std::u16string_view(),
                                            has_time ? time_part : std::u16string_view(),
                                            has_time));
  typed.Kind = TTypedText::TKind::Date;
  typed.Number = *serial;
  return true;
}

}  // namespace

TTypedText TypeCellText(std::u16string_view text, const TLocaleSettings& locale,
                        const std::u16string_view& date_format,
                        const std::u16string_view& time_format, bool try_number) {
  const std::u16string_view s = Trim(text);
  TTypedText typed;
  if (try_number && MayStartNumber(s, locale) && TypeNumber(s, locale, typed)) return typed;
  if (EqualsUpperAscii(s, kFalse) || EqualsUpperAscii(s, kTrue)) {
    typed.Kind = TTypedText::TKind::Boolean;
    typed.Boolean = s.size() == 4;
    return typed;
  }
  if (TypeDateTime(s, locale, date_format, time_format, typed)) return typed;
  return typed;
}

}  // namespace quarvel
