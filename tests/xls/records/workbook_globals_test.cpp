#include "xls/records/workbook_globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/messages.h"
#include "common/utf.h"
#include "test_util.h"
#include "xls/records/globals_test_util.h"
#include "xls/records/string_test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FromHex;
using testing::InsertBefore;
using testing::JoinRecords;
using testing::LoadGlobals;
using testing::Raw;
using testing::RawRecord;
using testing::RecordIds;
using testing::SavedGlobals;
using testing::SplitRecords;
using testing::TemplateGlobalsRecords;

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kXF = 0x00E0;
constexpr uint16_t kStyle = 0x0293;
constexpr uint16_t kPalette = 0x0092;
constexpr uint16_t kUsesElfs = 0x0160;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kCountry = 0x008C;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kExtSst = 0x00FF;
constexpr uint16_t kSupBook = 0x01AE;
constexpr uint16_t kExternSheet = 0x0017;
constexpr uint16_t kName = 0x0018;
constexpr uint16_t kDrawingGroup = 0x00EB;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kDate1904 = 0x0022;
constexpr uint16_t kPrecision = 0x000E;
constexpr uint16_t kBookBool = 0x00DA;
constexpr uint16_t kTemplate = 0x0060;
constexpr uint16_t kObProj = 0x00D3;

std::unique_ptr<TWorkbookGlobals> LoadRecords(const std::vector<RawRecord>& records) {
  return LoadGlobals(JoinRecords(records));
}

void ExpectSizeMatches(const TWorkbookGlobals& globals) {
  EXPECT_EQ(globals.TotalSize(), static_cast<int64_t>(SavedGlobals(globals).size()));
}

// A NAME record: grbit, chKey, cch, cce, ixals, itab, four text lengths, the name (8-bit), the
// formula.
std::vector<uint8_t> NameData(const std::string& name, uint16_t itab,
                              const std::vector<uint8_t>& formula) {
  std::vector<uint8_t> d;
  append_u16(d, 0);
  append_u8(d, 0);
  append_u8(d, static_cast<uint8_t>(name.size()));
  append_u16(d, static_cast<uint16_t>(formula.size()));
  append_u16(d, 0);
  append_u16(d, itab);
  append_zeros(d, 4);
  append_u8(d, 0);
  for (char c : name) append_u8(d, static_cast<uint8_t>(c));
  append_bytes(d, formula);
  return d;
}

// =Sheet!A1 through EXTERNSHEET entry `ixti`.
std::vector<uint8_t> Ref3d(uint16_t ixti) {
  std::vector<uint8_t> d = {0x3A};
  append_u16(d, ixti);
  append_u16(d, 0);
  append_u16(d, 0);
  return d;
}

std::vector<uint8_t> BoundSheetData(const std::string& name, uint16_t flags = 0) {
  std::vector<uint8_t> d;
  append_u32(d, 0);
  append_u16(d, flags);
  append_u8(d, static_cast<uint8_t>(name.size()));
  append_u8(d, 0);
  for (char c : name) append_u8(d, static_cast<uint8_t>(c));
  return d;
}

std::vector<uint8_t> ExternSheetData(const std::vector<TExternRef>& refs) {
  std::vector<uint8_t> d;
  append_u16(d, static_cast<uint16_t>(refs.size()));
  for (const auto& r : refs) {
    append_u16(d, r.SupBookRecord);
    append_u16(d, r.FirstSheet);
    append_u16(d, r.LastSheet);
  }
  return d;
}

// The template's globals with the sheets `names` instead of "Sheet1", and `extra` records
// before the SST.
std::vector<RawRecord> GlobalsWith(const std::vector<std::string>& names,
                                   const std::vector<RawRecord>& extra) {
  std::vector<RawRecord> records;
  for (RawRecord& r : TemplateGlobalsRecords()) {
    if (r.id != kBoundSheet) {
      records.push_back(std::move(r));
      continue;
    }
    for (const auto& name : names) records.push_back(Raw(kBoundSheet, BoundSheetData(name)));
  }
  return InsertBefore(std::move(records), kSst, extra);
}

// --- The template -------------------------------------------------------------------------

