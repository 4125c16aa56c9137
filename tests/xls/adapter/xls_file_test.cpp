/*
 * Tests TXLSFile, the workbook interface with one-based sheet, row and column numbers over a
 * zero-based workbook model reachable through Workbook(). A file is created from the built-in
 * empty template or loaded from a stream, a store or disk; most tests save into memory and load
 * again, comparing the state before and after. Further groups cover sheets, cell, row and column
 * settings, how AddFormat finds or adds formats and fonts, the palette, built-in defined names,
 * saving to disk with its overwrite and failure rules, and SetCellString typing texts under the
 * process-wide locale settings.
 */
#include "xls/adapter/xls_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/stream.h"
#include "common/utf.h"
#include "ole2/cfb_builder.h"
#include "ole2/empty_workbook.h"
#include "ole2/ole2_file.h"
#include "ole2/workbook_document.h"
#include "test_util.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/xls_adapter.h"
#include "xls/sheets/workbook.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;

// Names of the two property set streams, whose first character U+0005 belongs to the stream name.
constexpr char16_t kSummaryInformation[] = u"\u0005SummaryInformation";
constexpr char16_t kDocumentSummaryInformation[] = u"\u0005DocumentSummaryInformation";

// A file holding a new workbook of the given number of template sheets.
std::unique_ptr<TXLSFile> NewBook(int sheets = 1) {
  auto file = std::make_unique<TXLSFile>();
  file->NewFile(sheets);
  return file;
}

// The bytes a save to memory produces.
std::vector<uint8_t> SavedBytes(TXLSFile& file) {
  TMemoryStream out;
  file.Save(out);
  return out.TakeBytes();
}

// A new file loaded from the given bytes.
std::unique_ptr<TXLSFile> Load(const std::vector<uint8_t>& bytes) {
  auto file = std::make_unique<TXLSFile>();
  TMemoryStream source(bytes);
  file->LoadFromStream(source);
  return file;
}

// A save and load round trip; the original is left as it was, so both can be compared.
std::unique_ptr<TXLSFile> SavedAndLoaded(TXLSFile& file) { return Load(SavedBytes(file)); }

// The bytes of one stream of a compound document; fails the test when it is missing.
std::vector<uint8_t> StreamOf(const std::vector<uint8_t>& document, std::u16string_view name) {
  // Opens the bytes as a compound document and reads the whole named stream; a missing stream
  // records a failure and returns an empty vector, so the caller's comparison fails too instead of
  // reading nothing.
  TMemoryStream source(document);
  TOle2File ole(source);
  std::vector<uint8_t> bytes;
  if (ole.FindDir(name) == nullptr) {
    ADD_FAILURE() << "no stream " << Utf16ToUtf8(name);
    return bytes;
  }
  ole.SelectStream(name);
  bytes.resize(static_cast<size_t>(ole.Length()));
  ole.ReadMem(bytes.data(), bytes.size());
  return bytes;
}

// A copy of the built-in template so it can be compared or changed.
std::vector<uint8_t> TemplateBytes() {
  const auto span = EmptyWorkbookTemplate();
  return std::vector<uint8_t>(span.begin(), span.end());
}

// Reads each sheet's name by making it active in turn, then restores the active sheet so the call
// changes no state.
std::vector<std::u16string> SheetNames(TXLSFile& file) {
  std::vector<std::u16string> names;
  const int active = file.GetActiveSheet();
  for (int i = 1; i <= file.SheetCount(); ++i) {
    file.SetActiveSheet(i);
    names.push_back(file.GetActiveSheetName());
  }
  file.SetActiveSheet(active);
  return names;
}

// A folder of its own for each file test, removed afterwards.
class XlsFileOnDisk : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place and creates the folder; the assertion stops the test if it
  // cannot, and dir_ is only set after success.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xls_file_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Removes the folder with everything in it, also after a test failed partway.
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  // File names in the folder, used to show that no temporary file is left beside the target.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
};

// --- Lifecycle ----------------------------------------------------------------------------

TEST(XlsFile, NewFileSavesOneEmptySheet1WithTheTemplatePropertyStreams) {
  // A new file has one sheet, active as sheet 1; its property streams are copied byte for byte
  // from the template.
  auto file = NewBook();
  EXPECT_EQ(file->SheetCount(), 1);
  EXPECT_EQ(file->GetActiveSheet(), 1);
  const std::vector<uint8_t> saved = SavedBytes(*file);

  for (const char16_t* name : {kSummaryInformation, kDocumentSummaryInformation}) {
    const std::vector<uint8_t> kept = StreamOf(saved, name);
    EXPECT_FALSE(kept.empty()) << Utf16ToUtf8(name);
    EXPECT_EQ(kept, StreamOf(TemplateBytes(), name)) << Utf16ToUtf8(name);
  }
  auto again = Load(saved);
  EXPECT_EQ(SheetNames(*again), std::vector<std::u16string>{u"Sheet1"});
  const TWorkSheet& sheet = again->Workbook().GetWorkSheets(0);
  // A LastRow of -1 marks an empty sheet, and the shared string table must hold nothing.
  EXPECT_EQ(sheet.FCells.UsedRange().LastRow, -1) << "the sheet has no rows";
  EXPECT_EQ(again->Workbook().FGlobals->FSST->Count(), 0u);
}

TEST(XlsFile, NewFileWithThreeSheetsAddsTwoTemplateSheetsAfterTheFirst) {
  auto file = NewBook(3);
  // Each new sheet is inserted before the second, the last one made standing first.
  EXPECT_EQ(SheetNames(*file), (std::vector<std::u16string>{u"Sheet1", u"Sheet2", u"Sheet"}));
  // The active sheet is 1 in the file's numbering and 0 in the workbook's.
  EXPECT_EQ(file->GetActiveSheet(), 1);
  EXPECT_EQ(file->Workbook().GetActiveSheet(), 0);
  auto again = SavedAndLoaded(*file);
  EXPECT_EQ(SheetNames(*again), SheetNames(*file));
  EXPECT_EQ(again->GetActiveSheet(), 1);
}

TEST(XlsFile, LoadFromStreamKeepsTheOtherStreamsForTheSave) {
  // A document holding the template's Workbook stream plus two extra streams of 5000 and 300
  // bytes, one above and one below the 4096-byte limit under which a compound file keeps a stream
  // in its mini stream.
  auto source = OpenEmptyWorkbookTemplate();
  const TWorkbookDocument parts = LoadWorkbookDocument(*source);
  const std::vector<uint8_t> extra = testing::PatternBytes(5000, 7);
  const std::vector<uint8_t> small = testing::PatternBytes(300, 3);
  const auto document = testing::BuildDocument(
      {{u"Workbook", parts.Workbook}, {u"Extra", extra}, {u"\u0001CompObj", small}});
  auto file = Load(document.bytes);
  EXPECT_FALSE(file->GetOtherStreams().empty());
  file->SetCellValue(1, 1, 2.5);
  const std::vector<uint8_t> saved = SavedBytes(*file);
  // The extra streams are written back byte for byte next to the changed workbook.
  EXPECT_EQ(StreamOf(saved, u"Extra"), extra);
  EXPECT_EQ(StreamOf(saved, u"\u0001CompObj"), small);
  EXPECT_EQ(Load(saved)->GetCellValue(1, 1), TXlsValue(2.5));
}

TEST(XlsFile, FailedLoadKeepsTheWorkbookThatWasThere) {
  auto file = NewBook(2);
  std::vector<uint8_t> damaged = TemplateBytes();
  // Cutting the template to 700 bytes makes the load fail; the two-sheet workbook loaded before
  // must remain.
  damaged.resize(700);
  TMemoryStream source(damaged);
  EXPECT_NE(ErrorOf([&] { file->LoadFromStream(source); }), "");
  EXPECT_EQ(file->SheetCount(), 2);
}

