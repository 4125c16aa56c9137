/*
 * Tests how locale settings are built: the fixed United States record, settings read from the
 * POSIX locale variables category by category, settings resolved from a locale name, the merge of
 * a user locale with a data locale, and the conversion of C-library strftime date and time
 * patterns into the spreadsheet's format notation. Tests that need a system locale first ask the C
 * library whether it is installed and skip when it is not. The LocaleEnvironment fixture clears
 * five locale variables before each test and restores them afterwards, so each result depends only
 * on what the test itself sets.
 */
#include "xls/adapter/locale_settings.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "test_util.h"

namespace quarvel {
namespace {

// Asks the C library for a locale covering every category; a null handle means the locale cannot
// be loaded, so dependent tests skip instead of failing. The handle is freed at once because only
// its existence matters.
bool LocaleInstalled(const char* name) {
  const locale_t locale = newlocale(LC_ALL_MASK, name, locale_t{});
  if (locale == locale_t{}) return false;
  freelocale(locale);
  return true;
}

// Sets the locale variables for one test and puts the old values back afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  // Every variable LocaleFromEnvironment is tested against; saved_ is sized from this array and
  // its slots match these names index by index.
  static constexpr std::array<const char*, 5> kVariables = {"LC_ALL", "LC_NUMERIC", "LC_MONETARY",
                                                            "LC_TIME", "LANG"};

  // Saves each variable as nullopt when unset, which keeps "unset" apart from "set to an empty
  // value", then unsets it so each test starts with no locale in the environment.
  void SetUp() override {
    for (size_t i = 0; i < kVariables.size(); ++i) {
      const char* value = std::getenv(kVariables[i]);
      saved_[i] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
      unsetenv(kVariables[i]);
    }
  }