TEST(WorkbookGlobals, TemplateLoadsIntoItsLists) {
  const auto globals = LoadRecords(TemplateGlobalsRecords());
  EXPECT_EQ(globals->FFonts.Count(), 4u);
  EXPECT_EQ(globals->FFormats.Count(), 8u);
  EXPECT_EQ(globals->FXF.Count(), 21u);
  EXPECT_EQ(globals->FSST->Count(), 0u);
  ASSERT_EQ(globals->GetSheetCount(), 1u);
  EXPECT_EQ(globals->GetSheetName(0), u"Sheet1");
  EXPECT_EQ(globals->FPaletteCache, nullptr);
  EXPECT_NE(globals->FWindow1, nullptr);
  EXPECT_NE(globals->F1904, nullptr);
  EXPECT_NE(globals->FBookBool, nullptr);
  EXPECT_NE(globals->FPrecision, nullptr);
  EXPECT_FALSE(globals->FHasMacro);
  EXPECT_FALSE(globals->FIsXltTemplate);
  EXPECT_EQ(globals->FNames.Count(), 0u);
  EXPECT_EQ(globals->FReferences.FSupBooks.Count(), 0u);
  EXPECT_EQ(globals->FDrawingGroup.Count(), 0u);
  // A new palette would go right after the last STYLE record.
  ASSERT_LT(globals->FPaletteIndex, globals->FMiscRecords.Count());
  EXPECT_EQ(globals->FMiscRecords[globals->FPaletteIndex - 1]->Id, kStyle);
  EXPECT_EQ(globals->FMiscRecords[globals->FPaletteIndex]->Id, kUsesElfs);
}

TEST(WorkbookGlobals, TemplateSavesItsRecordsInOrder) {
  const std::vector<RawRecord> input = TemplateGlobalsRecords();
  const auto globals = LoadRecords(input);
  const std::vector<uint8_t> saved = SavedGlobals(*globals);
  EXPECT_EQ(globals->TotalSize(), static_cast<int64_t>(saved.size()));

  std::vector<uint16_t> expected = {kBof,       0x00E1, 0x00C1,   0x00E2, 0x005C, 0x0042,
                                    0x0161,     0x01C0, 0x009C,   0x0019, 0x0012, 0x0013,
                                    0x01AF,     0x01BC, kWindow1, 0x0040, 0x008D, kDate1904,
                                    kPrecision, 0x01B7, kBookBool};
  expected.insert(expected.end(), 4, kFont);
  expected.insert(expected.end(), 8, kFormat);
  expected.insert(expected.end(), 21, kXF);
  expected.insert(expected.end(), 6, kStyle);
  for (uint16_t id : {kUsesElfs, kCountry, uint16_t{0x0863}, kBoundSheet, kSst, kExtSst, kEof}) {
    expected.push_back(id);
  }
  EXPECT_EQ(RecordIds(saved), expected);

  // Every record written that was read comes out with the data it had; TABID and RECALCID go.
  std::vector<RawRecord> remaining = input;
  for (const RawRecord& out : SplitRecords(saved)) {
    if (out.id == kExtSst) continue;  // written anew with the strings
    auto it = std::find_if(remaining.begin(), remaining.end(),
                           [&](const RawRecord& in) { return in.id == out.id; });
    ASSERT_NE(it, remaining.end()) << "record 0x" << std::hex << out.id << " was not read";
    EXPECT_EQ(it->data, out.data) << "record 0x" << std::hex << out.id;
    remaining.erase(it);
  }
  std::vector<uint16_t> dropped;
  for (const RawRecord& r : remaining) dropped.push_back(r.id);
  EXPECT_EQ(dropped, (std::vector<uint16_t>{0x013D, 0x01C1, kExtSst}));
  EXPECT_EQ(get_u16(SplitRecords(saved)[5].data, 0), 1200);  // CODEPAGE
}

TEST(WorkbookGlobals, RangeWritesOneSheetAndNoDrawingGroup) {
  const auto globals =
      LoadRecords(GlobalsWith({"One", "Two"}, {Raw(kDrawingGroup, FromHex("0f00 00f0 00000000"))}));
  TMemoryRecordStream out;
  globals->SaveRangeToStream(out, 1);
  EXPECT_EQ(globals->TotalRangeSize(1), static_cast<int64_t>(out.Bytes().size()));
  std::vector<std::u16string> sheets;
  for (const RawRecord& r : SplitRecords(out.Bytes())) {
    EXPECT_NE(r.id, kDrawingGroup);
    if (r.id == kBoundSheet) sheets.push_back(TBoundSheetRecord(kBoundSheet, r.data).SheetName());
  }
  EXPECT_EQ(sheets, std::vector<std::u16string>{u"Two"});
  EXPECT_EQ(ErrorOf([&] { globals->SaveRangeToStream(out, 2); }),
            "Sheet number \"2\" invalid. Must be between 0 and 1");
}

// --- Palette ------------------------------------------------------------------------------

