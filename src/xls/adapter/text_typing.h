#pragma once
// What a cell text is: a number (maybe a percentage, a currency amount or written with an
// exponent), a boolean, a date or time, or plain text; and the number format that shows it the
// way it was written.

#include <optional>
#include <string>
#include <string_view>

#include "xls/adapter/locale_settings.h"

namespace quarvel {

/// Serial value of a date and/or time text (days since 30 December 1899; the time of day is the
/// fraction), or nothing when the text is not a date or time a user of the locale would type.
/// Dates need a year (two or four digits) and are read in the locale's order only, or year
/// first; dates before 30 December 1899 are refused.
std::optional<double> ParseDateTime(std::u16string_view text, const TLocaleSettings& locale);

struct TTypedText {
  enum class TKind { Number, Boolean, Date, String };
  TKind Kind = TKind::String;
  double Number = 0;     // Number and Date (the serial value)
  bool Boolean = false;  // Boolean
  /// Number and Date: the number format text the cell must get instead of its current one;
  /// nothing keeps the cell's number format. It stays valid until the next TypeCellText on the
  /// same thread (a column of dates asks for the same one again and again: it is not copied for
  /// every cell).
  std::optional<std::u16string_view> NumberFormat;
};

/// Types `text` with the locale's rules. Empty `date_format` / `time_format` mean the locale's
/// short date and short time formats. A String result stores the text as it was given.
/// With `try_number` false the numeric steps are skipped (used when storing the number failed).
/// The formats come by reference: most texts are no dates and never read them, and a copy of
/// them made just before the call would cost a stall of the core on every cell.
TTypedText TypeCellText(std::u16string_view text, const TLocaleSettings& locale,
                        const std::u16string_view& date_format = {},
                        const std::u16string_view& time_format = {}, bool try_number = true);

}  // namespace quarvel
