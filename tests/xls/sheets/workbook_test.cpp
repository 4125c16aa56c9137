/*
 * Checks how a workbook stream is read into a globals section plus one object per sheet, and
 * written back with the globals first and each sheet where its BOUNDSHEET points. Along the way,
 * sheet names, visibility, selection, the active sheet and code names must stay consistent.
 * Workbooks come either from the empty-workbook template through LoadWorkbook, or from a bare
 * record stream through LoadStream. Saved writes only the workbook stream, without the compound
 * document around it, and CheckLayout is the shared check after every save, tying BOUNDSHEET
 * offsets to each part's TotalSize. Errors are compared as exact message text through ErrorOf, and
 * a corpus of files from other programs must load, save and save again to the same bytes.
 */
#include "xls/sheets/workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/messages.h"
#include "common/stream.h"
#include "ole2/empty_workbook.h"
#include "ole2/workbook_document.h"
#include "test_util.h"
#include "xls/records/globals_test_util.h"
#include "xls/records/string_test_util.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::RawRecord;
using testing::SplitRecords;

// Record types as the record headers carry them; SplitRecords gives each record's id, position and
// data, which the tests below match against these.
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kCodeName = 0x01BA;

// Loads the compound-document template; its other streams are read but dropped, since these tests
// look only at the workbook.
std::unique_ptr<TWorkbook> LoadTemplate() {
  auto source = OpenEmptyWorkbookTemplate();
  std::vector<uint8_t> other_streams;
  return LoadWorkbook(*source, other_streams);
}

// Reads a bare workbook stream with no compound document around it, so tests can damage or extend
// the record bytes directly.
std::unique_ptr<TWorkbook> LoadStream(const std::vector<uint8_t>& workbook_stream) {
  auto workbook = std::make_unique<TWorkbook>();
  TMemoryRecordStream stream(workbook_stream);
  workbook->LoadFromStream(stream);
  return workbook;
}

// The workbook stream SaveToStream writes.
std::vector<uint8_t> Saved(TWorkbook& workbook) {
  TMemoryRecordStream out;
  workbook.SaveToStream(out, false);
  return out.Bytes();
}

// Names as the globals' BOUNDSHEET list holds them, which can count differently from FSheets when
// the two do not pair.
std::vector<std::u16string> SheetNames(const TWorkbook& workbook) {
  std::vector<std::u16string> names;
  for (size_t i = 0; i < workbook.FGlobals->GetSheetCount(); ++i) {
    names.push_back(workbook.FGlobals->GetSheetName(i));
  }
  return names;
}

// Selection marks per loaded sheet object, indexed like FSheets rather than like the globals'
// list.
std::vector<bool> Selected(const TWorkbook& workbook) {
  std::vector<bool> marks;
  for (size_t i = 0; i < workbook.SheetCount(); ++i)
    marks.push_back(workbook.FSheets[i]->GetSelected());
  return marks;
}

// Checks the layout of a written workbook stream: the globals first, then each sheet where its
// BOUNDSHEET says, of the type it says, the last one ending the stream. Returns the BOUNDSHEET
// offsets.
std::vector<uint32_t> CheckLayout(const std::vector<uint8_t>& stream, const TWorkbook& workbook) {
  std::vector<uint32_t> offsets;
  const auto records = SplitRecords(stream);
  size_t pos = 0;
  // The globals end at the first EOF; the first four data bytes of each BOUNDSHEET hold the stream
  // offset of its sheet's BOF.
  while (pos < records.size() && records[pos].id != kEof) {
    if (records[pos].id == kBoundSheet) offsets.push_back(get_u32(records[pos].data, 0));
    ++pos;
  }
  EXPECT_EQ(offsets.size(), workbook.SheetCount());
  if (!offsets.empty()) {
    EXPECT_EQ(offsets[0], workbook.FGlobals->TotalSize()) << "first sheet right after the globals";
  }
  for (size_t i = 0; i < offsets.size(); ++i) {
    // A BOF takes a 4-byte header plus 16 data bytes, so each sheet needs at least 20 bytes from
    // its offset; the loop stops on a short stream instead of reading past its end.
    EXPECT_LE(offsets[i] + 20u, stream.size());
    if (offsets[i] + 20u > stream.size()) break;
    EXPECT_EQ(get_u16(stream, offsets[i]), kBof) << "sheet " << i;
    // The sheet type follows the 4-byte header and the 2-byte version, so it sits 6 bytes into the
    // BOF.
    const uint16_t type = get_u16(stream, offsets[i] + 6);
    if (workbook.IsWorksheet(static_cast<int>(i))) {
      EXPECT_EQ(type, kBofWorksheet) << i;
    }
    if (dynamic_cast<const TXlsChart*>(workbook.FSheets[i]) != nullptr) {
      EXPECT_EQ(type, kBofChart) << i;
    }
    // Written alone, a sheet must give exactly TotalSize bytes, because those sizes are what every
    // later BOUNDSHEET offset is computed from.
    TMemoryRecordStream alone;
    workbook.FSheets[i]->SaveToStream(alone);
    EXPECT_EQ(static_cast<int64_t>(alone.Bytes().size()), workbook.FSheets[i]->TotalSize())
        << "sheet " << i << " writes other than its size";
  }
  if (!offsets.empty()) {
    // When the count check above passed, offsets.size() - 1 is the last sheet object, and its
    // bytes must run to the stream's end.
    EXPECT_EQ(stream.size() - offsets.back(), workbook.FSheets[offsets.size() - 1]->TotalSize())
        << "the last sheet ends the stream";
  }
  return offsets;
}