TEST(WorkbookGlobals, SetColorPaletteAddsOnePaletteAfterTheStyles) {
  const auto globals = LoadRecords(TemplateGlobalsRecords());
  constexpr uint32_t kColor = 0x00123456;
  globals->SetColorPalette(5, kColor);
  globals->SetColorPalette(6, kColor);  // the same record again
  ExpectSizeMatches(*globals);

  const auto records = SplitRecords(SavedGlobals(*globals));
  size_t palettes = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].id != kPalette) continue;
    ++palettes;
    EXPECT_EQ(records[i].data.size(), 226u);
    EXPECT_EQ(records[i - 1].id, kStyle);
    EXPECT_EQ(records[i - 6].id, kStyle);
    EXPECT_EQ(records[i - 7].id, kXF);
    EXPECT_EQ(records[i + 1].id, kUsesElfs);
    EXPECT_EQ(get_u16(records[i].data, 0), 56);
  }
  EXPECT_EQ(palettes, 1u);
  for (int i = 0; i < 56; ++i) {
    EXPECT_EQ(globals->GetColorPalette(i), i == 5 || i == 6 ? kColor : DefaultColorPalette(i)) << i;
  }
}

TEST(WorkbookGlobals, PaletteIndexOutsideTheRangeChangesNothing) {
  const auto globals = LoadRecords(TemplateGlobalsRecords());
  const int64_t size = globals->TotalSize();
  EXPECT_EQ(ErrorOf([&] { globals->SetColorPalette(56, 0); }),
            "Too many entries for this kind of record (56 out of a maximum of 55)");
  EXPECT_EQ(globals->FPaletteCache, nullptr);
  EXPECT_EQ(globals->TotalSize(), size);
  EXPECT_EQ(ErrorOf([&] { globals->GetColorPalette(56); }),
            "The index \"56\" of the property \"Palette index\" is not in the range 0-55");
}

TEST(WorkbookGlobals, PaletteGoesAfterTheStyleExtensions) {
  // STYLE, then its STYLEEXT and a table style block: a new PALETTE follows all of them.
  const std::vector<RawRecord> extra = {Raw(0x0892, FromHex("9208 0000 00000000 00000000 0000")),
                                        Raw(0x088E, FromHex("8e08 0000 00000000 00000000 0000"))};
  const auto globals = LoadRecords(InsertBefore(TemplateGlobalsRecords(), kUsesElfs, extra));
  globals->SetColorPalette(0, 0x00FFFFFF);
  const std::vector<uint16_t> ids = RecordIds(SavedGlobals(*globals));
  const auto palette = std::find(ids.begin(), ids.end(), kPalette);
  ASSERT_NE(palette, ids.end());
  EXPECT_EQ(*(palette - 1), 0x088E);
  EXPECT_EQ(*(palette + 1), kUsesElfs);
}

TEST(WorkbookGlobals, LoadedPaletteIsUsedAndKeptInPlace) {
  std::vector<uint8_t> data;
  append_u16(data, 2);
  append_u32(data, 0x00010203);
  append_u32(data, 0x00040506);
  const auto globals =
      LoadRecords(InsertBefore(TemplateGlobalsRecords(), kUsesElfs, {Raw(kPalette, data)}));
  ASSERT_NE(globals->FPaletteCache, nullptr);
  EXPECT_EQ(globals->GetColorPalette(1), 0x00040506u);
  globals->SetColorPalette(0, 0x00ABCDEF);
  EXPECT_EQ(ErrorOf([&] { globals->GetColorPalette(2); }),
            "The index \"2\" of the property \"Palette Color Index\" is not in the range 0-1");
  const auto ids = RecordIds(SavedGlobals(*globals));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), kPalette), 1);
  ExpectSizeMatches(*globals);
}

// --- Window and flags ---------------------------------------------------------------------

struct WindowCase {
  const char* label;
  uint16_t width;
  uint16_t height;
  uint16_t written_width;
  uint16_t written_height;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.label; }

class Window1Writing : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Window1Writing, ZeroSizeIsWrittenAsOne) {
  const WindowCase& c = GetParam();
  std::vector<RawRecord> records = TemplateGlobalsRecords();
  for (RawRecord& r : records) {
    if (r.id != kWindow1) continue;
    put_u16(r.data, 4, c.width);
    put_u16(r.data, 6, c.height);
  }
  const auto globals = LoadRecords(records);
  const std::vector<uint8_t> saved = SavedGlobals(*globals);
  EXPECT_EQ(globals->TotalSize(), static_cast<int64_t>(saved.size()));
  for (const RawRecord& r : SplitRecords(saved)) {
    if (r.id != kWindow1) continue;
    EXPECT_EQ(get_u16(r.data, 0), 360);  // the rest as read
    EXPECT_EQ(get_u16(r.data, 4), c.written_width);
    EXPECT_EQ(get_u16(r.data, 6), c.written_height);
    EXPECT_EQ(get_u16(r.data, 16), 600);
  }
}

