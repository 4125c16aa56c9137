#include "xls/sheets/hyperlinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/stream.h"
#include "common/utf.h"
#include "ole2/ole2_file.h"
#include "test_util.h"
#include "xls/records/hlink_record.h"
#include "xls/records/record_stream.h"

namespace quarvel {

// Readable failure messages for the link description.
void PrintTo(const THyperLink& l, std::ostream* os) {
  *os << "{type " << int{l.LinkType} << ", description \"" << Utf16ToUtf8(l.Description)
      << "\", frame \"" << Utf16ToUtf8(l.TargetFrame) << "\", mark \"" << Utf16ToUtf8(l.TextMark)
      << "\", text \"" << Utf16ToUtf8(l.Text) << "\", hint \"" << Utf16ToUtf8(l.Hint) << "\"}";
}

namespace {

using testing::Concat;
using testing::ErrorOf;
using testing::FromHex;
using testing::HexText;
using testing::Rec;
using testing::ToHex;

// --- Helpers ----------------------------------------------------------------------------------

// UTF-16LE hex of an ASCII text, to keep the expected records readable.
std::string W(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += ToHex({static_cast<uint8_t>(c), 0});
  return out;
}

template <class T>
std::vector<uint8_t> Written(const T& what) {
  TMemoryRecordStream out;
  what.SaveToStream(out);
  EXPECT_EQ(static_cast<int64_t>(out.Bytes().size()), what.TotalSize());
  return out.Bytes();
}

// Reads every record of `bytes` through the record factory.
std::vector<std::unique_ptr<TBaseRecord>> ReadAll(const std::vector<uint8_t>& bytes) {
  TMemoryRecordStream stream(bytes);
  uint8_t h[4];
  stream.ReadMem(h, 4);
  TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
  std::vector<std::unique_ptr<TBaseRecord>> records;
  while (true) {
    records.push_back(CreateRecordFromStream(stream, header));
    if (records.back()->Id == rid::kEOF && stream.NextEof(3)) break;
  }
  return records;
}

const std::vector<uint8_t> kEofRecord = Rec(0x000A, {});

TXlsCellRange Cells(int top, int left, int bottom, int right) {
  return TXlsCellRange{left, top, right, bottom};
}

THyperLink Link(THyperLinkType type, std::u16string text, std::u16string description = u"",
                std::u16string frame = u"", std::u16string mark = u"", std::u16string hint = u"") {
  return THyperLink{
      type,           std::move(description), std::move(frame), std::move(mark), std::move(text),
      std::move(hint)};
}

// The fixed start of every HLINK we build: standard link class id and stream version 2.
constexpr std::string_view kStdLink = "d0c9ea79f9bace118c8200aa004ba90b 02000000";
constexpr std::string_view kUrlMoniker = "e0c9ea79f9bace118c8200aa004ba90b";
constexpr std::string_view kFileMoniker = "0303000000000000c000000000000046";
constexpr std::string_view kFileTail = "ffff adde 0000000000000000000000000000000000000000";

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += HexText(p);
  return out;
}

// --- Building records byte by byte ------------------------------------------------------------

struct BuildCase {
  const char* label;
  TXlsCellRange range;
  THyperLink link;
  std::string hlink;    // the HLINK data
  std::string tooltip;  // the HLINKTOOLTIP data, empty when none
  uint16_t flags;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.label; }

const BuildCase kBuildCases[] = {
    {"UrlWithoutDescription", Cells(2, 1, 2, 1), Link(hl_URL, u"http://a.b"),
     Cat({"0200 0200 0100 0100", kStdLink, "03000000", kUrlMoniker, "16000000", W("http://a.b"),
          "0000"}),
     "", 0x03},
    {"UrlWithDescription", Cells(2, 1, 2, 1), Link(hl_URL, u"http://a.b", u"Home"),
     Cat({"0200 0200 0100 0100", kStdLink, "17000000", "05000000", W("Home"), "0000", kUrlMoniker,
          "16000000", W("http://a.b"), "0000"}),
     "", 0x17},
    {"UrlWithEmptyAddress", Cells(0, 0, 0, 0), Link(hl_URL, u""),
     Cat({"0000 0000 0000 0000", kStdLink, "03000000", kUrlMoniker, "02000000", "0000"}), "", 0x03},
    {"UrlWithFrameAndLocation", Cells(4, 2, 6, 3), Link(hl_URL, u"http://x", u"D", u"_top", u"s1"),
     Cat({"0400 0600 0200 0300", kStdLink, "9f000000", "02000000", W("D"), "0000", "05000000",
          W("_top"), "0000", kUrlMoniker, "12000000", W("http://x"), "0000", "03000000", W("s1"),
          "0000"}),
     "", 0x9F},
    {"UrlWithTooltip", Cells(7, 0, 7, 0), Link(hl_URL, u"http://a.b", u"", u"", u"", u"Tip"),
     Cat({"0700 0700 0000 0000", kStdLink, "03000000", kUrlMoniker, "16000000", W("http://a.b"),
          "0000"}),
     Cat({"0008", "0700 0700 0000 0000", W("Tip"), "0000"}), 0x03},
    {"LocalFileWithParentDirectories", Cells(1, 1, 1, 1), Link(hl_LocalFile, u"..\\..\\data.csv"),
     Cat({"0100 0100 0100 0100", kStdLink, "01000000", kFileMoniker, "0200", "09000000",
          "64 61 74 61 2e 63 73 76 00", kFileTail, "00000000"}),
     "", 0x01},
    {"LocalFileWithDescriptionAndTooltip", Cells(3, 4, 3, 4),
     Link(hl_LocalFile, u"a.txt", u"F", u"", u"", u"Open"),
     Cat({"0300 0300 0400 0400", kStdLink, "15000000", "02000000", W("F"), "0000", kFileMoniker,
          "0000", "06000000", "61 2e 74 78 74 00", kFileTail, "00000000"}),
     Cat({"0008", "0300 0300 0400 0400", W("Open"), "0000"}), 0x15},
    {"LocalFileBeyondLatin1", Cells(0, 0, 0, 0), Link(hl_LocalFile, u"C:\\\u20AC.txt"),
     Cat({"0000 0000 0000 0000", kStdLink, "01000000", kFileMoniker, "0000", "09000000",
          "43 3a 5c ac 2e 74 78 74 00", kFileTail, "16000000", "10000000", "0300",
          "4300 3a00 5c00 ac20 2e00 7400 7800 7400"}),
     "", 0x01},
    {"UncPath", Cells(9, 2, 9, 2), Link(hl_UNC, u"\\\\srv\\s\\f.xls"),
     Cat({"0900 0900 0200 0200", kStdLink, "03010000", "0e000000", W("\\\\srv\\s\\f.xls"), "0000"}),
     "", 0x103},
    {"UncPathWithTooltip", Cells(9, 2, 9, 2), Link(hl_UNC, u"\\\\h\\x", u"", u"", u"", u"N"),
     Cat({"0900 0900 0200 0200", kStdLink, "03010000", "06000000", W("\\\\h\\x"), "0000"}),
     Cat({"0008", "0900 0900 0200 0200", W("N"), "0000"}), 0x103},
    {"LocationInThisWorkbook", Cells(0, 5, 1, 6),
     Link(hl_CurrentWorkbook, u"", u"", u"", u"Sheet2!A1"),
     Cat({"0000 0100 0500 0600", kStdLink, "08000000", "0a000000", W("Sheet2!A1"), "0000"}), "",
     0x08},
    {"LocationWithDescriptionAndTooltip", Cells(2, 2, 2, 2),
     Link(hl_CurrentWorkbook, u"", u"Go", u"", u"Data!B7", u"Jump"),
     Cat({"0200 0200 0200 0200", kStdLink, "1c000000", "03000000", W("Go"), "0000", "08000000",
          W("Data!B7"), "0000"}),
     Cat({"0008", "0200 0200 0200 0200", W("Jump"), "0000"}), 0x1C},
};

class HLinkRecordBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(HLinkRecordBuild, WritesTheRecordsByteByByte) {
  const BuildCase& c = GetParam();
  const auto record = THLinkRecord::CreateNew(c.range, c.link);
  EXPECT_EQ(record->Id, 0x01B8);
  EXPECT_EQ(ToHex(record->Data), c.hlink);
  EXPECT_EQ(record->GetOptionFlags(), c.flags);

