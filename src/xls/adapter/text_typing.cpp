#include "xls/adapter/text_typing.h"

#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

namespace quarvel {
namespace {

constexpr std::u16string_view kExponentFormat = u"0.00E+00";      // built-in format 11
constexpr std::u16string_view kPercentFormat = u"0%";             // built-in format 9
constexpr std::u16string_view kPercentDecimalsFormat = u"0.00%";  // built-in format 10

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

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

// The number a text spells with the locale's decimal separator: optional blanks, an optional
// sign, digits with at most one decimal separator, an optional exponent, optional blanks.
// Thousand separators are skipped when `skip_thousands` is set. Values beyond the double range
// (and underflows to zero) are not numbers.
std::optional<double> ParseNumber(std::u16string_view n, char16_t thousand, char16_t decimal,
                                  bool skip_thousands) {
  // The text in the C notation for from_chars, which no global locale can change.
  // It is never longer than the text itself.
  std::array<char, 64> small;
  std::string large;
  if (n.size() > small.size()) large.resize(n.size());
  char* const first = large.empty() ? small.data() : large.data();
  size_t length = 0;
  auto put = [first, &length](char c) { first[length++] = c; };
  size_t i = 0;
  while (i < n.size() && IsBlank(n[i])) ++i;
  if (i < n.size() && (n[i] == u'-' || n[i] == u'+')) {
    if (n[i] == u'-') put('-');
    ++i;
  }
  size_t digits = 0;
  bool seen_decimal = false;
  for (; i < n.size(); ++i) {
    const char16_t c = n[i];
    if (IsDigit(c)) {
      put(static_cast<char>(c));
      ++digits;
    } else if (c == decimal && decimal != 0 && !seen_decimal) {
      put('.');
      seen_decimal = true;
    } else if (c == thousand && thousand != 0 && skip_thousands && !seen_decimal) {
      continue;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < n.size() && (n[i] == u'e' || n[i] == u'E')) {
    put('e');
    ++i;
    if (i < n.size() && (n[i] == u'-' || n[i] == u'+')) put(static_cast<char>(n[i++]));
    size_t exponent_digits = 0;
    for (; i < n.size() && IsDigit(n[i]); ++i, ++exponent_digits) put(static_cast<char>(n[i]));
    if (exponent_digits == 0) return std::nullopt;
  }
  while (i < n.size() && IsBlank(n[i])) ++i;
  if (i != n.size()) return std::nullopt;
  double value = 0;
  const std::from_chars_result result = std::from_chars(first, first + length, value);
  if (result.ec != std::errc{} || result.ptr != first + length || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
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

// Numbers, percentages, currency amounts and numbers with an exponent.
std::optional<TTypedText> TypeNumber(std::u16string_view s, const TLocaleSettings& locale) {
  std::u16string_view t = s;
  size_t first_e = 0;
  while (first_e < t.size() && t[first_e] != u'e' && t[first_e] != u'E') ++first_e;
  const bool has_exp = first_e < t.size() && first_e >= 1;
  bool has_percent = false;
  bool has_currency = false;
  const std::u16string_view currency = locale.CurrencyString;
  if (!t.empty() && t.front() == u'%') {
    t.remove_prefix(1);
    has_percent = true;
  } else if (t.size() >= 2 && t.back() == u'%') {
    t.remove_suffix(1);
    has_percent = true;
  } else if (!currency.empty() && t.starts_with(currency)) {
    t.remove_prefix(currency.size());
    has_currency = true;
  } else if (!currency.empty() && t.ends_with(currency)) {
    t.remove_suffix(currency.size());
    has_currency = true;
  }

  const char16_t thousand = locale.ThousandSeparator;
  const char16_t decimal = locale.DecimalSeparator;
  const bool skip_thousands = thousand != 0 && SeparatorsGroupDigits(t, thousand, decimal);
  std::optional<double> value = ParseNumber(t, thousand, decimal, skip_thousands);
  if (!value) return std::nullopt;

  TTypedText typed;
  typed.Kind = TTypedText::TKind::Number;
  typed.Number = has_percent ? *value / 100 : *value;
  const size_t decimal_pos = t.find(decimal);
  const bool shows_decimals = decimal_pos != std::u16string_view::npos && decimal_pos >= 1;
  if (has_exp) {
    typed.NumberFormat = std::u16string(kExponentFormat);
  } else if (has_percent) {
    typed.NumberFormat = std::u16string(shows_decimals ? kPercentDecimalsFormat : kPercentFormat);
  } else if (has_currency) {
    typed.NumberFormat = CurrencyFormat(locale, shows_decimals);
  }
  return typed;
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
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'"') quoted = !quoted;
    if (!quoted && i + 4 <= format.size() && EqualsUpperAscii(format.substr(i, 4), u"AMPM")) {
      out += u"AM/PM";
      i += 3;
      continue;
    }
    out += format[i];
  }
}

std::optional<TTypedText> TypeDateTime(std::u16string_view s, const TLocaleSettings& locale,
                                       std::u16string_view date_format,
                                       std::u16string_view time_format) {
  const std::optional<double> serial = ParseDateTime(s, locale);
  if (!serial) return std::nullopt;
  const double day = std::trunc(*serial);
  if (day == 0 && IsDottedNumber(s)) return std::nullopt;
  bool date_mark = false;
  bool time_mark = false;
  for (char16_t c : s) {
    date_mark =
        date_mark || c == u'.' || c == u'/' || c == u'-' || (c == locale.DateSeparator && c != 0);
    time_mark = time_mark || c == u':' || (c == locale.TimeSeparator && c != 0);
  }
  const bool has_date = date_mark && day > 0;
  const bool has_time = time_mark;
  if (!has_date && !has_time) return std::nullopt;

  const std::u16string_view date_part = date_format.empty() ? locale.ShortDateFormat : date_format;
  const std::u16string_view time_part = time_format.empty() ? locale.ShortTimeFormat : time_format;
  std::u16string format;
  format.reserve(date_part.size() + time_part.size() + 4);
  if (has_date) format = date_part;
  if (has_time) {
    if (!format.empty()) format += u' ';
    AppendTimeFormat(time_part, format);
  }
  TTypedText typed;
  typed.Kind = TTypedText::TKind::Date;
  typed.Number = *serial;
  typed.NumberFormat = std::move(format);
  return typed;
}

}  // namespace

TTypedText TypeCellText(std::u16string_view text, const TLocaleSettings& locale,
                        std::u16string_view date_format, std::u16string_view time_format,
                        bool try_number) {
  const std::u16string_view s = Trim(text);
  if (try_number) {
    if (std::optional<TTypedText> number = TypeNumber(s, locale)) return std::move(*number);
  }
  TTypedText typed;
  if (EqualsUpperAscii(s, u"FALSE") || EqualsUpperAscii(s, u"TRUE")) {
    typed.Kind = TTypedText::TKind::Boolean;
    typed.Boolean = s.size() == 4;
    return typed;
  }
  if (std::optional<TTypedText> date = TypeDateTime(s, locale, date_format, time_format)) {
    return std::move(*date);
  }
  return typed;
}

}  // namespace quarvel