INSTANTIATE_TEST_SUITE_P(WorkbookGlobals, Window1Writing,
                         ::testing::Values(WindowCase{"Width", 0, 9150, 1, 9150},
                                           WindowCase{"Height", 14940, 0, 14940, 1},
                                           WindowCase{"Both", 0, 0, 1, 1},
                                           WindowCase{"Neither", 2, 3, 2, 3}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(WorkbookGlobals, ActiveSheetSetsTheWindow) {
  const auto globals = LoadRecords(GlobalsWith({"A", "B", "C"}, {}));
  globals->SetFirstSheetVisible(2);
  globals->SetActiveSheet(1);
  EXPECT_EQ(globals->GetActiveSheet(), 1);
  EXPECT_EQ(globals->FWindow1->FirstSheet(), 0);
  EXPECT_EQ(globals->FWindow1->SelectedCount(), 1);
  globals->SetFirstSheetVisible(2);
  EXPECT_EQ(globals->FWindow1->FirstSheet(), 2);
}

TEST(WorkbookGlobals, WithoutWindowTheActiveSheetIsZero) {
  std::vector<RawRecord> records = TemplateGlobalsRecords();
  std::erase_if(records, [](const RawRecord& r) { return r.id == kWindow1; });
  const auto globals = LoadRecords(records);
  globals->SetActiveSheet(3);
  globals->SetFirstSheetVisible(3);
  EXPECT_EQ(globals->GetActiveSheet(), 0);
}

struct FlagCase {
  const char* label;
  uint16_t id;
  bool (TWorkbookGlobals::*get)() const;
  void (TWorkbookGlobals::*set)(bool);
  uint16_t word_when_true;   // what the setter writes for true
  uint16_t word_when_false;  // ... and for false
  uint16_t other_word;       // a stored word that reads as `other_reads`
  bool other_reads;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.label; }

class WorkbookFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(WorkbookFlags, ReadAndWriteTheirRecord) {
  const FlagCase& c = GetParam();
  const auto globals = LoadRecords(TemplateGlobalsRecords());
  auto word = [&] {
    for (const RawRecord& r : SplitRecords(SavedGlobals(*globals))) {
      if (r.id == c.id) return get_u16(r.data, 0);
    }
    return uint16_t{0xDEAD};
  };
  ((*globals).*c.set)(true);
  EXPECT_EQ(word(), c.word_when_true);
  EXPECT_TRUE(((*globals).*c.get)());
  ((*globals).*c.set)(false);
  EXPECT_EQ(word(), c.word_when_false);
  EXPECT_FALSE(((*globals).*c.get)());

  std::vector<RawRecord> records = TemplateGlobalsRecords();
  for (RawRecord& r : records) {
    if (r.id == c.id) put_u16(r.data, 0, c.other_word);
  }
  EXPECT_EQ(((*LoadRecords(records)).*c.get)(), c.other_reads);

  // Without the record: false, and setting does nothing.
  std::erase_if(records, [&](const RawRecord& r) { return r.id == c.id; });
  const auto without = LoadRecords(records);
  ((*without).*c.set)(true);
  EXPECT_FALSE(((*without).*c.get)());
  EXPECT_EQ(SavedGlobals(*without).size(), static_cast<size_t>(without->TotalSize()));
}

INSTANTIATE_TEST_SUITE_P(
    WorkbookGlobals, WorkbookFlags,
    ::testing::Values(FlagCase{"Is1904", kDate1904, &TWorkbookGlobals::GetIs1904,
                               &TWorkbookGlobals::SetIs1904, 1, 0, 2, false},
                      FlagCase{"PrecisionAsDisplayed", kPrecision,
                               &TWorkbookGlobals::GetPrecisionAsDisplayed,
                               &TWorkbookGlobals::SetPrecisionAsDisplayed, 0, 1, 2, false},
                      FlagCase{"SaveExternalLinkValues", kBookBool,
                               &TWorkbookGlobals::GetSaveExternalLinkValues,
                               &TWorkbookGlobals::SetSaveExternalLinkValues, 0, 1, 2, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WorkbookGlobals, TemplateRecordIsWrittenRightAfterTheBof) {
  const auto globals =
      LoadRecords(InsertBefore(TemplateGlobalsRecords(), 0x00E1, {Raw(kTemplate, {})}));
  EXPECT_TRUE(globals->FIsXltTemplate);
  for (size_t i = 0; i < globals->FMiscRecords.Count(); ++i) {
    EXPECT_NE(globals->FMiscRecords[i]->Id, kTemplate);
  }
  const auto saved = SplitRecords(SavedGlobals(*globals));
  ASSERT_GT(saved.size(), 2u);
  EXPECT_EQ(saved[1].id, kTemplate);
  EXPECT_TRUE(saved[1].data.empty());
  ExpectSizeMatches(*globals);

  globals->FIsXltTemplate = false;
  EXPECT_EQ(RecordIds(SavedGlobals(*globals))[1], 0x00E1);
  ExpectSizeMatches(*globals);
}

TEST(WorkbookGlobals, MacroProjectAndCodeNameAreNoticed) {
  const auto globals = LoadRecords(
      InsertBefore(TemplateGlobalsRecords(), 0x0019,
                   {Raw(kObProj, {}), Raw(0x01BA, FromHex("0c00 00 546869735762726b426f6f6b"))}));
  EXPECT_TRUE(globals->FHasMacro);
  EXPECT_EQ(globals->FCodeName, u"ThisWbrkBook");
  const auto ids = RecordIds(SavedGlobals(*globals));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), kObProj), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), uint16_t{0x01BA}), 1);
}