  std::vector<uint8_t> expected = Rec(0x01B8, FromHex(c.hlink));
  if (!c.tooltip.empty()) append_bytes(expected, Rec(0x0800, FromHex(c.tooltip)));
  EXPECT_EQ(ToHex(Written(*record)), ToHex(expected));
}

TEST_P(HLinkRecordBuild, ReadsBackWhatWasBuilt) {
  const BuildCase& c = GetParam();
  const auto record = THLinkRecord::CreateNew(c.range, c.link);
  EXPECT_EQ(record->GetCellRange(), c.range);
  EXPECT_EQ(record->GetProperties(), c.link);
  // ... and so does a copy, and a record read from the written bytes.
  EXPECT_EQ(static_cast<THLinkRecord&>(*record->CopyTo()).GetProperties(), c.link);
  const auto read = ReadAll(Concat({Written(*record), kEofRecord}));
  ASSERT_EQ(read.size(), 2u);
  const auto* loaded = dynamic_cast<const THLinkRecord*>(read[0].get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetProperties(), c.link);
  EXPECT_EQ(loaded->Hint() != nullptr, !c.link.Hint.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, HLinkRecordBuild, ::testing::ValuesIn(kBuildCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HLinkRecord, ByteCountsOfTheExportersLinks) {
  // Cell (row 3, column 2) counted from 1 is row 2, column 1 in the model.
  const auto plain = THLinkRecord::CreateNew(Cells(2, 1, 2, 1), Link(hl_URL, u"http://a.b"));
  EXPECT_EQ(plain->DataSize(), 32 + 16 + 4 + 20 + 2);
  EXPECT_EQ(plain->GetOptionFlags(), 0x03);

  const auto described =
      THLinkRecord::CreateNew(Cells(2, 1, 2, 1), Link(hl_URL, u"http://a.b", u"Home"));
  EXPECT_EQ(described->DataSize() - plain->DataSize(), 4 + 8 + 2);
  EXPECT_EQ(described->GetOptionFlags(), 0x17);
  // The display name sits right after the fixed 32 bytes, before the moniker.
  EXPECT_EQ(get_u32(described->Data, 32), 5u);
  EXPECT_EQ(std::vector<uint8_t>(described->Data.begin() + 46, described->Data.end()),
            std::vector<uint8_t>(plain->Data.begin() + 32, plain->Data.end()));

  const auto file =
      THLinkRecord::CreateNew(Cells(0, 0, 0, 0), Link(hl_LocalFile, u"..\\..\\data.csv"));
  EXPECT_EQ(get_u16(file->Data, 48), 2);   // cAnti
  EXPECT_EQ(get_u32(file->Data, 50), 9u);  // "data.csv" and its zero byte
}

// --- Reading records other programs wrote -----------------------------------------------------

struct ReadCase {
  const char* label;
  std::string hlink;  // HLINK data
  THyperLink link;    // what reading it gives
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

// The first four are records Excel wrote (from the corpus file TestActiveSheet.xls).
const ReadCase kReadCases[] = {
    {"ExcelUrlWithSerialisedTailAndLocation",
     "0500050001000100d0c9ea79f9bace118c8200aa004ba90b020000001f0000001b00000068007400740070003a"
     "002f002f007700770077002e006500780061006d0070006c0065002e0063006f006d00230066006f006f000000"
     "e0c9ea79f9bace118c8200aa004ba90b4800000068007400740070003a002f002f007700770077002e00650078"
     "0061006d0070006c0065002e0063006f006d002f000000795881f43b1d7f48af2c825dc485276300000000a5ab"
     "00000400000066006f006f000000",
     Link(hl_URL, u"http://www.example.com/", u"http://www.example.com#foo", u"", u"foo")},
    {"ExcelAbsoluteFileLink",
     "0500050002000200d0c9ea79f9bace118c8200aa004ba90b02000000170000001c000000660069006c0065003a"
     "002f002f002f0063003a005c006e006f006400690072005c006e006f00660069006c0065002e00740078007400"
     "00000303000000000000c000000000000046000014000000633a5c6e6f6469725c6e6f66696c652e74787400ff"
     "ffadde000000000000000000000000000000000000000000000000",
     Link(hl_LocalFile, u"c:\\nodir\\nofile.txt", u"file:///c:\\nodir\\nofile.txt")},
    {"ExcelFileLinkWithLongName",
     "0500050004000400d0c9ea79f9bace118c8200aa004ba90b020000001500000014000000540065007300740041"
     "0063007400690076006500530068006500650074002e0078006c00730000000303000000000000c00000000000"
     "004600000d0000005451594d5a587e4b2e584c5300ffffadde0000000000000000000000000000000000000000"
     "2c0000002600000003005400650073007400410063007400690076006500530068006500650074002e0078006c"
     "007300",
     Link(hl_LocalFile, u"TestActiveSheet.xls", u"TestActiveSheet.xls")},
    {"ExcelRelativeUrl",
     "0800080000000000d0c9ea79f9bace118c8200aa004ba90b020000001500000019000000660069006c0065003a"
     "002f002f002f002e002e005c002e002e005c007a006900700070006c0065002e006400610074000000e0c9ea79"
     "f9bace118c8200aa004ba90b3a0000002e002e002f002e002e002f007a006900700070006c0065002e00640061"
     "0074000000795881f43b1d7f48af2c825dc485276300000000a5ab0000",
     Link(hl_URL, u"../../zipple.dat", u"file:///..\\..\\zipple.dat")},
    {"DisplayNameNotGivenBySiteIsSkipped",
     Cat({"0000 0000 0000 0000", kStdLink, "1b000000", "02000000", W("x"), "0000", kUrlMoniker,
          "0a000000", W("http"), "0000", "02000000", W("L"), "0000"}),
     Link(hl_URL, u"http", u"", u"", u"L")},
    {"GuidAndTimeAfterTheLocation",
     Cat({"0000 0000 0000 0000", kStdLink, "6b000000", kUrlMoniker, "0a000000", W("http"), "0000",
          "02000000", W("L"), "0000", "00112233445566778899aabbccddeeff", "0102030405060708"}),
     Link(hl_URL, u"http", u"", u"", u"L")},
    {"RelativeStringMoniker",
     Cat({"0000 0000 0000 0000", kStdLink, "01010000", "04000000", W("a\\b"), "0000"}),
     Link(hl_UNC, u"a\\b")},
    {"UnknownMonikerHidesTheLocation",
     Cat({"0000 0000 0000 0000", kStdLink, "0b000000", "0403000000000000c000000000000046",
          "0000 0000", "02000000", W("L"), "0000"}),
     Link(hl_CurrentWorkbook, u"")},
    {"FrameAndLocationOnly",
     Cat({"0000 0000 0000 0000", kStdLink, "88000000", "07000000", W("_blank"), "0000", "03000000",
          W("A1"), "0000"}),
     Link(hl_CurrentWorkbook, u"", u"", u"_blank", u"A1")},
    {"StringsCutAtTheirFirstZero",
     Cat({"0000 0000 0000 0000", kStdLink, "1f000000", "04000000", W("ab"), "0000 0000",
          kUrlMoniker, "08000000", W("u"), "0000", W("v"), "0000", "04000000", W("m"),
          "0000 4100 0000"}),
     Link(hl_URL, u"u", u"ab", u"", u"m")},
};

class HLinkRecordRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HLinkRecordRead, ReadsEveryPart) {
  const ReadCase& c = GetParam();
  const THLinkRecord record(0x01B8, FromHex(c.hlink));
  EXPECT_EQ(record.GetProperties(), c.link);
}

TEST_P(HLinkRecordRead, RebuildingFromWhatWasReadReadsTheSame) {
  const ReadCase& c = GetParam();
  THLinkRecord record(0x01B8, FromHex(c.hlink));
  const TXlsCellRange range = record.GetCellRange();
  record.SetProperties(record.GetProperties());
  EXPECT_EQ(record.GetProperties(), c.link);
  EXPECT_EQ(record.GetCellRange(), range);
}

TEST_P(HLinkRecordRead, EveryTruncationFailsWithTheReadingError) {
  const ReadCase& c = GetParam();
  const std::vector<uint8_t> full = FromHex(c.hlink);
  // Cutting away the last bytes leaves a part unfinished, down to the fixed 32 bytes.
  const THLinkRecord whole(0x01B8, full);
  for (size_t size = 8; size < full.size(); ++size) {
    const THLinkRecord cut(0x01B8, std::vector<uint8_t>(full.begin(), full.begin() + size));
    const std::string error = ErrorOf([&] { cut.GetProperties(); });
    if (error.empty()) {
      // Only data after the last part the flags announce may go.
      EXPECT_EQ(cut.GetProperties(), whole.GetProperties()) << "size " << size;
    } else {
      EXPECT_EQ(error, "Error reading record") << "size " << size;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Links, HLinkRecordRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HLinkRecord, TruncatedBuiltRecordsAlwaysFailToRead) {
  for (const BuildCase& c : kBuildCases) {
    const auto built = THLinkRecord::CreateNew(c.range, c.link);
    for (size_t size = 8; size < built->Data.size(); ++size) {
      const THLinkRecord cut(0x01B8,
                             std::vector<uint8_t>(built->Data.begin(), built->Data.begin() + size));
      EXPECT_EQ(ErrorOf([&] { cut.GetProperties(); }), "Error reading record")
          << c.label << " cut to " << size;
    }
  }
}

TEST(HLinkRecord, HugeCountsFailWithoutReadingFurther) {
  const char* const cases[] = {
      // display name of 0xFFFFFFFF characters
      "0000 0000 0000 0000 d0c9ea79f9bace118c8200aa004ba90b 02000000 14000000 ffffffff 4100",
      // URL moniker of 0xFFFFFFFF bytes
      "0000 0000 0000 0000 d0c9ea79f9bace118c8200aa004ba90b 02000000 03000000"
      " e0c9ea79f9bace118c8200aa004ba90b ffffffff 4100",
      // file moniker whose UTF-16 path claims more bytes than its part holds
      "0000 0000 0000 0000 d0c9ea79f9bace118c8200aa004ba90b 02000000 01000000"
      " 0303000000000000c000000000000046 0000 02000000 6100 ffffadde"
      " 0000000000000000000000000000000000000000 08000000 ffffff7f 0300 6100",
  };
  for (const char* hex : cases) {
    const THLinkRecord record(0x01B8, FromHex(hex));
    EXPECT_EQ(ErrorOf([&] { record.GetProperties(); }), "Error reading record") << hex;
  }
}

TEST(HLinkRecord, RecordsTooShortForTheirCellRangeAreRefused) {
  EXPECT_EQ(ErrorOf([] { THLinkRecord(0x01B8, std::vector<uint8_t>(7)); }),
            "Record with ID 0x1b8 is invalid");
  EXPECT_EQ(ErrorOf([] { TScreenTipRecord(0x0800, std::vector<uint8_t>(9)); }),
            "Record with ID 0x800 is invalid");
  EXPECT_EQ(ErrorOf([] { THLinkRecord(0x01B8, std::vector<uint8_t>(8)); }), "");
  EXPECT_EQ(ErrorOf([] { TScreenTipRecord(0x0800, std::vector<uint8_t>(10)); }), "");
}

TEST(HLinkRecord, ReadsDataThatGoesOnInAContinueRecord) {
  const auto built = THLinkRecord::CreateNew(
      Cells(1, 2, 3, 4), Link(hl_URL, u"http://example.net/", u"Example", u"", u"top"));
  for (size_t split : {size_t{9}, size_t{33}, built->Data.size() - 1}) {
    THLinkRecord record(0x01B8,
                        std::vector<uint8_t>(built->Data.begin(), built->Data.begin() + split));
    record.AddContinue(std::make_unique<TContinueRecord>(
        rid::kContinue, std::vector<uint8_t>(built->Data.begin() + split, built->Data.end())));
    EXPECT_EQ(record.GetProperties(), built->GetProperties()) << "split at " << split;
    // Setting the link anew puts the whole object into the record itself.
    record.SetProperties(Link(hl_URL, u"http://b"));
    EXPECT_EQ(record.Continue, nullptr);
    EXPECT_EQ(
        ToHex(Written(record)),
        ToHex(Written(*THLinkRecord::CreateNew(Cells(1, 2, 3, 4), Link(hl_URL, u"http://b")))));
  }
}

// --- Properties, range and flags ---------------------------------------------------------------

TEST(HLinkRecord, SetPropertiesReplacesTheWholeLink) {
  auto record = THLinkRecord::CreateNew(
      Cells(0, 0, 0, 0), Link(hl_URL, u"http://a", u"Desc", u"_top", u"here", u"tip"));
  const THyperLink unc = Link(hl_UNC, u"\\\\s\\x");
  record->SetProperties(unc);
  EXPECT_EQ(record->GetProperties(), unc);
  EXPECT_EQ(record->Hint(), nullptr);
  EXPECT_EQ(record->GetOptionFlags(), 0x103);
  EXPECT_EQ(ToHex(Written(*record)),
            ToHex(Written(*THLinkRecord::CreateNew(Cells(0, 0, 0, 0), unc))));
}

TEST(HLinkRecord, LocationLinksCarryNoAddress) {
  const THyperLink with_text = Link(hl_CurrentWorkbook, u"ignored", u"", u"", u"Sheet1!C3");
  const auto record = THLinkRecord::CreateNew(Cells(0, 0, 0, 0), with_text);
  EXPECT_EQ(ToHex(record->Data),
            ToHex(THLinkRecord::CreateNew(Cells(0, 0, 0, 0),
                                          Link(hl_CurrentWorkbook, u"", u"", u"", u"Sheet1!C3"))
                      ->Data));
  EXPECT_EQ(record->GetProperties().Text, u"");
  EXPECT_EQ(record->GetProperties().TextMark, u"Sheet1!C3");
}

TEST(HLinkRecord, SetPropertiesKeepsTheUpperFlagWord) {
  std::vector<uint8_t> data =
      THLinkRecord::CreateNew(Cells(0, 0, 0, 0), Link(hl_URL, u"a"))->Data.ToVector();
  put_u16(data, 30, 0xABCD);
  THLinkRecord record(0x01B8, data);
  record.SetProperties(Link(hl_CurrentWorkbook, u"", u"", u"", u"A1"));
  EXPECT_EQ(get_u32(record.Data, 28), 0xABCD0008u);
  EXPECT_EQ(record.GetOptionFlags(), 0x0008);
}

TEST(HLinkRecord, OptionFlagsAreTheLowWordOfTheFlagsField) {
  auto record = THLinkRecord::CreateNew(Cells(0, 0, 0, 0), Link(hl_URL, u"a"));
  record->SetOptionFlags(0x0117);
  EXPECT_EQ(record->GetOptionFlags(), 0x0117);
  EXPECT_EQ(get_u32(record->Data, 28), 0x00000117u);
}

TEST(HLinkRecord, CellRangeAndItsWords) {
  auto record = THLinkRecord::CreateNew(Cells(0, 0, 0, 0), Link(hl_URL, u"a"));
  record->SetCellRange(Cells(65534, 200, 65535, 255));
  EXPECT_EQ(ToHex(std::vector<uint8_t>(record->Data.begin(), record->Data.begin() + 8)),
            HexText("feff ffff c800 ff00"));
  EXPECT_EQ(record->GetFirstRow(), 65534);
  EXPECT_EQ(record->GetLastRow(), 65535);
  EXPECT_EQ(record->GetFirstColumn(), 200);
  EXPECT_EQ(record->GetLastColumn(), 255);
  record->SetFirstColumn(3);
  record->SetLastRow(65535);
  EXPECT_EQ(record->GetCellRange(), Cells(65534, 3, 65535, 255));
}

TEST(HLinkRecord, CellRangesOutsideTheSheetAreRefusedWithoutChange) {
  const TXlsCellRange bad[] = {Cells(-1, 0, 0, 0),  Cells(0, -1, 0, 0), Cells(0, 0, 65536, 0),
                               Cells(0, 0, 0, 256), Cells(5, 0, 4, 0),  Cells(0, 5, 0, 4)};
  auto record = THLinkRecord::CreateNew(Cells(1, 2, 3, 4), Link(hl_URL, u"a"));
  for (const TXlsCellRange& r : bad) {
    EXPECT_EQ(ErrorOf([&] { record->SetCellRange(r); }), "Argument out of range");
    EXPECT_EQ(record->GetCellRange(), Cells(1, 2, 3, 4));
    EXPECT_EQ(ErrorOf([&] { THLinkRecord::CreateNew(r, Link(hl_URL, u"a")); }),
              "Argument out of range");
  }
}

TEST(HLinkRecord, LinksTooLongForOneRecordAreRefusedWithoutChange) {
  auto record = THLinkRecord::CreateNew(Cells(0, 0, 0, 0), Link(hl_URL, u"a", u"", u"", u"", u"t"));
  const std::vector<uint8_t> before = Written(*record);
  // 32 fixed bytes, 16 + 4 moniker header and 2 x (n + 1) characters: 8,224 bytes at n = 4,085.
  const std::u16string longest(4085, u'x');
  EXPECT_EQ(ErrorOf([&] { record->SetProperties(Link(hl_URL, longest + u"x")); }),
            "Record with ID 0x1b8 would hold 8226 bytes of data, more than the 8224 a record can "
            "hold");
  // A tip of 4,107 characters needs 8,226 bytes.
  EXPECT_EQ(ErrorOf([&] {
              record->SetProperties(Link(hl_URL, u"b", u"", u"", u"", std::u16string(4107, 'y')));
            }),
            "Record with ID 0x800 would hold 8226 bytes of data, more than the 8224 a record can "
            "hold");
  EXPECT_EQ(ToHex(Written(*record)), ToHex(before));

  record->SetProperties(Link(hl_URL, longest, u"", u"", u"", std::u16string(4106, 'y')));
  EXPECT_EQ(record->DataSize(), 8224);
  EXPECT_EQ(record->Hint()->DataSize(), 8224);
}

// --- Tooltips ---------------------------------------------------------------------------------

TEST(HLinkTooltip, CreateGetAndSetText) {
  auto tip = TScreenTipRecord::CreateNew(u"Hi");
  EXPECT_EQ(ToHex(tip->Data), Cat({"0008 0000 0000 0000 0000", W("Hi"), "0000"}));
  EXPECT_EQ(tip->GetText(), u"Hi");
  tip->SetText(u"Longer tip \u00e9\u4e2d");
  EXPECT_EQ(tip->DataSize(), 2 * 13 + 12);
  EXPECT_EQ(tip->GetText(), u"Longer tip \u00e9\u4e2d");
  tip->SetText(u"");
  EXPECT_EQ(tip->GetText(), u"");
  EXPECT_EQ(tip->DataSize(), 12);
}

TEST(HLinkTooltip, TextReadsUpToItsZeroOrTheEndOfTheData) {
  const struct {
    const char* hex;
    std::u16string text;
  } cases[] = {
      {"0008 0000 0000 0000 0000", u""},
      {"0008 0000 0000 0000 0000 4100 4200", u"AB"},      // no terminator
      {"0008 0000 0000 0000 0000 4100 0000 4200", u"A"},  // bytes after the terminator
      {"0008 0000 0000 0000 0000 4100 42", u"A"},         // odd last byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TScreenTipRecord(0x0800, FromHex(c.hex)).GetText(), c.text) << c.hex;
  }
}

TEST(HLinkTooltip, FollowsTheRangeOfItsLinkWhenWritten) {
  auto record =
      THLinkRecord::CreateNew(Cells(1, 1, 1, 1), Link(hl_URL, u"a", u"", u"", u"", u"tip"));
  record->SetCellRange(Cells(10, 3, 12, 5));
  const std::vector<uint8_t> bytes = Written(*record);
  const std::vector<uint8_t> tip(bytes.begin() + 4 + record->DataSize(), bytes.end());
  EXPECT_EQ(ToHex(tip),
            ToHex(Rec(0x0800, FromHex(Cat({"0008 0a00 0c00 0300 0500", W("tip"), "0000"})))));
  // ... and again after another change.
  record->SetCellRange(Cells(2, 7, 4, 9));
  const std::vector<uint8_t> again = Written(*record);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(again.end() - 16, again.end() - 8)),
            HexText("0200 0400 0700 0900"));
}

TEST(HLinkTooltip, EmptyHintDropsTheTooltipAndANewOneReplacesIt) {
  auto record =
      THLinkRecord::CreateNew(Cells(0, 0, 0, 0), Link(hl_URL, u"a", u"", u"", u"", u"one"));
  const int64_t with_tip = record->TotalSize();
  record->SetProperties(Link(hl_URL, u"a", u"", u"", u"", u"three"));
  EXPECT_EQ(record->Hint()->GetText(), u"three");
  EXPECT_EQ(record->TotalSize(), with_tip + 4);
  record->SetProperties(Link(hl_URL, u"a"));
  EXPECT_EQ(record->Hint(), nullptr);
  EXPECT_EQ(record->TotalSize(), with_tip - (4 + 12 + 6));
}

// --- Loading through the record factory --------------------------------------------------------

TEST(HLinkRecordFactory, TooltipIsAttachedToTheLinkBeforeIt) {
  const auto link = Rec(0x01B8, FromHex(kBuildCases[0].hlink));
  const auto tip = Rec(0x0800, FromHex(Cat({"0008 0200 0200 0100 0100", W("Go"), "0000"})));
  const auto records = ReadAll(Concat({link, tip, kEofRecord}));
  ASSERT_EQ(records.size(), 2u);
  const auto* hlink = dynamic_cast<const THLinkRecord*>(records[0].get());
  ASSERT_NE(hlink, nullptr);
  ASSERT_NE(hlink->Hint(), nullptr);
  EXPECT_EQ(hlink->GetProperties().Hint, u"Go");
  EXPECT_EQ(ToHex(Written(*hlink)), ToHex(Concat({link, tip})));
}

TEST(HLinkRecordFactory, TooltipNotAfterALinkFailsTheLoad) {
  const auto tip = Rec(0x0800, FromHex(Cat({"0008 0000 0000 0000 0000", W("x"), "0000"})));
  const auto link = Rec(0x01B8, FromHex(kBuildCases[0].hlink));
  const std::vector<uint8_t> cases[] = {
      Concat({Rec(0x0203, std::vector<uint8_t>(14)), tip, kEofRecord}),  // after a NUMBER
      Concat({link, tip, tip, kEofRecord}),                              // a second tooltip
  };
  for (const auto& bytes : cases) {
    EXPECT_EQ(ErrorOf([&] { ReadAll(bytes); }), "Error reading Excel records. File invalid");
  }
}

// --- The sheet's list -------------------------------------------------------------------------

std::vector<std::pair<int, int>> WrittenOrder(const THLinkList& list) {
  const auto bytes = Written(list);
  std::vector<std::pair<int, int>> order;
  size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    const uint16_t id = get_u16(bytes, pos);
    if (id == 0x01B8) order.emplace_back(get_u16(bytes, pos + 4), get_u16(bytes, pos + 8));
    pos += 4 + get_u16(bytes, pos + 2);
  }
  return order;
}

TEST(HLinkList, WritesLinksSortedByFirstRowThenFirstColumn) {
  const struct {
    const char* label;
    std::vector<std::pair<int, int>> added;    // (row, column) in the order added
    std::vector<std::pair<int, int>> written;  // in the order written
  } cases[] = {
      {"C5 then A5", {{4, 2}, {4, 0}}, {{4, 0}, {4, 2}}},
      {"rows before columns", {{9, 0}, {0, 9}, {5, 5}}, {{0, 9}, {5, 5}, {9, 0}}},
      {"already sorted", {{0, 0}, {0, 1}, {1, 0}}, {{0, 0}, {0, 1}, {1, 0}}},
      {"row above 32767", {{40000, 1}, {1, 1}}, {{1, 1}, {40000, 1}}},
  };
  for (const auto& c : cases) {
    THLinkList list;
    for (auto [row, col] : c.added) list.Add(Cells(row, col, row, col), Link(hl_URL, u"x"));
    EXPECT_EQ(WrittenOrder(list), c.written) << c.label;
    EXPECT_EQ(list.Sorted(), c.added == c.written) << c.label;
    // Writing leaves the list in its own order; Sort puts it in the written order.
    EXPECT_EQ(list[0]->GetFirstRow(), c.added[0].first) << c.label;
    list.Sort();
    EXPECT_TRUE(list.Sorted()) << c.label;
    EXPECT_EQ(list[0]->GetFirstRow(), c.written[0].first) << c.label;
  }
}

TEST(HLinkList, LinksOnTheSameCellKeepTheirOrder) {
  THLinkList list;
  list.Add(Cells(3, 3, 3, 3), Link(hl_URL, u"first"));
  list.Add(Cells(0, 0, 0, 0), Link(hl_URL, u"zero"));
  list.Add(Cells(3, 3, 5, 5), Link(hl_URL, u"second"));
  list.Sort();
  EXPECT_EQ(list[0]->GetProperties().Text, u"zero");
  EXPECT_EQ(list[1]->GetProperties().Text, u"first");
  EXPECT_EQ(list[2]->GetProperties().Text, u"second");
}

TEST(HLinkList, WritesEachLinkWithItsTooltipAndCountsThem) {
  THLinkList list;
  EXPECT_EQ(list.TotalSize(), 0);
  EXPECT_TRUE(Written(list).empty());
  list.Add(Cells(2, 0, 2, 0), Link(hl_URL, u"b", u"", u"", u"", u"tip b"));
  list.Add(Cells(1, 0, 1, 0), Link(hl_URL, u"a"));
  const auto a = THLinkRecord::CreateNew(Cells(1, 0, 1, 0), Link(hl_URL, u"a"));
  const auto b =
      THLinkRecord::CreateNew(Cells(2, 0, 2, 0), Link(hl_URL, u"b", u"", u"", u"", u"tip b"));
  EXPECT_EQ(ToHex(Written(list)), ToHex(Concat({Written(*a), Written(*b)})));
  EXPECT_EQ(list.TotalSize(), a->TotalSize() + b->TotalSize());

  // A link changed in place is counted with its new size.
  list[0]->SetProperties(Link(hl_URL, u"a much longer address"));
  EXPECT_EQ(list.TotalSize(), static_cast<int64_t>(Written(list).size()));
}

TEST(HLinkList, AddInsertDeleteAndClear) {
  THLinkList list;
  list.Add(std::make_unique<THLinkRecord>(0x01B8, FromHex(kBuildCases[0].hlink)));
  list.Insert(0, THLinkRecord::CreateNew(Cells(9, 9, 9, 9), Link(hl_URL, u"n")));
  THLinkRecord& added = list.Add(Cells(5, 5, 5, 5), Link(hl_UNC, u"\\\\u"));
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list[0]->GetFirstRow(), 9);
  EXPECT_EQ(list[1]->GetProperties().Text, u"http://a.b");
  EXPECT_EQ(list[2], &added);

  EXPECT_EQ(ErrorOf([&] { list.Insert(4, THLinkRecord::CreateNew(Cells(0, 0, 0, 0), {})); }),
            "Argument out of range");
  EXPECT_EQ(ErrorOf([&] { list.Delete(3); }), "Argument out of range");
  EXPECT_EQ(ErrorOf([&] { list.Add(std::unique_ptr<THLinkRecord>()); }), "Argument out of range");
  EXPECT_EQ(list.Count(), 3u);

  list.Delete(0);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0]->GetProperties().Text, u"http://a.b");
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.TotalSize(), 0);
}