// --- The template -------------------------------------------------------------------------

TEST(Workbook, TemplateLoadsIntoOneWorksheet) {
  const auto workbook = LoadTemplate();
  ASSERT_EQ(workbook->SheetCount(), 1u);
  EXPECT_TRUE(workbook->IsWorksheet(0));
  EXPECT_FALSE(workbook->IsWorksheet(1));
  // GetWorkSheets hands back the same object FSheets holds, not a copy.
  EXPECT_EQ(&workbook->GetWorkSheets(0), workbook->FSheets[0]);
  const TWorkbookGlobals& globals = *workbook->FGlobals;
  EXPECT_EQ(globals.FFonts.Count(), 4u);
  EXPECT_EQ(globals.FFormats.Count(), 8u);
  EXPECT_EQ(globals.FXF.Count(), 21u);
  EXPECT_EQ(globals.FSST->Count(), 0u);
  EXPECT_EQ(globals.FBoundSheets.Count(), 1u);
  EXPECT_EQ(globals.FPaletteCache, nullptr);
  EXPECT_EQ(SheetNames(*workbook), std::vector<std::u16string>{u"Sheet1"});
  EXPECT_EQ(workbook->GetActiveSheet(), 0);
  EXPECT_EQ(Selected(*workbook), std::vector<bool>{true});
}

TEST(Workbook, TemplateSavesTheGlobalsAndThenItsSheet) {
  const auto workbook = LoadTemplate();
  const std::vector<uint8_t> stream = Saved(*workbook);
  const auto offsets = CheckLayout(stream, *workbook);
  ASSERT_EQ(offsets.size(), 1u);
  // The stream is nothing but the globals and the one sheet, with no padding or extra records.
  EXPECT_EQ(static_cast<int64_t>(stream.size()),
            workbook->FGlobals->TotalSize() + workbook->FSheets[0]->TotalSize());

  // The globals records as the template lists them, minus TABID and RECALCID, COUNTRY before
  // BOUNDSHEET; then the sheet.
  std::vector<uint16_t> ids;
  for (const RawRecord& r : SplitRecords(stream)) ids.push_back(r.id);
  // Eight ids: the last seven globals records and then the sheet's BOF, compared as the template's
  // bytes give them.
  const std::vector<uint16_t> globals_tail = {0x0160, 0x008C, 0x0863, kBoundSheet,
                                              0x00FC, 0x00FF, kEof,   kBof};
  // The search starts one past the globals' own BOF so that it finds the sheet's.
  const auto bof_of_sheet = std::find(ids.begin() + 1, ids.end(), kBof);
  ASSERT_NE(bof_of_sheet, ids.end());
  // From bof_of_sheet - 7 through bof_of_sheet inclusive are eight ids, the length of
  // globals_tail.
  EXPECT_EQ(std::vector<uint16_t>(bof_of_sheet - 7, bof_of_sheet + 1), globals_tail);
  EXPECT_EQ(std::count(ids.begin(), bof_of_sheet, uint16_t{0x013D}), 0);  // TABID
  EXPECT_EQ(std::count(ids.begin(), bof_of_sheet, uint16_t{0x01C1}), 0);  // RECALCID
  // 69 globals records read; TABID and RECALCID are not written.
  EXPECT_EQ(bof_of_sheet - ids.begin(), 67);
}

TEST(Workbook, SavedTemplateLoadsAgainAndSavesTheSameBytes) {
  auto source = OpenEmptyWorkbookTemplate();
  std::vector<uint8_t> other_streams;
  const auto workbook = LoadWorkbook(*source, other_streams);
  // SaveWorkbook wraps the stream in a compound document with the other streams; loading that and
  // saving it again must give it back byte for byte.
  const std::vector<uint8_t> first = SaveWorkbook(*workbook, other_streams);
  TMemoryStream copy(first);
  std::vector<uint8_t> other_again;
  const auto again = LoadWorkbook(copy, other_again);
  EXPECT_EQ(SheetNames(*again), std::vector<std::u16string>{u"Sheet1"});
  EXPECT_EQ(SaveWorkbook(*again, other_again), first);
  // The document keeps its property streams.
  EXPECT_EQ(other_again, other_streams);
}

