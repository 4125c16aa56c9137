#include "net/web_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// UTF-16 LE with its byte-order mark.
std::vector<uint8_t> Utf16Le(std::u16string_view text) {
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  for (const char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

struct PageCase {
  const char* name;
  std::string content_type;
  std::vector<uint8_t> body;
  bool web_page;
};

class WebPageKind : public ::testing::TestWithParam<PageCase> {};

TEST_P(WebPageKind, TellsPagesFromTables) {
  const PageCase& c = GetParam();
  EXPECT_EQ(IsWebPage(c.content_type, c.body), c.web_page);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WebPageKind,
    ::testing::Values(
        PageCase{"html_type", "text/html", Bytes("a,b\n1,2\n"), true},
        PageCase{"html_type_with_charset", " Text/HTML ; charset=utf-8", Bytes("x"), true},
        PageCase{"xhtml_type", "application/xhtml+xml", Bytes("x"), true},
        PageCase{"csv_type_csv_body", "text/csv", Bytes("Timestamp,Wind\n2018,2.0\n"), false},
        PageCase{"no_type_csv_body", "", Bytes("a,b\n"), false},
        PageCase{"similar_type", "text/htmlx", Bytes("a,b\n"), false},
        PageCase{"doctype", "text/csv", Bytes("<!DOCTYPE html>\n<html>"), true},
        PageCase{"doctype_any_case_after_bom_and_space", "text/plain",
                 Bytes("\xEF\xBB\xBF \r\n\t<!doctype HTML PUBLIC \"-//W3C//DTD\">"), true},
        PageCase{"html_tag", "", Bytes("<HTML lang=\"de\"><head>"), true},
        PageCase{"html_tag_alone", "", Bytes("<html>"), true},
        PageCase{"xml_declaration_and_comment_first", "application/octet-stream",
                 Bytes("<?xml version=\"1.0\"?>\n<!-- login -->\n<html xmlns=\"x\">"), true},
        PageCase{"utf16_page", "", Utf16Le(u"\n<html><title>x</title>"), true},
        PageCase{"longer_tag_name", "", Bytes("<htmlish>,1\n"), false},
        PageCase{"doctype_of_other", "", Bytes("<!DOCTYPE svg>"), false},
        PageCase{"html_later_in_the_table", "text/csv", Bytes("a,b\n1,<html>\n"), false},
        PageCase{"text_before_the_tag", "", Bytes("note <html>"), false},
        PageCase{"empty", "", {}, false}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

struct TitleCase {
  const char* name;
  std::vector<uint8_t> body;
  std::string title;
};

class WebPageTitleOf : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WebPageTitleOf, QuotesTheTitleShortAndOnOneLine) {
  EXPECT_EQ(WebPageTitle(GetParam().body), GetParam().title);
}

const std::string kLongTitle(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Pages, WebPageTitleOf,
    ::testing::Values(
        TitleCase{"plain", Bytes("<html><head><title>Please log in</title>"), "Please log in"},
        TitleCase{"spaces_and_controls_collapsed",
                  Bytes("<TITLE lang=en>\n  Session\r\n\t expired\x01 </Title>"),
                  "Session expired"},
        TitleCase{"entities",
                  Bytes("<title>Fish &amp; Chips &lt;3 &#169; &#x2192; &bogus;</title>"),
                  "Fish & Chips <3 \xC2\xA9 \xE2\x86\x92 &bogus;"},
        TitleCase{"utf8", Bytes("<title>Anmeldung f\xC3\xBCr M\xC3\xBCller</title>"),
                  "Anmeldung f\xC3\xBCr M\xC3\xBCller"},
        TitleCase{"utf16", Utf16Le(u"<title>S\u00FCd</title>"),
                  "S\xC3\xBC"
                  "d"},
        TitleCase{"unterminated", Bytes("<title>Half a page"), "Half a page"},
        TitleCase{"other_element_first", Bytes("<titles>no</titles><title>yes</title>"), "yes"},
        TitleCase{"none", Bytes("<html><body>Login</body></html>"), ""},
        TitleCase{"empty", Bytes("<title> \n </title>"), ""},
        TitleCase{"cut_with_ellipsis", Bytes("<title>" + kLongTitle + "</title>"),
                  std::string(kMaxWebPageTitle, 'x') + "\xE2\x80\xA6"},
        // 79 letters and a character outside the basic plane: the pair is kept whole.
        TitleCase{"cut_after_a_surrogate_pair",
                  Bytes("<title>" + std::string(79, 'a') + "\xF0\x9F\x94\x92" + "tail</title>"),
                  std::string(79, 'a') + "\xF0\x9F\x94\x92\xE2\x80\xA6"},
        // A page longer than what is searched, cut inside a UTF-8 character, still reads as UTF-8.
        TitleCase{"long_page_cut_inside_a_character",
                  Bytes("<title>\xC3\xBC</title>" + std::string(64 * 1024 - 18, ' ') +
                        "\xE2\x86\x92\xE2\x86\x92\xE2\x86\x92"),
                  "\xC3\xBC"}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel
