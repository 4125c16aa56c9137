// The export call: which file and sheet receive the grid, the overwrite policy, several grids,
// and failures that must leave the target as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "grid/grid_workbook.h"
#include "gridexport/export_fixture.h"
#include "test_util.h"

namespace quarvel::testing {
namespace {

namespace fs = std::filesystem;

using ExportDriver = ExportTest;

// Tests the export call end to end against files in the fixture's folder. A new target gets one
// Sheet1 filled from grid row and column 1 at A1, while an existing workbook gets the grid
// appended, or written into a sheet named in any case, at a given position and with an insert
// mode. The overwrite policy decides between appending, asking through OnOverwriteQuestion and
// replacing the file, and a TGridWorkbook gives one sheet per grid, with the grid and workbook
// settings replacing each other. Failure tests compare the target's bytes before and after and
// list the folder, so a failed export may leave neither changes nor extra files. Further tests
// cover opening the saved file, how the launcher passes the name, short palettes, hidden sheets
// and the ranges of the start settings.
TEST_F(ExportDriver, NewTargetHoldsTheGridFromRowAndColumnOneInSheet1FromA1) {
  FillGrid(grid_);  // the window's 5 columns and 10 rows
  auto file = ExportAndOpen();
  EXPECT_EQ(SheetNames(*file), std::vector<std::u16string>{u"Sheet1"});
  for (int row = 1; row <= 9; ++row) {
    for (int col = 1; col <= 4; ++col) {
      EXPECT_EQ(StringAt(*file, row, col), TextAt(col, row)) << row << "," << col;
    }
  }
  // A1:D9 and nothing else: grid row 0 and column 0 are not exported.
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(file->GetCellFormat(row, 5), -1) << row;
  for (int col = 1; col <= 5; ++col) EXPECT_EQ(file->GetCellFormat(10, col), -1) << col;
  // Only the target is in the folder afterwards, so no temporary file is left.
  EXPECT_EQ(Listing(), std::set<std::string>{"out.xls"});
}

TEST_F(ExportDriver, ExistingTargetGetsTheGridAppendedAsLastSheetAndShowsSheetOne) {
  const std::string path = PathOf("book.xls");
  WriteWorkbook(path, {u"Data", u"More"});
  FillGrid(grid_);
  ASSERT_TRUE(exporter_.XLSExport(path));

  auto file = Open(path);
  ASSERT_EQ(file->SheetCount(), 3);
  // Sheets count from 1 here.
  EXPECT_EQ(file->GetActiveSheet(), 1) << "sheet 1 is the one shown on opening";
  const std::vector<std::u16string> names = SheetNames(*file);
  EXPECT_EQ(names[0], u"Data");
  EXPECT_EQ(names[1], u"More");
  file->SetActiveSheet(2);
  // Each sheet the workbook started with is expected to hold its name at row 100, column 26;
  // finding it there shows the sheet was not overwritten.
  EXPECT_EQ(StringAt(*file, 100, 26), u"More");
  file->SetActiveSheet(3);
  EXPECT_EQ(StringAt(*file, 1, 1), TextAt(1, 1));
  EXPECT_EQ(Listing(), std::set<std::string>{"book.xls"});
}

TEST_F(ExportDriver, NamedSheetOfAnyCaseIsFilledAsTheInsertModeSays) {
  struct Case {
    TInsertInSheet Mode;
    bool OldCellStays;
  };
  // Clear empties the sheet, so its marker goes; OverwriteCells writes only the grid's cells and
  // leaves the marker.
  for (const Case& c :
       {Case{InsertInSheet_Clear, false}, Case{InsertInSheet_OverwriteCells, true}}) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    const std::string path = PathOf("named.xls");
    WriteWorkbook(path, {u"Data", u"Other"});
    FillGrid(grid_);
    // "dATA" finds "Data" ignoring case, and the sheet then takes the spelling given.
    ASSERT_TRUE(exporter_.XLSExport(path, u"dATA", -1, 1, c.Mode));

    auto file = Open(path);
    EXPECT_EQ(SheetNames(*file), (std::vector<std::u16string>{u"dATA", u"Other"}));
    file->SetActiveSheet(1);
    EXPECT_EQ(StringAt(*file, 1, 1), TextAt(1, 1));
    EXPECT_EQ(file->GetCellFormat(100, 26) >= 0, c.OldCellStays);
    file->SetActiveSheet(2);
    EXPECT_EQ(StringAt(*file, 100, 26), u"Other");
  }
}

TEST_F(ExportDriver, RowAndColumnInsertModesFailWithoutTouchingTheFile) {
  const std::string path = PathOf("insert.xls");
  WriteWorkbook(path, {u"Data"});
  const std::vector<uint8_t> before = ReadWholeFile(path);
  for (TInsertInSheet mode : {InsertInSheet_InsertRows, InsertInSheet_InsertCols,
                              InsertInSheet_InsertRowsExceptFirstAndSecond,
                              InsertInSheet_InsertColsExceptFirstAndSecond}) {
    // Each mode that would insert rows or columns is refused with the same message.
    EXPECT_EQ(ErrorOf([&] { exporter_.XLSExport(path, u"Data", -1, 1, mode); }),
              msg::kInsertInSheetNotSupported)
        << static_cast<int>(mode);
  }
  // Same bytes and no extra file, so the refusal came before anything was written.
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(Listing(), std::set<std::string>{"insert.xls"});
}

TEST_F(ExportDriver, InsertModeThatNeedsNoRoomWritesIntoTheSheet) {
  // Two rows from row 1 and "except first and second": no row to insert, nothing refused.
  const std::string path = PathOf("insert.xls");
  WriteWorkbook(path, {u"Data"});
  grid_.SetRowCount(3);
  FillGrid(grid_);
  ASSERT_TRUE(
      exporter_.XLSExport(path, u"Data", -1, 1, InsertInSheet_InsertRowsExceptFirstAndSecond));
  auto file = Open(path);
  EXPECT_EQ(StringAt(*file, 2, 1), TextAt(1, 2));
  // The sheet's own marker survives, so the grid went into Data rather than replacing it.
  EXPECT_EQ(StringAt(*file, 100, 26), u"Data");
}

TEST_F(ExportDriver, WarnAskedWithTheFileNameAndAnsweredNoLeavesTheFile) {
  const std::string path = PathOf("keep.xls");
  WriteWorkbook(path, {u"Data"});
  const std::vector<uint8_t> before = ReadWholeFile(path);
  exporter_.Options.ExportOverwrite = omWarn;
  std::vector<std::u16string> asked;
  exporter_.OnOverwriteQuestion = [&](const std::u16string& question) {
    asked.push_back(question);
    return false;
  };
  EXPECT_FALSE(exporter_.XLSExport(path));
  ASSERT_EQ(asked.size(), 1u);
  // The question names the full path and separates its two lines with a carriage return.
  EXPECT_EQ(asked[0], u"File " + Utf8ToUtf16(path) + u" already exists\rOk to overwrite ?");

  exporter_.OnOverwriteQuestion = nullptr;  // nobody to ask: as a No
  EXPECT_FALSE(exporter_.XLSExport(path));
  // Neither a No nor a missing handler changes the file's bytes.
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(Listing(), std::set<std::string>{"keep.xls"});
}

TEST_F(ExportDriver, AlwaysAndWarnAnsweredYesReplaceTheFileByOneSheet) {
  // Both policies end with the old two-sheet workbook replaced by a new file holding only Sheet1.
  for (TOverwriteMode mode : {omAlways, omWarn}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string path = PathOf("replace.xls");
    WriteWorkbook(path, {u"Data", u"More"});
    FillGrid(grid_);
    exporter_.Options.ExportOverwrite = mode;
    // The handler agrees, so under omWarn the replacement goes ahead.
    exporter_.OnOverwriteQuestion = [](const std::u16string&) { return true; };
    ASSERT_TRUE(exporter_.XLSExport(path));
    auto file = Open(path);
    EXPECT_EQ(SheetNames(*file), std::vector<std::u16string>{u"Sheet1"});
    EXPECT_EQ(StringAt(*file, 1, 1), TextAt(1, 1));
    EXPECT_EQ(Listing(), std::set<std::string>{"replace.xls"});
  }
}

TEST_F(ExportDriver, SheetPosPlacesANewSheetAmongThree) {
  const std::string path = PathOf("three.xls");
  WriteWorkbook(path, {u"A", u"B", u"C"});
  FillGrid(grid_);
  // Position 2 puts the new sheet second, before B.
  ASSERT_TRUE(exporter_.XLSExport(path, u"New", 2));
  auto file = Open(path);
  EXPECT_EQ(SheetNames(*file), (std::vector<std::u16string>{u"A", u"New", u"B", u"C"}));
  file->SetActiveSheet(2);
  EXPECT_EQ(StringAt(*file, 1, 1), TextAt(1, 1));
  file->SetActiveSheet(3);
  // B moved to third place with its marker.
  EXPECT_EQ(StringAt(*file, 100, 26), u"B");
}

TEST_F(ExportDriver, WithoutAGridTheExportFails) {
  TGridXlsExport none;
  // An exporter with neither a grid nor a workbook, and then one with a workbook of no grids,
  // fails with the same message and writes nothing.
  EXPECT_EQ(ErrorOf([&] { none.XLSExport(PathOf("x.xls")); }), msg::kNoGridAssigned);
  TGridWorkbook empty;
  none.SetGridWorkbook(&empty);
  EXPECT_EQ(ErrorOf([&] { none.XLSExport(PathOf("x.xls")); }), msg::kNoGridAssigned);
  EXPECT_TRUE(Listing().empty());
}

TEST_F(ExportDriver, GridAndGridWorkbookReplaceEachOther) {
  TGridWorkbook book;
  // Setting a workbook clears the grid and setting a grid clears the workbook, so at most one
  // source is set.
  exporter_.SetGridWorkbook(&book);
  EXPECT_EQ(exporter_.Grid(), nullptr);
  exporter_.SetGrid(&grid_);
  EXPECT_EQ(exporter_.GridWorkbook(), nullptr);
}

TEST_F(ExportDriver, GridWorkbookGivesOneSheetPerGridNamedAfterIt) {
  // Names the new workbook's own sheets have, in another order: renaming must not clash.
  TGridWorkbook book;
  const std::vector<std::u16string> names = {u"Sheet2", u"Sheet1", u"Values"};
  for (size_t i = 0; i < names.size(); ++i) {
    TDataGrid& grid = book.AddSheet(names[i]);
    ApplyWindowGridSettings(grid);
    // The grid at index i gets 2 + i rows; with row 0 not exported, its sheet holds rows 1 to i +
    // 1.
    grid.SetRowCount(2 + static_cast<int>(i));
    FillGrid(grid);
    // Cell A1 of each sheet then names its grid.
    grid.SetCells(1, 1, names[i]);
  }
  book.SetActiveSheet(2);
  exporter_.SetGridWorkbook(&book);
  std::vector<std::pair<int, int>> progress;
  // Records the sheet number and sheet total passed to every progress call.
  exporter_.OnProgress = [&](TGridXlsExport&, int sheet, int sheets, int, int) {
    progress.emplace_back(sheet, sheets);
  };
  auto file = ExportAndOpen();

  EXPECT_EQ(SheetNames(*file), names);
  for (int i = 1; i <= 3; ++i) {
    file->SetActiveSheet(i);
    EXPECT_EQ(StringAt(*file, 1, 1), names[static_cast<size_t>(i) - 1]);
    // Column B has rows 1 to i and nothing below, showing that each sheet got its own grid's row
    // count.
    EXPECT_EQ(file->GetCellFormat(i, 2) >= 0, true) << "rows 1 to " << i;
    EXPECT_EQ(file->GetCellFormat(i + 1, 2), -1);
  }
  EXPECT_EQ(book.ActiveSheet(), 2) << "the container's active sheet is restored";
  ASSERT_FALSE(progress.empty());
  // Progress counts sheets from 1 up to all three.
  EXPECT_EQ(progress.front(), std::make_pair(1, 3));
  EXPECT_EQ(progress.back(), std::make_pair(3, 3));
}

TEST_F(ExportDriver, GridWorkbookWithASheetNameExportsOnlyTheActiveGrid) {
  TGridWorkbook book;
  for (const char16_t* name : {u"One", u"Two"}) {
    TDataGrid& grid = book.AddSheet(name);
    ApplyWindowGridSettings(grid);
    grid.SetCells(1, 1, name);
  }
  book.SetActiveSheet(1);
  exporter_.SetGridWorkbook(&book);
  // With a sheet name, only the active grid, index 1 ("Two"), is exported, into a new file holding
  // just the named sheet.
  ASSERT_TRUE(exporter_.XLSExport(PathOf("one.xls"), u"Only"));
  auto file = Open(PathOf("one.xls"));
  EXPECT_EQ(SheetNames(*file), std::vector<std::u16string>{u"Only"});
  EXPECT_EQ(StringAt(*file, 1, 1), u"Two");
}

TEST_F(ExportDriver, ShowInExcelOpensTheSavedFile) {
  std::vector<std::string> opened;
  bool existed = false;
  // Records the name and whether the file was already on disk when the callback ran.
  exporter_.OpenFile = [&](const std::string& name) {
    opened.push_back(name);
    existed = fs::exists(name);
  };
  ExportAndOpen("shown.xls");
  // Without ExportShowInExcel set, nothing is opened.
  EXPECT_TRUE(opened.empty());
  exporter_.Options.ExportShowInExcel = true;
  ExportAndOpen("shown.xls");
  EXPECT_EQ(opened, std::vector<std::string>{PathOf("shown.xls")});
  // The file was already saved when it was opened.
  EXPECT_TRUE(existed);
}

// The launcher must hand the name over as one argument, never through a shell.
TEST_F(ExportDriver, DefaultProgramGetsTheFileNameAsItsOneArgument) {
  // A script named xdg-open, in a folder put first on PATH, records the arguments it receives.
  const fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  const fs::path log = dir_ / "args.txt";
  {
    // The script writes the argument count and then each argument on its own line to a .part file,
    // then renames it, so the poll below never reads half a file.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + log.string() +
                               ".part\"\nmv \"" + log.string() + ".part\" \"" + log.string() +
                               "\"\n";
    WriteFileAtomically((bin / "xdg-open").string(),
                        std::vector<uint8_t>(script.begin(), script.end()));
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  }
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  // Putting the folder first makes the script win over any other xdg-open; PATH is restored after
  // both calls.
  setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  const auto opened_with = [&](const std::string& name) {
    fs::remove(log);
    OpenWithDefaultProgram(name);
    // Waits up to 500 × 10 ms = 5 s, since the script may run after OpenWithDefaultProgram
    // returns; if no log appears, the result is an empty string.
    for (int i = 0; i < 500 && !fs::exists(log); ++i) usleep(10000);
    const std::vector<uint8_t> bytes =
        fs::exists(log) ? ReadWholeFile(log.string()) : std::vector<uint8_t>{};
    return std::string(bytes.begin(), bytes.end());
  };
  // The name holds spaces, a semicolon, $( ) and backquotes, which a shell would act on; the
  // script must receive it unchanged as one argument.
  const std::string odd = PathOf("a b; touch $(echo pwned) `x`.xls");
  EXPECT_EQ(opened_with(odd), "1\n" + odd + "\n");
  // A relative name starting with '-' is passed as ./-n.xls, so the program cannot read it as an
  // option.
  EXPECT_EQ(opened_with("-n.xls"), "1\n./-n.xls\n") << "not an option";
  setenv("PATH", saved.c_str(), 1);
  // Neither the test folder nor the working directory may gain the file named by the command
  // inside the odd name.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

// A failed export reports what failed, naming the workbook file (the grid came from no known
// file), and leaves the target as it was: absent, or byte for byte what was there, whatever the
// overwrite policy; no temporary file stays.
TEST_F(ExportDriver, FailedExportLeavesTheTargetAsItWas) {
  std::string formula_message;
  {
    TXLSFile probe;
    probe.NewFile(1);
    // The library's own message for the broken formula, taken here so the expected text matches
    // whatever TXLSFile reports.
    formula_message = ErrorOf([&] { probe.SetCellFormula(1, 1, u"=SUM(1,"); });
  }
  ASSERT_FALSE(formula_message.empty());
  struct Case {
    const char* Name;
    void (*Setup)(TDataGrid&);
    // The message for the target file and the name of the sheet written.
    std::function<std::string(const std::string&, const char*)> Message;
  };
  const Case cases[] = {
      {"refused formula", [](TDataGrid& g) { g.SetCells(2, 3, u"=SUM(1,"); },
       [&](const std::string& path, const char* sheet) {
         // Grid column 2, row 3 lands at B3, because export starts at grid row and column 1 into
         // A1.
         return FormatText(msg::kCellFormulaRefused, (std::string(sheet) + "!B3").c_str(),
                           path.c_str(), formula_message.c_str());
       }},
      {"257 columns", [](TDataGrid& g) { g.SetColCount(258); },
       [](const std::string& path, const char*) {
         // 258 grid columns less the unexported column 0 make 257.
         return FormatText(msg::kExportTooManyColumns, path.c_str(), "257");
       }},
      {"65,537 rows", [](TDataGrid& g) { g.SetRowCount(65538); },
       [](const std::string& path, const char*) {
         // 65,538 grid rows less row 0 make 65,537, one more than a sheet holds.
         return FormatText(msg::kExportTooManyRows, path.c_str(), "65,537");
       }},
  };
  // Each failure is tried on a new and on an existing target, under omNever and under omAlways: 12
  // runs in all.
  for (const Case& c : cases) {
    for (bool existing : {false, true}) {
      for (TOverwriteMode mode : {omNever, omAlways}) {
        SCOPED_TRACE(std::string(c.Name) + (existing ? ", existing " : ", new ") +
                     std::to_string(mode));
        const std::string path = PathOf("target.xls");
        // Each run starts with no target, or with a fresh one-sheet workbook.
        fs::remove(path);
        if (existing) WriteWorkbook(path, {u"Data"});
        const std::vector<uint8_t> before = existing ? ReadWholeFile(path) : std::vector<uint8_t>{};
        TDataGrid grid;
        ApplyWindowGridSettings(grid);
        c.Setup(grid);
        TGridXlsExport exporter;
        exporter.SetGrid(&grid);
        exporter.Options.ExportOverwrite = mode;
        // A sheet appended to an existing workbook is named as the workbook names new sheets.
        const char* sheet = existing && mode == omNever ? "Sheet" : "Sheet1";
        // Under omAlways an existing file is replaced by a new workbook, so the sheet is Sheet1 as
        // for a new target.
        EXPECT_EQ(ErrorOf([&] { exporter.XLSExport(path); }), c.Message(path, sheet));
        if (existing) {
          // The existing target keeps its bytes and nothing else is left beside it; a new target
          // is not created at all.
          EXPECT_EQ(ReadWholeFile(path), before);
          EXPECT_EQ(Listing(), std::set<std::string>{"target.xls"});
        } else {
          EXPECT_TRUE(Listing().empty());
        }
      }
    }
  }
}

TEST_F(ExportDriver, UnwritableTargetFailsWithTheSaveMessage) {
  // A path under a regular file cannot be created, so saving must fail.
  const std::string inside_a_file = PathOf("plain.txt") + "/out.xls";
  { TFileStream plain(PathOf("plain.txt"), TFileStream::Mode::kCreate); }
  const std::string message = ErrorOf([&] { exporter_.XLSExport(inside_a_file); });
  // The message must name the file.
  EXPECT_NE(message.find("out.xls"), std::string::npos) << message;
  EXPECT_EQ(Listing(), std::set<std::string>{"plain.txt"});

  const std::string missing_folder = PathOf("missing") + "/out.xls";
  // A missing folder must fail too, with some message and nothing left behind.
  EXPECT_NE(ErrorOf([&] { exporter_.XLSExport(missing_folder); }), "");
  EXPECT_EQ(Listing(), std::set<std::string>{"plain.txt"});
}

TEST_F(ExportDriver, ExistingFileOfAnotherKindIsNotReplacedUnderNever) {
  const std::string path = PathOf("notes.xls");
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'x', 'l', 's'};
  // Text that is not a workbook, stored under the .xls name.
  WriteFileAtomically(path, text);
  // The export must fail and leave the text untouched.
  EXPECT_NE(ErrorOf([&] { exporter_.XLSExport(path); }), "");
  EXPECT_EQ(ReadWholeFile(path), text);
  EXPECT_EQ(Listing(), std::set<std::string>{"notes.xls"});
}

std::string CorpusFile(const std::string& name) {
  // Resolved from this source file's location, two folders up and then data/xls-corpus, so it
  // depends on __FILE__ naming a path that exists when the test runs.
  return (fs::path(__FILE__).parent_path().parent_path() / "data" / "xls-corpus" / name).string();
}

TEST_F(ExportDriver, WorkbookWithAHiddenFirstSheetShowsItsFirstVisibleSheet) {
  const std::string path = PathOf("hidden.xls");
  WriteWorkbook(path, {u"Hidden", u"Shown"});
  {
    auto file = Open(path);
    file->SetActiveSheet(1);
    // Sheet 1 is hidden and sheet 2 selected before saving.
    file->SetActiveSheetVisible(sv_Hidden);
    file->SelectSheet(2);
    file->SetAllowOverwritingFiles(true);
    file->Save(path);
  }
  ASSERT_TRUE(exporter_.XLSExport(path));
  auto file = Open(path);
  EXPECT_EQ(file->SheetCount(), 3);
  // After the append, the file opens on sheet 2, the first visible one, and sheet 1 stays hidden.
  EXPECT_EQ(file->GetActiveSheet(), 2) << "the first visible sheet is shown";
  file->SetActiveSheet(1);
  EXPECT_EQ(file->GetActiveSheetVisible(), sv_Hidden);
}

TEST_F(ExportDriver, ShortPaletteReadsTheDefaultColoursForTheEntriesItLacks) {
  // A PALETTE record of 12 colours, as some writers make.
  const std::string path = PathOf("short.xls");
  // The export works on a copy, so the corpus file is left as it is.
  fs::copy_file(CorpusFile("ExcelDataReader/Test_git_issue_467_sst_empty_continue.xls"), path);
  const TColor orange = RGBColor(255, 128, 0);
  grid_.SetCellColor(1, 1, orange);
  grid_.SetCellColor(2, 1, clTeal);  // a default colour beyond the 12
  // With the standard palette off, the export may redefine palette entries to get orange.
  exporter_.Options.UseExcelStandardColorPalette = false;
  ASSERT_TRUE(exporter_.XLSExport(path));
  auto file = Open(path);
  file->SetActiveSheet(file->SheetCount());
  const int position = FormatOf(*file, 1, 1).FillPattern.FgColorIndex;
  // The redefined entry must lie within the record's 12 colours, not past its end.
  EXPECT_LE(position, 12) << "only an entry the record holds is redefined";
  EXPECT_EQ(file->GetColorPalette(position), orange);
  EXPECT_EQ(FormatOf(*file, 1, 2).FillPattern.FgColorIndex, 14) << "teal";
}

TEST_F(ExportDriver, StartSettingsRejectOutOfRangeValues) {
  exporter_.SetGridStartRow(-3);
  exporter_.SetGridStartCol(0);
  exporter_.SetXlsStartRow(0);
  exporter_.SetXlsStartCol(-1);
  // An out-of-range grid start row ends as 1, not the lowest allowed 0; column 0 is accepted for
  // the grid but not for the sheet, whose rows and columns start at 1.
  EXPECT_EQ(exporter_.GridStartRow(), 1);
  EXPECT_EQ(exporter_.GridStartCol(), 0);
  EXPECT_EQ(exporter_.XlsStartRow(), 1);
  EXPECT_EQ(exporter_.XlsStartCol(), 1);
  // Zoom is clamped to the range 10 to 400.
  exporter_.SetZoom(5);
  EXPECT_EQ(exporter_.Zoom(), 10);
  exporter_.SetZoom(1000);
  EXPECT_EQ(exporter_.Zoom(), 400);
}

TEST_F(ExportDriver, StartSettingsPlaceTheTable) {
  FillGrid(grid_);
  // Grid rows from 0 and columns from 2 go to the sheet from row 3, column 2.
  exporter_.SetGridStartRow(0);
  exporter_.SetGridStartCol(2);
  exporter_.SetXlsStartRow(3);
  exporter_.SetXlsStartCol(2);
  auto file = ExportAndOpen();
  // Grid column 2, row 0 lands at B3; grid column 4, row 9 lands at row 3 + 9 = 12, column 2 + (4
  // − 2) = 4.
  EXPECT_EQ(StringAt(*file, 3, 2), TextAt(2, 0));
  EXPECT_EQ(StringAt(*file, 12, 4), TextAt(4, 9));
  // Nothing past grid column 4 shows up in column E, and nothing above row 3.
  EXPECT_EQ(file->GetCellFormat(12, 5), -1);
  EXPECT_EQ(file->GetCellFormat(2, 2), -1);
  EXPECT_EQ(file->GetRowHeight(3), 300);
  EXPECT_EQ(file->GetColumnWidth(2), 4608);
}

}  // namespace
}  // namespace quarvel::testing