// --- Damage -------------------------------------------------------------------------------

TEST(WorkbookGlobals, DamagedGlobalsFailWithTheirMessage) {
  struct Case {
    const char* label;
    std::vector<RawRecord> records;
    std::string message;
  };
  const std::vector<uint8_t> bof = TemplateGlobalsRecords()[0].data;
  const std::vector<Case> cases = {
      {"BofInside", InsertBefore(TemplateGlobalsRecords(), kSst, {Raw(kBof, bof)}),
       msg::kExcelFileInvalid},
      {"ExternNameFirst",
       InsertBefore(TemplateGlobalsRecords(), kSst,
                    {Raw(0x0023, FromHex("0000 00000000 01 00 41"))}),
       msg::kExcelFileInvalid},
      {"SameSheetTwice", GlobalsWith({"Data", "Data"}, {}), "Sheet name already exists: Data"},
      {"ExternSheetCutShort",
       GlobalsWith({"A"}, {Raw(kExternSheet, FromHex("0200 0000 0000 0000"))}),
       msg::kErrorReadingRecord},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { LoadRecords(c.records); }), c.message) << c.label;
  }
}

TEST(WorkbookGlobals, UnloadedGlobalsAreNotSaved) {
  TWorkbookGlobals globals;
  TMemoryRecordStream out;
  EXPECT_EQ(ErrorOf([&] { globals.SaveToStream(out); }), msg::kSectionNotLoaded);
  EXPECT_TRUE(out.Bytes().empty());
}

TEST(WorkbookGlobals, ListMissingFromTheFileIsWrittenInItsPlace) {
  // No FORMAT records: a number format added later is still written, between fonts and XFs.
  std::vector<RawRecord> records = TemplateGlobalsRecords();
  std::erase_if(records, [](const RawRecord& r) { return r.id == kFormat; });
  const auto globals = LoadRecords(records);
  EXPECT_EQ(globals->FFormats.AddFormat(u"0.000"), 164);
  globals->SetColorPalette(0, 0);
  const std::vector<uint8_t> saved = SavedGlobals(*globals);
  EXPECT_EQ(globals->TotalSize(), static_cast<int64_t>(saved.size()));
  const auto ids = RecordIds(saved);
  const auto format = std::find(ids.begin(), ids.end(), kFormat);
  ASSERT_NE(format, ids.end());
  EXPECT_EQ(*(format - 1), kFont);
  EXPECT_EQ(*(format + 1), kXF);
  // The palette place moved with it: still right after the styles.
  const auto palette = std::find(ids.begin(), ids.end(), kPalette);
  ASSERT_NE(palette, ids.end());
  EXPECT_EQ(*(palette - 1), kStyle);
}

// --- References, names and the drawing group ----------------------------------------------