// --- Loading ------------------------------------------------------------------------------

TEST(Workbook, ReadingStopsOnceEveryDeclaredSheetIsRead) {
  std::vector<uint8_t> stream = testing::TemplateWorkbookStream();
  // After the template's zero padding, anything at all.
  for (int i = 0; i < 64; ++i) stream.push_back(static_cast<uint8_t>(0xA5 ^ i));
  const auto workbook = LoadStream(stream);
  EXPECT_EQ(workbook->SheetCount(), 1u);

  // Without padding, what follows the last EOF is never read either.
  std::vector<uint8_t> exact = Saved(*workbook);
  // A record of type 0x1234 with two data bytes, placed after the last EOF.
  append_bytes(exact, std::vector<uint8_t>{0x34, 0x12, 0x02, 0x00, 0xFF, 0xFF});
  EXPECT_EQ(LoadStream(exact)->SheetCount(), 1u);
}

TEST(Workbook, RecordOutsideAnySectionFails) {
  // A record ahead of the first BOF belongs to no section and makes the whole stream invalid.
  std::vector<uint8_t> stream = {0x42, 0x00, 0x02, 0x00, 0xB0, 0x04};  // CODEPAGE first
  append_bytes(stream, testing::TemplateWorkbookStream());
  EXPECT_EQ(ErrorOf([&] { LoadStream(stream); }), msg::kExcelFileInvalid);

  // An EOF between sections is skipped.
  std::vector<uint8_t> with_eof = {0x0A, 0x00, 0x00, 0x00};
  append_bytes(with_eof, testing::TemplateWorkbookStream());
  EXPECT_EQ(LoadStream(with_eof)->SheetCount(), 1u);
}

TEST(Workbook, DamagedStreamsFailWithTheirMessage) {
  const std::vector<uint8_t> stream = testing::TemplateWorkbookStream();
  const auto records = SplitRecords(stream);
  size_t font = 0;
  size_t sheet_bof = 0;
  // Starting at 1 skips the globals' BOF, so the first BOF met is the sheet's; only the first FONT
  // is taken.
  for (size_t i = 1; i < records.size(); ++i) {
    if (records[i].id == 0x0031 && font == 0) font = records[i].pos;
    if (records[i].id == kBof) {
      sheet_bof = records[i].pos;
      break;
    }
  }
  ASSERT_GT(font, 0u);
  ASSERT_GT(sheet_bof, 0u);

  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  std::vector<Case> cases;
  // Cut 10 data bytes into the first FONT record, which has 26.
  cases.push_back({"CutInsideARecord",
                   std::vector<uint8_t>(stream.begin(), stream.begin() + font + 4 + 10),
                   "End of stream reached with 16 bytes left to read"});
  std::vector<uint8_t> biff5_sheet = stream;
  // The version field lies four bytes into the sheet's BOF; setting it to 0x0500 changes the
  // sheet's version only, not the globals'.
  put_u16(biff5_sheet, sheet_bof + 4, 0x0500);
  cases.push_back({"SheetNotBiff8", biff5_sheet, msg::kInvalidExcelVersion});
  // The first 20 bytes are the globals' BOF; the 6-byte record spliced right after it is what the
  // Encrypted case adds, and loading stops with the password message.
  std::vector<uint8_t> encrypted(stream.begin(), stream.begin() + 20);  // the globals' BOF
  append_bytes(encrypted, std::vector<uint8_t>{0x2F, 0x00, 0x02, 0x00, 0x00, 0x00});
  encrypted.insert(encrypted.end(), stream.begin() + 20, stream.end());
  cases.push_back({"Encrypted", encrypted, msg::kPasswordProtected});
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { LoadStream(c.bytes); }), c.message) << c.label;
  }

  // Globals whose sheet is missing load, but cannot be saved.
  const auto cut = LoadStream(std::vector<uint8_t>(stream.begin(), stream.begin() + sheet_bof));
  EXPECT_EQ(cut->SheetCount(), 0u);
  TMemoryRecordStream out;
  EXPECT_EQ(ErrorOf([&] { cut->SaveToStream(out, false); }), msg::kExcelFileInvalid);
}

// A workbook whose sheets do not pair with its BOUNDSHEET records is refused as invalid and
// nothing is written, also when it has macros (whose code modules are named before the save).
void ExpectSaveRefusedAsInvalid(TWorkbook& workbook) {
  // Both settings are tried, since with macros the save first names code modules, and that step
  // too must refuse with the invalid-file message.
  for (const bool macros : {false, true}) {
    workbook.FGlobals->FHasMacro = macros;
    TMemoryRecordStream out;
    EXPECT_EQ(ErrorOf([&] { workbook.SaveToStream(out, false); }), msg::kExcelFileInvalid)
        << "macros " << macros;
    // The refusal comes before any record is written.
    EXPECT_TRUE(out.Bytes().empty());
  }
}

