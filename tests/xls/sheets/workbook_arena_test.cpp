// Where a workbook's records live: in the workbook's own arena, whichever way they were made, and
// never in another workbook's, so that each workbook can free its arena at once.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/stream.h"
#include "ole2/empty_workbook.h"
#include "xls/records/record_pool.h"
#include "xls/sheets/workbook.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel {
namespace {

std::unique_ptr<TWorkbook> NewWorkbook() {
  auto source = OpenEmptyWorkbookTemplate();
  std::vector<uint8_t> other_streams;
  return LoadWorkbook(*source, other_streams);
}

std::vector<uint8_t> Saved(TWorkbook& workbook) {
  TMemoryRecordStream out;
  workbook.SaveToStream(out, false);
  return out.Bytes();
}

// The sheet's cell table as written: DIMENSIONS, rows and cells.
std::vector<uint8_t> SavedCells(const TWorkSheet& sheet) {
  TMemoryRecordStream out;
  sheet.FCells.SaveToStream(out);
  return out.Bytes();
}

// Fills a sheet the ways the adapter does: values, appended cells, formats and rows.
void Fill(TWorkbook& workbook, int sheet, int first_row, double value) {
  TWorkSheet& ws = workbook.GetWorkSheets(sheet);
  TSST& sst = *workbook.FGlobals->FSST;
  ws.FCells.SetValueX2(first_row, 0, TXlsCellValue{value, -1, false}, nullptr, false, sst);
  ws.FCells.SetValueX2(first_row, 1, TXlsCellValue{std::u16string(u"text"), -1, false}, nullptr,
                       false, sst);
  ws.FCells.SetFormat(first_row + 1, 3, 15);
  ws.FCells.SetRowHeight(first_row + 2, 600);
  TCellList& cells = ws.FCells.FCellList;
  ws.FCells.SetRowFormat(first_row + 3, 15);
  ASSERT_TRUE(cells.CanAppend(first_row + 3, 0));
  cells.AppendNumber(first_row + 3, 0, 15, value + 1);
  cells.AppendString(first_row + 3, 1, 15, u"appended", sst);
}

// Every record of the sheet's typed and verbatim lists that came from an arena.
std::vector<const TBaseRecord*> RecordsOf(const TWorkSheet& sheet) {
  std::vector<const TBaseRecord*> records;
  for (const TBaseRecordList* list : {&sheet.FMiscRecords1, &sheet.FMiscRecords2}) {
    for (size_t i = 0; i < list->Count(); ++i) records.push_back((*list)[i]);
  }
  for (size_t r = 0; r < sheet.FCells.FCellList.Count(); ++r) {
    if (const TCellRecordList* cells = sheet.FCells.FCellList.CellsOfRow(static_cast<int>(r))) {
      for (size_t c = 0; c < cells->Count(); ++c) records.push_back((*cells)[c]);
    }
    if (const TRowRecord* row = sheet.FCells.FRowList.Find(static_cast<int>(r))) {
      records.push_back(row);
    }
  }
  return records;
}

void ExpectAllIn(const TWorkbook& workbook, int sheet, size_t at_least) {
  const std::vector<const TBaseRecord*> records = RecordsOf(workbook.GetWorkSheets(sheet));
  EXPECT_GE(records.size(), at_least);
  for (const TBaseRecord* record : records) {
    EXPECT_TRUE(workbook.RecordArena().Holds(record)) << "record 0x" << std::hex << record->Id;
  }
}

TEST(WorkbookArena, LoadedAddedAndCopiedRecordsLiveInTheWorkbooksArena) {
  auto workbook = NewWorkbook();
  Fill(*workbook, 0, 2, 1.5);
  workbook->InsertSheets(0, 1, 1);  // a copy of the filled sheet
  workbook->InsertSheets(-1, 2, 1);  // a new sheet from the template
  Fill(*workbook, 2, 0, 7);
  ExpectAllIn(*workbook, 0, 10);
  ExpectAllIn(*workbook, 1, 10);
  ExpectAllIn(*workbook, 2, 10);
  // The source of the copy can go; the copy is its own.
  const std::vector<uint8_t> source_cells = SavedCells(workbook->GetWorkSheets(0));
  workbook->DeleteSheets(2, 1);
  workbook->DeleteSheets(0, 1);
  Fill(*workbook, 0, 40, 2);
  ExpectAllIn(*workbook, 0, 16);
  workbook->DeleteSheets(0, 1);
  workbook->InsertSheets(-1, 0, 1);
  Fill(*workbook, 0, 2, 1.5);
  EXPECT_EQ(SavedCells(workbook->GetWorkSheets(0)), source_cells);
}

// Two workbooks worked on in turn: each one's records stay in its own arena, and one can go
// while the other is kept and written.
TEST(WorkbookArena, WorkbooksWorkedOnInTurnKeepTheirRecordsApart) {
  auto kept = NewWorkbook();
  auto gone = NewWorkbook();
  auto alone = NewWorkbook();
  for (int i = 0; i < 20; ++i) {
    Fill(*kept, 0, i * 5, i);
    Fill(*alone, 0, i * 5, i);
    Fill(*gone, 0, i * 5, -i);
  }
  gone->InsertSheets(0, 0, 2);
  ExpectAllIn(*kept, 0, 20 * 6);
  for (const TBaseRecord* record : RecordsOf(kept->GetWorkSheets(0))) {
    EXPECT_FALSE(gone->RecordArena().Holds(record));
  }
  gone.reset();
  EXPECT_EQ(Saved(*kept), Saved(*alone));
}

// A workbook read again into the same model: the first model's records go, and the second
// one's live in the same arena.
TEST(WorkbookArena, AWorkbookLoadedAgainKeepsItsArena) {
  auto workbook = NewWorkbook();
  Fill(*workbook, 0, 0, 3);
  const std::vector<uint8_t> bytes = Saved(*workbook);
  TMemoryRecordStream stream(bytes);
  workbook->LoadFromStream(stream);
  ExpectAllIn(*workbook, 0, 10);
  EXPECT_EQ(Saved(*workbook), bytes);
}

}  // namespace
}  // namespace quarvel