TEST(XlsFile, DisconnectedFileRefusesWork) {
  TXLSFile file;
  file.NewFile(1);
  // After Disconnect any call raises kSectionNotLoaded; Connect then gives an empty workbook with
  // no sheets, not the earlier one.
  file.Disconnect();
  EXPECT_EQ(ErrorOf([&] { file.SheetCount(); }), msg::kSectionNotLoaded);
  file.Connect();
  EXPECT_EQ(file.SheetCount(), 0);
}

// A template store keeping files by name in memory; an unknown name throws, and OpenFile passes
// that message on unchanged.
class MemoryStore : public TTemplateStore {
 public:
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<uint8_t> GetFile(const std::string& name) override {
    const auto found = files.find(name);
    if (found == files.end()) throw EQuarvelError("not in store: " + name);
    return found->second;
  }
};

TEST(XlsFile, AdapterWithATemplateStoreOpensFilesFromIt) {
  // A workbook saved into the store, then opened through the adapter by name, never touching the
  // disk.
  auto maker = NewBook(2);
  MemoryStore store;
  store.files["two.xls"] = SavedBytes(*maker);
  TXLSAdapter adapter;
  adapter.FTemplateStore = &store;
  std::unique_ptr<TXLSFile> file = adapter.GetWorkbook();
  EXPECT_EQ(file->GetAdapter(), &adapter);
  file->OpenFile("two.xls");
  EXPECT_EQ(file->SheetCount(), 2);
  EXPECT_EQ(ErrorOf([&] { file->OpenFile("three.xls"); }), "not in store: three.xls");
}

// --- Sheets -------------------------------------------------------------------------------

TEST(XlsFile, ActiveSheetAddressesOperationsAndSelectSheetPicksTheShownSheet) {
  auto file = NewBook(3);
  file->SetActiveSheet(2);
  file->SetCellValue(1, 1, u"on two");
  // SelectSheet marks the sheet shown (zero-based 2 in the workbook) while operations keep
  // addressing the active sheet 2; after loading, the selected sheet becomes the active one.
  file->SelectSheet(3);
  EXPECT_EQ(file->GetActiveSheet(), 2) << "selecting does not change the active sheet";
  EXPECT_EQ(file->Workbook().GetActiveSheet(), 2);
  EXPECT_TRUE(file->Workbook().FSheets[2]->GetSelected());
  EXPECT_FALSE(file->Workbook().FSheets[0]->GetSelected());

  auto again = SavedAndLoaded(*file);
  EXPECT_EQ(again->GetActiveSheet(), 3) << "a loaded file starts on its selected sheet";
  again->SetActiveSheet(2);
  EXPECT_EQ(again->GetCellValue(1, 1), TXlsValue(u"on two"));
  again->SetActiveSheet(1);
  // -1 means there is no cell: the value written on sheet 2 never reached sheet 1.
  EXPECT_EQ(again->GetCellFormat(1, 1), -1);
}

TEST(XlsFile, InsertAndCopySheetsCopiesOrMakesNewSheets) {
  auto file = NewBook();
  file->SetCellValue(2, 3, 7.0);
  file->SetIsFileModified(false);
  // Copies sheet 1 twice before position 2 and marks the file modified; the next call, with source
  // 0, inserts a new empty sheet at position 1, giving the new sheet, the original and two copies.
  file->InsertAndCopySheets(1, 2, 2);
  EXPECT_TRUE(file->GetIsFileModified());
  file->InsertAndCopySheets(0, 1, 1);
  EXPECT_EQ(file->SheetCount(), 4);
  file->SetActiveSheet(1);
  EXPECT_EQ(file->GetCellFormat(2, 3), -1) << "a new sheet is empty";
  for (int sheet : {2, 3, 4}) {
    file->SetActiveSheet(sheet);
    EXPECT_EQ(file->GetCellValue(2, 3), TXlsValue(7.0)) << sheet;
  }
  // A source sheet beyond the sheet count is refused.
  EXPECT_EQ(ErrorOf([&] { file->InsertAndCopySheets(9, 1, 1); }),
            FormatText(msg::kSheetNumberInvalid, 8, -1, 3));
}

TEST(XlsFile, ClearSheetResetsTheActiveSheetToTheTemplateSheet) {
  auto file = NewBook(2);
  file->SetActiveSheet(2);
  file->SetCellValue(1, 1, u"gone");
  file->SetColumnWidth(3, 5000);
  file->SetRowHeight(4, 600);
  file->SetPageHeader(u"&Cheader");
  file->SetIsFileModified(false);
  // Resets the active sheet to the template sheet: cell, column width, row height and header are
  // gone; the sheet count stays and the cleared sheet becomes the selected one.
  file->ClearSheet();
  EXPECT_TRUE(file->GetIsFileModified());
  EXPECT_EQ(file->GetCellFormat(1, 1), -1);
  EXPECT_EQ(file->GetColumnWidth(3), file->DefaultColWidth());
  EXPECT_EQ(file->GetRowHeight(4), file->DefaultRowHeight());
  EXPECT_EQ(file->GetPageHeader(), u"");
  EXPECT_EQ(file->Workbook().GetActiveSheet(), 1) << "the cleared sheet is selected";
  EXPECT_EQ(SavedAndLoaded(*file)->SheetCount(), 2);
}

TEST(XlsFile, OperationsOnASheetThatIsNoWorksheetDoNothing) {
  auto file = NewBook();
  file->SetIsFileModified(false);
  // Making a sheet number active that does not exist is accepted, but IsWorksheet is then false:
  // every setter below does nothing and leaves the file unmodified, and getters return -1, 0 or
  // defaults.
  file->SetActiveSheet(2);  // there is none
  EXPECT_FALSE(file->IsWorksheet());
  file->SetCellValue(1, 1, 1.0);
  file->SetCellString(1, 1, u"12");
  file->SetRowHeight(1, 999);
  file->SetColumnWidth(1, 999);
  file->MergeCells(1, 1, 2, 2);
  file->SetShowGridLines(false);
  file->SetPageHeader(u"x");
  file->AddHyperLink({1, 1, 1, 1}, THyperLink{hl_URL, u"", u"", u"", u"http://x/", u""});
  EXPECT_EQ(file->GetCellFormat(1, 1), -1);
  EXPECT_EQ(file->GetRowFormat(1), 0);
  EXPECT_EQ(file->GetColumnFormat(1), -1);
  EXPECT_EQ(file->GetRowHeight(1), 0);
  EXPECT_FALSE(file->GetShowGridLines());
  EXPECT_EQ(file->HyperLinkCount(), 0);
  EXPECT_EQ(file->GetActiveSheetCodeName(), u"");
  EXPECT_FALSE(file->GetIsFileModified());

  file->SetActiveSheet(1);
  EXPECT_EQ(file->GetCellFormat(1, 1), -1) << "sheet 1 was not touched";
  EXPECT_EQ(file->CellMergedListCount(), 0);
  EXPECT_TRUE(file->GetShowGridLines());
}

// --- Cells, rows and columns --------------------------------------------------------------