TEST(Workbook, MoreBoundSheetsThanSheetsCannotBeSaved) {
  // The globals declare two sheets; the stream holds one.
  const std::vector<uint8_t> stream = testing::TemplateWorkbookStream();
  std::vector<RawRecord> records;
  size_t globals_end = 0;
  // globals_end tracks the end of the last record copied, so after the loop it is where the sheet
  // section starts.
  for (RawRecord& r : SplitRecords(stream)) {
    globals_end = r.pos + 4 + r.data.size();
    if (r.id == kBoundSheet) {
      records.push_back(r);
      // The template's BOUNDSHEET is kept and a second one named Second follows it, so the globals
      // list two sheets while only one section follows.
      r.data = TBoundSheetRecord::CreateNew(0, u"Second")->Data.ToVector();
    }
    records.push_back(std::move(r));
    // Copying stops at the globals' EOF; the rest of the stream is appended unchanged below.
    if (records.back().id == kEof) break;
  }
  std::vector<uint8_t> changed = testing::JoinRecords(records);
  changed.insert(changed.end(), stream.begin() + static_cast<std::ptrdiff_t>(globals_end),
                 stream.end());
  const auto workbook = LoadStream(changed);
  EXPECT_EQ(workbook->FGlobals->GetSheetCount(), 2u);
  EXPECT_EQ(workbook->SheetCount(), 1u);
  ExpectSaveRefusedAsInvalid(*workbook);
}

// Found by fuzzing: globals without a BOUNDSHEET record before a sheet section. With macros,
// naming the code modules asked the globals for a sheet they lack, and the save failed with a
// message about sheet numbers instead of refusing the file.
TEST(Workbook, FewerBoundSheetsThanSheetsCannotBeSaved) {
  const std::vector<uint8_t> stream = testing::TemplateWorkbookStream();
  std::vector<RawRecord> records;
  for (RawRecord& r : SplitRecords(stream)) {
    // BOUNDSHEET occurs only in the globals, so this drops the one there and keeps the sheet
    // section whole.
    if (r.id != kBoundSheet) records.push_back(std::move(r));
  }
  const auto workbook = LoadStream(testing::JoinRecords(records));
  EXPECT_EQ(workbook->FGlobals->GetSheetCount(), 0u);
  EXPECT_EQ(workbook->SheetCount(), 1u);
  ExpectSaveRefusedAsInvalid(*workbook);
}

// --- Inserting and deleting sheets --------------------------------------------------------

struct InsertCase {
  int count;
  std::vector<std::u16string> names;
};

// Gives the parameter a readable form in gtest's failure output.
void PrintTo(const InsertCase& c, std::ostream* os) { *os << "new sheets: " << c.count; }

class InsertNewSheets : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertNewSheets, NamesThemAfterSheet) {
  const auto workbook = LoadTemplate();
  // A source of -1 makes new sheets from the template; they go in at position 1, after Sheet1.
  workbook->InsertSheets(-1, 1, GetParam().count);
  EXPECT_EQ(SheetNames(*workbook), GetParam().names);
  ASSERT_EQ(workbook->SheetCount(), GetParam().names.size());
  for (size_t i = 0; i < workbook->SheetCount(); ++i) {
    EXPECT_TRUE(workbook->IsWorksheet(static_cast<int>(i)));
    EXPECT_EQ(workbook->FGlobals->GetSheetVisible(i), sv_Visible);
  }
  // Only the first sheet stays selected and active.
  std::vector<bool> expected(workbook->SheetCount(), false);
  expected[0] = true;
  EXPECT_EQ(Selected(*workbook), expected);
  EXPECT_EQ(workbook->GetActiveSheet(), 0);

  const std::vector<uint8_t> stream = Saved(*workbook);
  CheckLayout(stream, *workbook);
  const auto reloaded = LoadStream(stream);
  EXPECT_EQ(SheetNames(*reloaded), GetParam().names);
  // Reloading must give back the same bytes, so the names and the layout live in the stream and
  // not only in the model.
  EXPECT_EQ(Saved(*reloaded), stream);
}

// In each case Sheet1 stays first, the new sheet nearest the end is named Sheet, and those before
// it count up toward position 1: with three new sheets, Sheet3, Sheet2 and Sheet follow Sheet1.
INSTANTIATE_TEST_SUITE_P(
    Workbook, InsertNewSheets,
    ::testing::Values(InsertCase{0, {u"Sheet1"}}, InsertCase{1, {u"Sheet1", u"Sheet"}},
                      InsertCase{2, {u"Sheet1", u"Sheet2", u"Sheet"}},
                      InsertCase{3, {u"Sheet1", u"Sheet3", u"Sheet2", u"Sheet"}}),
    [](const auto& info) { return "Count" + std::to_string(info.param.count); });

