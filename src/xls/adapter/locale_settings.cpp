#include "xls/adapter/locale_settings.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/message_excerpt.h"
#include "common/messages.h"
#include "common/utf.h"

namespace quarvel {
namespace {

constexpr std::array<const char16_t*, 12> kEnglishMonthNames = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr std::array<const char16_t*, 12> kEnglishAbbrevMonthNames = {
    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// The locale the environment names for one category: LC_ALL, else the category's own variable,
// else LANG (the C library's order of precedence).
std::string LocaleName(const char* category_variable) {
  for (const char* variable : {"LC_ALL", category_variable, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// The C and POSIX locales (also "C.UTF-8") carry no regional settings of their own.
bool IsPlainCLocale(const std::string& name) {
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// One category of a named locale, loaded beside the process's locale (which stays untouched).
// LC_CTYPE is loaded with it so that texts come in the locale's own code set.
class TLoadedLocale {
 public:
  TLoadedLocale(int category_mask, const std::string& name)
      : locale_(IsPlainCLocale(name)
                    ? locale_t{}
                    : newlocale(category_mask | LC_CTYPE_MASK, name.c_str(), locale_t{})) {}
  ~TLoadedLocale() {
    if (locale_ != locale_t{}) freelocale(locale_);
  }
  TLoadedLocale(const TLoadedLocale&) = delete;
  TLoadedLocale& operator=(const TLoadedLocale&) = delete;

  bool Loaded() const { return locale_ != locale_t{}; }

  std::u16string Text(nl_item item) const { return Decode(nl_langinfo_l(item, locale_)); }

  // A one-byte numeric item (p_cs_precedes and the like); CHAR_MAX when the locale leaves it open.
  int Number(nl_item item) const {
    const char* value = nl_langinfo_l(item, locale_);
    return value == nullptr ? CHAR_MAX : static_cast<int>(static_cast<signed char>(*value));
  }

 private:
  std::u16string Decode(const char* text) const {
    if (text == nullptr) return {};
    std::string bytes(text);
    const std::string codeset = nl_langinfo_l(CODESET, locale_);
    bool ascii = true;
    for (unsigned char c : bytes) ascii = ascii && c < 0x80;
    if (ascii || codeset == "UTF-8") return Utf8ToUtf16(bytes);
    iconv_t converter = iconv_open("UTF-8", codeset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return WidenLatin1(bytes);
    std::string utf8(bytes.size() * 4 + 4, '\0');
    char* in = bytes.data();
    size_t in_left = bytes.size();
    char* out = utf8.data();
    size_t out_left = utf8.size();
    const size_t result = iconv(converter, &in, &in_left, &out, &out_left);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1)) return WidenLatin1(bytes);
    utf8.resize(utf8.size() - out_left);
    return Utf8ToUtf16(utf8);
  }

  locale_t locale_;
};

// A separator setting from a locale text: its one UTF-16 character, or `fallback`.
char16_t SingleChar(const std::u16string& text, char16_t fallback) {
  return text.size() == 1 ? text[0] : fallback;
}

std::u16string Trimmed(const std::u16string& text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

void ReadNumeric(const TLoadedLocale& locale, TLocaleSettings& settings) {
  settings.DecimalSeparator = SingleChar(locale.Text(RADIXCHAR), u'.');
  // An empty thousand separator: the locale writes large numbers without grouping marks.
  settings.ThousandSeparator = SingleChar(locale.Text(THOUSEP), 0);
}

// The usual Windows coding of negative amounts (0 "($1)", 1 "-$1", ... 15 "(1 $)") from the C
// library's symbol position, spacing and sign position.
int NegativeCurrencyFormat(int cs_precedes, int sep_by_space, int sign_posn) {
  const bool precedes = cs_precedes == 1;
  // Spacing 2 puts the blank between sign and symbol when they touch, else between symbol and
  // number; only the latter has a Windows coding.
  const bool sign_touches_symbol = (sign_posn == 1 && precedes) || sign_posn == 3 ||
                                   sign_posn == 4 || (sign_posn == 2 && !precedes);
  const bool space = sep_by_space == 1 || (sep_by_space == 2 && !sign_touches_symbol);
  switch (sign_posn) {
    case 0:  // parentheses
      return precedes ? (space ? 14 : 0) : (space ? 15 : 4);
    case 1:  // sign before amount and symbol
      return precedes ? (space ? 9 : 1) : (space ? 8 : 5);
    case 2:  // sign after amount and symbol
      return precedes ? (space ? 11 : 3) : (space ? 10 : 7);
    case 3:  // sign right before the symbol
      return precedes ? (space ? 9 : 1) : (space ? 13 : 6);
    case 4:  // sign right after the symbol
      return precedes ? (space ? 12 : 2) : (space ? 10 : 7);
    default:
      return -1;
  }
}

void ReadMonetary(const TLoadedLocale& locale, TLocaleSettings& settings) {
  const std::u16string symbol = locale.Text(__CURRENCY_SYMBOL);
  if (symbol.empty()) return;  // no currency of its own: keep the defaults
  settings.CurrencyString = symbol;
  const int p_precedes = locale.Number(__P_CS_PRECEDES);
  const int p_space = locale.Number(__P_SEP_BY_SPACE);
  if (p_precedes == 0 || p_precedes == 1) {
    settings.CurrencyFormat = (p_precedes == 1 ? 0 : 1) + (p_space == 1 ? 2 : 0);
  }
  const int negative =
      NegativeCurrencyFormat(locale.Number(__N_CS_PRECEDES), locale.Number(__N_SEP_BY_SPACE),
                             locale.Number(__N_SIGN_POSN));
  if (negative >= 0) settings.NegCurrencyFormat = negative;
  const int digits = locale.Number(__FRAC_DIGITS);
  if (digits >= 0 && digits < CHAR_MAX) settings.CurrencyDecimals = digits;
}

void ReadTime(const TLoadedLocale& locale, TLocaleSettings& settings) {
  ApplyStrftimeDateFormat(locale.Text(D_FMT), settings);
  std::u16string time_format = locale.Text(T_FMT);
  const std::u16string ampm_format = locale.Text(T_FMT_AMPM);
  if (time_format.empty()) time_format = ampm_format;
  ApplyStrftimeTimeFormat(time_format, ampm_format, settings);
  for (int month = 0; month < 12; ++month) {
    const std::u16string name = Trimmed(locale.Text(static_cast<nl_item>(MON_1 + month)));
    const std::u16string abbrev = Trimmed(locale.Text(static_cast<nl_item>(ABMON_1 + month)));
    if (!name.empty()) settings.MonthNames[month] = name;
    if (!abbrev.empty()) settings.AbbrevMonthNames[month] = abbrev;
  }
  settings.AmDesignator = locale.Text(AM_STR);
  settings.PmDesignator = locale.Text(PM_STR);
}

// One piece of a C-library time or date format: a conversion ("%d", Field 'd') or literal text.
struct TStrftimePiece {
  char16_t Field = 0;     // 0 for literal text
  bool Unpadded = false;  // "%-d": no leading zero
  std::u16string Literal;
};

// Splits a strftime format into conversions and literals, expanding the composite conversions.
void SplitStrftime(std::u16string_view format, std::u16string_view ampm_format, int depth,
                   std::vector<TStrftimePiece>& pieces) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%' || i + 1 >= format.size()) {
      if (pieces.empty() || pieces.back().Field != 0) pieces.emplace_back();
      pieces.back().Literal += format[i];
      continue;
    }
    ++i;
    bool unpadded = false;
    while (i < format.size() &&
           (format[i] == u'-' || format[i] == u'_' || format[i] == u'0' || format[i] == u'^' ||
            format[i] == u'#' || (format[i] >= u'1' && format[i] <= u'9'))) {
      unpadded = unpadded || format[i] == u'-';
      ++i;
    }
    if (i < format.size() && (format[i] == u'E' || format[i] == u'O')) ++i;
    if (i >= format.size()) break;
    const char16_t field = format[i];
    std::u16string_view expansion;
    switch (field) {
      case u'%':
        if (pieces.empty() || pieces.back().Field != 0) pieces.emplace_back();
        pieces.back().Literal += u'%';
        continue;
      case u'T':
        expansion = u"%H:%M:%S";
        break;
      case u'R':
        expansion = u"%H:%M";
        break;
      case u'D':
        expansion = u"%m/%d/%y";
        break;
      case u'F':
        expansion = u"%Y-%m-%d";
        break;
      case u'r':
        expansion = ampm_format.empty() ? u"%I:%M:%S %p" : ampm_format;
        break;
      default:
        break;
    }
    if (!expansion.empty()) {
      if (depth < 2) SplitStrftime(expansion, u"%I:%M:%S %p", depth + 1, pieces);
      continue;
    }
    pieces.push_back({field, unpadded, {}});
  }
}

// Literal text of a number format: separators stand as they are, anything else goes in quotes.
void AppendFormatLiteral(std::u16string_view literal, std::u16string& out) {
  bool quoted = false;
  for (char16_t c : literal) {
    const bool plain = c == u' ' || c == u'/' || c == u'-' || c == u'.' || c == u':' || c == u',' ||
                       c == u'(' || c == u')';
    if (plain || c == u'"') {
      if (quoted) out += u'"';
      quoted = false;
      if (c == u'"') out += u'\\';
      out += c;
    } else {
      if (!quoted) out += u'"';
      quoted = true;
      out += c;
    }
  }
  if (quoted) out += u'"';
}

// A separator setting from the literal between two conversions: one ASCII punctuation or blank.
char16_t SeparatorOf(const std::u16string& literal, char16_t fallback) {
  if (literal.size() != 1) return fallback;
  const char16_t c = literal[0];
  const bool alnum =
      (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  return c < 0x80 && c >= 0x20 && !alnum ? c : fallback;
}

}  // namespace

TLocaleSettings UnitedStatesLocale() {
  TLocaleSettings settings;
  settings.CurrencyString = u"$";
  settings.CurrencyFormat = 0;
  settings.CurrencyDecimals = 2;
  settings.NegCurrencyFormat = 0;
  settings.ThousandSeparator = u',';
  settings.DecimalSeparator = u'.';
  settings.DateSeparator = u'/';
  settings.TimeSeparator = u':';
  settings.ShortDateFormat = u"M/d/yyyy";
  settings.ShortTimeFormat = u"h:mm AMPM";
  settings.DateOrder = TDateOrder::MDY;
  for (int month = 0; month < 12; ++month) {
    settings.MonthNames[month] = kEnglishMonthNames[month];
    settings.AbbrevMonthNames[month] = kEnglishAbbrevMonthNames[month];
  }
  settings.AmDesignator = u"AM";
  settings.PmDesignator = u"PM";
  return settings;
}

void ApplyStrftimeDateFormat(std::u16string_view date_format, TLocaleSettings& settings) {
  std::vector<TStrftimePiece> pieces;
  SplitStrftime(date_format, {}, 0, pieces);
  std::u16string format;
  std::u16string order;  // 'd', 'm', 'y' in the order they appear first
  std::u16string first_separator;
  int fields_seen = 0;
  for (const TStrftimePiece& piece : pieces) {
    if (piece.Field == 0) {
      if (fields_seen == 1 && first_separator.empty()) first_separator = piece.Literal;
      AppendFormatLiteral(piece.Literal, format);
      continue;
    }
    char16_t part = 0;
    switch (piece.Field) {
      case u'd':
        format += piece.Unpadded ? u"d" : u"dd";
        part = u'd';
        break;
      case u'e':
        format += u"d";
        part = u'd';
        break;
      case u'm':
        format += piece.Unpadded ? u"m" : u"mm";
        part = u'm';
        break;
      case u'b':
      case u'h':
        format += u"mmm";
        part = u'm';
        break;
      case u'B':
        format += u"mmmm";
        part = u'm';
        break;
      case u'Y':
      case u'y':
      case u'G':
      case u'g':
        format += u"yyyy";
        part = u'y';
        break;
      case u'a':
        format += u"ddd";
        break;
      case u'A':
        format += u"dddd";
        break;
      default:
        continue;  // eras, week numbers and the like have no short-date counterpart
    }
    if (part != 0 && order.find(part) == std::u16string::npos) {
      order += part;
      ++fields_seen;
    }
  }
  if (order.size() != 3) return;
  if (format == u"mm/dd/yyyy") format = u"M/d/yyyy";  // how the United States writes it
  settings.ShortDateFormat = format;
  settings.DateSeparator = SeparatorOf(first_separator, u'/');
  settings.DateOrder = order[0] == u'y'   ? TDateOrder::YMD
                       : order[0] == u'm' ? TDateOrder::MDY
                                          : TDateOrder::DMY;
}

void ApplyStrftimeTimeFormat(std::u16string_view time_format, std::u16string_view ampm_format,
                             TLocaleSettings& settings) {
  std::vector<TStrftimePiece> pieces;
  SplitStrftime(time_format, ampm_format, 0, pieces);
  // Leave out everything a short time does not show. Literal text that ends the format belongs
  // to the conversion before it ("%H時%M分%S秒"); otherwise the literal before a conversion is its
  // separator ("%H:%M:%S").
  const bool suffix_style = !pieces.empty() && pieces.back().Field == 0;
  std::vector<TStrftimePiece> kept;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const char16_t field = pieces[i].Field;
    const bool shown = field == 0 || field == u'H' || field == u'k' || field == u'I' ||
                       field == u'l' || field == u'M' || field == u'p' || field == u'P';
    if (shown) {
      kept.push_back(pieces[i]);
      continue;
    }
    if (suffix_style) {
      if (i + 1 < pieces.size() && pieces[i + 1].Field == 0) ++i;
    } else if (!kept.empty() && kept.back().Field == 0) {
      kept.pop_back();
    }
  }
  std::u16string format;
  std::u16string hour_minute_separator;
  bool have_hour = false;
  bool have_minute = false;
  for (const TStrftimePiece& piece : kept) {
    switch (piece.Field) {
      case 0:
        if (have_hour && !have_minute && hour_minute_separator.empty()) {
          hour_minute_separator = piece.Literal;
        }
        AppendFormatLiteral(piece.Literal, format);
        break;
      case u'H':
        format += piece.Unpadded ? u"h" : u"hh";
        have_hour = true;
        break;
      case u'k':
      case u'I':
      case u'l':
        format += u"h";
        have_hour = true;
        break;
      case u'M':
        format += u"mm";
        have_minute = true;
        break;
      default:
        format += u"AMPM";
        break;  // %p, %P
    }
  }
  if (!have_hour || !have_minute) return;
  const size_t first = format.find_first_not_of(u' ');
  format = format.substr(first, format.find_last_not_of(u' ') - first + 1);
  settings.ShortTimeFormat = format;
  settings.TimeSeparator = SeparatorOf(hour_minute_separator, u':');
}

namespace {

// The settings of the locales named for numbers, money and time, over United States English
// (which is what a name the system lacks leaves).
TLocaleSettings ReadLocales(const std::string& numeric_name, const std::string& monetary_name,
                            const std::string& time_name) {
  TLocaleSettings settings = UnitedStatesLocale();
  const TLoadedLocale numeric(LC_NUMERIC_MASK, numeric_name);
  if (numeric.Loaded()) ReadNumeric(numeric, settings);
  const TLoadedLocale monetary(LC_MONETARY_MASK, monetary_name);
  if (monetary.Loaded()) ReadMonetary(monetary, settings);
  const TLoadedLocale time(LC_TIME_MASK, time_name);
  if (time.Loaded()) ReadTime(time, settings);
  return settings;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The C library's names a locale name may stand for, the likeliest first. A language tag
// ("de-DE", "sr-Latn-RS") becomes language_REGION (its script left aside); a name without a
// code set is tried in UTF-8 first, which has every character the locale's texts may use.
// Nothing for a name no locale can have.
std::vector<std::string> PosixNames(std::string_view name) {
  constexpr size_t kLongestName = 64;
  if (name.empty() || name.size() > kLongestName) return {};
  for (const char c : name) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_' && c != '-' && c != '.' && c != '@') {
      return {};
    }
  }
  std::string posix(name);
  const bool tag = name.find('-') != std::string_view::npos &&
                   name.find_first_of("_.@") == std::string_view::npos;
  if (tag) {
    std::vector<std::string> parts;
    for (size_t start = 0; start <= name.size();) {
      const size_t end = std::min(name.find('-', start), name.size());
      parts.emplace_back(name.substr(start, end - start));
      start = end + 1;
    }
    posix.clear();
    for (const char c : parts[0])
      posix += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      const bool region = (part.size() == 2 && IsAsciiLetter(part[0]) && IsAsciiLetter(part[1])) ||
                          (part.size() == 3 && std::all_of(part.begin(), part.end(), IsAsciiDigit));
      if (!region) continue;
      posix += '_';
      for (const char c : part)
        posix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    }
  }
  if (posix.find('.') != std::string::npos) return {posix};
  // The code set goes before a modifier: "ca_ES.UTF-8@valencia".
  const size_t at = posix.find('@');
  std::string utf8 = posix;
  utf8.insert(at == std::string::npos ? utf8.size() : at, ".UTF-8");
  return {utf8, posix};
}

}  // namespace

TLocaleSettings LocaleFromEnvironment() {
  return ReadLocales(LocaleName("LC_NUMERIC"), LocaleName("LC_MONETARY"), LocaleName("LC_TIME"));
}

TLocaleSettings LocaleFromName(std::string_view name) {
  if (IsPlainCLocale(std::string(name))) return UnitedStatesLocale();
  for (const std::string& posix : PosixNames(name)) {
    if (TLoadedLocale(LC_ALL_MASK, posix).Loaded()) return ReadLocales(posix, posix, posix);
  }
  RaiseError(msg::kUnknownLocale, MessageExcerpt(name).c_str());
}

TLocaleSettings DataTypingLocale(const TLocaleSettings& user, const TLocaleSettings& data) {
  TLocaleSettings typing = user;
  typing.DecimalSeparator = data.DecimalSeparator;
  typing.ThousandSeparator = data.ThousandSeparator;
  typing.DateOrder = data.DateOrder;
  typing.DateSeparator = data.DateSeparator;
  typing.TimeSeparator = data.TimeSeparator;
  typing.MonthNames = data.MonthNames;
  typing.AbbrevMonthNames = data.AbbrevMonthNames;
  typing.AmDesignator = data.AmDesignator;
  typing.PmDesignator = data.PmDesignator;
  return typing;
}

}  // namespace quarvel
