/*
 * Tests TExcelString, the string with a length field and an option byte that records hold.
 * Decoding walks a record and its CONTINUE chain, moving the caller's record pointer and offset
 * forward. Encoding checks AppendTo, SaveToStream, CopyToPtr and TotalSize against one expected
 * byte form. Each decode case also writes the read string back, so reading and writing are checked
 * against each other. Further tests cover damaged input, the limits of one- and two-byte length
 * fields, the checks made at write time on fields changed by hand, and the order Compare gives.
 */
#include "xls/records/excel_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "test_util.h"
#include "xls/records/string_test_util.h"

namespace quarvel {
namespace {

using testing::Chain;
using testing::ErrorOf;
using testing::FromHex;
using testing::HexText;
using testing::ToHex;

// Turns each hex text into bytes, in order; passed to Chain, the first becomes the record's own
// data and the rest become CONTINUE data.
std::vector<std::vector<uint8_t>> Pieces(const std::vector<std::string>& hex) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& h : hex) out.push_back(FromHex(h));
  return out;
}

// Writes `s` into a fresh vector through AppendTo; with include_len false the leading length field
// is left out, as the encode test checks by dropping len_len bytes.
std::vector<uint8_t> Form(const TExcelString& s, bool include_len) {
  std::vector<uint8_t> out;
  s.AppendTo(out, include_len);
  return out;
}

// --- Decoding ------------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  // Width of the length field in bytes; the tests use 1 or 2, and a width of 3 is refused with
  // kStrLenLength.
  uint8_t len_len;
  std::vector<std::string> pieces;  // record data, then each CONTINUE's data
  std::u16string text;
  bool wide;
  std::string form;  // the string as written back, length included
  // Number of Continue links to follow to reach the piece the reader ends in; end_pos is the
  // offset inside that piece.
  size_t end_piece;  // where the reader stops
  size_t end_pos;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class ExcelStringDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ExcelStringDecode, ReadsAcrossContinuesAndWritesTheSameString) {
  const DecodeCase& c = GetParam();
  // Builds a record with ID 0x00FC whose Continue chain holds the remaining pieces.
  const auto record = Chain<TBaseRecord>(0x00FC, Pieces(c.pieces));
  const TBaseRecord* at = record.get();
  size_t pos = 0;
  // The constructor moves `at` and `pos` past what it read, so a caller can go on reading after
  // the string.
  const TExcelString s(c.len_len, at, pos);

  EXPECT_EQ(s.GetValue(), c.text);
  EXPECT_EQ(s.GetCharSize(), c.wide ? 2 : 1);
  // The written form always starts with len_len length bytes here, and TotalSize must equal its
  // byte count.
  EXPECT_EQ(ToHex(Form(s, true)), HexText(c.form));
  EXPECT_EQ(s.TotalSize(), static_cast<int64_t>(FromHex(c.form).size()));

  const TBaseRecord* expected = record.get();
  // Follows end_piece Continue links from the first record to find where the reader should stand.
  for (size_t i = 0; i < c.end_piece; ++i) expected = expected->Continue.get();
  EXPECT_EQ(at, expected);
  EXPECT_EQ(pos, c.end_pos);
}