TEST(XlsFile, CellFormatIsMinusOneWithoutACellAndRowsAndColumnsAreChecked) {
  auto file = NewBook();
  EXPECT_EQ(file->GetCellFormat(1, 1), -1);
  EXPECT_EQ(file->GetCellFormat(65536, 256), -1);
  file->SetCellValue(3, 2, 1.5);
  // A number set on a new cell gets XF 15, the default format; row 3, column 2 is cell (2, 1) in
  // the zero-based model.
  EXPECT_EQ(file->GetCellFormat(3, 2), 15);
  EXPECT_EQ(file->Workbook().GetWorkSheets(0).FCells.GetCell(2, 1)->XF(), 15);
  file->SetCellFormat(3, 2, 16);
  EXPECT_EQ(file->GetCellValueX(3, 2), (TXlsCellValue{1.5, 16, false}));

  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // Rows run from 1 to 65536 and columns from 1 to 256; the messages give the zero-based index, so
  // row 0 reports -1 and row 65537 reports 65536.
  const Case cases[] = {
      {[&] { file->GetCellFormat(0, 1); }, FormatText(msg::kInvalidRow, -1)},
      {[&] { file->SetCellValue(65537, 1, 1.0); }, FormatText(msg::kInvalidRow, 65536)},
      {[&] { file->SetCellValue(1, 257, 1.0); }, FormatText(msg::kInvalidColumn, 256)},
      {[&] { file->SetRowHeight(0, 300); }, FormatText(msg::kInvalidRow, -1)},
      {[&] { file->SetColumnWidth(257, 300); }, FormatText(msg::kInvalidColumn, 256)},
      {[&] { file->GetColumnWidth(0); }, FormatText(msg::kInvalidColumn, -1)},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message);
}

TEST(XlsFile, FormulaTextBecomesAFormulaCellOrFailsLeavingTheCell) {
  auto file = NewBook();
  file->SetCellValue(1, 1, 2.0);
  file->SetIsFileModified(false);
  // A formula marks the file modified; a formula that cannot be parsed raises an error and leaves
  // the cell's old value.
  file->SetCellFormula(3, 1, u"=SUM(A1:A2)*2");
  EXPECT_TRUE(file->GetIsFileModified());
  EXPECT_TRUE(file->GetCellValueX(3, 1).IsFormula);
  EXPECT_NE(ErrorOf([&] { file->SetCellFormula(1, 1, u"=SUM(A1"); }), "");
  EXPECT_EQ(file->GetCellValue(1, 1), TXlsValue(2.0));
  EXPECT_TRUE(SavedAndLoaded(*file)->GetCellValueX(3, 1).IsFormula);
}

TEST(XlsFile, RowsGivenARecordKeepTheSheetsDefaultHeight) {
  auto file = NewBook();
  // Each way of creating a row below, by value, string, formula, format, hidden flag or outline
  // level, must give the new row the sheet's default height of 300 with automatic height.
  file->Workbook().GetWorkSheets(0).FDefRowHeight = 300;  // as DEFAULTROWHEIGHT 300 loads
  file->SetRowHeight(1, 400);
  file->SetCellValue(1, 1, 1.0);
  file->SetCellValue(2, 1, 2.0);
  file->SetCellString(3, 1, u"text");
  file->SetCellFormula(4, 1, u"=1+2");
  file->SetCellFormat(5, 1, 16);
  file->SetRowHidden(6, true);
  file->SetRowOutlineLevel(7, 7, 1);
  EXPECT_EQ(file->GetRowHeight(1), 400) << "a row that had a record keeps its height";
  for (int row = 2; row <= 7; ++row) {
    EXPECT_EQ(file->Workbook().GetWorkSheets(0).FCells.FRowList.Find(row - 1)->Height(), 300)
        << row;
    EXPECT_TRUE(file->GetAutoRowHeight(row)) << row;
  }
}

TEST(XlsFile, SetColumnHiddenIgnoresColumnsOutsideTheSheet) {
  auto file = NewBook();
  // Column numbers outside 1 to 256 are ignored without error, unlike SetColumnWidth; a hidden
  // column reads width 0.
  file->SetColumnHidden(257, true);
  file->SetColumnHidden(0, true);
  EXPECT_EQ(file->Workbook().GetWorkSheets(0).FColumns.Count(), 0u);
  file->SetColumnHidden(256, true);
  EXPECT_TRUE(file->GetColumnHidden(256));
  EXPECT_EQ(file->GetColumnWidthHiddenIsZero(256), 0);
}

TEST(XlsFile, SizesMergesOutlinesAndSheetSettingsSurviveSaveAndLoad) {
  auto file = NewBook();
  file->SetRowHeight(2, 600);
  file->SetRowHidden(5, true);
  file->SetColumnWidth(3, 4000);
  file->SetColumnWidth(256, 1000);
  // MergeCells takes first row, first column, last row, last column, while the range read back
  // lists columns before rows: rows 1 to 2 and columns 1 to 3 read back as {1, 1, 3, 2}; a cell
  // outside any merge reports its own one-cell range.
  file->MergeCells(1, 1, 2, 3);
  file->MergeCells(10, 10, 12, 10);
  file->SetRowOutlineLevel(4, 6, 2);
  file->SetRowOutlineLevel(9, 8, 5);  // reversed: nothing
  file->SetColOutlineLevel(2, 3, 1);
  file->FreezePanes(1, 2);
  file->SetPageHeader(u"&LLeft&CQuarvel");
  file->SetPageFooter(u"&P of &N");
  file->SetPrintScale(80);
  file->SetPrintOptions(0x02);
  file->SetOutlineSummaryRowsBelowDetail(false);
  file->SetOutlineSummaryColsRightOfDetail(false);
  file->SetShowGridLines(false);
  file->SetSheetZoom(150);
  file->AddHyperLink({2, 3, 4, 3},
                     THyperLink{hl_URL, u"site", u"", u"", u"http://example.com/", u"tip"});
  EXPECT_TRUE(file->GetIsFileModified());

  auto again = SavedAndLoaded(*file);
  EXPECT_EQ(again->GetRowHeight(2), 600);
  EXPECT_TRUE(again->GetRowHidden(5));
  EXPECT_EQ(again->GetRowHeightHiddenIsZero(5), 0);
  EXPECT_EQ(again->GetColumnWidth(3), 4000);
  EXPECT_EQ(again->GetColumnWidth(256), 1000);
  EXPECT_EQ(again->CellMergedListCount(), 2);
  EXPECT_EQ(again->GetCellMergedList(1), (TXlsCellRange{1, 1, 3, 2}));
  EXPECT_EQ(again->GetCellMergedBounds(11, 10), (TXlsCellRange{10, 10, 10, 12}));
  EXPECT_EQ(again->GetCellMergedBounds(20, 20), (TXlsCellRange{20, 20, 20, 20}));
  // Rows 3 and 7 to 9 must have level 0, showing the reversed call set nothing.
  for (int row = 3; row <= 9; ++row) {
    EXPECT_EQ(again->GetRowOutlineLevel(row), row >= 4 && row <= 6 ? 2 : 0) << row;
  }
  EXPECT_EQ(again->GetColOutlineLevel(3), 1);
  EXPECT_EQ(again->GetColOutlineLevel(4), 0);
  int rows = 0, cols = 0;
  again->GetFrozenPanes(rows, cols);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(again->GetPageHeader(), u"&LLeft&CQuarvel");
  EXPECT_EQ(again->GetPageFooter(), u"&P of &N");
  EXPECT_EQ(again->GetPrintScale(), 80);
  // Only the low byte is compared, the part that was set.
  EXPECT_EQ(again->GetPrintOptions() & 0xFF, 0x02);
  EXPECT_FALSE(again->GetOutlineSummaryRowsBelowDetail());
  EXPECT_FALSE(again->GetOutlineSummaryColsRightOfDetail());
  EXPECT_FALSE(again->GetShowGridLines());
  EXPECT_EQ(again->GetSheetZoom(), 150);
  ASSERT_EQ(again->HyperLinkCount(), 1);
  EXPECT_EQ(again->GetHyperLinkCellRange(1), (TXlsCellRange{2, 3, 4, 3}));
  EXPECT_EQ(again->GetHyperLink(1).Text, u"http://example.com/");
  EXPECT_EQ(again->GetHyperLink(1).Hint, u"tip");
  // A link index beyond the count raises kArgumentOutOfRange.
  EXPECT_EQ(ErrorOf([&] { again->GetHyperLink(2); }), msg::kArgumentOutOfRange);
  again->DeleteHyperLink(1);
  EXPECT_EQ(again->HyperLinkCount(), 0);
}