TEST(HLinkList, CopyFromAppendsIndependentCopies) {
  THLinkList source;
  source.Add(Cells(1, 1, 1, 1), Link(hl_URL, u"http://a", u"A", u"", u"", u"tip"));
  source.Add(Cells(0, 0, 0, 0), Link(hl_CurrentWorkbook, u"", u"", u"", u"B2"));
  THLinkList copy;
  copy.Add(Cells(7, 7, 7, 7), Link(hl_URL, u"own"));
  copy.CopyFrom(source);
  ASSERT_EQ(copy.Count(), 3u);
  EXPECT_EQ(copy[0]->GetProperties().Text, u"own");
  for (size_t i = 0; i < source.Count(); ++i) {
    EXPECT_NE(copy[i + 1], source[i]);
    EXPECT_EQ(copy[i + 1]->GetProperties(), source[i]->GetProperties());
    EXPECT_EQ(copy[i + 1]->GetCellRange(), source[i]->GetCellRange());
  }
  EXPECT_NE(copy[1]->Hint(), source[0]->Hint());

  copy[1]->SetProperties(Link(hl_URL, u"changed"));
  copy[1]->SetCellRange(Cells(4, 4, 4, 4));
  EXPECT_EQ(source[0]->GetProperties().Text, u"http://a");
  EXPECT_EQ(source[0]->GetProperties().Hint, u"tip");
  EXPECT_EQ(source[0]->GetCellRange(), Cells(1, 1, 1, 1));
  EXPECT_EQ(source.TotalSize(), static_cast<int64_t>(Written(source).size()));
}

