#pragma once
// Which decimal separator a table's numbers are written with, judged from the texts alone:
// "12.5" can only be a decimal point, "1.234,5" only a decimal comma, while "1,234" reads either
// way (one thousand and two hundred and thirty-four, or one point two three four).

#include <string_view>

#include "xls/adapter/locale_settings.h"

namespace quarvel {

/// What one cell text tells about the decimal separator.
enum class TNumberEvidence {
  NotANumber,    // words, dates, "1.2.3", "12."
  Integer,       // "42", "-7": no separator at all
  Ambiguous,     // "1,234", "1.234": a decimal or a thousands group of three digits
  DotDecimal,    // "2.0", "1006.9", "0.125", "1,234.5"
  CommaDecimal,  // "2,0", "1006,9", "0,125", "1.234,5"
  DotGrouped,    // "1.234.567": only a number with "." grouping, so its decimals are ","
  CommaGrouped,  // "1,234,567": only a number with "," grouping, so its decimals are "."
};

/// The evidence of one text (blanks around it, a sign, a trailing "%" and an exponent allowed).
TNumberEvidence ClassifyNumberText(std::u16string_view text);

/// What a table's texts say together.
enum class TDecimalConvention {
  Unknown,  // no text that shows a decimal separator (integers, "1,234" alone, words)
  Dot,      // decimals with ".", nothing that reads only with ","
  Comma,    // decimals with ",", nothing that reads only with "."
  Mixed,    // both kinds of evidence
};

/// Collects the evidence of a table's cell texts, one at a time.
class TDecimalConventionScan {
 public:
  /// Adds one cell text.
  void Add(std::u16string_view text);
  /// The convention of the texts added so far.
  TDecimalConvention Result() const;
  /// '.' or ',' when Result() is Dot or Comma; 0 otherwise.
  char16_t DecimalSeparator() const;

 private:
  // Texts that need "." (or ",") as the decimal separator: decimals of that kind, and numbers
  // grouped only with the other separator.
  long dot_ = 0;
  long comma_ = 0;
  // Of those, the texts with a decimal separator of their own: a convention needs one.
  long dot_decimals_ = 0;
  long comma_decimals_ = 0;
};

/// `user` reading numbers written with `decimal` ('.' or ','): the decimal separator becomes
/// `decimal` and the thousand separator the other of the two; the dates, the currency and the
/// number formats written stay `user`'s.
TLocaleSettings WithDecimalSeparator(const TLocaleSettings& user, char16_t decimal);

}  // namespace quarvel