// --- Formats and fonts --------------------------------------------------------------------

TEST(XlsFormats, TemplateDefaultFormatAddedBackIsNewOnceAndKeptAfterwards) {
  // The template holds 21 XFs and 5 fonts with XF 15 as default; adding the default back creates
  // XF 21 and a sixth font, and asking again returns 21 without growing either list.
  auto file = NewBook();
  EXPECT_EQ(file->DefaultFormatId(), 15);
  ASSERT_EQ(file->FormatListCount(), 21);
  ASSERT_EQ(file->FontListCount(), 5);
  const TXlsFormat default_format = file->GetFormatList(file->DefaultFormatId());
  EXPECT_EQ(file->AddFormat(default_format), 21);
  EXPECT_EQ(file->FontListCount(), 6) << "the rebuilt font differs in its reserved byte";
  EXPECT_EQ(file->AddFormat(default_format), 21);
  EXPECT_EQ(file->FormatListCount(), 22);
  EXPECT_EQ(file->FontListCount(), 6);
  EXPECT_EQ(file->GetFormatList(21), default_format);

  auto again = SavedAndLoaded(*file);
  // After a round trip the saved XF 21 still matches, so matching depends on the stored bytes, not
  // on a list of the session.
  EXPECT_EQ(again->AddFormat(default_format), 21) << "an added format keeps its index";
}

TEST(XlsFormats, FormatsThatWriteTheSameBytesShareOneIndex) {
  // AddFormat matches on the bytes an XF would write: a different Parent or an indent of 17, which
  // differs from 1 only in bit 4, returns the same index; fill pattern 1 means no fill, so colours
  // given with it are not stored.
  auto file = NewBook();
  TXlsFormat base;
  base.Borders.Top = {fbs_Thin, 4};
  base.Indent = 1;
  const int index = file->AddFormat(base);
  struct Case {
    const char* label;
    void (*change)(TXlsFormat&);
  };
  const Case same[] = {
      {"parent", [](TXlsFormat& f) { f.Parent = 0xFFF0; }},
      {"indent 17 keeps its low bits", [](TXlsFormat& f) { f.Indent = 17; }},
  };
  for (const Case& c : same) {
    TXlsFormat f = base;
    c.change(f);
    EXPECT_EQ(file->AddFormat(f), index) << c.label;
  }
  TXlsFormat coloured = base;
  coloured.FillPattern = {1, 10, 11};
  const int coloured_index = file->AddFormat(coloured);
  EXPECT_EQ(file->GetFormatList(coloured_index).FillPattern.Pattern, 1) << "no fill";
  EXPECT_EQ(file->Workbook().FGlobals->FXF[static_cast<size_t>(coloured_index)]->CellPattern(), 0);
  TXlsFormat solid = base;
  solid.FillPattern = {2, 10, 58};
  const int solid_index = file->AddFormat(solid);
  EXPECT_NE(solid_index, index);
  const TXlsFormat read = file->GetFormatList(solid_index);
  EXPECT_EQ(read.FillPattern.Pattern, 2);
  EXPECT_EQ(read.FillPattern.FgColorIndex, 10);
  EXPECT_EQ(file->GetFormatList(index).FillPattern.Pattern, 1);
  EXPECT_EQ(file->GetFormatList(index).Indent, 1);
  EXPECT_EQ(file->Workbook().FGlobals->FXF[static_cast<size_t>(index)]->CellPattern(), 0);
}

TEST(XlsFormats, EdgeColoursOutsideThePaletteAreStoredAtItsEnds) {
  struct Case {
    int32_t color;
    uint8_t stored_icv;
    int32_t read;
  };
  // Colour indexes are stored shifted by 7 within the palette: 20 becomes 27; values of 1 or less
  // store 8 and read back 1; values above 57 store 64 and read back 57.
  const Case cases[] = {{0, 8, 1},    {-3, 8, 1},   {1, 8, 1},    {20, 27, 20},
                        {56, 63, 56}, {57, 64, 57}, {90, 64, 57}, {120, 64, 57}};
  auto file = NewBook();
  for (const Case& c : cases) {
    TXlsFormat f;
    f.Borders.Left = {fbs_Thin, c.color};
    const int index = file->AddFormat(f);
    const TXFRecord& xf = *file->Workbook().FGlobals->FXF[static_cast<size_t>(index)];
    EXPECT_EQ(xf.GetWord(12) & 0x7F, c.stored_icv) << c.color;
    EXPECT_EQ(file->GetFormatList(index).Borders.Left.ColorIndex, c.read) << c.color;
  }
}

TEST(XlsFormats, AutomaticFontColourIsStoredAs7fffAndReadBack) {
  // An automatic colour is written as 0x7FFF; the font in list position 4 gets index 5, because
  // font index 4 is never used.
  auto file = NewBook();
  TXlsFont font;
  font.Name = u"Tahoma";
  font.ColorIndex = kAutomaticColor;
  const int index = file->AddFont(font);
  EXPECT_EQ(index, 5) << "the fifth font is font index 5";
  EXPECT_EQ(file->Workbook().FGlobals->FFonts[4]->GetWord(4), 0x7FFF);
  EXPECT_EQ(file->GetFontList(index).ColorIndex, kAutomaticColor);
  EXPECT_EQ(file->AddFont(font), 5);
}

TEST(XlsFormats, FontIndexFourAndIndexesOutsideTheListMeanTheFirstFont) {
  // Index 4 and indexes outside the list read as font 0; SetFontList ignores index 4 but writes an
  // index beyond the list into font 0, and the font count stays 6.
  auto file = NewBook();
  TXlsFont tahoma;
  tahoma.Name = u"Tahoma";
  tahoma.Style = flsBold;
  ASSERT_EQ(file->AddFont(tahoma), 5);
  const TXlsFont first = file->GetFontList(0);
  EXPECT_EQ(file->GetFontList(4), first);
  EXPECT_EQ(file->GetFontList(6), first);
  EXPECT_EQ(file->GetFontList(-1), first);
  EXPECT_EQ(file->GetFontList(5), tahoma);

  const auto fonts_bytes = [&] {
    std::vector<std::vector<uint8_t>> bytes;
    const TFontRecordList& fonts = file->Workbook().FGlobals->FFonts;
    for (size_t i = 0; i < fonts.Count(); ++i) bytes.push_back(fonts[i]->Data.ToVector());
    return bytes;
  };
  const auto before = fonts_bytes();
  TXlsFont courier;
  courier.Name = u"Courier New";
  file->SetFontList(4, courier);
  EXPECT_EQ(fonts_bytes(), before) << "font index 4 does not exist";
  file->SetFontList(5, courier);
  EXPECT_EQ(file->GetFontList(5), courier);
  file->SetFontList(40, courier);
  EXPECT_EQ(file->GetFontList(0), courier);
  EXPECT_EQ(file->FontListCount(), 6);
}