// --- Inserting and deleting rows and columns ---------------------------------------------------

std::vector<TXlsCellRange> Ranges(const THLinkList& list) {
  std::vector<TXlsCellRange> out;
  for (size_t i = 0; i < list.Count(); ++i) out.push_back(list[i]->GetCellRange());
  return out;
}

THLinkList& Fill(THLinkList& list, const std::vector<TXlsCellRange>& ranges) {
  for (const auto& r : ranges) list.Add(r, Link(hl_URL, u"x"));
  return list;
}

TEST(HLinkList, InsertingRowsAndColumnsMovesAndStretchesLinks) {
  const struct {
    const char* label;
    int row_pos, row_count, col_pos, col_count;
    std::vector<TXlsCellRange> before, after;
  } cases[] = {
      {"links at and below the new rows move down",
       2,
       3,
       0,
       0,
       {Cells(2, 0, 4, 0), Cells(1, 0, 1, 0)},
       {Cells(5, 0, 7, 0), Cells(1, 0, 1, 0)}},
      {"a link across the new rows grows", 3, 2, 0, 0, {Cells(1, 1, 4, 1)}, {Cells(1, 1, 6, 1)}},
      {"columns",
       0,
       0,
       1,
       4,
       {Cells(0, 0, 0, 0), Cells(0, 1, 0, 2), Cells(3, 0, 3, 1)},
       {Cells(0, 0, 0, 0), Cells(0, 5, 0, 6), Cells(3, 0, 3, 5)}},
      {"up to the last row", 10, 65525, 0, 0, {Cells(10, 0, 10, 0)}, {Cells(65535, 0, 65535, 0)}},
  };
  for (const auto& c : cases) {
    THLinkList list;
    Fill(list, c.before).ArrangeInsertRowsAndCols(c.row_pos, c.row_count, c.col_pos, c.col_count);
    EXPECT_EQ(Ranges(list), c.after) << c.label;
  }
}