  // Puts every saved value back with overwrite on, or unsets the variable if it was unset before,
  // so variables a test set are removed again as well.
  void TearDown() override {
    for (size_t i = 0; i < kVariables.size(); ++i) {
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }

  // The settings of one locale named by LC_ALL.
  static TLocaleSettings SettingsOf(const char* name) {
    // Overwrites LC_ALL, so a second call in the same test replaces the first locale; LC_ALL
    // overrides every category (see EachCategoryFollowsItsOwnVariableThenLang), so other variables
    // still set do not change the result.
    setenv("LC_ALL", name, 1);
    return LocaleFromEnvironment();
  }

 private:
  // Filled in SetUp and read in TearDown; one slot per entry of kVariables.
  std::array<std::optional<std::string>, kVariables.size()> saved_;
};

// Compares field by field so a mismatch names the field that differs; fields not listed here are
// never compared.
void ExpectSameSettings(const TLocaleSettings& actual, const TLocaleSettings& expected) {
  EXPECT_EQ(actual.CurrencyString, expected.CurrencyString);
  EXPECT_EQ(actual.CurrencyFormat, expected.CurrencyFormat);
  EXPECT_EQ(actual.CurrencyDecimals, expected.CurrencyDecimals);
  EXPECT_EQ(actual.NegCurrencyFormat, expected.NegCurrencyFormat);
  EXPECT_EQ(actual.ThousandSeparator, expected.ThousandSeparator);
  EXPECT_EQ(actual.DecimalSeparator, expected.DecimalSeparator);
  EXPECT_EQ(actual.DateSeparator, expected.DateSeparator);
  EXPECT_EQ(actual.TimeSeparator, expected.TimeSeparator);
  EXPECT_EQ(actual.ShortDateFormat, expected.ShortDateFormat);
  EXPECT_EQ(actual.ShortTimeFormat, expected.ShortTimeFormat);
  EXPECT_EQ(actual.DateOrder, expected.DateOrder);
  EXPECT_EQ(actual.MonthNames, expected.MonthNames);
  EXPECT_EQ(actual.AbbrevMonthNames, expected.AbbrevMonthNames);
  EXPECT_EQ(actual.AmDesignator, expected.AmDesignator);
  EXPECT_EQ(actual.PmDesignator, expected.PmDesignator);
}

// The built-in record needs no installed locale. Month name lists are zero-based: index 8 is the
// ninth month and 11 the last.
TEST(LocaleSettings, UnitedStatesRecord) {
  const TLocaleSettings us = UnitedStatesLocale();
  EXPECT_EQ(us.CurrencyString, u"$");
  EXPECT_EQ(us.ThousandSeparator, u',');
  EXPECT_EQ(us.DecimalSeparator, u'.');
  EXPECT_EQ(us.ShortDateFormat, u"M/d/yyyy");
  EXPECT_EQ(us.ShortTimeFormat, u"h:mm AMPM");
  EXPECT_EQ(us.DateOrder, TDateOrder::MDY);
  EXPECT_EQ(us.MonthNames[8], u"September");
  EXPECT_EQ(us.AbbrevMonthNames[11], u"Dec");
}

TEST_F(LocaleEnvironment, GermanLocale) {
  if (!LocaleInstalled("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  const TLocaleSettings de = SettingsOf("de_DE.UTF-8");
  EXPECT_EQ(de.DecimalSeparator, u',');
  EXPECT_EQ(de.ThousandSeparator, u'.');
  EXPECT_EQ(de.CurrencyString, u"€");
  EXPECT_EQ(de.CurrencyFormat, 3);
  EXPECT_EQ(de.NegCurrencyFormat, 8);
  EXPECT_EQ(de.CurrencyDecimals, 2);
  // The format is in the spreadsheet's own notation, with lowercase mm for the month, not in the
  // strftime notation the C library reports.
  EXPECT_EQ(de.ShortDateFormat, u"dd.mm.yyyy");
  EXPECT_EQ(de.DateSeparator, u'.');
  EXPECT_EQ(de.DateOrder, TDateOrder::DMY);
  EXPECT_EQ(de.ShortTimeFormat, u"hh:mm");
  EXPECT_EQ(de.TimeSeparator, u':');
  EXPECT_EQ(de.MonthNames[2], u"März");
  EXPECT_EQ(de.AbbrevMonthNames[2], u"Mär");
  // A locale without an AM designator yields an empty string here and a 24-hour time format above.
  EXPECT_TRUE(de.AmDesignator.empty());
}

TEST_F(LocaleEnvironment, UnitedStatesEnglishLocale) {
  if (!LocaleInstalled("en_US.UTF-8")) GTEST_SKIP() << "en_US.UTF-8 is not installed";
  const TLocaleSettings us = SettingsOf("en_US.UTF-8");
  EXPECT_EQ(us.DecimalSeparator, u'.');
  EXPECT_EQ(us.ThousandSeparator, u',');
  EXPECT_EQ(us.CurrencyString, u"$");
  EXPECT_EQ(us.CurrencyFormat, 0);
  EXPECT_EQ(us.NegCurrencyFormat, 1);  // the C library writes "-$1.00"
  EXPECT_EQ(us.CurrencyDecimals, 2);
  EXPECT_EQ(us.ShortDateFormat, u"M/d/yyyy");
  EXPECT_EQ(us.DateSeparator, u'/');
  EXPECT_EQ(us.DateOrder, TDateOrder::MDY);
  EXPECT_EQ(us.ShortTimeFormat, u"h:mm AMPM");
  EXPECT_EQ(us.AmDesignator, u"AM");
  EXPECT_EQ(us.MonthNames[5], u"June");
}

TEST_F(LocaleEnvironment, FrenchAndFinnishSeparators) {
  if (!LocaleInstalled("fr_FR.UTF-8") || !LocaleInstalled("fi_FI.UTF-8")) {
    GTEST_SKIP() << "fr_FR.UTF-8 or fi_FI.UTF-8 is not installed";
  }
  const TLocaleSettings fr = SettingsOf("fr_FR.UTF-8");
  EXPECT_EQ(fr.DecimalSeparator, u',');
  EXPECT_EQ(fr.ThousandSeparator, u'\u202F');  // narrow no-break space
  EXPECT_EQ(fr.ShortDateFormat, u"dd/mm/yyyy");
  // Abbreviations are kept exactly as the locale spells them, trailing period included.
  EXPECT_EQ(fr.AbbrevMonthNames[1], u"févr.");
  const TLocaleSettings fi = SettingsOf("fi_FI.UTF-8");
  // The time separator follows the locale's time pattern: Finnish gives "." both as separator and
  // inside the format.
  EXPECT_EQ(fi.TimeSeparator, u'.');
  EXPECT_EQ(fi.ShortTimeFormat, u"hh.mm");
  EXPECT_EQ(fi.ShortDateFormat, u"dd.mm.yyyy");
}

TEST_F(LocaleEnvironment, PlainAndUnknownLocalesGiveUnitedStatesValues) {
  // The plain C locales and a name that is not installed all fall back to the United States
  // record; unlike LocaleFromName, an unknown name raises no error here.
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_YY.UTF-8"}) {
    SCOPED_TRACE(name);
    ExpectSameSettings(SettingsOf(name), UnitedStatesLocale());
  }
  // LC_ALL still holds the last name of the loop; unsetting it leaves no locale variable set at
  // all, because SetUp cleared the others.
  unsetenv("LC_ALL");
  ExpectSameSettings(LocaleFromEnvironment(), UnitedStatesLocale());  // nothing set at all
}

TEST_F(LocaleEnvironment, EachCategoryFollowsItsOwnVariableThenLang) {
  if (!LocaleInstalled("de_DE.UTF-8") || !LocaleInstalled("en_US.UTF-8")) {
    GTEST_SKIP() << "de_DE.UTF-8 or en_US.UTF-8 is not installed";
  }
  // LC_MONETARY stays unset, so currency comes from LANG, while LC_NUMERIC and LC_TIME each decide
  // their own category.
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LC_NUMERIC", "en_US.UTF-8", 1);
  setenv("LC_TIME", "C", 1);
  const TLocaleSettings mixed = LocaleFromEnvironment();
  EXPECT_EQ(mixed.DecimalSeparator, u'.');        // LC_NUMERIC
  EXPECT_EQ(mixed.CurrencyString, u"€");          // LANG
  EXPECT_EQ(mixed.ShortDateFormat, u"M/d/yyyy");  // LC_TIME=C

  setenv("LC_ALL", "de_DE.UTF-8", 1);  // overrides every category
  const TLocaleSettings all = LocaleFromEnvironment();
  EXPECT_EQ(all.DecimalSeparator, u',');
  EXPECT_EQ(all.ShortDateFormat, u"dd.mm.yyyy");
}

// A name reads the same settings as the environment naming that locale, in either spelling.
TEST_F(LocaleEnvironment, NamedLocaleReadsAsTheEnvironmentDoes) {
  if (!LocaleInstalled("de_DE.UTF-8") || !LocaleInstalled("en_US.UTF-8")) {
    GTEST_SKIP() << "de_DE.UTF-8 or en_US.UTF-8 is not installed";
  }
  // Each pair is the name given to LocaleFromName and the POSIX name whose environment settings it
  // must equal; dash or underscore, swapped case ("DE-de"), a missing codeset and the "utf8"
  // spelling all resolve to the same locale.
  const std::pair<const char*, const char*> cases[] = {
      {"de-DE", "de_DE.UTF-8"},
      {"de_DE.UTF-8", "de_DE.UTF-8"},
      {"de_DE", "de_DE.UTF-8"},
      {"DE-de", "de_DE.UTF-8"},
      {"en-US", "en_US.UTF-8"},
      {"en_US.utf8", "en_US.UTF-8"},
      {"C", "C"},
      {"POSIX", "C"},
  };
  // The environment names another locale meanwhile: the name alone counts.
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  // SettingsOf sets LC_ALL to the expected locale, so the environment is set back to fr_FR after
  // each comparison to keep it naming another locale for the next LocaleFromName.
  for (const auto& [name, posix] : cases) {
    SCOPED_TRACE(name);
    const TLocaleSettings named = LocaleFromName(name);
    ExpectSameSettings(named, SettingsOf(posix));
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
  }
  // Checks single fields directly, apart from the comparison with the environment above.
  EXPECT_EQ(LocaleFromName("de-DE").DecimalSeparator, u',');
  EXPECT_EQ(LocaleFromName("en-US").DateOrder, TDateOrder::MDY);
}

// LocaleFromName raises an error for any name it cannot resolve, with kUnknownLocale formatted
// with that name: unknown territory, a bare unknown code, the empty string, a path, a blank inside
// and a list of names all fail.
TEST(LocaleSettings, UnknownLocaleNameIsRefusedByName) {
  for (const char* name :
       {"xx-YY", "de_XX.UTF-8", "qq", "", "../../etc/passwd", "en US", "en-US;de-DE"}) {
    EXPECT_EQ(testing::ErrorOf([&] { LocaleFromName(name); }),
              FormatText(msg::kUnknownLocale, name));
  }
}

// Texts are read in the data's convention and the number formats written are the user's.
TEST(LocaleSettings, DataTypingLocaleReadsLikeTheDataAndWritesLikeTheUser) {
  // The user is given German-style separators, currency, date order and formats on top of the US
  // record.
  TLocaleSettings user = UnitedStatesLocale();
  user.DecimalSeparator = u',';
  user.ThousandSeparator = u'.';
  user.CurrencyString = u"€";
  user.CurrencyFormat = 3;
  user.NegCurrencyFormat = 8;
  user.DateSeparator = u'.';
  user.DateOrder = TDateOrder::DMY;
  user.ShortDateFormat = u"dd.mm.yyyy";
  user.ShortTimeFormat = u"hh:mm";
  user.MonthNames[2] = u"März";
  user.AmDesignator.clear();
  // The data locale differs from the US record only in its time separator, one abbreviation and
  // the PM designator, so each can be traced into the result.
  TLocaleSettings data = UnitedStatesLocale();
  data.TimeSeparator = u'.';
  data.AbbrevMonthNames[0] = u"Jan.";
  data.PmDesignator = u"p.m.";

  // The expected record starts as the user's and takes from the data every field that reads text:
  // decimal ".", thousands ",", date separator "/", time separator ".", MDY order, both month
  // lists and AM/PM; the user keeps the currency and the short date and time formats.
  const TLocaleSettings typing = DataTypingLocale(user, data);
  TLocaleSettings expected = user;
  expected.DecimalSeparator = u'.';
  expected.ThousandSeparator = u',';
  expected.DateSeparator = u'/';
  expected.TimeSeparator = u'.';
  expected.DateOrder = TDateOrder::MDY;
  expected.MonthNames = data.MonthNames;
  expected.AbbrevMonthNames = data.AbbrevMonthNames;
  expected.AmDesignator = u"AM";
  expected.PmDesignator = u"p.m.";
  ExpectSameSettings(typing, expected);
}

// One strftime pattern and the format, date separator and order that converting it must produce.
struct TDateFormatCase {
  const char* Strftime;
  const char* Format;
  char16_t Separator;
  TDateOrder Order;
};

TEST(LocaleSettings, DateFormatsFromTheCLibraryNotation) {
  // "%m/%d/%Y" gives "M/d/yyyy" and two-digit "%y" widens to yyyy; "%F" expands to year-month-day;
  // "%e" and "%-m" give unpadded d and m; "%b" gives mmm; literal CJK text is quoted and, with no
  // punctuation between fields, the separator keeps the record's "/"; the E and O modifiers are
  // ignored.
  const TDateFormatCase cases[] = {
      {"%d.%m.%Y", "dd.mm.yyyy", u'.', TDateOrder::DMY},
      {"%m/%d/%Y", "M/d/yyyy", u'/', TDateOrder::MDY},
      {"%d/%m/%y", "dd/mm/yyyy", u'/', TDateOrder::DMY},
      {"%F", "yyyy-mm-dd", u'-', TDateOrder::YMD},
      {"%e.%-m.%Y", "d.m.yyyy", u'.', TDateOrder::DMY},
      {"%d %b %Y", "dd mmm yyyy", u' ', TDateOrder::DMY},
      {"%Y年%m月%d日", "yyyy\"年\"mm\"月\"dd\"日\"", u'/', TDateOrder::YMD},
      {"%Ey-%Om-%Od", "yyyy-mm-dd", u'-', TDateOrder::YMD},
  };
  for (const TDateFormatCase& c : cases) {
    TLocaleSettings settings = UnitedStatesLocale();
    // Settings start from the US record, so any field the conversion does not write keeps its US
    // value.
    ApplyStrftimeDateFormat(Utf8ToUtf16(c.Strftime), settings);
    EXPECT_EQ(Utf16ToUtf8(settings.ShortDateFormat), c.Format) << c.Strftime;
    EXPECT_EQ(settings.DateSeparator, c.Separator) << c.Strftime;
    EXPECT_EQ(settings.DateOrder, c.Order) << c.Strftime;
  }
  // Without day, month and year nothing changes.
  for (const char* incomplete : {"", "%Y", "%m/%Y", "%H:%M"}) {
    TLocaleSettings settings = UnitedStatesLocale();
    // A marker value that any write would replace, so the check shows the format was left alone.
    settings.ShortDateFormat = u"kept";
    ApplyStrftimeDateFormat(Utf8ToUtf16(incomplete), settings);
    EXPECT_EQ(settings.ShortDateFormat, u"kept") << incomplete;
  }
}

// One strftime time pattern with the short time format and time separator it must produce.
struct TTimeFormatCase {
  const char* Strftime;
  const char* Format;
  char16_t Separator;
};

TEST(LocaleSettings, TimeFormatsFromTheCLibraryNotation) {
  // Seconds and "%Z" are dropped; "%I" gives h with an AMPM marker, "%k" gives h, and "%r" comes
  // out the same as the pattern passed as second argument; literal text is quoted, including the
  // "h" of "%Hh%M", which would otherwise read as an hour code.
  const TTimeFormatCase cases[] = {
      {"%T", "hh:mm", u':'},
      {"%H:%M:%S", "hh:mm", u':'},
      {"%r", "h:mm AMPM", u':'},
      {"%I:%M:%S %p", "h:mm AMPM", u':'},
      {"%H.%M.%S", "hh.mm", u'.'},
      {"%H:%M:%S %Z", "hh:mm", u':'},
      {"%k:%M", "h:mm", u':'},
      {"%H時%M分%S秒", "hh\"時\"mm\"分\"", u':'},
      {"%p%I時%M分%S秒", "AMPMh\"時\"mm\"分\"", u':'},
      {"%Hh%M", "hh\"h\"mm", u':'},
  };
  for (const TTimeFormatCase& c : cases) {
    TLocaleSettings settings = UnitedStatesLocale();
    // The separator starts as "?" so each case shows it is always written: ":" where hour and
    // minute have no punctuation between them.
    settings.TimeSeparator = u'?';
    ApplyStrftimeTimeFormat(Utf8ToUtf16(c.Strftime), u"%I:%M:%S %p", settings);
    EXPECT_EQ(Utf16ToUtf8(settings.ShortTimeFormat), c.Format) << c.Strftime;
    EXPECT_EQ(settings.TimeSeparator, c.Separator) << c.Strftime;
  }
  // An hour or minute alone, or nothing, leaves the US time format unchanged.
  for (const char* incomplete : {"", "%H", "%M:%S"}) {
    TLocaleSettings settings = UnitedStatesLocale();
    ApplyStrftimeTimeFormat(Utf8ToUtf16(incomplete), u"", settings);
    EXPECT_EQ(settings.ShortTimeFormat, u"h:mm AMPM") << incomplete;
  }
}

}  // namespace
}  // namespace quarvel