TEST(XlsFormats, FormatIndexesOutsideTheListMeanXfZero) {
  // XF indexes outside the list read as XF 0; SetFormatList beyond the list overwrites XF 0 and
  // adds nothing.
  auto file = NewBook();
  const TXlsFormat xf0 = file->GetFormatList(0);
  EXPECT_EQ(file->GetFormatList(file->FormatListCount()), xf0);
  EXPECT_EQ(file->GetFormatList(-1), xf0);
  EXPECT_NE(file->GetFormatList(16), xf0);

  TXlsFormat italic;
  italic.Font.Style = flsItalic;
  italic.Format = u"0.000";
  file->SetFormatList(file->FormatListCount() + 3, italic);
  EXPECT_EQ(file->FormatListCount(), 21);
  EXPECT_EQ(file->GetFormatList(0).Font.Style, flsItalic);
  EXPECT_EQ(file->GetFormatList(0).Format, u"0.000");
  file->SetFormatList(16, italic);
  EXPECT_EQ(file->GetFormatList(16).Format, u"0.000");
}

TEST(XlsFormats, RememberedAnswersAreTheFirstMatchEvenAfterEntriesAreReplaced) {
  auto file = NewBook();
  std::vector<TXlsFormat> formats;
  // Forty formats, more than the remembered answers hold; asking again in reverse order, three
  // times over, must return the first indexes and add no XF.
  for (int i = 0; i < 40; ++i) {  // more than are remembered
    TXlsFormat f;
    f.Borders.Left = {fbs_Thin, 1 + i % 20};
    f.Font.Size20 = static_cast<uint16_t>(i < 20 ? 200 : 240);
    formats.push_back(f);
  }
  std::vector<int> first;
  for (const TXlsFormat& f : formats) first.push_back(file->AddFormat(f));
  const int count = file->FormatListCount();
  for (int round = 0; round < 3; ++round) {
    for (size_t i = formats.size(); i-- > 0;) {
      EXPECT_EQ(file->AddFormat(formats[i]), first[i]) << i;
    }
  }
  EXPECT_EQ(file->FormatListCount(), count);

  // An XF replaced by another format no longer answers for the old one.
  const TXlsFormat& f = formats[0];
  const TXlsFormat& g = formats[1];
  // After XF first[0] is overwritten with g, asking for f adds a new XF, and asking for g returns
  // the lowest index that now holds it.
  file->SetFormatList(first[0], g);
  const int again = file->AddFormat(f);
  EXPECT_NE(again, first[0]);
  EXPECT_EQ(file->GetFormatList(again), f);
  EXPECT_EQ(file->AddFormat(g), std::min(first[0], first[1]));

  // A replaced font no longer answers for the formats that used it.
  TXlsFormat tahoma;
  tahoma.Font.Name = u"Tahoma";
  const int with_tahoma = file->AddFormat(tahoma);
  const int font = file->Workbook().FGlobals->FXF[static_cast<size_t>(with_tahoma)]->FontIndex();
  TXlsFont courier;
  courier.Name = u"Courier New";
  // Overwriting the font of the Tahoma XF means asking for Tahoma again must add a new XF.
  file->SetFontList(font, courier);
  const int tahoma_again = file->AddFormat(tahoma);
  EXPECT_NE(tahoma_again, with_tahoma);
  EXPECT_EQ(file->GetFormatList(tahoma_again).Font.Name, u"Tahoma");
}

TEST(XlsFormats, RememberedAnswersTellApartFormatsThatDifferInAnyField) {
  // Each format differs from the base in one field only; the remembered answers must never
  // hand one of them the XF of another, whichever order they are asked in.
  struct Case {
    const char* label;
    void (*change)(TXlsFormat&);
  };
  // Each change keeps length or first and last characters where it can, so an answer remembered by
  // such features alone would confuse them.
  const Case cases[] = {
      {"font name, same length and first letter", [](TXlsFormat& f) { f.Font.Name = u"Arian"; }},
      {"number format, same length and ends", [](TXlsFormat& f) { f.Format = u"0.0#0"; }},
      {"diagonal border",
       [](TXlsFormat& f) {
         f.Borders.Diagonal = {fbs_Thin, 3};
       }},
      {"diagonal style", [](TXlsFormat& f) { f.Borders.DiagonalStyle = fdb_Both; }},
      {"border colour", [](TXlsFormat& f) { f.Borders.Top.ColorIndex = 5; }},
      {"pattern background", [](TXlsFormat& f) { f.FillPattern.BgColorIndex = 9; }},
      {"font family", [](TXlsFormat& f) { f.Font.Family = 2; }},
      {"hidden", [](TXlsFormat& f) { f.Hidden = true; }},
      {"shrink to fit", [](TXlsFormat& f) { f.ShrinkToFit = true; }},
      {"indent", [](TXlsFormat& f) { f.Indent = 2; }},
  };
  auto file = NewBook();
  TXlsFormat base;
  base.Font.Name = u"Arial";
  base.Format = u"0.000";
  base.Borders.Top = {fbs_Thin, 4};
  std::vector<TXlsFormat> formats = {base};
  for (const Case& c : cases) {
    TXlsFormat f = base;
    c.change(f);
    formats.push_back(f);
  }
  std::vector<int> first;
  for (const TXlsFormat& f : formats) first.push_back(file->AddFormat(f));
  for (size_t i = 1; i < formats.size(); ++i) {
    EXPECT_NE(first[i], first[0]) << cases[i - 1].label;
    EXPECT_EQ(file->GetFormatList(first[i]), formats[i]) << cases[i - 1].label;
  }
  // Alternating with the base, so that the answer given last is always the other one's.
  for (size_t i = 1; i < formats.size(); ++i) {
    // The base is asked between each pair, so a remembered answer for the other format is always
    // the latest.
    EXPECT_EQ(file->AddFormat(formats[0]), first[0]);
    EXPECT_EQ(file->AddFormat(formats[i]), first[i]) << cases[i - 1].label;
    EXPECT_EQ(file->AddFormat(formats[i]), first[i]) << cases[i - 1].label;
  }
}

TEST(XlsFormats, RememberedAnswersFollowTheDateSettingsOfTheBuiltInFormats) {
  // SetFormatLocale is process-wide, so it is saved and restored before the checks; under M/d/yyyy
  // the date text matches built-in format 14, and after the switch the same text must get a custom
  // format instead of the remembered US one.
  const TFormatLocale saved = GetFormatLocale();
  SetFormatLocale(TFormatLocale{u"M/d/yyyy", u'/', u':'});
  auto file = NewBook();
  TXlsFormat date;
  date.Format = u"mm/dd/YYYY";
  const int us = file->AddFormat(date);
  EXPECT_EQ(file->Workbook().FGlobals->FXF[static_cast<size_t>(us)]->FormatIndex(), 14);
  SetFormatLocale(TFormatLocale{u"dd.MM.yyyy", u'.', u':'});
  const int custom = file->AddFormat(date);
  SetFormatLocale(saved);
  EXPECT_NE(custom, us);
  EXPECT_GE(file->Workbook().FGlobals->FXF[static_cast<size_t>(custom)]->FormatIndex(),
            kFirstCustomFormat);
}

TEST(XlsFormats, UsedPaletteColoursAreThoseTheFormatsShow) {
  auto file = NewBook();
  std::vector<bool> used = file->GetUsedPaletteColors();
  // One flag per palette position, none set for the template.
  ASSERT_EQ(used.size(), 57u);
  EXPECT_EQ(std::count(used.begin(), used.end(), true), 0);

  TXlsFormat f;
  f.Borders.Bottom = {fbs_Thin, 3};
  f.Borders.Top = {fbs_None, 4};  // no line: its colour does not count
  f.FillPattern = {4, 5, 6};      // a shading shows both colours
  f.Font.ColorIndex = 7;
  file->AddFormat(f);
  TXlsFormat g;
  g.FillPattern = {2, 9, 10};  // solid: the background colour does not show
  g.Font.ColorIndex = 0;       // colour index 7: no palette position
  file->AddFormat(g);
  used = file->GetUsedPaletteColors();
  std::set<int> marked;
  for (size_t i = 0; i < used.size(); ++i) {
    if (used[i]) marked.insert(static_cast<int>(i));
  }
  // Bottom border 3, both shading colours 5 and 6 and font colour 7 count; the unlined top border
  // 4, the solid fill's background 10 and font colour 0 do not, while the solid fill's foreground
  // 9 does.
  EXPECT_EQ(marked, (std::set<int>{3, 5, 6, 7, 9}));
}