TEST(HLinkList, InsertionPushingALinkOffTheSheetFailsAndMovesNothing) {
  THLinkList list;
  Fill(list, {Cells(0, 0, 0, 0), Cells(65000, 0, 65000, 0), Cells(0, 250, 0, 250)});
  EXPECT_EQ(ErrorOf([&] { list.ArrangeInsertRowsAndCols(0, 536, 0, 0); }),
            "Too many entries for this kind of record (65536 out of a maximum of 65535)");
  EXPECT_EQ(ErrorOf([&] { list.ArrangeInsertRowsAndCols(0, 0, 0, 6); }),
            "Too many entries for this kind of record (256 out of a maximum of 255)");
  EXPECT_EQ(ErrorOf([&] { list.ArrangeInsertRowsAndCols(-1, 1, 0, 0); }), "Argument out of range");
  EXPECT_EQ(Ranges(list),
            (std::vector{Cells(0, 0, 0, 0), Cells(65000, 0, 65000, 0), Cells(0, 250, 0, 250)}));
}

TEST(HLinkList, DeletingRowsAndColumnsRemovesShrinksAndMovesLinks) {
  const struct {
    const char* label;
    int row, row_count, col, col_count;
    std::vector<TXlsCellRange> before, after;
  } cases[] = {
      {"inside the rows goes", 2, 3, 0, 0, {Cells(2, 0, 4, 9), Cells(3, 0, 3, 0)}, {}},
      {"below moves up",
       2,
       3,
       0,
       0,
       {Cells(5, 1, 8, 1), Cells(1, 1, 1, 1)},
       {Cells(2, 1, 5, 1), Cells(1, 1, 1, 1)}},
      {"across shrinks",
       2,
       3,
       0,
       0,
       {Cells(1, 0, 6, 0), Cells(0, 0, 3, 0), Cells(4, 0, 7, 0)},
       {Cells(1, 0, 3, 0), Cells(0, 0, 1, 0), Cells(2, 0, 4, 0)}},
      {"columns",
       0,
       0,
       1,
       2,
       {Cells(0, 1, 0, 2), Cells(0, 0, 0, 5), Cells(0, 4, 0, 4)},
       {Cells(0, 0, 0, 3), Cells(0, 2, 0, 2)}},
      {"nothing", 0, 0, 0, 0, {Cells(3, 3, 4, 4)}, {Cells(3, 3, 4, 4)}},
  };
  for (const auto& c : cases) {
    THLinkList list;
    Fill(list, c.before).DeleteRowsAndCols(c.row, c.row_count, c.col, c.col_count);
    EXPECT_EQ(Ranges(list), c.after) << c.label;
    EXPECT_EQ(list.TotalSize(), static_cast<int64_t>(Written(list).size())) << c.label;
  }
  THLinkList list;
  Fill(list, {Cells(1, 1, 1, 1)});
  EXPECT_EQ(ErrorOf([&] { list.DeleteRowsAndCols(0, -1, 0, 0); }), "Argument out of range");
  EXPECT_EQ(Ranges(list), std::vector{Cells(1, 1, 1, 1)});
}

// --- Files written by Excel -------------------------------------------------------------------

std::filesystem::path CorpusFile(const char* name) {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data" /
         "xls-corpus" / name;
}

// The HLINK records of a workbook stream as the record factory reads them, with the bytes each
// one stands in for (its records, its CONTINUE records and its tooltip's) and its substream
// (0 being the globals), both found by walking the record headers.
struct LoadedLinks {
  std::vector<std::unique_ptr<THLinkRecord>> links;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<int> sheet;
};

LoadedLinks LoadLinks(const char* name) {
  const std::vector<uint8_t> file = ReadWholeFile(CorpusFile(name).string());
  TMemoryStream source(file);
  TOle2File ole(source);
  ole.SelectStream(u"Workbook");
  std::vector<uint8_t> raw(static_cast<size_t>(ole.Length()));
  ole.ReadMem(raw.data(), raw.size());

  LoadedLinks out;
  const auto id_at = [&](size_t pos) { return pos + 4 <= raw.size() ? get_u16(raw, pos) : 0; };
  const auto next = [&](size_t pos) { return pos + 4 + get_u16(raw, pos + 2); };
  int sheet = -1;
  for (size_t pos = 0; pos + 4 <= raw.size();) {
    const uint16_t id = id_at(pos);
    if (id == rid::kBOF) ++sheet;
    if (id != THLinkRecord::kId) {
      pos = next(pos);
      continue;
    }
    size_t end = next(pos);
    while (id_at(end) == rid::kContinue) end = next(end);
    if (id_at(end) == TScreenTipRecord::kId) {
      end = next(end);
      while (id_at(end) == rid::kContinue) end = next(end);
    }
    out.bytes.emplace_back(raw.begin() + static_cast<ptrdiff_t>(pos),
                           raw.begin() + static_cast<ptrdiff_t>(end));
    out.sheet.push_back(sheet);
    pos = end;
  }

  TMemoryRecordStream stream(raw);
  uint8_t h[4];
  stream.ReadMem(h, 4);
  TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
  while (!stream.NextEof(3)) {
    std::unique_ptr<TBaseRecord> record = CreateRecordFromStream(stream, header);
    if (record->Id == THLinkRecord::kId) {
      out.links.emplace_back(static_cast<THLinkRecord*>(record.release()));
    }
  }
  EXPECT_EQ(out.links.size(), out.bytes.size()) << name;
  return out;
}

