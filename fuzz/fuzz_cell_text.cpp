// Cell texts typed into numbers, booleans, dates and strings. The first byte picks the locale
// (bit 0: United States English or German); the rest is the text, as UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/utf.h"
#include "fuzz_util.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/text_typing.h"
#include "xls/adapter/xls_file.h"

namespace {

quarvel::TLocaleSettings GermanLocale() {
  quarvel::TLocaleSettings locale = quarvel::UnitedStatesLocale();
  locale.CurrencyString = u"€";
  locale.CurrencyFormat = 3;
  locale.NegCurrencyFormat = 8;
  locale.DecimalSeparator = u',';
  locale.ThousandSeparator = u'.';
  locale.DateSeparator = u'.';
  locale.DateOrder = quarvel::TDateOrder::DMY;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const quarvel::TLocaleSettings kUnitedStates = quarvel::UnitedStatesLocale();
  static const quarvel::TLocaleSettings kGerman = GermanLocale();
  const quarvel::TLocaleSettings& locale = (data[0] & 1) != 0 ? kGerman : kUnitedStates;
  const std::u16string text =
      quarvel::Utf8ToUtf16(quarvel::fuzz::AsText(std::span<const uint8_t>(data + 1, size - 1)));

  quarvel::fuzz::RunRefusingQuietly([&] {
    (void)quarvel::ParseDateTime(text, locale);
    (void)quarvel::TypeCellText(text, locale);
    (void)quarvel::TypeCellText(text, locale, u"yyyy-mm-dd", u"hh:mm:ss", (data[0] & 2) != 0);
  });
  quarvel::TXLSFile file;
  file.SetTypingLocale(locale);
  file.NewFile(1);
  quarvel::fuzz::RunRefusingQuietly([&] { file.SetCellString(1, 1, text); });
  return 0;
}