TEST(XlsFormats, PaletteColoursCountFromOneAndSurviveTheSave) {
  auto file = NewBook();
  // Palette entries are numbered from 1 to 56; 57 raises an error, and the changed entry 56
  // survives the save.
  EXPECT_EQ(file->GetColorPalette(1), 0x000000u);
  EXPECT_EQ(file->GetColorPalette(2), 0xFFFFFFu);
  EXPECT_EQ(file->GetColorPalette(3), 0x0000FFu) << "red, stored as 0x00BBGGRR";
  file->SetColorPalette(56, 0x123456);
  EXPECT_EQ(file->GetColorPalette(56), 0x123456u);
  EXPECT_EQ(file->GetColorPalette(55), 0x993333u);
  EXPECT_EQ(SavedAndLoaded(*file)->GetColorPalette(56), 0x123456u);
  EXPECT_NE(ErrorOf([&] { file->GetColorPalette(57); }), "");
}

// --- Defined names ------------------------------------------------------------------------

TEST(XlsNames, PrintTitlesBecomeBuiltInNamesOfThreeDimensionalAreas) {
  // A case is the formula for the print titles and the expected token bytes in hex, with the sheet
  // reference written as placeholders.
  struct Case {
    const char* label;
    std::u16string formula;
    std::string tokens;  // hex; "xx" stands for the sheet reference
  };
  const Case cases[] = {
      {"rows", u"=$A$1:$IV$2", "3b xxxx 0000 0100 0000 ff00"},
      {"columns", u"=$A$1:$B$65536", "3b xxxx 0000 ffff 0000 0100"},
      {"rows and columns", u"=$A$1:$IV$2, $A$1:$C$65536",
       "29 1700 3b xxxx 0000 0100 0000 ff00 3b xxxx 0000 ffff 0000 0200 10"},
      {"whole rows with a sheet", u"data!$1:$3", "3b xxxx 0000 0200 0000 ff00"},
      {"relative cell", u"=C4", "3a xxxx 0300 02c0"},
  };
  for (const Case& c : cases) {
    auto file = NewBook(2);
    file->SetActiveSheet(2);
    file->SetActiveSheetName(u"Data");
    // The single character U+0007 names the built-in print titles; the last field is the sheet
    // number.
    file->AddRange(TXlsNamedRange{std::u16string(1, u'\x07'), c.formula, 0, 2});
    const TWorkbookGlobals& globals = *file->Workbook().FGlobals;
    ASSERT_EQ(globals.FNames.Count(), 1u) << c.label;
    TNameRecord& name = *globals.FNames[0];
    EXPECT_TRUE(name.IsBuiltIn()) << c.label;
    EXPECT_EQ(name.Name(), u"Print_Titles") << c.label;
    EXPECT_EQ(name.Itab(), 2) << c.label;
    ASSERT_EQ(globals.FReferences.FExternRefs.Count(), 1u) << c.label;
    // The one external reference points to zero-based sheet 1, so every placeholder is replaced by
    // index 0000.
    EXPECT_EQ(globals.FReferences.GetSheet(0), 1) << c.label;
    std::string expected = testing::Squeeze(c.tokens);
    for (size_t at = expected.find("xxxx"); at != std::string::npos; at = expected.find("xxxx")) {
      expected.replace(at, 4, "0000");
    }
    const std::span<uint8_t> formula = name.Formula();
    EXPECT_EQ(testing::ToHex(formula), expected) << c.label;
  }
}

TEST(XlsNames, NameSurvivesTheSaveAndReplacesTheSameNameOfTheSameSheet) {
  // Adding the same built-in name for the same sheet replaces it in place: four calls leave three
  // names, the first keeping position 0 with the later formula; sheet 0 makes "Totals" a name of
  // the whole workbook.
  auto file = NewBook(2);
  file->SetActiveSheet(2);
  file->SetActiveSheetName(u"My data");
  file->AddRange({std::u16string(1, u'\x07'), u"=$A$1:$IV$1", 0, 1});
  file->AddRange({u"Totals", u"='My data'!$B$2:$C$9", 0, 0});
  file->AddRange({std::u16string(1, u'\x07'), u"=$A$1:$IV$3", 0, 1});
  file->AddRange({std::u16string(1, u'\x07'), u"=$A$1:$IV$3", 0, 2});
  auto again = SavedAndLoaded(*file);
  const TNameRecordList& names = again->Workbook().FGlobals->FNames;
  ASSERT_EQ(names.Count(), 3u);
  EXPECT_EQ(names[0]->Name(), u"Print_Titles");
  EXPECT_EQ(names[0]->Itab(), 1);
  EXPECT_EQ(testing::ToHex(names[0]->Formula()), testing::Squeeze("3b 0000 0000 0200 0000 ff00"));
  EXPECT_EQ(names[1]->Name(), u"Totals");
  EXPECT_FALSE(names[1]->IsBuiltIn());
  EXPECT_EQ(names[1]->Itab(), 0);
  EXPECT_EQ(names[2]->Itab(), 2);
}

TEST(XlsNames, BadFormulasAndSheetsFailWithoutAddingAnything) {
  struct Case {
    std::u16string formula;
    int sheet;
    std::string message;
  };
  // Incomplete areas, a column beyond IV, a row beyond 65536, an unknown sheet, two areas without
  // a comma and sheet 0 all fail with the formula in the message; sheet 3 of a one-sheet book
  // fails with kSheetNumberInvalid.
  const Case cases[] = {
      {u"=$A$1:", 1, FormatText(msg::kInvalidRangeFormula, "=$A$1:")},
      {u"=A", 1, FormatText(msg::kInvalidRangeFormula, "=A")},
      {u"=$A$1:$5", 1, FormatText(msg::kInvalidRangeFormula, "=$A$1:$5")},
      {u"=IW1", 1, FormatText(msg::kInvalidRangeFormula, "=IW1")},
      {u"=A65537", 1, FormatText(msg::kInvalidRangeFormula, "=A65537")},
      {u"=Nowhere!A1", 1, FormatText(msg::kInvalidRangeFormula, "=Nowhere!A1")},
      {u"=A1 B2", 1, FormatText(msg::kInvalidRangeFormula, "=A1 B2")},
      {u"=A1", 0, FormatText(msg::kInvalidRangeFormula, "=A1")},  // no sheet to refer to
      {u"=A1", 3, FormatText(msg::kSheetNumberInvalid, 3, 0, 1)},
  };
  for (const Case& c : cases) {
    auto file = NewBook();
    EXPECT_EQ(ErrorOf([&] {
                file->AddRange({u"Area", c.formula, 0, c.sheet});
              }),
              c.message)
        << Utf16ToUtf8(c.formula);
    // A failed AddRange must add neither a name nor an external reference.
    EXPECT_EQ(file->Workbook().FGlobals->FNames.Count(), 0u);
    EXPECT_EQ(file->Workbook().FGlobals->FReferences.FExternRefs.Count(), 0u);
  }
}

// --- Saving -------------------------------------------------------------------------------

