#include "ole2/empty_workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/stream.h"
#include "ole2/ole2_file.h"
#include "template/template_builder.h"

namespace quarvel {
namespace {

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kIndex = 0x020B;
constexpr uint16_t kDefColWidth = 0x0055;
constexpr size_t kStreamSize = 4096;

std::vector<uint8_t> ReadTemplateStream(std::u16string_view name) {
  const auto bytes = EmptyWorkbookTemplate();
  TMemoryStream source(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TOle2File file(source);
  file.SelectStream(name);
  std::vector<uint8_t> out(static_cast<size_t>(file.Length()));
  file.ReadMem(out.data(), out.size());
  return out;
}

struct Record {
  uint16_t id;
  size_t at;  // stream offset of the record header
  std::vector<uint8_t> data;
};

// Reads records from `at` up to and including the first EOF; `at` ends after the EOF.
std::vector<Record> ReadSubstream(std::span<const uint8_t> stream, size_t& at) {
  std::vector<Record> records;
  while (at < stream.size()) {
    Record r{get_u16(stream, at), at, {}};
    const size_t length = get_u16(stream, at + 2);
    const auto data = stream.subspan(at + 4);
    EXPECT_LE(length, data.size()) << "record at " << at << " runs past the stream";
    if (length > data.size()) break;
    r.data.assign(data.begin(), data.begin() + length);
    at += 4 + length;
    records.push_back(std::move(r));
    if (records.back().id == kEof) return records;
  }
  ADD_FAILURE() << "no EOF before the end of the stream";
  return records;
}

std::vector<uint16_t> Ids(const std::vector<Record>& records) {
  std::vector<uint16_t> ids;
  for (const Record& r : records) ids.push_back(r.id);
  return ids;
}

const Record* Find(const std::vector<Record>& records, uint16_t id) {
  auto it =
      std::find_if(records.begin(), records.end(), [id](const Record& r) { return r.id == id; });
  return it == records.end() ? nullptr : &*it;
}

std::vector<uint16_t> ExpectedGlobalsIds() {
  std::vector<uint16_t> ids = {
      0x0809,  // BOF
      0x00E1,  // INTERFACEHDR
      0x00C1,  // MMS
      0x00E2,  // INTERFACEEND
      0x005C,  // WRITEACCESS
      0x0042,  // CODEPAGE
      0x0161,  // DSF
      0x01C0,  // EXCEL9FILE
      0x013D,  // TABID
      0x009C,  // FNGROUPCOUNT
      0x0019,  // WINDOWPROTECT
      0x0012,  // PROTECT
      0x0013,  // PASSWORD
      0x01AF,  // PROT4REV
      0x01BC,  // PROT4REVPASS
      0x003D,  // WINDOW1
      0x0040,  // BACKUP
      0x008D,  // HIDEOBJ
      0x0022,  // DATEMODE
      0x000E,  // PRECISION
      0x01B7,  // REFRESHALL
      0x00DA,  // BOOKBOOL
  };
  ids.insert(ids.end(), 4, 0x0031);   // FONT
  ids.insert(ids.end(), 8, 0x041E);   // FORMAT
  ids.insert(ids.end(), 21, 0x00E0);  // XF
  ids.insert(ids.end(), 6, 0x0293);   // STYLE
  ids.insert(ids.end(), {
                            0x0160,  // USESELFS
                            0x0085,  // BOUNDSHEET
                            0x008C,  // COUNTRY
                            0x01C1,  // RECALCID
                            0x00FC,  // SST
                            0x00FF,  // EXTSST
                            0x0863,  // BOOKEXT
                            0x000A,  // EOF
                        });
  return ids;
}

const std::vector<uint16_t> kSheetIds = {
    0x0809,  // BOF
    0x020B,  // INDEX
    0x000D,  // CALCMODE
    0x000C,  // CALCCOUNT
    0x000F,  // REFMODE
    0x0011,  // ITERATION
    0x0010,  // DELTA
    0x005F,  // SAVERECALC
    0x002A,  // PRINTHEADERS
    0x002B,  // PRINTGRIDLINES
    0x0082,  // GRIDSET
    0x0080,  // GUTS
    0x0225,  // DEFAULTROWHEIGHT
    0x0081,  // WSBOOL
    0x0014,  // HEADER
    0x0015,  // FOOTER
    0x0083,  // HCENTER
    0x0084,  // VCENTER
    0x00A1,  // SETUP
    0x0055,  // DEFCOLWIDTH
    0x0200,  // DIMENSIONS
    0x023E,  // WINDOW2
    0x001D,  // SELECTION
    0x00EF,  // PHONETICINFO
    0x000A,  // EOF
};

// The template's workbook stream split into its two substreams.
struct SplitWorkbook {
  std::vector<uint8_t> stream;
  std::vector<Record> globals;
  std::vector<Record> sheet;
  size_t end = 0;  // first byte after the sheet's EOF

  SplitWorkbook() : stream(ReadTemplateStream(u"Workbook")) {
    globals = ReadSubstream(stream, end);
    sheet = ReadSubstream(stream, end);
  }
};

TEST(EmptyWorkbookTemplate, EmbeddedBytesAreWhatTheGeneratorBuilds) {
  const auto embedded = EmptyWorkbookTemplate();
  EXPECT_EQ(embedded.size(), tools::kEmptyWorkbookTemplateSize);
  EXPECT_EQ(std::vector<uint8_t>(embedded.begin(), embedded.end()),
            tools::BuildEmptyWorkbookTemplate())
      << "assets/empty_workbook.xls is stale: regenerate it with make-template";
}

TEST(EmptyWorkbookTemplate, WorkbookStreamIsGlobalsThenOneSheetThenZeros) {
  const SplitWorkbook wb;
  ASSERT_EQ(wb.stream.size(), kStreamSize);
  EXPECT_EQ(wb.globals.size(), 69u);
  EXPECT_EQ(Ids(wb.globals), ExpectedGlobalsIds());
  EXPECT_EQ(wb.sheet.size(), 25u);
  EXPECT_EQ(Ids(wb.sheet), kSheetIds);
  EXPECT_TRUE(std::all_of(wb.stream.begin() + static_cast<ptrdiff_t>(wb.end), wb.stream.end(),
                          [](uint8_t b) { return b == 0; }))
      << "non-zero bytes after the sheet's EOF at " << wb.end;
}

TEST(EmptyWorkbookTemplate, BoundSheetPointsAtTheWorksheetBof) {
  const SplitWorkbook wb;
  const Record* bound = Find(wb.globals, kBoundSheet);
  ASSERT_NE(bound, nullptr);
  ASSERT_FALSE(wb.sheet.empty());
  EXPECT_EQ(get_u32(bound->data, 0), wb.sheet.front().at);
  EXPECT_EQ(wb.sheet.front().id, kBof);
  EXPECT_EQ(get_u16(wb.sheet.front().data, 2), 0x0010) << "substream type: worksheet";
  const std::string name(bound->data.begin() + 8, bound->data.end());
  EXPECT_EQ(get_u8(bound->data, 6), name.size());
  EXPECT_EQ(name, "Sheet1");
}

TEST(EmptyWorkbookTemplate, SheetIndexPointsAtDefColWidth) {
  const SplitWorkbook wb;
  const Record* index = Find(wb.sheet, kIndex);
  const Record* def_col_width = Find(wb.sheet, kDefColWidth);
  ASSERT_NE(index, nullptr);
  ASSERT_NE(def_col_width, nullptr);
  EXPECT_EQ(index->data.size(), 16u) << "an empty sheet has no row blocks";
  EXPECT_EQ(get_u32(index->data, 12), def_col_width->at);
}

TEST(EmptyWorkbookTemplate, RootEntryCarriesTheExcelWorkbookClassId) {
  const auto bytes = EmptyWorkbookTemplate();
  TMemoryStream source(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TOle2File file(source);
  const auto root = file.FindRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name(), u"Root Entry");
  EXPECT_EQ(root->ObjectType(), kTypeRoot);
  // 00020820-0000-0000-C000-000000000046 in stored order.
  const std::array<uint8_t, 16> excel = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  EXPECT_TRUE(std::equal(excel.begin(), excel.end(), root->Data.begin() + 80));
}

// Names parameterised cases after their stream.
template <typename Case>
std::string Label(const testing::TestParamInfo<Case>& info) {
  return info.param.label;
}

// Every stream read back through the container equals what the generator built for it.
struct StreamCase {
  std::string label;
  std::u16string name;
  std::function<std::vector<uint8_t>()> build;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.label; }

class TemplateStream : public testing::TestWithParam<StreamCase> {};

TEST_P(TemplateStream, ReadsBackAsBuiltAndFills4096Bytes) {
  const std::vector<uint8_t> read = ReadTemplateStream(GetParam().name);
  EXPECT_EQ(read.size(), kStreamSize);
  EXPECT_EQ(read, GetParam().build());
}

INSTANTIATE_TEST_SUITE_P(
    EmptyWorkbookTemplate, TemplateStream,
    testing::Values(StreamCase{"Workbook", u"Workbook", tools::BuildWorkbookStream},
                    StreamCase{"SummaryInformation", u"\u0005SummaryInformation",
                               tools::BuildSummaryInformation},
                    StreamCase{"DocumentSummaryInformation", u"\u0005DocumentSummaryInformation",
                               tools::BuildDocumentSummaryInformation}),
    Label<StreamCase>);

// The property-set streams: one section of the right format, properties laid out inside it.
struct PropertySetCase {
  std::string label;
  std::u16string name;
  std::array<uint8_t, 16> fmtid;  // stored order
  std::set<uint32_t> ids;
};
void PrintTo(const PropertySetCase& c, std::ostream* os) { *os << c.label; }

class TemplatePropertySet : public testing::TestWithParam<PropertySetCase> {};

TEST_P(TemplatePropertySet, HoldsOneSectionOfItsFormatWithAlignedProperties) {
  const PropertySetCase& c = GetParam();
  const std::vector<uint8_t> s = ReadTemplateStream(c.name);
  ASSERT_EQ(s.size(), kStreamSize);
  EXPECT_EQ(get_u16(s, 0), 0xFFFE) << "byte order";
  EXPECT_EQ(get_u16(s, 2), 0) << "format version";
  EXPECT_EQ(get_u32(s, 24), 1u) << "section count";
  EXPECT_TRUE(std::equal(c.fmtid.begin(), c.fmtid.end(), s.begin() + 28)) << "FMTID";

  const size_t section = get_u32(s, 44);
  ASSERT_EQ(section, 48u);
  const size_t size = get_u32(s, section);
  const size_t count = get_u32(s, section + 4);
  ASSERT_LE(section + size, s.size());
  EXPECT_EQ(size % 4, 0u);
  EXPECT_EQ(count, c.ids.size());

  std::set<uint32_t> ids;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t id = get_u32(s, section + 8 + 8 * i);
    const size_t offset = get_u32(s, section + 12 + 8 * i);
    ids.insert(id);
    EXPECT_EQ(offset % 4, 0u) << "property " << id;
    EXPECT_GE(offset, 8 + 8 * count) << "property " << id;
    EXPECT_LT(offset, size) << "property " << id;
    if (id == 1) {  // code page: VT_I2 1252
      EXPECT_EQ(get_u16(s, section + offset), 0x0002);
      EXPECT_EQ(get_u16(s, section + offset + 4), 1252);
    }
  }
  EXPECT_EQ(ids, c.ids);
  EXPECT_TRUE(std::all_of(s.begin() + static_cast<ptrdiff_t>(section + size), s.end(),
                          [](uint8_t b) { return b == 0; }))
      << "non-zero bytes after the section";
}

INSTANTIATE_TEST_SUITE_P(
    EmptyWorkbookTemplate, TemplatePropertySet,
    testing::Values(PropertySetCase{"SummaryInformation",
                                    u"\u0005SummaryInformation",
                                    {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10, 0xAB, 0x91,
                                     0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9},
                                    {0x01, 0x04, 0x08, 0x0C, 0x0D, 0x12, 0x13}},
                    PropertySetCase{"DocumentSummaryInformation",
                                    u"\u0005DocumentSummaryInformation",
                                    {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10, 0x93, 0x97,
                                     0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE},
                                    {0x01, 0x0B, 0x0C, 0x0D, 0x0F, 0x10, 0x13, 0x16, 0x17}}),
    Label<PropertySetCase>);

}  // namespace
}  // namespace quarvel
