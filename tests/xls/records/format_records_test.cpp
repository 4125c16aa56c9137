/*
 * Tests the font, number format, XF and palette records and their lists. Records built from a
 * TXlsFont or TXlsFormat are compared byte for byte with expected data, then read back directly or
 * through the record factory and CopyTo. The empty-workbook template, read from its OLE2 Workbook
 * stream, gives real lists on which to check lookups, reuse of equal records, new indices and the
 * state the lists are left in after failed adds. TXFRecord::CreateFromFormat adds its font and
 * number format to the lists it is given, so tests check those lists afterwards. The palette tests
 * cover the standard colours, index ranges and counts read from stored data.
 */
#include "xls/records/format_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/stream.h"
#include "ole2/empty_workbook.h"
#include "ole2/ole2_file.h"
#include "test_util.h"
#include "xls/records/base_record.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FromHex;
using testing::Rec;
using testing::Squeeze;
using testing::ToHex;

// Reads one record (with its CONTINUE records) from `bytes` through the record factory.
std::unique_ptr<TBaseRecord> ReadOne(const std::vector<uint8_t>& bytes) {
  // The first four bytes are the record ID and data size, each read with get_u16; the factory then
  // reads the data and any CONTINUE records after it.
  TMemoryRecordStream stream(bytes);
  uint8_t h[4];
  stream.ReadMem(h, 4);
  TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
  return CreateRecordFromStream(stream, header);
}

TXlsFont Font(std::u16string name, uint16_t size20, int32_t color, uint8_t style,
              TXlsUnderline underline = fu_None, uint8_t family = 0, uint8_t charset = 0) {
  TXlsFont f;
  f.Name = std::move(name);
  f.Size20 = size20;
  f.ColorIndex = color;
  f.Style = style;
  f.Underline = underline;
  f.Family = family;
  f.CharSet = charset;
  return f;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  // Keeps ASCII characters and writes '?' for every other code unit, enough to tell names apart in
  // failure output.
  for (char16_t c : s) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "?";
  return out;
}

// Every field of a format on one line, for failure messages.
std::string Describe(const TXlsFormat& f) {
  std::ostringstream os;
  const auto border = [&os](const char* name, const TXlsOneBorder& b) {
    os << ' ' << name << '=' << int{b.Style} << '/' << b.ColorIndex;
  };
  os << "font=" << Utf8(f.Font.Name) << '/' << f.Font.Size20 << '/' << f.Font.ColorIndex << '/'
     << int{f.Font.Style} << '/' << int{f.Font.Underline} << '/' << int{f.Font.Family} << '/'
     << int{f.Font.CharSet};
  border("left", f.Borders.Left);
  border("right", f.Borders.Right);
  border("top", f.Borders.Top);
  border("bottom", f.Borders.Bottom);
  border("diag", f.Borders.Diagonal);
  os << " diagstyle=" << int{f.Borders.DiagonalStyle} << " format=" << Utf8(f.Format)
     << " fill=" << int{f.FillPattern.Pattern} << '/' << f.FillPattern.FgColorIndex << '/'
     << f.FillPattern.BgColorIndex << " align=" << int{f.HAlignment} << '/' << int{f.VAlignment}
     << " locked=" << f.Locked << " hidden=" << f.Hidden << " parent=" << f.Parent
     << " wrap=" << f.WrapText << " shrink=" << f.ShrinkToFit << " rot=" << int{f.Rotation}
     << " indent=" << int{f.Indent};
  return os.str();
}

// The font, number format and XF lists of the empty-workbook template, read by the factory.
struct TemplateLists {
  TFontRecordList fonts;
  TFormatRecordList formats;
  TXFRecordList xfs;
  int styles = 0;
  bool palette = false;

  TemplateLists() {
    const auto bytes = EmptyWorkbookTemplate();
    // The template bytes are copied into a memory stream, opened as an OLE2 file, and its Workbook
    // stream is read record by record.
    TMemoryStream source(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TOle2File file(source);
    file.SelectStream(u"Workbook");
    TOle2RecordStream stream(file);
    uint8_t h[4];
    stream.ReadMem(h, 4);
    TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
    // Nothing in this loop reads another header, so moving on to the next record rests on
    // CreateRecordFromStream; the loop stops after the EOF record.
    while (true) {
      std::unique_ptr<TBaseRecord> r = CreateRecordFromStream(stream, header);
      // The ID is taken before any move. Once `r` is moved into a list it is null, the remaining
      // dynamic_casts yield null, and r->Id could no longer be read.
      const uint16_t id = r->Id;
      if (dynamic_cast<TFontRecord*>(r.get())) fonts.Add(std::move(r));
      if (dynamic_cast<TFormatRecord*>(r.get())) formats.Add(std::move(r));
      if (dynamic_cast<TXFRecord*>(r.get())) xfs.Add(std::move(r));
      if (dynamic_cast<TStyleRecord*>(r.get())) ++styles;
      if (dynamic_cast<TPaletteRecord*>(r.get())) palette = true;
      if (id == rid::kEOF) break;
    }
  }

  std::vector<uint16_t> FormatIds() const {
    std::vector<uint16_t> ids;
    // IDs in stored order, which lets tests see whether the list has been sorted.
    for (size_t i = 0; i < formats.Count(); ++i) ids.push_back(formats[i]->FormatId());
    return ids;
  }

  // Adds `fmt` the way the workbook adapter does; returns the XF index.
  size_t AddXf(const TXlsFormat& fmt) {
    auto xf = TXFRecord::CreateFromFormat(fmt, fonts, formats);
    size_t index = 0;
    // FindFormat reports an equal XF already in the list, so adding the same description twice
    // gives one index.
    if (xfs.FindFormat(*xf, index)) return index;
    xfs.Add(std::move(xf));
    return xfs.Count() - 1;
  }
};

// --- FONT -----------------------------------------------------------------------------------

struct FontCase {
  const char* label;
  TXlsFont font;
  const char* hex;  // the record's data
  TXlsFont read;    // what reading the record gives back
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.label; }

class FontRecordBytes : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontRecordBytes, WrittenAndReadBack) {
  const FontCase& c = GetParam();
  // CreateFromXlsFont always writes the name 16-bit (option 01), even for ASCII names.
  const auto record = TFontRecord::CreateFromXlsFont(c.font);
  EXPECT_EQ(record->Id, 0x0031);
  EXPECT_EQ(ToHex(record->Data), Squeeze(c.hex));
  EXPECT_EQ(record->XlsFont(), c.read);
  // Through the factory and a copy, the record class and its reading stay.
  const auto copy = ReadOne(Rec(0x0031, record->Data.ToVector()))->CopyTo();
  ASSERT_NE(dynamic_cast<TFontRecord*>(copy.get()), nullptr);
  EXPECT_EQ(static_cast<TFontRecord&>(*copy).XlsFont(), c.read);
}