// In OneByteLength the reader takes length 3, the option byte and three bytes, so it stops at
// offset 1 + 1 + 3 = 5, before the trailing ff. Each CONTINUE of characters starts with its own
// option byte, and once any piece is 16-bit the whole string is written 16-bit. In
// WideCharactersSplitThenRuns the option 0x09 marks 16-bit characters with runs, so the reader
// ends at 1 + 2 + 4 = 7 in the CONTINUE.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcelStringDecode,
    ::testing::Values(
        DecodeCase{"OneByteLength", 1, {"03 00 616263 ff"}, u"abc", false, "03 00 616263", 0, 5},
        DecodeCase{"EightBitThenSixteenBitIsWidened",
                   2,
                   {"0400 00 6162", "01 6300 a903"},
                   u"abc\u03a9",
                   true,
                   "0400 01 6100 6200 6300 a903",
                   1,
                   5},
        DecodeCase{"SixteenBitThenEightBitStaysSixteenBit",
                   2,
                   {"0400 01 6100 6200", "00 6364"},
                   u"abcd",
                   true,
                   "0400 01 6100 6200 6300 6400",
                   1,
                   3},
        DecodeCase{"EightBitOverTwoContinues",
                   2,
                   {"0500 00 61", "00 6263", "00 6465"},
                   u"abcde",
                   false,
                   "0500 00 6162636465",
                   2,
                   3},
        // Runs and phonetic block go on without an option byte.
        DecodeCase{"RunsAndPhoneticBlockAcrossContinue",
                   2,
                   {"0200 0c 0200 06000000 6162 0000 05", "00 0100 0600 aabbcc", "ddeeff"},
                   u"ab",
                   false,
                   "0200 0c 0200 06000000 6162 0000 0500 0100 0600 aabbccddeeff",
                   2,
                   3},
        DecodeCase{"WideCharactersSplitThenRuns",
                   2,
                   {"0200 09 0100 6100", "01 6200 0000 0700"},
                   u"ab",
                   true,
                   "0200 09 0100 6100 6200 0000 0700",
                   1,
                   7},
        DecodeCase{"Empty", 2, {"0000 00"}, u"", false, "0000 00", 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Option 0x0c sets both the runs flag and the phonetic flag. The run count (2) and the phonetic
// size (6) come before the characters, and here a run and the phonetic block are split over three
// pieces.
TEST(ExcelString, DecodedRunsAndPhoneticBlockAreKeptAsRead) {
  const auto record = Chain<TBaseRecord>(
      0x00FC, Pieces({"0200 0c 0200 06000000 6162 0000 0500 01", "00 0600", "aabbccddeeff"}));
  const TBaseRecord* at = record.get();
  size_t pos = 0;
  const TExcelString s(2, at, pos);
  EXPECT_TRUE(s.HasRichText());
  EXPECT_TRUE(s.HasFarInfo());
  // Each run is four bytes, read as two 16-bit values: 0000 0500 gives {0, 5} and 0100 0600 gives
  // {1, 6}.
  EXPECT_EQ(s.GetRuns(), (TRTFRunList{{0, 5}, {1, 6}}));
  EXPECT_EQ(s.FarEastDataSize, 6u);
  EXPECT_EQ(ToHex(s.FarEastData), "aabbccddeeff");
}

TEST(ExcelString, DamagedStringsFailWithReadError) {
  const std::vector<std::vector<std::string>> damaged = {
      {"05"},                        // length cut
      {"0500 00 6162"},              // characters past the end
      {"0300 00 61", ""},            // CONTINUE without its option byte
      {"0200 01 6100 62"},           // half a 16-bit character
      {"0100 08 0200 61 00000100"},  // two runs, one present
      {"0100 04 ffffffff 61 00"},    // phonetic block far past the end
  };
  for (const auto& pieces : damaged) {
    SCOPED_TRACE(pieces[0]);
    const auto record = Chain<TBaseRecord>(0x00FC, Pieces(pieces));
    const TBaseRecord* at = record.get();
    size_t pos = 0;
    // Every damaged layout reports the same kErrorReadingRecord, whichever part runs short.
    EXPECT_EQ(ErrorOf([&] { TExcelString s(2, at, pos); }), msg::kErrorReadingRecord);
  }
  const auto record = Chain<TBaseRecord>(0x00FC, Pieces({"0100 00 61"}));
  const TBaseRecord* at = record.get();
  size_t pos = 0;
  // Only length widths 1 and 2 are accepted; width 3 is refused with kStrLenLength even for
  // well-formed data.
  EXPECT_EQ(ErrorOf([&] { TExcelString s(3, at, pos); }), msg::kStrLenLength);
}

// --- Building and writing -------------------------------------------------------------------

struct EncodeCase {
  const char* name;
  uint8_t len_len;
  std::u16string text;
  bool force_wide;
  std::string form;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class ExcelStringEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ExcelStringEncode, WritesTheFileForm) {
  const EncodeCase& c = GetParam();
  // Built from text, the characters are written 8-bit unless one is above 0xFF or force_wide is
  // set.
  const TExcelString s(c.len_len, c.text, c.force_wide);
  const std::vector<uint8_t> form = FromHex(c.form);
  EXPECT_EQ(s.GetValue(), c.text);
  EXPECT_EQ(ToHex(Form(s, true)), ToHex(form));
  EXPECT_EQ(ToHex(Form(s, false)),
            ToHex(std::vector<uint8_t>(form.begin() + c.len_len, form.end())));
  EXPECT_EQ(s.TotalSize(), static_cast<int64_t>(form.size()));

  TMemoryRecordStream stream;
  s.SaveToStream(stream, true);
  EXPECT_EQ(stream.Bytes(), form);

  std::vector<uint8_t> buffer(form.size() + 5, 0xEE);
  // CopyToPtr writes at offset 3 and returns the offset just past the string; the 0xEE fill around
  // it shows that no other byte changes.
  EXPECT_EQ(s.CopyToPtr(buffer, 3, true), 3 + form.size());
  std::vector<uint8_t> expected(form.size() + 5, 0xEE);
  std::copy(form.begin(), form.end(), expected.begin() + 3);
  EXPECT_EQ(buffer, expected);
}

// Latin1StaysEightBit shows that U+00E9 fits one byte (e9), while U+03A9 makes the string 16-bit.
// An empty string still writes its option byte, so EmptyOneByteLength is two bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcelStringEncode,
    ::testing::Values(EncodeCase{"OneByteLength", 1, u"abc", false, "03 00 616263"},
                      EncodeCase{"TwoByteLength", 2, u"abc", false, "0300 00 616263"},
                      EncodeCase{"Latin1StaysEightBit", 2, u"\u00e9t\u00e9", false,
                                 "0300 00 e974e9"},
                      EncodeCase{"AboveLatin1IsWide", 2, u"a\u03a9", false, "0200 01 6100 a903"},
                      EncodeCase{"ForcedWide", 2, u"ab", true, "0200 01 6100 6200"},
                      EncodeCase{"EmptyOneByteLength", 1, u"", false, "00 00"},
                      EncodeCase{"EmptyForcedWide", 2, u"", true, "0000 01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExcelString, LengthLimitsAreChecked) {
  struct Case {
    uint8_t len_len;
    size_t chars;
    std::string error;
  };
  // A one-byte length holds at most 255 characters and a two-byte one 65535. Past 65535,
  // kTextTooLong is reported even for a one-byte width, so that check comes first. An empty error
  // means construction succeeds.
  const Case cases[] = {
      {1, 255, ""},
      {1, 256, msg::kInvalidStringRecord},
      {2, 65535, ""},
      {2, 65536, FormatText(msg::kTextTooLong, 65536LL)},
      {1, 70000, FormatText(msg::kTextTooLong, 70000LL)},
      {0, 1, msg::kStrLenLength},
      {3, 1, msg::kStrLenLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chars) + " chars, length width " + std::to_string(c.len_len));
    EXPECT_EQ(ErrorOf([&] { TExcelString s(c.len_len, testing::Letters(c.chars)); }), c.error);
  }
}

TEST(ExcelString, WritingRefusesInconsistentFields) {
  TMemoryRecordStream stream;
  TExcelString bad_width(2, u"abc");
  // The fields are public, so saving checks them again: width 3, a StrLen that does not match
  // three characters, and 300 characters under a one-byte length are each refused.
  bad_width.StrLenLength = 3;
  EXPECT_EQ(ErrorOf([&] { bad_width.SaveToStream(stream, true); }), msg::kStrLenLength);

  TExcelString bad_length(2, u"abc");
  bad_length.StrLen = 4;
  EXPECT_EQ(ErrorOf([&] { bad_length.SaveToStream(stream, true); }), msg::kInvalidStringRecord);

  TExcelString long_short(1, u"abc");
  long_short.ShortData.assign(300, 'x');
  long_short.StrLen = 300;
  EXPECT_EQ(ErrorOf([&] { long_short.SaveToStream(stream, true); }), msg::kInvalidStringRecord);
  // All three refused saves leave the stream empty, so nothing is written before the checks pass.
  EXPECT_TRUE(stream.Bytes().empty());

  std::vector<uint8_t> small(5);
  // The string needs 2 + 1 + 3 = 6 bytes at offset 0, one more than the buffer holds.
  EXPECT_EQ(ErrorOf([&] { TExcelString(2, u"abc").CopyToPtr(small, 0, true); }),
            msg::kArgumentOutOfRange);
}

TEST(ExcelString, CompareOrdersByLengthWidthFlagsThenCharacters) {
  struct Case {
    TExcelString a, b;
    int sign;
  };
  // The cases give the order of comparison: length width first, then the option byte. After that,
  // 8-bit strings compare length before bytes, while 16-bit strings compare code units before
  // length.
  const Case cases[] = {
      {{2, u"abc"}, {2, u"abc"}, 0},
      {{2, u"abc"}, {2, u"abd"}, -1},
      {{2, u"\u00ff"}, {2, u"a"}, 1},          // bytes compare unsigned
      {{2, u"b"}, {2, u"aa"}, -1},             // 8-bit: shorter first
      {{2, u"b", true}, {2, u"aa", true}, 1},  // 16-bit: code units first
      {{2, u"zz"}, {2, u"a", true}, -1},       // option byte before characters
      {{1, u"zz"}, {2, u"a"}, -1},             // length width first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a.GetValue().size()));
    const int ab = c.a.Compare(c.b);
    const int ba = c.b.Compare(c.a);
    // Both directions are checked, so Compare must be antisymmetric; only the sign of its result
    // is used.
    EXPECT_EQ((ab > 0) - (ab < 0), c.sign);
    EXPECT_EQ((ba > 0) - (ba < 0), -c.sign);
  }
}

}  // namespace
}  // namespace quarvel