TEST(WorkbookGlobals, ReferencesNamesAndDrawingsAreWrittenAfterTheSheets) {
  const std::vector<RawRecord> extra = {
      Raw(kSupBook, FromHex("0200 0104")),
      Raw(kExternSheet, ExternSheetData({{0, 0, 0}, {0, 1, 1}})),
      Raw(kName, NameData("Total", 0, Ref3d(1))),
      Raw(kDrawingGroup, FromHex("0f00 00f0 1000 0000 0102030405060708 090a0b0c0d0e0f10")),
      Raw(kContinue, FromHex("aabbcc")),
      Raw(kDrawingGroup, FromHex("ddeeff")),
  };
  const std::vector<RawRecord> input = GlobalsWith({"A", "B"}, extra);
  const auto globals = LoadRecords(input);
  EXPECT_EQ(globals->FReferences.LocalSupBook(), 0);
  EXPECT_EQ(globals->FReferences.FExternRefs.Count(), 2u);
  EXPECT_EQ(globals->FNames.Count(), 1u);
  EXPECT_EQ(globals->FDrawingGroup.Count(), 2u);  // the CONTINUE stays with its record

  const std::vector<uint8_t> saved = SavedGlobals(*globals);
  EXPECT_EQ(globals->TotalSize(), static_cast<int64_t>(saved.size()));
  const auto records = SplitRecords(saved);
  std::vector<uint16_t> tail;
  for (size_t i = records.size() - 11; i < records.size(); ++i) tail.push_back(records[i].id);
  EXPECT_EQ(tail,
            (std::vector<uint16_t>{kBoundSheet, kBoundSheet, kSupBook, kExternSheet, kName,
                                   kDrawingGroup, kContinue, kDrawingGroup, kSst, kExtSst, kEof}));
  for (size_t i = 0; i < extra.size(); ++i) {
    EXPECT_EQ(records[records.size() - 9 + i].data, extra[i].data) << i;
  }
}

TEST(WorkbookGlobals, FormulaTextsOfReferences) {
  const std::vector<RawRecord> extra = {
      Raw(kSupBook, FromHex("0300 0104")),
      // C:\data\Book.xls with the sheets "S" and "My data".
      Raw(kSupBook, FromHex("0200 1000 00 01 01 43 64 61 74 61 03 42 6f 6f 6b 2e 78 6c 73 "
                            "0100 00 53 0700 00 4d 79 20 64 61 74 61")),
      Raw(0x0023, FromHex("0000 00000000 04 00 52617465 0200 1c17")),
      Raw(kExternSheet,
          ExternSheetData(
              {{0, 0, 0}, {0, 0, 2}, {0, 1, 1}, {1, 1, 1}, {1, 0, 0}, {0, 0xFFFF, 0xFFFF}})),
      Raw(kName, NameData("Total", 0, Ref3d(0)))};
  const auto globals = LoadRecords(GlobalsWith({"A", "My data", "C"}, extra));
  const TReferences& refs = globals->FReferences;
  const std::vector<std::u16string> texts = {
      refs.GetSheetName(0, *globals), refs.GetSheetName(1, *globals),
      refs.GetSheetName(2, *globals), refs.GetSheetName(3, *globals),
      refs.GetSheetName(4, *globals), refs.GetSheetName(5, *globals),
      refs.GetSheetName(9, *globals)};
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"A", u"A:C", u"'My data'",
                                                u"'C:\\data\\[Book.xls]My data'",
                                                u"'C:\\data\\[Book.xls]S'", u"#REF", u"#REF"}));
  EXPECT_EQ(refs.GetName(0, 1, *globals), u"Total");
  EXPECT_EQ(refs.GetName(3, 1, *globals), u"Rate");
  EXPECT_EQ(refs.GetName(3, 2, *globals), u"");
}

// --- Sheet names --------------------------------------------------------------------------

TEST(WorkbookGlobals, RenamingMakesTheNameValid) {
  struct Case {
    std::u16string value;
    std::u16string name;
  };
  const std::vector<Case> cases = {
      {u"Data/2024: a*b?", u"Data_2024. a_b_"},
      {u"A name that is far longer than allowed", u"A name that is far longer than "},
      {u"sheet1", u"sheet1"},  // another sheet is "Sheet1": names are case-sensitive
      {u"Sheet2", u"Sheet2"},  // its own name
      {u"\u0394\u03b5\u03b4\u03bf\u03bc\u03ad\u03bd\u03b1",
       u"\u0394\u03b5\u03b4\u03bf\u03bc\u03ad\u03bd\u03b1"},
  };
  for (const Case& c : cases) {
    const auto globals = LoadRecords(GlobalsWith({"Sheet1", "Sheet2"}, {}));
    globals->SetSheetName(1, c.value);
    EXPECT_EQ(globals->GetSheetName(1), c.name);
    EXPECT_EQ(globals->GetSheetName(0), u"Sheet1");
    ExpectSizeMatches(*globals);
    // The name written is the name read back.
    const auto reloaded = LoadGlobals(SavedGlobals(*globals));
    EXPECT_EQ(reloaded->GetSheetName(1), c.name);
  }
}

