/*
 * Checks the text decoder three ways: DecodeText against fixed byte strings under both NUL rules,
 * DecodePiece pieces joined and compared with DecodeText, and the encoding and body span
 * ClassifyText and ClassifyTextWithoutNul return. The encoding and body ClassifyText returns feed
 * DecodePiece, so a body decoded in pieces must give what DecodeText gives for the whole input.
 * ClassifyTextWithoutNul takes a storage vector from the caller, filled only when NULs are left
 * out.
 */
#include "common/text_decode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "common/utf.h"

namespace quarvel {
namespace {

// One case of the DecodeText_ suite: the input bytes, the UTF-16 text expected, and the NUL rule,
// EndsText unless the case names LeftOut.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string text;
  TNulRule nul = TNulRule::EndsText;
};

// Copies the characters of s as bytes; embedded NULs survive only because the literals with an s
// suffix keep their full length.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Lets gtest show a failing parameter by its name instead of its raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeText_ : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeText_, Decodes) {
  const DecodeCase& c = GetParam();
  const std::u16string got = DecodeText(Bytes(c.bytes), c.nul);
  EXPECT_EQ(got, c.text) << Utf16ToUtf8(got);
}

using namespace std::string_literals;

// The lambda turns each case's name into its test name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    TextDecode, DecodeText_,
    ::testing::Values(
        DecodeCase{"Empty", "", u""}, DecodeCase{"Ascii", "a,b\r\nc", u"a,b\r\nc"},
        DecodeCase{"Utf8MarkDropped", "\xEF\xBB\xBF\xC3\xA4x", u"\u00E4x"},
        DecodeCase{"Utf8MarkOnly", "\xEF\xBB\xBF", u""},
        DecodeCase{"Utf8WithoutMark", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
                   u"\u00E4\u20AC\U0001F600"},
        // Not UTF-8: the whole text is Windows-1252, the part before the bad byte too.
        DecodeCase{"Cp1252", "\xC3\xA4 \xE4\x80\x8A\x99\x9F\xA0\xFF",
                   u"\u00C3\u00A4 \u00E4\u20AC\u0160\u2122\u0178\u00A0\u00FF"},
        DecodeCase{"Cp1252Unassigned", "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
        DecodeCase{"OverlongIsNotUtf8", "\xC0\xAF", u"\u00C0\u00AF"},
        DecodeCase{"EncodedSurrogateIsNotUtf8", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
        DecodeCase{"AboveU10FFFFIsNotUtf8", "\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"},
        DecodeCase{"TruncatedSequenceIsNotUtf8", "a\xE2\x82", u"a\u00E2\u201A"},
        // After a UTF-8 mark a bad byte cannot switch the code page.
        DecodeCase{"MarkedUtf8WithBadByte",
                   "\xEF\xBB\xBF"
                   "a\xFF"
                   "b",
                   u"a\uFFFDb"},
        DecodeCase{"NulEndsText", "ab\0cd"s, u"ab"},
        DecodeCase{"BytesAfterNulDoNotCount", "\xC3\xA4\0\xFF"s, u"\u00E4"},
        DecodeCase{"NulFirst", "\0abc"s, u""},
        DecodeCase{"Utf16Le",
                   "\xFF\xFE"
                   "a\0\xE4\0\xAC\x20"s,
                   u"a\u00E4\u20AC"},
        DecodeCase{"Utf16Be", "\xFE\xFF\0a\0\xE4\x20\xAC"s, u"a\u00E4\u20AC"},
        DecodeCase{"Utf16LeSurrogatePair", "\xFF\xFE\x3D\xD8\x00\xDE"s, u"\U0001F600"},
        DecodeCase{"Utf16OddByteIgnored",
                   "\xFF\xFE"
                   "a\0b"s,
                   u"a"},
        DecodeCase{"Utf16NulEndsText",
                   "\xFF\xFE"
                   "a\0\0\0b\0"s,
                   u"a"},
        DecodeCase{"Utf16MarkOnly", "\xFE\xFF", u""},
        DecodeCase{"NulLeftOut", "\0ab\0\0cd\0"s, u"abcd", TNulRule::LeftOut},
        DecodeCase{"NulLeftOutAfterUtf8Mark", "\xEF\xBB\xBF\xC3\xA4\0x"s, u"\u00E4x",
                   TNulRule::LeftOut},
        // The encoding is chosen with the NUL in place: C3 00 A4 is no UTF-8.
        DecodeCase{"NulLeftOutJoinsNoUtf8Sequence", "\xC3\0\xA4"s, u"\u00C3\u00A4",
                   TNulRule::LeftOut},
        DecodeCase{"Utf16NulLeftOut",
                   "\xFF\xFE"
                   "a\0\0\0b\0"s,
                   u"ab", TNulRule::LeftOut},
        DecodeCase{"Utf16BeNulLeftOut", "\xFE\xFF\0\0\0a\0\0"s, u"a", TNulRule::LeftOut},
        DecodeCase{"MarkedUtf8WithBadByteNulLeftOut",
                   "\xEF\xBB\xBF"
                   "a\0\xFF"
                   "b"s,
                   u"a\uFFFDb", TNulRule::LeftOut}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader decodes the lines of UTF-8 and Windows-1252 files one by one; cut next to any ASCII
// byte, the pieces make the text DecodeText gives.
TEST(TextDecode, PiecesCutAtAsciiBytesMakeTheWholeText) {
  // The last text holds a NUL, and its body, as in the ClassifyText cases below, stops before it,
  // so only the bytes ahead of the NUL are cut.
  const std::vector<std::string> texts = {
      "a,b\r\nc",
      "\xEF\xBB\xBF\xC3\xA4x,\xE2\x82\xAC\n\xF0\x9F\x98\x80y",
      "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80,z\xC2\xA7"
      "12345678901234567890",
      "\xC3\xA4 \xE4\x80\x8A\x99,\x9F\xA0\xFF\n\x81q",  // not UTF-8
      "ab\xC3\xA4\0\xFF,cd"s,
  };
  for (const std::string& text : texts) {
    const std::vector<uint8_t> bytes = Bytes(text);
    const TTextBytes classified = ClassifyText(bytes);
    ASSERT_NE(classified.encoding, TTextEncoding::Other) << text;
    const std::span<const uint8_t> body = classified.body;
    // Cut 0 and cut body.size() are always tried, pairing the whole body with an empty piece on
    // either side.
    for (size_t cut = 0; cut <= body.size(); ++cut) {
      // Skipped are cuts with a byte of 0x80 or more on both sides, which may fall inside one
      // UTF-8 character: in C3 A4, the cut between C3 and A4 is skipped, while a cut between ','
      // and C3 is tried.
      if (cut > 0 && cut < body.size() && body[cut - 1] >= 0x80 && body[cut] >= 0x80) continue;
      // Each piece is decoded with the encoding chosen for the whole body, so a Windows-1252 text
      // stays Windows-1252 even where a piece alone would pass as UTF-8.
      const std::u16string joined = DecodePiece(classified.encoding, body.first(cut)) +
                                    DecodePiece(classified.encoding, body.subspan(cut));
      EXPECT_EQ(joined, DecodeText(bytes)) << text << ", cut at " << cut;
    }
  }
}

TEST(TextDecode, ClassifyChoosesAsDecodeText) {
  struct Case {
    std::string bytes;
    TTextEncoding encoding;
    std::string body;
  };
  // In the Other cases the expected body is empty and never compared: UTF-16 input and marked
  // UTF-8 with a bad byte are not classified as byte text.
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF\xC3\xA4", TTextEncoding::Utf8, "\xC3\xA4"},
      {"\xEF\xBB\xBF"
       "a\xFF",
       TTextEncoding::Other, ""},  // marked, with a bad byte
      {"\xC3\xA4\0\xFF"s, TTextEncoding::Utf8, "\xC3\xA4"},
      {"a\xE4\0b"s, TTextEncoding::Windows1252, "a\xE4"},
      {"\xFF\xFE"
       "a\0"s,
       TTextEncoding::Other, ""},
      {"\xFE\xFF\0a"s, TTextEncoding::Other, ""},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.bytes);
    const TTextBytes got = ClassifyText(bytes);
    EXPECT_EQ(got.encoding, c.encoding) << ::testing::PrintToString(c.bytes);
    if (c.encoding != TTextEncoding::Other) {
      EXPECT_EQ(std::string(got.body.begin(), got.body.end()), c.body);
    }
  }
}

// Without NULs the body is the file's own bytes; with them, a copy that leaves them out.
TEST(TextDecode, ClassifyWithoutNulLeavesThemOut) {
  struct Case {
    std::string bytes;
    TTextEncoding encoding;
    std::string body;
    bool copied;
  };
  // copied names the buffer the body must lie in: storage when NULs were left out, else the input
  // bytes; the UTF-16 case gives Other and skips these checks.
  const std::vector<Case> cases = {
      {"a,b\r\n", TTextEncoding::Utf8, "a,b\r\n", false},
      {"\xEF\xBB\xBF\xC3\xA4", TTextEncoding::Utf8, "\xC3\xA4", false},
      {"\0a\0\xC3\xA4\0"s, TTextEncoding::Utf8, "a\xC3\xA4", true},
      {"\xEF\xBB\xBF\0b"s, TTextEncoding::Utf8, "b", true},
      {"a\xE4\0b"s, TTextEncoding::Windows1252,
       "a\xE4"
       "b",
       true},
      {"\xFF\xFE"
       "a\0"s,
       TTextEncoding::Other, "", false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.bytes);
    std::vector<uint8_t> storage;
    const TTextBytes got = ClassifyTextWithoutNul(bytes, storage);
    EXPECT_EQ(got.encoding, c.encoding) << ::testing::PrintToString(c.bytes);
    if (c.encoding == TTextEncoding::Other) continue;
    EXPECT_EQ(std::string(got.body.begin(), got.body.end()), c.body)
        << ::testing::PrintToString(c.bytes);
    // The upper bound is inclusive; for the marked UTF-8 case without NULs the body starts 3 bytes
    // past bytes.data(), just after the mark.
    const uint8_t* const origin = c.copied ? storage.data() : bytes.data();
    EXPECT_TRUE(got.body.data() >= origin && got.body.data() <= origin + bytes.size())
        << ::testing::PrintToString(c.bytes);
    // storage must be empty exactly when the body borrows the input bytes.
    EXPECT_EQ(storage.empty(), !c.copied) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace quarvel