TEST_F(XlsFileOnDisk, SaveRefusesAnExistingFileUnlessOverwritingIsAllowed) {
  const std::string path = PathOf("book.xls");
  const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
  WriteFileAtomically(path, old_bytes);

  auto file = NewBook();
  file->SetCellValue(1, 1, u"new");
  // Without permission to overwrite, saving over an existing file fails with this message, leaving
  // the old bytes and no other file in the folder.
  EXPECT_EQ(ErrorOf([&] { file->Save(path); }),
            "Can't write to file \"" + path + "\". Check it is not in use by another user");
  EXPECT_EQ(ReadWholeFile(path), old_bytes);
  EXPECT_EQ(Listing(), std::set<std::string>{"book.xls"});

  file->SetAllowOverwritingFiles(true);
  file->Save(path);
  // Once allowed, the file on disk holds exactly the bytes a save to memory gives.
  EXPECT_EQ(ReadWholeFile(path), SavedBytes(*file));
  TXLSFile opened;
  opened.OpenFile(path);
  EXPECT_EQ(opened.GetCellValue(1, 1), TXlsValue(u"new"));
}

TEST_F(XlsFileOnDisk, AdapterDecidesTheFormatsAndTheOverwriting) {
  const std::string path = PathOf("book.xls");
  TXLSAdapter adapter;
  // The text formats cannot be written: refused before anything is, even beside snXLS, and
  // before an existing file is looked at.
  for (const TExcelSaveFormatNativeSet& formats :
       {TExcelSaveFormatNativeSet{snCSVComma, snTabDelimited},
        TExcelSaveFormatNativeSet{snXLS, snCSVSemiColon}}) {
    // Text save formats are refused before anything is written, also next to snXLS, for a path as
    // for a stream, leaving the stream empty and the folder untouched.
    adapter.FSaveFormat = formats;
    auto file = adapter.GetWorkbook();
    EXPECT_FALSE(file->GetAllowOverwritingFiles());
    file->NewFile(1);
    EXPECT_EQ(ErrorOf([&] { file->Save(path); }), msg::kTextSaveFormatNotSupported);
    TMemoryStream stream;
    EXPECT_EQ(ErrorOf([&] { file->Save(stream); }), msg::kTextSaveFormatNotSupported);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_TRUE(Listing().empty());
  }
  WriteFileAtomically(path, {1, 2, 3});
  adapter.FSaveFormat = {snTabDelimited};
  // Refused with the same message although a file exists at the path, so the format check comes
  // first.
  EXPECT_EQ(ErrorOf([&] { adapter.GetWorkbook()->Save(path); }), msg::kTextSaveFormatNotSupported);

  adapter.FSaveFormat = {snXLS};
  auto refused = adapter.GetWorkbook();
  refused->NewFile(1);
  EXPECT_EQ(ErrorOf([&] { refused->Save(path); }), FormatText(msg::kCantWriteToFile, path.c_str()));

  adapter.FSaveFormat = {snXLS};
  // GetWorkbook passes the adapter's overwrite permission to the file it makes.
  adapter.FAllowOverwritingFiles = true;
  auto writer = adapter.GetWorkbook();
  EXPECT_TRUE(writer->GetAllowOverwritingFiles());
  writer->NewFile(2);
  writer->Save(path);
  TXLSFile opened;
  opened.OpenFile(path);
  EXPECT_EQ(opened.SheetCount(), 2);
}

TEST_F(XlsFileOnDisk, OpenFileAndSearchLooksInTheAdaptersFolder) {
  auto maker = NewBook(2);
  maker->Save(PathOf("found.xls"));
  TXLSAdapter adapter;
  // A relative name given to OpenFileAndSearch is looked up in the adapter's folder; a missing
  // file fails with kCantFindFile and the name as given, also for a full path without an adapter.
  adapter.FBasePathToOpen = dir_.string();
  auto file = adapter.GetWorkbook();
  file->OpenFileAndSearch("found.xls");
  EXPECT_EQ(file->SheetCount(), 2);
  EXPECT_EQ(ErrorOf([&] { file->OpenFileAndSearch("lost.xls"); }),
            FormatText(msg::kCantFindFile, "lost.xls"));
  const std::string absent = PathOf("lost.xls");
  EXPECT_EQ(ErrorOf([&] { TXLSFile().OpenFileAndSearch(absent); }),
            FormatText(msg::kCantFindFile, absent.c_str()));
}

TEST_F(XlsFileOnDisk, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  const std::string path = PathOf("book.xls");
  auto original = NewBook();
  original->SetCellValue(1, 1, u"keep me");
  original->SetAllowOverwritingFiles(true);
  original->Save(path);
  const std::vector<uint8_t> old_bytes = ReadWholeFile(path);

  // A workbook that cannot be written: no sheet is visible.
  auto broken = NewBook();
  broken->SetAllowOverwritingFiles(true);
  // With its only sheet hidden and unselected, saving fails with kNoVisibleSheets, and the old
  // file and the folder listing stay as they were.
  broken->SetActiveSheetVisible(sv_Hidden);
  broken->Workbook().FSheets[0]->SetSelected(false);
  EXPECT_EQ(ErrorOf([&] { broken->Save(path); }), msg::kNoVisibleSheets);
  EXPECT_EQ(ReadWholeFile(path), old_bytes);
  EXPECT_EQ(Listing(), std::set<std::string>{"book.xls"});

  // A file that cannot replace the target: a folder stands in its place.
  const std::string folder = PathOf("folder.xls");
  fs::create_directory(folder);
  WriteFileAtomically(PathOf("folder.xls/inside"), {9});
  // A folder at the target path makes the save fail, leaving the folder and its content as they
  // were and no other file.
  EXPECT_NE(ErrorOf([&] { original->Save(folder); }), "");
  EXPECT_EQ(Listing(), (std::set<std::string>{"book.xls", "folder.xls"}));
  EXPECT_EQ(ReadWholeFile(PathOf("folder.xls/inside")), std::vector<uint8_t>{9});

  // A folder that does not exist.
  const std::string missing = PathOf("no/such/book.xls");
  // A missing parent folder fails with a message starting "Cannot create file", and no folder is
  // created on the way.
  EXPECT_EQ(ErrorOf([&] { original->Save(missing); }).rfind("Cannot create file", 0), 0u);
  EXPECT_FALSE(fs::exists(PathOf("no")));
  EXPECT_EQ(ReadWholeFile(path), old_bytes);
}

// --- Typed cell texts ---------------------------------------------------------------------

class XlsCellStrings : public ::testing::Test {
 protected:
  // The locale settings are process-wide, so US settings are set before and after each test, also
  // after a test that changes them.
  void SetUp() override { SetLocaleSettings(UnitedStatesLocale()); }
  void TearDown() override { SetLocaleSettings(UnitedStatesLocale()); }

  // The XF record of a cell, found by its format index.
  const TXFRecord& XfOf(int row, int col) const {
    const int xf = file_->GetCellFormat(row, col);
    return *file_->Workbook().FGlobals->FXF[static_cast<size_t>(xf)];
  }
  std::u16string NumberFormatOf(int row, int col) const {
    return file_->GetFormatList(file_->GetCellFormat(row, col)).Format;
  }

  // A new one-sheet workbook for each test, since each test gets its own fixture object.
  std::unique_ptr<TXLSFile> file_ = NewBook();
};