TEST(WorkbookGlobals, RenamingToATakenOrEmptyNameChangesNothing) {
  const auto globals = LoadRecords(GlobalsWith({"Sheet1", "Sheet2"}, {}));
  const int64_t size = globals->TotalSize();
  EXPECT_EQ(ErrorOf([&] { globals->SetSheetName(1, u"Sheet1"); }),
            "Sheet name already exists: Sheet1");
  EXPECT_EQ(ErrorOf([&] { globals->SetSheetName(1, u""); }), msg::kEmptySheetName);
  EXPECT_EQ(ErrorOf([&] { globals->SetSheetName(2, u"X"); }),
            "Sheet number \"2\" invalid. Must be between 0 and 1");
  EXPECT_EQ(globals->GetSheetName(1), u"Sheet2");
  EXPECT_EQ(globals->TotalSize(), size);
}

TEST(WorkbookGlobals, SheetVisibilityKeepsTheSheetType) {
  const auto globals = LoadRecords(GlobalsWith({"A"}, {}));
  globals->FBoundSheets[0]->SetOptionFlags(0x0200);
  globals->SetSheetVisible(0, sv_VeryHidden);
  EXPECT_EQ(globals->GetSheetOptionFlags(0), 0x0202);
  EXPECT_EQ(globals->GetSheetVisible(0), sv_VeryHidden);
  globals->SetSheetVisible(0, sv_Hidden);
  EXPECT_EQ(globals->GetSheetOptionFlags(0), 0x0201);
}

// --- Inserting and deleting sheets --------------------------------------------------------

struct NameView {
  std::u16string name;
  uint16_t itab;
  std::vector<uint16_t> refs;  // EXTERNSHEET index of each 3-D reference
  friend bool operator==(const NameView&, const NameView&) = default;
};

std::ostream& operator<<(std::ostream& os, const NameView& n) {
  os << Utf16ToUtf8(n.name) << " itab " << n.itab << " refs";
  for (uint16_t r : n.refs) os << " " << r;
  return os;
}

std::vector<NameView> Names(TWorkbookGlobals& globals) {
  std::vector<NameView> out;
  for (size_t i = 0; i < globals.FNames.Count(); ++i) {
    TNameRecord* name = globals.FNames[i];
    NameView view{name->Name(), name->Itab(), {}};
    const auto formula = name->Formula();
    ForEachSheetReference(formula, [&](size_t pos) { view.refs.push_back(get_u16(formula, pos)); });
    out.push_back(view);
  }
  return out;
}

// Sheets A and B; entries 0 = A, 1 = B; names: GA (workbook, =A!A1), LA (on A, =A!A1),
// LB (on B, =B!A1), GB (workbook, =B!A1).
std::unique_ptr<TWorkbookGlobals> TwoSheetsWithNames() {
  return LoadRecords(GlobalsWith(
      {"A", "B"},
      {Raw(kSupBook, FromHex("0200 0104")),
       Raw(kExternSheet, ExternSheetData({{0, 0, 0}, {0, 1, 1}})),
       Raw(kName, NameData("GA", 0, Ref3d(0))), Raw(kName, NameData("LA", 1, Ref3d(0))),
       Raw(kName, NameData("LB", 2, Ref3d(1))), Raw(kName, NameData("GB", 0, Ref3d(1)))}));
}

TEST(WorkbookGlobals, InsertingMovesNamesAndReferences) {
  const auto globals = TwoSheetsWithNames();
  globals->InsertSheets(-1, 1, 0, u"Sheet", 2);
  std::vector<std::u16string> sheets;
  for (size_t i = 0; i < globals->GetSheetCount(); ++i) sheets.push_back(globals->GetSheetName(i));
  EXPECT_EQ(sheets, (std::vector<std::u16string>{u"A", u"Sheet1", u"Sheet", u"B"}));
  EXPECT_EQ(globals->FReferences.FExternRefs.FList,
            (std::vector<TExternRef>{{0, 0, 0}, {0, 3, 3}}));
  EXPECT_EQ(globals->FReferences.FSupBooks[0]->SheetCount(), 4);
  EXPECT_EQ(
      Names(*globals),
      (std::vector<NameView>{{u"GA", 0, {0}}, {u"LA", 1, {0}}, {u"LB", 4, {1}}, {u"GB", 0, {1}}}));
  ExpectSizeMatches(*globals);
}