// Both script bits are set; only subscript is written (sss 0200) and read back.
const TXlsFont kSubAndSuper = Font(u"Y", 200, 56, flsSubscript | flsSuperscript, fu_Double);

// Size20 200 is stored as c800. The stored colour index is the TXlsFont one plus 7: 3 becomes
// 0x0a, 1 becomes 0x08, 56 becomes 0x3f and 32760 becomes 0x7fff. Bold is written as weight 700
// (bc02), otherwise 400 (9001). Underline codes are 01 single, 02 double, 21 single accounting and
// 22 double accounting.
INSTANTIATE_TEST_SUITE_P(
    Fonts, FontRecordBytes,
    ::testing::Values(
        // height  grbit icv  bls  sss  uls fam cs  res cch opt name
        FontCase{"DefaultArialAutomaticColour", TXlsFont{},
                 "c800 0000 ff7f 9001 0000 00 00 00 00 05 01 41007200690061006c00", TXlsFont{}},
        FontCase{"BoldItalicStruckRedWithFamilyAndCharset",
                 Font(u"Tahoma", 240, 3, flsBold | flsItalic | flsStrikeOut, fu_None, 2, 0xEE),
                 "f000 0b00 0a00 bc02 0000 00 02 ee 00 06 01 5400610068006f006d006100",
                 Font(u"Tahoma", 240, 3, flsBold | flsItalic | flsStrikeOut, fu_None, 2, 0xEE)},
        FontCase{"SuperscriptSingleUnderline", Font(u"X", 160, 1, flsSuperscript, fu_Single),
                 "a000 0000 0800 9001 0100 01 00 00 00 01 01 5800",
                 Font(u"X", 160, 1, flsSuperscript, fu_Single)},
        FontCase{"SubscriptWinsOverSuperscript", kSubAndSuper,
                 "c800 0000 3f00 9001 0200 02 00 00 00 01 01 5900",
                 Font(u"Y", 200, 56, flsSubscript, fu_Double)},
        FontCase{"SingleAccountingGreekName", Font(u"\u03A9", 200, 32760, 0, fu_SingleAccounting),
                 "c800 0000 ff7f 9001 0000 21 00 00 00 01 01 a903",
                 Font(u"\u03A9", 200, 32760, 0, fu_SingleAccounting)},
        FontCase{"DoubleAccountingChineseName",
                 Font(u"\u5B8B\u4F53", 200, 32760, 0, fu_DoubleAccounting, 0, 0x86),
                 "c800 0000 ff7f 9001 0000 22 00 86 00 02 01 8b5b534f",
                 Font(u"\u5B8B\u4F53", 200, 32760, 0, fu_DoubleAccounting, 0, 0x86)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FontRecord, FieldsOfForeignRecordsAreReadAsStored) {
  struct Case {
    const char* hex;
    TXlsFont expected;
  };
  // In the first case icv 0x000c reads as colour 5, weight 701 is not bold, grbit 0x0002 gives
  // italic and the byte 7f is ignored. In the second, grbit 0x0008 gives strike-out and sss 0100
  // gives superscript.
  const Case cases[] = {
      // Bold only at weight 700 exactly; an unknown underline code reads as none; an 8-bit
      // name takes its bytes as code units.
      {"c800 0200 0c00 bd02 0000 03 01 02 7f 03 00 41e942",
       Font(u"A\u00E9B", 200, 5, flsItalic, fu_None, 1, 2)},
      {"dc00 0800 0800 bc02 0100 22 00 00 00 01 00 5a",
       Font(u"Z", 220, 1, flsBold | flsStrikeOut | flsSuperscript, fu_DoubleAccounting)},
  };
  for (const Case& c : cases) {
    const TFontRecord record(0x0031, FromHex(c.hex));
    EXPECT_EQ(record.XlsFont(), c.expected) << c.hex;
    EXPECT_EQ(record.Name(), c.expected.Name);
    EXPECT_EQ(record.Height(), c.expected.Size20);
    // The record accessor returns the stored value minus 8, one below the TXlsFont value; icv
    // 0x000c gives 4 here and 5 in TXlsFont.
    EXPECT_EQ(record.ColorIndex(), c.expected.ColorIndex - 1) << "colour index - 8";
    EXPECT_EQ(record.Family(), c.expected.Family);
    EXPECT_EQ(record.Charset(), c.expected.CharSet);
    EXPECT_EQ(record.Style(), c.expected.Style);
    EXPECT_EQ(record.Underline(), c.expected.Underline);
  }
}

TEST(FontRecord, NameGoesOnInAContinueRecord) {
  // "Ar" 8-bit in the FONT record, "ial" 16-bit in the CONTINUE.
  const auto bytes = Rec(0x0031, FromHex("c800 0000 ff7f 9001 0000 00 00 00 00 05 00 4172"));
  auto all = bytes;
  append_bytes(all, Rec(0x003C, FromHex("01 690061006c00")));
  // The EOF record closes the input after the CONTINUE; the split name still reads as the default
  // TXlsFont, named Arial.
  append_bytes(all, Rec(0x000A, {}));
  const auto record = ReadOne(all);
  ASSERT_NE(dynamic_cast<TFontRecord*>(record.get()), nullptr);
  EXPECT_EQ(static_cast<TFontRecord&>(*record).XlsFont(), TXlsFont{});
}

TEST(FontRecord, DamagedRecordsAreRefused) {
  // Shorter than the fixed part: refused when read.
  EXPECT_EQ(
      ErrorOf([] { ReadOne(Rec(0x0031, FromHex("c800 0000 ff7f 9001 0000 00 00 00 00 05"))); }),
      "Record with ID 0x31 is invalid");
  // A name running past the record.
  const TFontRecord truncated(0x0031, FromHex("c800 0000 ff7f 9001 0000 00 00 00 00 05 01 4100"));
  EXPECT_EQ(ErrorOf([&] { truncated.XlsFont(); }), "Error reading record");
}

TEST(FontRecordList, NameOf256CharactersIsRefusedAndNothingIsAdded) {
  TFontRecordList fonts;
  EXPECT_EQ(fonts.AddFont(Font(std::u16string(255, u'n'), 200, 1, 0)), 0);
  const int64_t size = fonts.GetTotalSize();
  // 4 header bytes, 16 fixed bytes up to and including the option byte, and 255 name characters at
  // two bytes each, since font names are written 16-bit.
  EXPECT_EQ(size, 4 + 16 + 2 * 255);
  // A 256-character name is refused before anything is added, so the count and the total size stay
  // as they were.
  EXPECT_EQ(ErrorOf([&] { fonts.AddFont(Font(std::u16string(256, u'n'), 200, 1, 0)); }),
            "Invalid String record");
  EXPECT_EQ(
      ErrorOf([] { TFontRecord::CreateFromXlsFont(Font(std::u16string(300, u'n'), 200, 1, 0)); }),
      "Invalid String record");
  EXPECT_EQ(fonts.Count(), 1u);
  EXPECT_EQ(fonts.GetTotalSize(), size);
}

TEST(FontRecordList, FontIndexSkipsFour) {
  TFontRecordList fonts;
  // Font index 4 is never handed out: after 3 the next new font gets 5. Adding an equal font again
  // returns its existing index.
  const std::vector<uint16_t> expected = {0, 1, 2, 3, 5, 6, 7};
  for (size_t i = 0; i < expected.size(); ++i) {
    const TXlsFont f = Font(u"F", static_cast<uint16_t>(100 + i), 1, 0);
    EXPECT_EQ(fonts.AddFont(f), expected[i]) << "new font " << i;
    EXPECT_EQ(fonts.AddFont(f), expected[i]) << "same font again " << i;
  }
  EXPECT_EQ(fonts.Count(), expected.size());
  // FontPositionOfIndex maps an index to a list position: 5 goes to 4, and 4 goes to 3.
  EXPECT_EQ(FontPositionOfIndex(5), 4u);
  EXPECT_EQ(FontPositionOfIndex(4), 3u);
}

// --- FORMAT ---------------------------------------------------------------------------------

TEST(FormatRecord, NarrowWhenEveryCharacterFitsInAByte) {
  struct Case {
    std::u16string fmt;
    uint16_t id;
    const char* hex;
  };
  // Data is the format ID, the character count, the option byte, then the characters. The
  // characters are 8-bit when all of them fit a byte, as U+00FF does (ff), and 16-bit once U+20AC
  // appears.
  const Case cases[] = {
      {u"0.000", 164, "a400 0500 00 302e303030"},
      {u"#,##0 \u20AC", 165, "a500 0700 01 23002c002300230030002000ac20"},
      {u"0 \u00FF", 200, "c800 0300 00 3020ff"},
      {u"", 170, "aa00 0000 00"},
  };
  for (const Case& c : cases) {
    const auto record = TFormatRecord::CreateFromData(c.fmt, c.id);
    EXPECT_EQ(record->Id, 0x041E);
    EXPECT_EQ(ToHex(record->Data), Squeeze(c.hex));
    EXPECT_EQ(record->FormatId(), c.id);
    EXPECT_EQ(record->Value(), c.fmt);
  }
}

TEST(FormatRecord, StringGoesOnInContinueRecords) {
  // "ab" 8-bit, then "\u20ACc" 16-bit, then "d" 8-bit: the whole string comes out 16-bit.
  auto bytes = Rec(0x041E, FromHex("a400 0500 00 6162"));
  append_bytes(bytes, Rec(0x003C, FromHex("01 ac206300")));
  append_bytes(bytes, Rec(0x003C, FromHex("00 64")));
  append_bytes(bytes, Rec(0x000A, {}));
  const auto record = ReadOne(bytes);
  ASSERT_NE(dynamic_cast<TFormatRecord*>(record.get()), nullptr);
  EXPECT_EQ(static_cast<TFormatRecord&>(*record).Value(), u"ab\u20ACcd");

  // The record holds fewer characters than its count gives; this shows only when Value parses it.
  const TFormatRecord truncated(0x041E, FromHex("a400 0500 00 6162"));
  EXPECT_EQ(ErrorOf([&] { truncated.Value(); }), "Error reading record");
  // Four bytes with no option byte are refused by the factory when it reads them.
  EXPECT_EQ(ErrorOf([] { ReadOne(Rec(0x041E, FromHex("a400 0000"))); }),
            "Record with ID 0x41e is invalid");
}

TEST(FormatRecord, DataBeyondOneRecordIsRefused) {
  struct Case {
    size_t chars;
    char16_t c;
    int64_t data_size;
    bool fits;
  };
  // Data size is 5 + characters for 8-bit text and 5 + 2 × characters for 16-bit text. So 8219
  // zeros give 8224, the largest allowed, and 4110 euro signs give 8225. At 70000 characters the
  // record limit is the error reported.
  const Case cases[] = {
      {8219, u'0', 8224, true},       {8220, u'0', 8225, false},   {4109, u'\u20AC', 8223, true},
      {4110, u'\u20AC', 8225, false}, {70000, u'0', 70005, false},
  };
  for (const Case& c : cases) {
    const std::u16string fmt(c.chars, c.c);
    const std::string error = ErrorOf([&] {
      const auto record = TFormatRecord::CreateFromData(fmt, 164);
      EXPECT_EQ(record->DataSize(), c.data_size);
      EXPECT_EQ(record->Value(), fmt);
    });
    EXPECT_EQ(error, c.fits ? ""
                            : "Record with ID 0x41e would hold " + std::to_string(c.data_size) +
                                  " bytes of data, more than the 8224 a record can hold")
        << c.chars << " characters";
  }
}

TEST(FormatRecordList, TooLongFormatLeavesTheListsAsTheyWere) {
  TemplateLists t;
  const std::vector<uint16_t> ids = t.FormatIds();
  const int64_t size = t.formats.GetTotalSize();
  const std::u16string too_long(8220, u'#');
  const std::string message =
      "Record with ID 0x41e would hold 8225 bytes of data, more than the 8224 a record can hold";
  EXPECT_EQ(ErrorOf([&] { t.formats.AddFormat(too_long); }), message);

  TXlsFormat fmt;
  fmt.Font.Name = u"Courier New";
  fmt.Format = too_long;
  // CreateFromFormat fails on the number format, yet the template's four fonts are unchanged
  // afterwards, so Courier New is not left in the font list.
  EXPECT_EQ(ErrorOf([&] { TXFRecord::CreateFromFormat(fmt, t.fonts, t.formats); }), message);
  // A font name too long is found before the number format is added.
  fmt.Format = u"0.000";
  fmt.Font.Name = std::u16string(256, u'n');
  EXPECT_EQ(ErrorOf([&] { TXFRecord::CreateFromFormat(fmt, t.fonts, t.formats); }),
            "Invalid String record");

  // None of the failed calls added, sorted or resized anything.
  EXPECT_EQ(t.FormatIds(), ids);
  EXPECT_FALSE(t.formats.Sorted());
  EXPECT_EQ(t.formats.GetTotalSize(), size);
  EXPECT_EQ(t.fonts.Count(), 4u);
}

TEST(FormatRecordList, NumberFormatsOnTheTemplate) {
  TemplateLists t;
  const std::u16string currency5 = u"\"$U\"\\ #,##0;\"$U\"\\ \\-#,##0";
  // Template formats are stored unsorted, with 42 before 41 and 44 before 43.
  ASSERT_EQ(t.FormatIds(), (std::vector<uint16_t>{5, 6, 7, 8, 42, 41, 44, 43}));
  EXPECT_FALSE(t.formats.Sorted());

  // Found strings do not touch the order; only a search by index or a new string sorts.
  EXPECT_EQ(t.formats.AddFormat(currency5), 5);
  EXPECT_EQ(t.formats.AddFormat(u"0.00"), 2);
  // The empty string is built-in format 0 and "@" is 49; like "0.00" (2), neither adds a record,
  // so the count stays at 8.
  EXPECT_EQ(t.formats.AddFormat(u""), 0);
  EXPECT_EQ(t.formats.AddFormat(u"@"), 49);
  EXPECT_EQ(t.formats.Count(), 8u);
  EXPECT_FALSE(t.formats.Sorted());

  // The first new format gets 164 because every stored ID is lower; the next gets 165, and adding
  // "0.000" again finds 164.
  EXPECT_EQ(t.formats.AddFormat(u"0.000"), 164);
  EXPECT_EQ(t.formats.AddFormat(u"0.0000"), 165);
  EXPECT_EQ(t.formats.AddFormat(u"0.000"), 164);
  EXPECT_EQ(t.formats.AddFormat(u"0.00"), 2);
  EXPECT_FALSE(t.formats.Sorted()) << "adding clears the flag";
  // Looking up by ID sorts the list, as the Sorted flag and the new ID order show.
  EXPECT_EQ(t.formats.GetFormat(165), u"0.0000");
  EXPECT_TRUE(t.formats.Sorted());
  EXPECT_EQ(t.FormatIds(), (std::vector<uint16_t>{5, 6, 7, 8, 41, 42, 43, 44, 164, 165}));

  EXPECT_EQ(t.formats.GetFormat(5), currency5);
  EXPECT_EQ(t.formats.GetFormat(42),
            u"_ \"$U\"\\ * #,##0_ ;_ \"$U\"\\ * \\-#,##0_ ;_ \"$U\"\\ * \"-\"_ ;_ @_ ");
  EXPECT_EQ(t.formats.GetFormat(3), u"#,##0");
  EXPECT_EQ(t.formats.GetFormat(13), u"# ?\?/?\?");
  // IDs that are neither stored nor built-in, including negative ones and ones above 16 bits, give
  // an empty string.
  for (int unknown : {23, 50, 163, 166, -1, 70000}) {
    EXPECT_EQ(t.formats.GetFormat(unknown), u"") << unknown;
  }
  size_t index = 99;
  // Find gives a position in the sorted list: 43 is at 6, and for the missing 100 it leaves the
  // insertion point, 8, between 44 and 164.
  EXPECT_TRUE(t.formats.Find(43, index));
  EXPECT_EQ(index, 6u);
  EXPECT_FALSE(t.formats.Find(100, index));
  EXPECT_EQ(index, 8u) << "where 100 would go";
}

TEST(FormatRecordList, NewIndexFollowsTheHighestStoredOne) {
  TFormatRecordList formats;
  // An empty list starts new IDs at 164.
  EXPECT_EQ(formats.AddFormat(u"a"), 164) << "empty list";
  formats.Add(TFormatRecord::CreateFromData(u"b", 300));
  formats.Add(TFormatRecord::CreateFromData(u"c", 200));
  // The new ID is one above the highest stored ID (300), not one above the last added (200).
  EXPECT_EQ(formats.AddFormat(u"d"), 301);
  formats.Add(TFormatRecord::CreateFromData(u"e", 0xFFFF));
  // One above 0xFFFF is 65536, past the 16-bit ID, so the add fails and the count stays at five.
  EXPECT_EQ(ErrorOf([&] { formats.AddFormat(u"f"); }),
            "Too many entries for this kind of record (65536 out of a maximum of 65535)");
  EXPECT_EQ(formats.Count(), 5u);
}

// --- Built-in formats and the locale --------------------------------------------------------

struct LocaleCase {
  const char* label;
  // The short-date pattern, the date separator and the time separator, in that order.
  TFormatLocale locale;
  std::u16string date;      // built-in format 14
  std::u16string datetime;  // built-in format 22
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.label; }

class FormatLocaleRule : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(FormatLocaleRule, DateFormatsFollowTheShortDateOrder) {
  const LocaleCase& c = GetParam();
  TFormatRecordList formats;
  // SetDateLocale changes this list's strings for formats 14 and 22 only.
  formats.SetDateLocale(c.locale);
  EXPECT_EQ(formats.BuiltIn(14), c.date);
  EXPECT_EQ(formats.BuiltIn(22), c.datetime);
  EXPECT_EQ(formats.BuiltIn(15), u"DD-MMM-YY") << "other formats stay";
  EXPECT_EQ(formats.GetFormat(14), c.date);
  // Strings equal to the locale's built-in formats return 14 and 22 without adding a record.
  EXPECT_EQ(formats.AddFormat(c.date), 14);
  EXPECT_EQ(formats.AddFormat(c.datetime), 22);
  EXPECT_EQ(formats.Count(), 0u);
  // The settings belong to the list: another list keeps the default strings.
  TFormatRecordList other;
  EXPECT_EQ(other.GetFormat(14), u"mm/dd/YYYY");
  EXPECT_EQ(other.GetFormat(22), u"mm/dd/YYYY hh:mm");
  EXPECT_EQ(BuiltInFormat(14), u"mm/dd/YYYY");
}

// The order comes from the date letters in the pattern, in either case, with other letters such as
// gg skipped. Output uses dd, mm and YYYY joined by the date separator, and the time part uses the
// time separator. With no d, M or y in the pattern, both strings stay the defaults, separators
// included.
INSTANTIATE_TEST_SUITE_P(
    Locales, FormatLocaleRule,
    ::testing::Values(
        LocaleCase{"YearFirst", {u"yyyy-MM-dd", u'-', u':'}, u"YYYY-mm-dd", u"YYYY-mm-dd hh:mm"},
        LocaleCase{
            "UpperCaseYearFirst", {u"Y.M.D", u'.', u'.'}, u"YYYY.mm.dd", u"YYYY.mm.dd hh.mm"},
        LocaleCase{"MonthFirst", {u"M/d/yy", u'/', u'.'}, u"mm/dd/YYYY", u"mm/dd/YYYY hh.mm"},
        LocaleCase{"DayFirst", {u"dd.MM.yyyy", u'.', u':'}, u"dd.mm.YYYY", u"dd.mm.YYYY hh:mm"},
        LocaleCase{
            "UpperCaseDayFirst", {u"DD/MM/YYYY", u'/', u':'}, u"dd/mm/YYYY", u"dd/mm/YYYY hh:mm"},
        LocaleCase{"DayFirstAfterOtherText",
                   {u"gg d/M/yyyy", u'/', u':'},
                   u"dd/mm/YYYY",
                   u"dd/mm/YYYY hh:mm"},
        LocaleCase{"NoDateLetters", {u"gg ee", u'-', u'.'}, u"mm/dd/YYYY", u"mm/dd/YYYY hh:mm"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- XF -------------------------------------------------------------------------------------

TXlsFormat FullFormat() {
  // Sets every field, with some colours and the indent outside their stored ranges so that
  // clamping is exercised.
  TXlsFormat f;
  f.Format = u"0.00";
  f.Locked = true;
  f.Hidden = true;
  f.HAlignment = fha_right;
  f.WrapText = true;
  f.VAlignment = fva_center;
  f.Rotation = 45;
  f.Indent = 17;
  f.ShrinkToFit = true;
  f.Borders.Left = {fbs_Thin, -7};
  f.Borders.Right = {fbs_Medium, 0};
  f.Borders.Top = {fbs_Dashed, 58};
  f.Borders.Bottom = {fbs_Dotted, 120};
  f.Borders.Diagonal = {fbs_Thick, 100};
  f.Borders.DiagonalStyle = fdb_Both;
  f.FillPattern = {1, 5, 6};
  return f;
}

TXlsFormat SolidFill() {
  TXlsFormat f;
  f.FillPattern = {2, 10, 20};
  return f;
}

TXlsFormat OddValues() {
  // Values at the edges: rotation 255, fill pattern 0, and fill colours 57 and 58.
  TXlsFormat f;
  f.Format = u"0.0%";
  f.Locked = false;
  f.Hidden = true;
  f.Rotation = 255;
  f.HAlignment = fha_center_across_selection;
  f.VAlignment = fva_distributed;
  f.Borders.Diagonal = {fbs_Slanted_dash_dot, -7};
  f.FillPattern = {0, 57, 58};
  return f;
}

struct XfCase {
  const char* label;
  TXlsFormat format;
  const char* hex;
};

void PrintTo(const XfCase& c, std::ostream* os) { *os << c.label; }

class XfRecordBytes : public ::testing::TestWithParam<XfCase> {};

TEST_P(XfRecordBytes, BuiltFromAFormat) {
  // With fresh lists the XF's font is the first one added (ifnt 0), and "0.00" maps to built-in
  // format 2.
  TFontRecordList fonts;
  TFormatRecordList formats;
  const auto xf = TXFRecord::CreateFromFormat(GetParam().format, fonts, formats);
  EXPECT_EQ(xf->Id, 0x00E0);
  EXPECT_EQ(ToHex(xf->Data), Squeeze(GetParam().hex));
  EXPECT_EQ(fonts.Count(), 1u);
}

// Rotation 45 is stored as 0x2d. OddValues gets ifmt 164 (a400) because "0.0%" is not built-in and
// the format list is empty.
INSTANTIATE_TEST_SUITE_P(
    Formats, XfRecordBytes,
    ::testing::Values(
        // ifnt ifmt prot align indent lines sides  colours  fill
        // Side colours -7 and 0 clamp to 8, 58 and 120 to 64; the diagonal's 100 stays 107.
        XfCase{"EverythingSetAndClamped", FullFormat(),
               "0000 0200 0300 1b2d 11fc 2143 08c4 40e0ba00 8c06"},
        XfCase{"Solid", SolidFill(), "0000 0000 0100 2000 00fc 0000 0804 08040204 910d"},
        // Pattern 0 wraps to 63; the diagonal colour -7 stays 0.
        XfCase{"OddValues", OddValues(), "0000 a400 0200 46ff 00fc 0000 0804 0804a0fd c020"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(XfRecord, FormatsReadBackAsWrittenOrAsStored) {
  struct Case {
    const char* label;
    TXlsFormat in;
    TXlsFormat out;
  };
  std::vector<Case> cases;
  // Each case starts from `in`, and `change` says how the read-back differs from it.
  auto add = [&cases](const char* label, const TXlsFormat& in, auto change) {
    TXlsFormat out = in;
    change(out);
    cases.push_back({label, in, out});
  };
  const auto same = [](TXlsFormat&) {};
  add("default", TXlsFormat{}, same);
  add("solid", SolidFill(), same);
  TXlsFormat exact = FullFormat();
  exact.Indent = 15;
  exact.Borders.Left.ColorIndex = 1;
  exact.Borders.Right.ColorIndex = 56;
  exact.Borders.Top.ColorIndex = 57;
  exact.Borders.Bottom.ColorIndex = 23;
  exact.Font = Font(u"Verdana", 180, 12, flsBold | flsItalic, fu_Double, 2, 1);
  exact.FillPattern = {19, 1, 56};
  add("in range", exact, same);
  // Side colours -7 and 0 read back as 1, 58 and 120 as 57, and indent 17 as 1.
  add("clamped", FullFormat(), [](TXlsFormat& f) {
    f.Indent = 1;
    f.Borders.Left.ColorIndex = 1;
    f.Borders.Right.ColorIndex = 1;
    f.Borders.Top.ColorIndex = 57;
    f.Borders.Bottom.ColorIndex = 57;
  });
  TXlsFormat parent = SolidFill();
  parent.Parent = 5 * 16;
  parent.Font = kSubAndSuper;
  parent.Borders.Diagonal.ColorIndex = 0;
  parent.FillPattern.BgColorIndex = 0;
  // The parent is not kept and reads back 0, both script bits read as subscript, and diagonal
  // colour 0 reads as 1 while background 0 stays 0.
  add("parent, font and colours below the palette", parent, [](TXlsFormat& f) {
    f.Parent = 0;
    f.Font.Style = flsSubscript;
    f.Borders.Diagonal.ColorIndex = 1;
    f.FillPattern.BgColorIndex = 0;
  });
  // Pattern 0 reads back as 64 and diagonal colour -7 as 1.
  add("odd values", OddValues(), [](TXlsFormat& f) {
    f.FillPattern.Pattern = 64;
    f.Borders.Diagonal.ColorIndex = 1;
  });

  for (const Case& c : cases) {
    TFontRecordList fonts;
    TFormatRecordList formats;
    const auto xf = TXFRecord::CreateFromFormat(c.in, fonts, formats);
    const TXlsFormat read = xf->XlsFormat(fonts, formats);
    // Formats are compared with ==, and Describe prints both sides field by field when they
    // differ.
    EXPECT_TRUE(read == c.out) << c.label << "\n read     " << Describe(read) << "\n expected "
                               << Describe(c.out);
  }
}

TEST(XfRecord, AccessorsReadTheStoredFields) {
  TFontRecordList fonts;
  TFormatRecordList formats;
  const auto xf = TXFRecord::CreateFromFormat(FullFormat(), fonts, formats);
  EXPECT_EQ(xf->FontIndex(), 0);
  EXPECT_EQ(xf->FormatIndex(), 2);
  EXPECT_EQ(xf->GetBorderStyle(bsLeft), fbs_Thin);
  EXPECT_EQ(xf->GetBorderStyle(bsBottom), fbs_Dotted);
  // Border colour accessors use the read-back scale: right 0 gives 1 and top 58 gives 57, while
  // the diagonal's 100 gives 100.
  EXPECT_EQ(xf->GetBorderColorIndex(bsRight), 1);
  EXPECT_EQ(xf->GetBorderColorIndex(bsTop), 57);
  EXPECT_EQ(xf->GetBorderStyleExt(), fbs_Thick);
  EXPECT_EQ(xf->GetBorderColorIndexExt(), 100);
  EXPECT_EQ(xf->DiagonalStyle(), fdb_Both);
  EXPECT_EQ(xf->HAlign(), fha_right);
  EXPECT_EQ(xf->VAlign(), fva_center);
  EXPECT_EQ(xf->Rotation(), 45);
  EXPECT_TRUE(xf->WrapText());
  // FillPattern 1 is stored as pattern 0.
  EXPECT_EQ(xf->CellPattern(), 0);
  EXPECT_EQ(xf->CellFgColorIndex(), 5);
  EXPECT_EQ(xf->CellBgColorIndex(), 6);

  // The XF data built above is 20 bytes; 19 are refused by the factory.
  EXPECT_EQ(ErrorOf([] { ReadOne(Rec(0x00E0, std::vector<uint8_t>(19, 0))); }),
            "Record with ID 0xe0 is invalid");
}

TEST(XfTemplate, DefaultCellFormatReadBackIsAddedAsANewXfOnce) {
  TemplateLists t;
  ASSERT_EQ(t.fonts.Count(), 4u);
  // TemplateLists keeps only font, format, XF, style and palette records; these counts fix what
  // the later template tests start from.
  ASSERT_EQ(t.xfs.Count(), 21u);
  EXPECT_EQ(t.styles, 6);
  EXPECT_FALSE(t.palette);

  const TXlsFormat fmt = t.xfs[15]->XlsFormat(t.fonts, t.formats);
  EXPECT_TRUE(fmt == TXlsFormat{})
      << "XF 15 reads as the default description, not " << Describe(fmt);
  // XF 16 reads parent 0xFFF0, unlike the cell XFs built in these tests, which read parent 0.
  EXPECT_EQ(t.xfs[16]->XlsFormat(t.fonts, t.formats).Parent, 0xFFF0);
  EXPECT_EQ(t.xfs[16]->XlsFormat(t.fonts, t.formats).Format,
            u"_ * #,##0.00_ ;_ * \\-#,##0.00_ ;_ * \"-\"??_ ;_ @_ ");

  // The rebuilt font has 0 where the template's fonts have 0x7F, so it is new: font index 5.
  EXPECT_EQ(t.AddXf(fmt), 21u);
  EXPECT_EQ(t.fonts.Count(), 5u);
  EXPECT_EQ(t.xfs[21]->FontIndex(), 5);
  // Index 5 is at position 4, since index 4 is skipped.
  EXPECT_EQ(t.xfs[21]->GetActualFontIndex(t.fonts), 4u);
  // The second add finds XF 21 and its font, so neither list grows; AddFont of the default
  // description also finds index 5.
  EXPECT_EQ(t.AddXf(fmt), 21u);
  EXPECT_EQ(t.fonts.Count(), 5u);
  EXPECT_EQ(t.xfs.Count(), 22u);
  EXPECT_EQ(t.fonts.AddFont(TXlsFont{}), 5);
}

TEST(XfTemplate, FifthFontIsIndexFiveAndReadFromPositionFour) {
  TemplateLists t;
  const TXlsFont tahoma = Font(u"Tahoma", 160, 10, flsBold);
  EXPECT_EQ(t.fonts.AddFont(tahoma), 5);
  EXPECT_EQ(t.fonts.AddFont(Font(u"Tahoma", 180, 10, flsBold)), 6);

  TXlsFormat fmt;
  fmt.Font = tahoma;
  const size_t index = t.AddXf(fmt);
  EXPECT_EQ(t.xfs[index]->FontIndex(), 5);
  EXPECT_EQ(t.xfs[index]->XlsFormat(t.fonts, t.formats).Font, tahoma);

  // Font index 4 reads the fourth font; an index past the list reads the first.
  struct Case {
    uint16_t ifnt;
    size_t position;
  };
  // Six fonts are present, the template's four plus two Tahoma. So index 7, which would be
  // position 6, and 0xFFFF are past the list and read position 0.
  for (const Case& c :
       {Case{0, 0}, Case{3, 3}, Case{4, 3}, Case{5, 4}, Case{6, 5}, Case{7, 0}, Case{0xFFFF, 0}}) {
    // A copy of the XF's data whose word 0, the font index, is overwritten for each case.
    TXFRecord xf(0x00E0, t.xfs[index]->Data);
    xf.SetWord(0, c.ifnt);
    EXPECT_EQ(xf.GetActualFontIndex(t.fonts), c.position) << c.ifnt;
  }
}

TEST(XfTemplate, EqualStoredBytesShareOneXf) {
  TXlsFormat base;
  base.Borders.Left = {fbs_Thin, 3};
  base.Borders.Top = {fbs_Thin, 0};
  base.Indent = 2;
  struct Case {
    const char* label;
    void (*change)(TXlsFormat&);
    bool same;
  };
  // Parent and indent bits above the low four are not stored, and edge colour 0 clamps to the same
  // stored value as 1, so those changes reuse the first XF. Locked, another edge colour, the font
  // and the number format each make a new XF.
  const Case cases[] = {
      {"unchanged", [](TXlsFormat&) {}, true},
      {"parent", [](TXlsFormat& f) { f.Parent = 16 * 3; }, true},
      {"indent high bits", [](TXlsFormat& f) { f.Indent = 2 + 16; }, true},
      {"edge colour 0 as 1", [](TXlsFormat& f) { f.Borders.Top.ColorIndex = 1; }, true},
      {"edge colour 120", [](TXlsFormat& f) { f.Borders.Left.ColorIndex = 120; }, false},
      {"unlocked", [](TXlsFormat& f) { f.Locked = false; }, false},
      {"edge colour", [](TXlsFormat& f) { f.Borders.Left.ColorIndex = 4; }, false},
      {"font", [](TXlsFormat& f) { f.Font.Size20 = 220; }, false},
      {"number format", [](TXlsFormat& f) { f.Format = u"0"; }, false},
  };
  TemplateLists t;
  const size_t first = t.AddXf(base);
  // The template holds 21 XFs, so the first new one is at 21.
  EXPECT_EQ(first, 21u);
  for (const Case& c : cases) {
    TXlsFormat f = base;
    c.change(f);
    const size_t before = t.xfs.Count();
    const size_t index = t.AddXf(f);
    EXPECT_EQ(index == first, c.same) << c.label;
    EXPECT_EQ(t.xfs.Count(), before + (c.same ? 0 : 1)) << c.label;
  }
  // 57 and 120 both store 64: equal to each other, if not to 3.
  TXlsFormat a = base, b = base;
  a.Borders.Left.ColorIndex = 57;
  b.Borders.Left.ColorIndex = 120;
  EXPECT_EQ(t.AddXf(a), t.AddXf(b));
}

TEST(XfTemplate, TemplateUsesNoPaletteColour) {
  TemplateLists t;
  // GetUsedColors returns one flag per palette entry, here 57; no template XF or font marks any of
  // them.
  const std::vector<bool> used = t.xfs.GetUsedColors(57, t.fonts);
  ASSERT_EQ(used.size(), 57u);
  for (size_t i = 0; i < used.size(); ++i) EXPECT_FALSE(used[i]) << i;
}

TEST(XfRecordList, UsedColoursAreThoseOfPresentLinesFillsAndFonts) {
  struct Case {
    const char* label;
    void (*change)(TXlsFormat&);
    std::set<size_t> used;
  };
  // A border colour counts only when it has a line. Pattern 1 uses no colour, pattern 2 only the
  // foreground, and pattern 3 both. Colours 57 and 58 fall outside the 57 flags and are not
  // marked, while 56, the last entry, is.
  const Case cases[] = {
      {"side with a line",
       [](TXlsFormat& f) {
         f.Borders.Right = {fbs_Thin, 3};
       },
       {3}},
      {"side without a line",
       [](TXlsFormat& f) {
         f.Borders.Right = {fbs_None, 3};
       },
       {}},
      {"diagonal with a line",
       [](TXlsFormat& f) {
         f.Borders.Diagonal = {fbs_Hair, 9};
       },
       {9}},
      {"diagonal without a line",
       [](TXlsFormat& f) {
         f.Borders.Diagonal = {fbs_None, 9};
       },
       {}},
      {"no fill",
       [](TXlsFormat& f) {
         f.FillPattern = {1, 4, 5};
       },
       {}},
      {"solid fill",
       [](TXlsFormat& f) {
         f.FillPattern = {2, 4, 5};
       },
       {4}},
      {"pattern",
       [](TXlsFormat& f) {
         f.FillPattern = {3, 4, 5};
       },
       {4, 5}},
      {"system fill colours",
       [](TXlsFormat& f) {
         f.FillPattern = {3, 57, 58};
       },
       {}},
      {"font colour", [](TXlsFormat& f) { f.Font.ColorIndex = 6; }, {6}},
      {"last palette colour", [](TXlsFormat& f) { f.Font.ColorIndex = 56; }, {56}},
  };
  for (const Case& c : cases) {
    // Fresh lists per case, so only the colours of this one format and its font can be marked.
    TFontRecordList fonts;
    TFormatRecordList formats;
    TXFRecordList xfs;
    TXlsFormat fmt;
    c.change(fmt);
    xfs.Add(TXFRecord::CreateFromFormat(fmt, fonts, formats));
    const std::vector<bool> used = xfs.GetUsedColors(57, fonts);
    std::set<size_t> marked;
    for (size_t i = 0; i < used.size(); ++i) {
      if (used[i]) marked.insert(i);
    }
    EXPECT_EQ(marked, c.used) << c.label;
  }
}

// --- PALETTE --------------------------------------------------------------------------------

TEST(PaletteRecord, StandardPaletteHoldsTheDefaultColours) {
  const auto palette = TPaletteRecord::CreateStandard();
  EXPECT_EQ(palette->Id, 0x0092);
  // 226 bytes: the 16-bit count, then 56 entries of four bytes; with the 4-byte header the total
  // is 230.
  EXPECT_EQ(palette->DataSize(), 226);
  EXPECT_EQ(palette->TotalSize(), 230);
  // ccv, then red, green, blue, 0 for each colour.
  EXPECT_EQ(ToHex(palette->Data),
            Squeeze("3800"
                    "00000000 ffffff00 ff000000 00ff0000 0000ff00 ffff0000 ff00ff00 00ffff00"
                    "80000000 00800000 00008000 80800000 80008000 00808000 c0c0c000 80808000"
                    "9999ff00 99336600 ffffcc00 ccffff00 66006600 ff808000 0066cc00 ccccff00"
                    "00008000 ff00ff00 ffff0000 00ffff00 80008000 80000000 00808000 0000ff00"
                    "00ccff00 ccffff00 ccffcc00 ffff9900 99ccff00 ff99cc00 cc99ff00 ffcc9900"
                    "3366ff00 33cccc00 99cc0000 ffcc0000 ff990000 ff660000 66669900 96969600"
                    "00336600 33996600 00330000 33330000 99330000 99336600 33339900 33333300"));
  EXPECT_EQ(palette->GetCount(), 56);
  EXPECT_EQ(palette->GetColor(2), 0x000000FFu) << "red as 0x00BBGGRR";
  EXPECT_EQ(palette->GetColor(17), 0x00663399u);
  for (int i = 0; i < 56; ++i) EXPECT_EQ(palette->GetColor(i), DefaultColorPalette(i)) << i;
}

TEST(PaletteRecord, SetColorChangesOneEntryAndRefusesOthers) {
  auto palette = TPaletteRecord::CreateStandard();
  const std::vector<uint8_t> before = palette->Data.ToVector();
  palette->SetColor(55, 0x00123456);
  EXPECT_EQ(palette->GetColor(55), 0x00123456u);
  // Entry 55 starts at 2 + 55 × 4 = 222 and holds red, green, blue and a zero byte, so 0x00123456
  // becomes 56 34 12 00; every earlier byte is unchanged.
  EXPECT_EQ(ToHex(std::span<const uint8_t>(palette->Data).subspan(222)), "56341200");
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 222, palette->Data.begin()));

  struct Case {
    std::string error;
    void (*call)(TPaletteRecord&);
  };
  // GetColor and SetColor report out-of-range indices with different messages, and
  // DefaultColorPalette has its own range check.
  const Case cases[] = {
      {"The index \"56\" of the property \"Palette Color Index\" is not in the range 0-55",
       [](TPaletteRecord& p) { p.GetColor(56); }},
      {"The index \"-1\" of the property \"Palette Color Index\" is not in the range 0-55",
       [](TPaletteRecord& p) { p.GetColor(-1); }},
      {"Too many entries for this kind of record (56 out of a maximum of 55)",
       [](TPaletteRecord& p) { p.SetColor(56, 0); }},
      {"Too many entries for this kind of record (-1 out of a maximum of 55)",
       [](TPaletteRecord& p) { p.SetColor(-1, 0); }},
      {"The index \"56\" of the property \"Palette index\" is not in the range 0-55",
       [](TPaletteRecord&) { DefaultColorPalette(56); }},
  };
  const std::vector<uint8_t> after = palette->Data.ToVector();
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { c.call(*palette); }), c.error);
  // The failed calls leave the palette data as it was.
  EXPECT_EQ(palette->Data, after);
}

TEST(PaletteRecord, ReadPaletteCountsItsOwnColours) {
  const auto record = ReadOne(Rec(0x0092, FromHex("0200 11223300 44556600")));
  auto* palette = dynamic_cast<TPaletteRecord*>(record.get());
  ASSERT_NE(palette, nullptr);
  // The count comes from the stored ccv, so GetColor accepts only 0 and 1 here.
  EXPECT_EQ(palette->GetCount(), 2);
  EXPECT_EQ(palette->GetColor(1), 0x00665544u);
  EXPECT_EQ(ErrorOf([&] { palette->GetColor(2); }),
            "The index \"2\" of the property \"Palette Color Index\" is not in the range 0-1");
  // A count of 3 with data for only two colours is refused when the factory reads it.
  EXPECT_EQ(ErrorOf([] { ReadOne(Rec(0x0092, FromHex("0300 11223300 44556600"))); }),
            "Record with ID 0x92 is invalid");
}

}  // namespace
}  // namespace quarvel