TEST_F(XlsCellStrings, TextsBecomeValuesWithTheNumberFormatTheyWereWrittenIn) {
  struct Case {
    std::u16string text;
    TXlsValue value;
    std::u16string format;  // the cell's number format afterwards
    int format_index;       // its index; -1 for a custom one, -2 for no check
  };
  // The currency format the US locale gives "$12.50"; the saved file must return it unchanged.
  const std::u16string currency = u"$###,###.00_);[Red]\\($###,###.00\\)";
  // Rows 1 to 12 in order; the built-in indexes 0, 9, 10 and 11 go with the general, "0%", "0.00%"
  // and "0.00E+00" formats, and custom formats start at kFirstCustomFormat.
  const Case cases[] = {
      {u"1,234.5", 1234.5, u"", 0},
      {u"-1,234", -1234.0, u"", 0},
      {u"50%", 0.5, u"0%", 9},
      {u"12.5%", 0.125, u"0.00%", 10},
      {u"1e5", 100000.0, u"0.00E+00", 11},
      {u"$12.50", 12.5, currency, -1},
      {u"$12", 12.0, u"$###,###_);[Red]\\($###,###\\)", -1},
      {u"12.30", 12.3, u"", 0},
      {u"2018-06-07 10:15", 43258.0 + (10 * 60 + 15) / 1440.0, u"M/d/yyyy h:mm AM/PM", -1},
      {u"  true ", true, u"", 0},
      {u"Yes", std::u16string(u"Yes"), u"", 0},
      {u" 12 apples", std::u16string(u" 12 apples"), u"", 0},
  };
  int row = 1;
  for (const Case& c : cases) {
    file_->SetCellString(row, 1, c.text);
    const TXlsValue value = file_->GetCellValue(row, 1);
    if (const double* number = std::get_if<double>(&c.value)) {
      double stored = 0;
      ASSERT_TRUE(GetNumericValue(value, stored)) << Utf16ToUtf8(c.text);
      EXPECT_NEAR(stored, *number, 1e-9) << Utf16ToUtf8(c.text);
    } else {
      EXPECT_EQ(value, c.value) << Utf16ToUtf8(c.text);
    }
    EXPECT_EQ(NumberFormatOf(row, 1), c.format) << Utf16ToUtf8(c.text);
    if (c.format_index >= 0) {
      EXPECT_EQ(XfOf(row, 1).FormatIndex(), c.format_index) << Utf16ToUtf8(c.text);
    } else if (c.format_index == -1) {
      EXPECT_GE(XfOf(row, 1).FormatIndex(), kFirstCustomFormat) << Utf16ToUtf8(c.text);
    }
    ++row;
  }
  // Booleans and texts without a format keep the cell's own; the empty text stores nothing.
  EXPECT_EQ(file_->GetCellFormat(10, 1), 15);
  EXPECT_EQ(file_->GetCellFormat(11, 1), 15);
  file_->SetCellString(20, 1, u"");
  EXPECT_EQ(file_->GetCellFormat(20, 1), -1);

  // The texts read back the same from the saved file.
  auto again = SavedAndLoaded(*file_);
  EXPECT_EQ(again->GetCellValue(11, 1), TXlsValue(u"Yes"));
  // Row 6 holds "$12.50", whose custom format comes back from the saved file.
  EXPECT_EQ(again->GetFormatList(again->GetCellFormat(6, 1)).Format, currency);
}

TEST_F(XlsCellStrings, CellKeepsItsFormatApartFromTheNumberFormatTheTextNeeds) {
  TXlsFormat bold;
  bold.Font.Style = flsBold;
  bold.Format = u"0.000";
  const int bold_xf = file_->AddFormat(bold);
  // Four cells carry a bold XF with its own number format.
  for (int row = 1; row <= 4; ++row) file_->SetCellValueX(row, 1, {1.0, bold_xf, false});

  file_->SetCellString(1, 1, u"12");
  EXPECT_EQ(file_->GetCellFormat(1, 1), bold_xf) << "no marker: the format stays";
  // A percent text needs "0%", so the cell gets a new XF that keeps the bold font with that number
  // format; plain numbers, text and booleans keep the bold XF.
  file_->SetCellString(2, 1, u"50%");
  const TXlsFormat percent = file_->GetFormatList(file_->GetCellFormat(2, 1));
  EXPECT_EQ(percent.Format, u"0%");
  EXPECT_EQ(percent.Font.Style, flsBold);
  file_->SetCellString(3, 1, u"some text");
  EXPECT_EQ(file_->GetCellFormat(3, 1), bold_xf);
  file_->SetCellString(4, 1, u"FALSE");
  EXPECT_EQ(file_->GetCellValueX(4, 1), (TXlsCellValue{false, bold_xf, false}));
}

TEST_F(XlsCellStrings, GivenFormatIsHonouredWithTheNumberFormatTheTextNeeds) {
  TXlsFormat italic;
  italic.Font.Style = flsItalic;
  italic.Format = u"0.0";
  italic.HAlignment = fha_center;
  struct Case {
    std::u16string text;
    std::u16string format;
  };
  const Case cases[] = {{u"7", u"0.0"},    {u"7%", u"0%"}, {u"text", u"0.0"},
                        {u"true", u"0.0"}, {u"", u"0.0"},  {u"6/7/2018", u"dd.MM.yyyy"}};
  int row = 1;
  for (const Case& c : cases) {
    // The given format is used with the number format each text needs: a plain number keeps "0.0",
    // a percent gets "0%", and a date gets the date format given as last argument.
    file_->SetCellString(row, 2, c.text, italic, u"dd.MM.yyyy");
    const TXlsFormat got = file_->GetFormatList(file_->GetCellFormat(row, 2));
    EXPECT_EQ(got.Font.Style, flsItalic) << Utf16ToUtf8(c.text);
    EXPECT_EQ(got.HAlignment, fha_center) << Utf16ToUtf8(c.text);
    EXPECT_EQ(got.Format, c.format) << Utf16ToUtf8(c.text);
    ++row;
  }
  // Unlike the empty text without a given format, this one stores a blank cell with the italic
  // format, and text cells get the XF that AddFormat gives the italic format.
  EXPECT_EQ(file_->GetCellValue(5, 2), TXlsValue()) << "an empty text makes a blank cell";
  EXPECT_EQ(file_->GetCellFormat(3, 2), file_->AddFormat(italic));
}

TEST_F(XlsCellStrings, NumberWhoseFormatCannotBeMadeIsStoredAsText) {
  TLocaleSettings locale = UnitedStatesLocale();
  // A currency of 5000 characters makes a format too long to store, so the number text is kept as
  // a string with the default XF 15.
  locale.CurrencyString = std::u16string(5000, u'X');  // a format too long for its record
  SetLocaleSettings(locale);
  const std::u16string text = locale.CurrencyString + u"12";
  file_->SetCellString(1, 1, text);
  EXPECT_EQ(file_->GetCellValue(1, 1), TXlsValue(text));
  EXPECT_EQ(file_->GetCellFormat(1, 1), 15);
}

TEST_F(XlsCellStrings, DatesShowTheSameDayInA1904Workbook) {
  // In a 1904 workbook serials are 1462 days lower, so the day stored as 43258 in the 1900 system
  // is stored as 41796.
  file_->SetOptions1904Dates(true);
  ASSERT_TRUE(file_->GetOptions1904Dates());
  // Row 2 has its ROW record before the cell comes: the cell is appended to it.
  file_->SetRowHeight(2, 300);
  // Row 1 gets its row with the cell; row 2 already has one from SetRowHeight, so both ways of
  // adding the cell are checked.
  for (int row : {1, 2}) {
    file_->SetCellString(row, 1, u"2018-06-07");
    double stored = 0;
    ASSERT_TRUE(GetNumericValue(file_->GetCellValue(row, 1), stored));
    EXPECT_EQ(stored, 43258.0 - 1462) << row;
    EXPECT_EQ(NumberFormatOf(row, 1), u"M/d/yyyy");
  }
}

}  // namespace
}  // namespace quarvel