TEST(WorkbookGlobals, CopyingASheetCopiesItsNames) {
  const auto globals = TwoSheetsWithNames();
  globals->InsertSheets(0, 1, 0x0001, u"Sheet", 2);  // two copies of A between A and B
  EXPECT_EQ(globals->GetSheetVisible(1), sv_Hidden);
  EXPECT_EQ(globals->FReferences.FExternRefs.FList,
            (std::vector<TExternRef>{{0, 0, 0}, {0, 3, 3}, {0, 1, 1}, {0, 2, 2}}));
  // GA refers to A alone and LA belongs to A: each gets a copy on sheets 1 and 2, pointing there.
  EXPECT_EQ(Names(*globals), (std::vector<NameView>{{u"GA", 0, {0}},
                                                    {u"LA", 1, {0}},
                                                    {u"LB", 4, {1}},
                                                    {u"GB", 0, {1}},
                                                    {u"GA", 2, {2}},
                                                    {u"GA", 3, {3}},
                                                    {u"LA", 2, {2}},
                                                    {u"LA", 3, {3}}}));
  ExpectSizeMatches(*globals);

  // Deleting the copies again takes their names, and what referred to them becomes #REF.
  globals->DeleteSheets(1, 2);
  EXPECT_EQ(
      Names(*globals),
      (std::vector<NameView>{{u"GA", 0, {0}}, {u"LA", 1, {0}}, {u"LB", 2, {1}}, {u"GB", 0, {1}}}));
  EXPECT_EQ(
      globals->FReferences.FExternRefs.FList,
      (std::vector<TExternRef>{{0, 0, 0}, {0, 1, 1}, {0, 0xFFFF, 0xFFFF}, {0, 0xFFFF, 0xFFFF}}));
  EXPECT_EQ(globals->FReferences.FSupBooks[0]->SheetCount(), 2);
  ExpectSizeMatches(*globals);
}

TEST(WorkbookGlobals, CopyingALaterSheetTakesItFromItsNewPlace) {
  const auto globals = TwoSheetsWithNames();
  globals->InsertSheets(1, 0, 0, u"Sheet", 1);  // a copy of B before A
  EXPECT_EQ(Names(*globals), (std::vector<NameView>{{u"GA", 0, {0}},
                                                    {u"LA", 2, {0}},
                                                    {u"LB", 3, {1}},
                                                    {u"GB", 0, {1}},
                                                    {u"LB", 1, {2}},
                                                    {u"GB", 1, {2}}}));
  EXPECT_EQ(globals->FReferences.FExternRefs.FList,
            (std::vector<TExternRef>{{0, 1, 1}, {0, 2, 2}, {0, 0, 0}}));
}

TEST(WorkbookGlobals, FailedInsertOrDeleteChangesNothing) {
  const auto globals = TwoSheetsWithNames();
  const std::vector<uint8_t> before = SavedGlobals(*globals);
  EXPECT_EQ(ErrorOf([&] { globals->InsertSheets(-1, 3, 0, u"Sheet", 1); }),
            "Sheet number \"3\" invalid. Must be between 0 and 2");
  EXPECT_EQ(ErrorOf([&] { globals->InsertSheets(2, 0, 0, u"Sheet", 1); }),
            "Sheet number \"2\" invalid. Must be between -1 and 1");
  EXPECT_EQ(ErrorOf([&] { globals->DeleteSheets(1, 2); }),
            "Sheet number \"2\" invalid. Must be between 0 and 1");
  globals->FReferences.FExternRefs.FList[1].LastSheet = 64999;
  EXPECT_EQ(ErrorOf([&] { globals->InsertSheets(-1, 1, 0, u"Sheet", 2); }),
            "Too many entries for this kind of record (65001 out of a maximum of 65000)");
  globals->FReferences.FExternRefs.FList[1].LastSheet = 1;
  // LA belongs to sheet A and other names follow it: formulas count names by position.
  EXPECT_EQ(ErrorOf([&] { globals->DeleteSheets(0, 1); }), msg::kCantDeleteSheetWithNames);
  EXPECT_EQ(SavedGlobals(*globals), before);

  globals->FHasMacro = true;
  EXPECT_EQ(ErrorOf([&] { globals->DeleteSheets(0, 1); }), msg::kCantDeleteSheetWithMacros);
  EXPECT_EQ(SavedGlobals(*globals), before);
}

}  // namespace
}  // namespace quarvel