TEST(Workbook, InsertingOutsideTheSheetsFails) {
  const auto workbook = LoadTemplate();
  // The position may be one past the last sheet, so 0 to 1 with one sheet; the source may be -1
  // for a new sheet or an existing index, so -1 to 0.
  EXPECT_EQ(ErrorOf([&] { workbook->InsertSheets(-1, 2, 1); }),
            "Sheet number \"2\" invalid. Must be between 0 and 1");
  EXPECT_EQ(ErrorOf([&] { workbook->InsertSheets(1, 0, 1); }),
            "Sheet number \"1\" invalid. Must be between -1 and 0");
  // A failed insert changes neither the sheet objects nor the globals' list.
  EXPECT_EQ(workbook->SheetCount(), 1u);
  EXPECT_EQ(workbook->FGlobals->GetSheetCount(), 1u);
}

TEST(Workbook, CopiedSheetKeepsItsKindAndVisibility) {
  const auto workbook = LoadTemplate();
  workbook->InsertSheets(-1, 1, 1);
  workbook->FGlobals->SetSheetVisible(1, sv_Hidden);
  // Source 1 is the hidden "Sheet"; its copies are named like new sheets, Sheet3 and Sheet2, and
  // are hidden like their source.
  workbook->InsertSheets(1, 0, 2);  // two copies of the hidden sheet, before the first
  EXPECT_EQ(SheetNames(*workbook),
            (std::vector<std::u16string>{u"Sheet3", u"Sheet2", u"Sheet1", u"Sheet"}));
  EXPECT_EQ(workbook->FGlobals->GetSheetVisible(0), sv_Hidden);
  EXPECT_EQ(workbook->FGlobals->GetSheetVisible(1), sv_Hidden);
  EXPECT_TRUE(workbook->IsWorksheet(0));
  // The active sheet is still "Sheet1", now at position 2, and still the one selected.
  EXPECT_EQ(workbook->GetActiveSheet(), 2);
  EXPECT_EQ(Selected(*workbook), (std::vector<bool>{false, false, true, false}));
  const std::vector<uint8_t> stream = Saved(*workbook);
  CheckLayout(stream, *workbook);
}

TEST(Workbook, DeletingSheetsKeepsTheActiveSheet) {
  struct Case {
    const char* label;
    int active;
    int pos;
    int count;
    int active_after;
    std::vector<std::u16string> names;
  };
  // Each case starts from four sheets: Sheet1, Sheet3, Sheet2, Sheet. In ActiveDeleted the active
  // sheet at 2 goes, and the sheet that now follows the gap, at 1, becomes active. In
  // ActiveDeletedAtTheEnd nothing follows the range, so the last remaining sheet, also at 1, does.
  const std::vector<Case> cases = {
      {"ActiveAfter", 3, 1, 2, 1, {u"Sheet1", u"Sheet"}},
      {"ActiveBefore", 0, 1, 2, 0, {u"Sheet1", u"Sheet"}},
      {"ActiveDeleted", 2, 1, 2, 1, {u"Sheet1", u"Sheet"}},
      {"ActiveDeletedAtTheEnd", 3, 2, 2, 1, {u"Sheet1", u"Sheet3"}},
  };
  for (const Case& c : cases) {
    const auto workbook = LoadTemplate();
    workbook->InsertSheets(-1, 1, 3);  // Sheet1, Sheet3, Sheet2, Sheet
    workbook->SetActiveSheet(c.active);
    workbook->DeleteSheets(c.pos, c.count);
    EXPECT_EQ(SheetNames(*workbook), c.names) << c.label;
    EXPECT_EQ(workbook->GetActiveSheet(), c.active_after) << c.label;
    std::vector<bool> expected(workbook->SheetCount(), false);
    // Whatever the case, only the active sheet is left selected afterward.
    expected[static_cast<size_t>(c.active_after)] = true;
    EXPECT_EQ(Selected(*workbook), expected) << c.label;
    CheckLayout(Saved(*workbook), *workbook);
  }
}

TEST(Workbook, DeletingRefusesBadNumbersAndMacroWorkbooks) {
  const auto workbook = LoadTemplate();
  workbook->InsertSheets(-1, 1, 1);
  EXPECT_EQ(ErrorOf([&] { workbook->DeleteSheets(3, 1); }),
            "Sheet number \"3\" invalid. Must be between 0 and 2");
  // The last sheet of the range is checked too: 1 and 2 run past the last index, 1, and the
  // message names 2.
  EXPECT_EQ(ErrorOf([&] { workbook->DeleteSheets(1, 2); }),
            "Sheet number \"2\" invalid. Must be between 0 and 1");
  workbook->FGlobals->FHasMacro = true;
  // With macros, deletion is refused before anything changes, as the names and count below show.
  EXPECT_EQ(ErrorOf([&] { workbook->DeleteSheets(0, 1); }), msg::kCantDeleteSheetWithMacros);
  EXPECT_EQ(SheetNames(*workbook), (std::vector<std::u16string>{u"Sheet1", u"Sheet"}));
  EXPECT_EQ(workbook->SheetCount(), 2u);
}

