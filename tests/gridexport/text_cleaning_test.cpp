// Rich text and HTML to plain text, line breaks, and comparisons without case.

#include "gridexport/text_cleaning.h"

#include <gtest/gtest.h>

#include <string>

#include "common/utf.h"
#include "gridexport/rtf_to_text.h"

namespace quarvel::testing {
namespace {

struct Conversion {
  std::u16string In;
  std::u16string Out;
};

TEST(RtfToText, ShowsTheDocumentsText) {
  const Conversion cases[] = {
      {u"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
       u"\\f0\\fs20 Hello \\b bold\\b0  world\\par}",
       u"Hello bold world"},
      {u"{\\rtf1 one\\par two\\line three\\tab four\\par\\par}", u"one\ntwo\nthree\tfour\n"},
      {u"{\\rtf1 caf\\'e9 \\'80 \\'93q\\'94}", u"caf\u00e9 \u20ac \u201cq\u201d"},
      {u"{\\rtf1 \\u8364? and \\uc2\\u-3913\\'3f\\'3fx}", u"\u20ac and \uf0b7x"},
      {u"{\\rtf1 \\uc0\\u955 \\u8721 end}", u"\u03bb\u2211end"},
      {u"{\\rtf1 a{\\*\\generator Msftedit;}b{\\*\\unknown {nested} text}c}", u"abc"},
      {u"{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}x}", u"x"},
      {u"{\\rtf1 \\{braces\\} and \\\\ slash}", u"{braces} and \\ slash"},
      {u"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}}", u"link"},
      {u"{\\rtf1 a\\~b\\-c\\_d}", u"a\u00a0bc\u2011d"},
      {u"{\\rtf1 x{\\pict\\pngblip 89504e47}y}", u"xy"},
      {u"{\\rtf1 a\\bin4 {}\\\\b}", u"ab"},
      {u"{\\rtf1 source\r\nbreaks\r\n}", u"sourcebreaks"},
      {u"{\\rtf1 done} trailing", u"done"},
      // Damaged documents end where they end.
      {u"{\\rtf1 open {group", u"open group"},
      {u"{\\rtf1 cut\\'4", u"cut"},
      {u"{\\rtf1 cut\\", u"cut"},
      {u"{\\rtf1 \\u}", u""},
  };
  for (const Conversion& c : cases) {
    EXPECT_EQ(RtfToText(c.In), c.Out) << Utf16ToUtf8(c.In);
  }
}

TEST(RtfToText, DeepNestingNeedsNoRecursion) {
  std::u16string rtf = u"{\\rtf1 ";
  rtf.append(200000, u'{');
  rtf += u"deep";
  rtf.append(200000, u'}');
  rtf += u"}";
  EXPECT_EQ(RtfToText(rtf), u"deep");
}

TEST(RtfToText, RecognisesRichText) {
  EXPECT_TRUE(IsRtfText(u"{\\rtf1 x}"));
  EXPECT_FALSE(IsRtfText(u" {\\rtf1 x}"));
  EXPECT_FALSE(IsRtfText(u"{\\RTF1 x}"));
  EXPECT_FALSE(IsRtfText(u"{\\rt"));
}

TEST(TextCleaning, LineBreaksBecomeLineFeeds) {
  const Conversion cases[] = {
      {u"a\r\nb", u"a\nb"},   {u"a\rb", u"a\nb"},   {u"a\r\r\nb", u"a\n\nb"},
      {u"a\n\rb", u"a\n\nb"}, {u"end\r", u"end\n"}, {u"none", u"none"},
  };
  for (const Conversion& c : cases) {
    std::u16string text = c.In;
    NormalizeLineBreaks(text);
    EXPECT_EQ(text, c.Out) << Utf16ToUtf8(c.In);
  }
}

TEST(TextCleaning, BreakTagsBecomeCrLf) {
  std::u16string text = u"a<br>b<BR>c<Br>d<br/>e<br";
  ReplaceBrTags(text);
  EXPECT_EQ(text, u"a\r\nb\r\nc\r\nd<br/>e<br");
}

TEST(TextCleaning, HtmlBecomesPlainText) {
  const Conversion cases[] = {
      {u"<b>bold</b> word", u"bold word"},
      {u"<p>one</p><HR>two<br>three", u"one\r\ntwo\r\nthree"},
      {u"a&nbsp;b &AMP; &quot;c&Quot;", u"a b & \"c\""},
      {u"&amp;nbsp;", u"&nbsp;"},
      {u"1 < 2 and no close", u"1 < 2 and no close"},
      {u"<a href=\"x\">link</a>", u"link"},
      {u"&lt;kept&gt;", u"&lt;kept&gt;"},
  };
  for (const Conversion& c : cases) {
    EXPECT_EQ(HtmlToText(c.In), c.Out) << Utf16ToUtf8(c.In);
  }
}

TEST(TextCleaning, NamesCompareWithoutCase) {
  EXPECT_TRUE(SameTextNoCase(u"Data", u"dATA"));
  EXPECT_TRUE(SameTextNoCase(u"\u00c4rger", u"\u00e4RGER"));
  EXPECT_TRUE(SameTextNoCase(u"\u0414\u0430\u043d\u043d\u044b\u0435",
                             u"\u0434\u0410\u041d\u041d\u042b\u0415"));
  EXPECT_TRUE(SameTextNoCase(u"\u03a3\u03b1", u"\u03c3\u0391"));
  EXPECT_FALSE(SameTextNoCase(u"Data", u"Date"));
  EXPECT_FALSE(SameTextNoCase(u"Data", u"Data "));
  EXPECT_FALSE(SameTextNoCase(u"\u00d7", u"\u00f7")) << "multiplication and division signs";
  EXPECT_TRUE(ContainsNoCase(u"see MAILTO:x", u"mailto:"));
  EXPECT_FALSE(ContainsNoCase(u"mail", u"mailto:"));
}

}  // namespace
}  // namespace quarvel::testing