TEST(HLinkCorpus, ExcelLinksReadAsAnIndependentReaderSeesThem) {
  // Expectations from python3-xlrd's view of the same file.
  struct Expected {
    TXlsCellRange range;
    THyperLink link;
  };
  const Expected expected[] = {
      {Cells(5, 0, 5, 0), Link(hl_URL, u"http://www.example.com/", u"http://www.example.com")},
      {Cells(5, 1, 5, 1),
       Link(hl_URL, u"http://www.example.com/", u"http://www.example.com#foo", u"", u"foo")},
      {Cells(5, 2, 5, 2),
       Link(hl_LocalFile, u"c:\\nodir\\nofile.txt", u"file:///c:\\nodir\\nofile.txt")},
      {Cells(5, 3, 5, 3),
       Link(hl_UNC, u"\\\\server\\quirks\\sometest.bat", u"\\\\server\\quirks\\sometest.bat")},
      {Cells(6, 0, 6, 0), Link(hl_URL, u"http://www.example.com/", u"www.example.com")},
      {Cells(6, 1, 6, 1),
       Link(hl_URL, u"http://www.example.com/", u"www.example.com#foo", u"", u"foo")},
      {Cells(6, 2, 6, 2), Link(hl_LocalFile, u"c:\\nodir\\nofile.txt", u"c:\\nodir\\nofile.txt")},
      {Cells(6, 3, 6, 3),
       Link(hl_UNC, u"\\\\server\\quirks\\sometest.bat", u"SMB Link Sometest.bat")},
      {Cells(5, 4, 5, 4), Link(hl_LocalFile, u"TestActiveSheet.xls", u"TestActiveSheet.xls")},
      {Cells(6, 4, 6, 4), Link(hl_LocalFile, u"TestActiveSheet.xls", u"Rel: TestActiveSheet.xls")},
      {Cells(5, 5, 5, 5), Link(hl_CurrentWorkbook, u"", u"Sheet2!A7", u"", u"Sheet2!A7")},
      {Cells(6, 5, 6, 5), Link(hl_URL, u"mailto:fred@example.net", u"mailto:fred@example.net")},
      {Cells(8, 0, 8, 0), Link(hl_URL, u"../../zipple.dat", u"file:///..\\..\\zipple.dat")},
      {Cells(9, 0, 9, 0), Link(hl_URL, u"ftp://user:pass@example.net/pub/manuals/Excel.doc",
                               u"ftp://user:pass@example.net/pub/manuals/Excel.doc")},
  };
  const LoadedLinks loaded = LoadLinks("spreadsheet-parseexcel/TestActiveSheet.xls");
  ASSERT_EQ(loaded.links.size(), std::size(expected));
  for (size_t i = 0; i < loaded.links.size(); ++i) {
    EXPECT_EQ(loaded.links[i]->GetCellRange(), expected[i].range) << "link " << i;
    EXPECT_EQ(loaded.links[i]->GetProperties(), expected[i].link) << "link " << i;
  }
}