// --- Saving: visible sheets ---------------------------------------------------------------

struct VisibleCase {
  const char* label;
  std::vector<TXlsSheetVisible> visibility;
  int active;
  uint16_t first_tab;
};

void PrintTo(const VisibleCase& c, std::ostream* os) { *os << c.label; }

class FirstVisibleSheet : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(FirstVisibleSheet, BecomesTheFirstTabShown) {
  const VisibleCase& c = GetParam();
  const auto workbook = LoadTemplate();
  // The template's sheet plus size() - 1 new ones give one sheet per visibility entry.
  workbook->InsertSheets(-1, 1, static_cast<int>(c.visibility.size()) - 1);
  workbook->SetActiveSheet(c.active);
  for (size_t i = 0; i < c.visibility.size(); ++i) {
    workbook->FGlobals->SetSheetVisible(i, c.visibility[i]);
  }
  const std::vector<uint8_t> stream = Saved(*workbook);
  CheckLayout(stream, *workbook);
  // Only the first WINDOW1 is checked; the test reads the first tab shown at data offset 12 and
  // the active sheet at offset 10.
  for (const RawRecord& r : SplitRecords(stream)) {
    if (r.id != kWindow1) continue;
    EXPECT_EQ(get_u16(r.data, 12), c.first_tab);
    EXPECT_EQ(get_u16(r.data, 10), c.active);
    break;
  }
}

