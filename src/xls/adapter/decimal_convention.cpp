/*
 * Sorts number texts by the dots and commas they hold, and tallies that evidence over many texts
 * to choose the decimal separator. ClassifyNumberText strips blanks, a sign, a percent sign and an
 * exponent, then decides from the pattern of separators. TDecimalConventionScan::Add counts each
 * verdict for the dot or the comma convention; Result and DecimalSeparator read those counts.
 * WithDecimalSeparator turns the choice into locale settings.
 */
#include "xls/adapter/decimal_convention.h"

#include <algorithm>

namespace quarvel {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x202F; }

// Whether `integer` (digits and `separator` only) is digits grouped by threes: a first group of
// one to three digits, then groups of exactly three, each behind one separator.
bool IsGrouped(std::u16string_view integer, char16_t separator) {
  size_t group = 0;
  bool first = true;
  for (char16_t c : integer) {
    if (c == separator) {
      // Example with ",": "1,234,567" gives groups 1, 3, 3 and passes; "12,34" ends on a group of
      // 2 and fails.
      if (group == 0 || group > 3 || (!first && group != 3)) return false;
      first = false;
      group = 0;
    } else {
      ++group;
    }
  }
  // A text with no separator at all is not grouped.
  return !first && group == 3;
}

TNumberEvidence DecimalOf(char16_t separator) {
  return separator == u'.' ? TNumberEvidence::DotDecimal : TNumberEvidence::CommaDecimal;
}

TNumberEvidence GroupedOf(char16_t separator) {
  return separator == u'.' ? TNumberEvidence::DotGrouped : TNumberEvidence::CommaGrouped;
}

}  // namespace

TNumberEvidence ClassifyNumberText(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) text.remove_prefix(1);
  if (!text.empty() && text.back() == u'%') text.remove_suffix(1);
  // An exponent ends the mantissa: "1.5e3", "2,5E-4".
  const size_t e = text.find_first_of(u"eE");
  if (e != std::u16string_view::npos) {
    std::u16string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && (exponent.front() == u'-' || exponent.front() == u'+')) {
      exponent.remove_prefix(1);
    }
    if (exponent.empty() || !std::all_of(exponent.begin(), exponent.end(), IsDigit)) {
      return TNumberEvidence::NotANumber;
    }
    text = text.substr(0, e);
  }
  size_t digits = 0;
  size_t dots = 0;
  size_t commas = 0;
  for (char16_t c : text) {
    if (IsDigit(c)) {
      ++digits;
    } else if (c == u'.') {
      ++dots;
    } else if (c == u',') {
      ++commas;
    } else {
      return TNumberEvidence::NotANumber;
    }
  }
  if (digits == 0) return TNumberEvidence::NotANumber;
  if (dots == 0 && commas == 0) return TNumberEvidence::Integer;

  if (dots > 0 && commas > 0) {
    // Both: the last one is the decimal separator, once, with digits after it; the other
    // groups the integer part.
    const size_t last = text.find_last_of(u".,");
    const char16_t decimal = text[last];
    const char16_t group = decimal == u'.' ? u',' : u'.';
    // "1,234.56" has its last separator "." once, and "1,234" is grouped, so it gives DotDecimal;
    // "1.234,5" gives CommaDecimal.
    if ((decimal == u'.' ? dots : commas) != 1 || last + 1 == text.size()) {
      return TNumberEvidence::NotANumber;
    }
    return IsGrouped(text.substr(0, last), group) ? DecimalOf(decimal)
                                                  : TNumberEvidence::NotANumber;
  }

  const char16_t separator = dots > 0 ? u'.' : u',';
  // A separator that appears more than once must be grouping: "1.234.567" gives DotGrouped, which
  // is evidence that commas are decimal.
  if (dots + commas > 1) {
    return IsGrouped(text, separator) ? GroupedOf(separator) : TNumberEvidence::NotANumber;
  }
  const size_t at = text.find(separator);
  const std::u16string_view integer = text.substr(0, at);
  const std::u16string_view fraction = text.substr(at + 1);
  // A trailing separator with no digits after it, as in "12.", is refused.
  if (fraction.empty()) return TNumberEvidence::NotANumber;
  // A thousands group has exactly three digits behind a first group of one to three that does
  // not start with 0; anything else is a decimal separator.
  if (integer.empty() || fraction.size() != 3 || integer.size() > 3 || integer.front() == u'0') {
    return DecimalOf(separator);
  }
  return TNumberEvidence::Ambiguous;
}

void TDecimalConventionScan::Add(std::u16string_view text) {
  switch (ClassifyNumberText(text)) {
    case TNumberEvidence::DotDecimal:
      ++dot_decimals_;
      ++dot_;
      break;
    case TNumberEvidence::CommaDecimal:
      ++comma_decimals_;
      ++comma_;
      break;
    // Grouping by dots is evidence for the comma as the decimal separator, and the other way
    // round.
    case TNumberEvidence::DotGrouped:
      ++comma_;
      break;
    case TNumberEvidence::CommaGrouped:
      ++dot_;
      break;
    default:
      break;
  }
}

TDecimalConvention TDecimalConventionScan::Result() const {
  // Dot and comma evidence together make Mixed, whichever has more; Ambiguous and Integer texts
  // count for neither.
  if (dot_ > 0 && comma_ > 0) return TDecimalConvention::Mixed;
  if (dot_decimals_ > 0) return TDecimalConvention::Dot;
  if (comma_decimals_ > 0) return TDecimalConvention::Comma;
  return TDecimalConvention::Unknown;
}

char16_t TDecimalConventionScan::DecimalSeparator() const {
  switch (Result()) {
    case TDecimalConvention::Dot:
      return u'.';
    case TDecimalConvention::Comma:
      return u',';
    default:
      // Mixed and Unknown give no separator.
      return 0;
  }
}

TLocaleSettings WithDecimalSeparator(const TLocaleSettings& user, char16_t decimal) {
  TLocaleSettings typing = user;
  typing.DecimalSeparator = decimal;
  // The thousand separator is always the other one of dot and comma.
  typing.ThousandSeparator = decimal == u'.' ? u',' : u'.';
  return typing;
}

}  // namespace quarvel