TEST(HLinkCorpus, LoadedLinksAreWrittenBackByteForByte) {
  for (const char* name : {"poi/44958.xls", "poi/WithHyperlink.xls", "poi/54016.xls",
                           "spreadsheet-parseexcel/TestActiveSheet.xls"}) {
    LoadedLinks loaded = LoadLinks(name);
    ASSERT_FALSE(loaded.links.empty()) << name;

    // One by one, each as read; every one of them reads back without a fault.
    std::map<int, std::vector<size_t>> by_sheet;
    for (size_t i = 0; i < loaded.links.size(); ++i) {
      EXPECT_EQ(ToHex(Written(*loaded.links[i])), ToHex(loaded.bytes[i])) << name << " " << i;
      EXPECT_EQ(ErrorOf([&] { loaded.links[i]->GetProperties(); }), "") << name << " " << i;
      by_sheet[loaded.sheet[i]].push_back(i);
    }

    // As a sheet's list: the same records, sorted by first row and column.
    for (auto& [sheet, indexes] : by_sheet) {
      std::vector<size_t> sorted = indexes;
      std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
        return std::pair(loaded.links[a]->GetFirstRow(), loaded.links[a]->GetFirstColumn()) <
               std::pair(loaded.links[b]->GetFirstRow(), loaded.links[b]->GetFirstColumn());
      });
      std::vector<uint8_t> expected;
      for (size_t i : sorted) append_bytes(expected, loaded.bytes[i]);
      THLinkList list;
      for (size_t i : indexes) list.Add(std::move(loaded.links[i]));
      EXPECT_EQ(ToHex(Written(list)), ToHex(expected)) << name << " sheet " << sheet;
    }
  }
}

TEST(HLinkCorpus, UnsortedLinksOfAnExcelSheetComeOutSorted) {
  // 44958.xls keeps the link of row 15 before those of row 1.
  LoadedLinks loaded = LoadLinks("poi/44958.xls");
  THLinkList list;
  for (auto& link : loaded.links) list.Add(std::move(link));
  EXPECT_FALSE(list.Sorted());
  EXPECT_EQ(list[0]->GetFirstRow(), 14);
  EXPECT_EQ(WrittenOrder(list).front(), std::pair(0, 0));
  const auto order = WrittenOrder(list);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

}  // namespace
}  // namespace quarvel