// The first tab shown is the first sheet that is neither hidden nor very hidden: in TwoHidden,
// sheets 0 and 1 are hidden, so it is 2.
INSTANTIATE_TEST_SUITE_P(
    Workbook, FirstVisibleSheet,
    ::testing::Values(VisibleCase{"MiddleHidden", {sv_Visible, sv_Hidden, sv_Visible}, 0, 0},
                      VisibleCase{"FirstHidden", {sv_Hidden, sv_Visible, sv_Visible}, 1, 1},
                      VisibleCase{"TwoHidden", {sv_VeryHidden, sv_Hidden, sv_Visible}, 2, 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Workbook, SavingNeedsAVisibleSelectedSheet) {
  struct Case {
    const char* label;
    std::function<void(TWorkbook&)> change;
    std::string message;
  };
  // A selected hidden sheet gives kSelectVisibleSheet; no visible sheet with nothing hidden
  // selected, or no sheet left at all, gives kNoVisibleSheets.
  const std::vector<Case> cases = {
      {"OnlySheetHiddenAndSelected",
       [](TWorkbook& w) { w.FGlobals->SetSheetVisible(0, sv_Hidden); }, msg::kSelectVisibleSheet},
      {"OnlySheetHidden",
       [](TWorkbook& w) {
         w.FGlobals->SetSheetVisible(0, sv_VeryHidden);
         // Deselected so the save fails on the missing visible sheet rather than on the selected
         // hidden one.
         w.FSheets[0]->SetSelected(false);
       },
       msg::kNoVisibleSheets},
      {"HiddenSheetSelectedBesideAVisibleOne",
       [](TWorkbook& w) {
         w.InsertSheets(-1, 1, 1);
         w.FSheets[1]->SetSelected(true);
         w.FGlobals->SetSheetVisible(1, sv_Hidden);
       },
       msg::kSelectVisibleSheet},
      {"EverySheetDeleted", [](TWorkbook& w) { w.DeleteSheets(0, 1); }, msg::kNoVisibleSheets},
  };
  for (const Case& c : cases) {
    const auto workbook = LoadTemplate();
    c.change(*workbook);
    TMemoryRecordStream out;
    EXPECT_EQ(ErrorOf([&] { workbook->SaveToStream(out, false); }), c.message) << c.label;
    // Every refusal happens before any byte reaches the stream.
    EXPECT_TRUE(out.Bytes().empty()) << c.label;
  }
}

TEST(Workbook, ActiveSheetIsTheOnlySelectedOne) {
  const auto workbook = LoadTemplate();
  workbook->InsertSheets(-1, 1, 2);
  // Sheet 1 is selected by hand first, so SetActiveSheet must clear that selection.
  workbook->FSheets[1]->SetSelected(true);
  workbook->SetActiveSheet(2);
  EXPECT_EQ(workbook->GetActiveSheet(), 2);
  EXPECT_EQ(Selected(*workbook), (std::vector<bool>{false, false, true}));
  // WINDOW1's count of selected sheets agrees with the sheet objects.
  EXPECT_EQ(workbook->FGlobals->FWindow1->SelectedCount(), 1);
  // A bad index throws and leaves the active sheet as it was.
  EXPECT_EQ(ErrorOf([&] { workbook->SetActiveSheet(3); }),
            "Sheet number \"3\" invalid. Must be between 0 and 2");
  EXPECT_EQ(workbook->GetActiveSheet(), 2);
  EXPECT_EQ(ErrorOf([&] { workbook->GetWorkSheets(-1); }),
            "Sheet number \"-1\" invalid. Must be between 0 and 2");
}

// --- Saving: code names -------------------------------------------------------------------

TEST(Workbook, MacroWorkbookGivesEverySheetACodeName) {
  const auto workbook = LoadTemplate();
  workbook->InsertSheets(-1, 1, 4);
  const std::vector<std::u16string> names = {u"Sheet1", u"sheet1", u"Report", u"Data007",
                                             u"thisworkbook"};
  for (size_t i = 0; i < names.size(); ++i) workbook->FGlobals->SetSheetName(i, names[i]);
  workbook->FGlobals->FHasMacro = true;
  workbook->FGlobals->FCodeName = u"ThisWorkbook";
  workbook->FSheets[3]->SetCodeName(u"Report");

  const std::vector<uint8_t> stream = Saved(*workbook);
  CheckLayout(stream, *workbook);
  // Clashes ignore case: "sheet1" meets Sheet1's code name, so its trailing 1 becomes 2; "Report"
  // is taken by sheet 3, so sheet 2 gets Report1; "thisworkbook" meets the workbook's code name
  // and gains a 1. Sheet 3 keeps the code name it was given, not its sheet name.
  const std::vector<std::u16string> expected = {u"Sheet1", u"sheet2", u"Report1", u"Report",
                                                u"thisworkbook1"};
  const auto reloaded = LoadStream(stream);
  for (size_t i = 0; i < expected.size(); ++i) {
    // The save itself sets these code names on the model, and the reloaded stream carries the same
    // ones.
    EXPECT_EQ(workbook->FSheets[i]->CodeName(), expected[i]) << i;
    EXPECT_EQ(reloaded->FSheets[i]->CodeName(), expected[i]) << i;
  }
}

TEST(Workbook, CodeNameNumbersCountOnFromTheTrailingDigits) {
  const auto workbook = LoadTemplate();
  workbook->InsertSheets(-1, 1, 2);
  workbook->FGlobals->SetSheetName(0, u"Q099");
  workbook->FGlobals->SetSheetName(1, u"Q99");
  workbook->FGlobals->SetSheetName(2, u"x99999999999999999999999999");
  workbook->FGlobals->FHasMacro = true;
  // Sheet 1, named Q99, clashes with sheet 0's code name q99 regardless of case, so its trailing
  // 99 counts on to 100.
  workbook->FSheets[2]->SetCodeName(u"X99999999999999999999999999");
  workbook->FSheets[0]->SetCodeName(u"q99");
  Saved(*workbook);
  EXPECT_EQ(workbook->FSheets[1]->CodeName(), u"Q100");
  // A number far beyond any integer type still counts on.
  workbook->FSheets[1]->SetCodeName(u"Other");
  // With FCodeName cleared, the next save names sheet 2 from its sheet name, which now clashes
  // with sheet 0's code name; its trailing nines all carry into one more digit.
  workbook->FSheets[2]->FCodeName.reset();
  workbook->FSheets[0]->SetCodeName(u"x99999999999999999999999999");
  Saved(*workbook);
  EXPECT_EQ(workbook->FSheets[2]->CodeName(), u"x100000000000000000000000000");
}

TEST(Workbook, WorkbookWithoutMacrosGetsNoCodeNames) {
  const auto workbook = LoadTemplate();
  workbook->InsertSheets(-1, 1, 1);
  const std::vector<uint8_t> stream = Saved(*workbook);
  // Without FHasMacro no CODENAME record is written, and the model's code name stays empty.
  for (const RawRecord& r : SplitRecords(stream)) EXPECT_NE(r.id, kCodeName);
  EXPECT_EQ(workbook->FSheets[0]->CodeName(), u"");
}

// --- Files written by other programs ------------------------------------------------------

std::filesystem::path CorpusFile(const std::string& name) {
  // Three levels above this source's path is the tests directory, which holds data/xls-corpus.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data" /
         "xls-corpus" / name;
}

// Facts the model reads from a file, compared before and after a round trip, so a save that
// changes bytes still cannot lose sheets, names, references or drawings; the defaulted == compares
// every field.
struct CorpusView {
  std::vector<std::u16string> sheets;
  std::vector<uint16_t> option_flags;
  size_t names = 0;
  size_t sup_books = 0;
  size_t extern_names = 0;
  std::vector<TExternRef> extern_refs;
  size_t drawing_group = 0;
  int active = 0;
  friend bool operator==(const CorpusView&, const CorpusView&) = default;
};

CorpusView View(const TWorkbook& workbook) {
  CorpusView v;
  const TWorkbookGlobals& g = *workbook.FGlobals;
  v.sheets = SheetNames(workbook);
  for (size_t i = 0; i < g.GetSheetCount(); ++i) v.option_flags.push_back(g.GetSheetOptionFlags(i));
  v.names = g.FNames.Count();
  v.sup_books = g.FReferences.FSupBooks.Count();
  for (size_t i = 0; i < v.sup_books; ++i) {
    v.extern_names += g.FReferences.FSupBooks[i]->FExternNameList.Count();
  }
  v.extern_refs = g.FReferences.FExternRefs.FList;
  // Only the size of the drawing group is compared, not its contents.
  v.drawing_group = static_cast<size_t>(g.FDrawingGroup.GetTotalSize());
  v.active = workbook.GetActiveSheet();
  return v;
}

class CorpusRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusRoundTrip, SecondSaveGivesTheSameBytes) {
  TMemoryStream original(ReadWholeFile(CorpusFile(GetParam()).string()));
  std::vector<uint8_t> other_streams;
  const auto workbook = LoadWorkbook(original, other_streams);
  const CorpusView before = View(*workbook);

  // The workbook stream alone is written first to check its layout; SaveWorkbook below saves
  // again, inside a compound document.
  TMemoryRecordStream stream;
  workbook->SaveToStream(stream, false);
  CheckLayout(stream.Bytes(), *workbook);

  // The first save may differ from the original file; reloading it must give the same view, and
  // the next save the same bytes.
  const std::vector<uint8_t> first = SaveWorkbook(*workbook, other_streams);
  TMemoryStream copy(first);
  std::vector<uint8_t> other_again;
  const auto again = LoadWorkbook(copy, other_again);
  EXPECT_EQ(View(*again), before);
  EXPECT_EQ(SaveWorkbook(*again, other_again), first);
}

// Several sheets, hidden and very hidden sheets, chart sheets and macro sheets, defined names,
// references to other workbooks and add-ins, drawings, charts, VBA projects, long string tables.
INSTANTIATE_TEST_SUITE_P(
    Workbook, CorpusRoundTrip,
    ::testing::Values("poi/Simple.xls", "poi/shared_formulas.xls", "poi/3dFormulas.xls",
                      "poi/XRefCalc.xls", "poi/atp.xls", "poi/SimpleWithImages.xls",
                      "poi/49581.xls", "poi/SimpleMacro.xls", "poi/TwoSheetsOneHidden.xls",
                      "poi/29982.xls", "poi/60405.xls", "xlrd/namesdemo.xls",
                      "spreadsheet-parseexcel/chart1.xls", "PhpSpreadsheet/visibility.xls",
                      "PhpSpreadsheet/chartsheet.xls", "test_files/BlankSheetTypes.xls",
                      "test_files/formula_stress_test.xls", "calamine/optional_records.xls",
                      "ExcelDataReader/StringContinuationAfterCharacterData.xls"),
    [](const auto& info) {
      // gtest test names may hold only letters, digits and underscores, so slashes, dots and
      // hyphens become '_'.
      std::string name = info.param;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// These files hold texts in 16-bit form whose characters all fit in 8 bits. The string table
// writes such texts in 8-bit form, which puts them elsewhere in its order when read again, so
// the first copy differs from the original's table and the bytes settle from then on.
class CorpusRepackedStrings : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusRepackedStrings, BytesSettleAfterTheFirstSave) {
  TMemoryStream original(ReadWholeFile(CorpusFile(GetParam()).string()));
  std::vector<uint8_t> other_streams;
  const auto workbook = LoadWorkbook(original, other_streams);
  const CorpusView before = View(*workbook);
  // bytes starts as the first save, which is never compared; each pass reloads the previous save,
  // so saves[0] is the second save and saves[1] the third.
  std::vector<uint8_t> bytes = SaveWorkbook(*workbook, other_streams);
  std::vector<std::vector<uint8_t>> saves;
  for (int i = 0; i < 2; ++i) {
    TMemoryStream copy(bytes);
    std::vector<uint8_t> other_again;
    const auto again = LoadWorkbook(copy, other_again);
    // The view must hold through every save, the repacked ones included.
    EXPECT_EQ(View(*again), before);
    bytes = SaveWorkbook(*again, other_again);
    saves.push_back(bytes);
  }
  EXPECT_EQ(saves[1], saves[0]);
}

INSTANTIATE_TEST_SUITE_P(Workbook, CorpusRepackedStrings,
                         ::testing::Values("poi/53984.xls", "PhpSpreadsheet/RichTextFontSize.xls"),
                         [](const auto& info) {
                           // Same name cleaning as for the round-trip suite.
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace quarvel
