#include "xls/formula/set_formula.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "xls/formula/formula_render.h"
#include "xls/formula/formula_test_util.h"
#include "xls/records/sst.h"
#include "xls/sheets/cells.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FormulaWorkbook;
using testing::HexText;
using testing::SplitRecords;
using testing::ToHex;

class SetFormula : public ::testing::Test {
 protected:
  std::unique_ptr<TWorkbook> workbook = FormulaWorkbook();
  TWorkbookGlobals& globals = *workbook->FGlobals;
  TWorkSheet& sheet = workbook->GetWorkSheets(0);
  TCells& cells = sheet.FCells;

  void SetNumber(int row, int col, double value, int xf = -1) {
    cells.SetValueX2(row, col, TXlsCellValue{value, xf, false}, nullptr, false, *globals.FSST);
  }
  std::string CellHex(int row, int col) const {
    const TCellRecord* cell = cells.GetCell(row, col);
    return cell == nullptr ? "none" : ToHex(cell->Data);
  }
};

TEST_F(SetFormula, StoresAFormulaRecordWithItsTokensAndAnEmptyResult) {
  quarvel::SetFormula(cells, 1, 2, u"=A1+1", globals);
  const TCellRecord* cell = cells.GetCell(1, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->Id, 0x0006);
  // Row, column, XF 15, result 0.0, flags, reserved, token length, tokens.
  EXPECT_EQ(ToHex(cell->Data),
            HexText("0100 0200 0f00 0000000000000000 0000 00000000 0900 44 0000 00c0 1e0100 03"));
  const TXlsCellValue value = cells.GetValue(1, 2);
  EXPECT_TRUE(value.IsFormula);
  EXPECT_EQ(value.Value, TXlsValue(0.0));

  const TRowRecord* row = cells.FRowList.Find(1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->FirstColumn(), 0);  // a row made for the cell keeps first column 0
  EXPECT_EQ(row->LastColumnPlus1(), 3);

  // Written whole, after its ROW record, as 20 + 2 + 8 data bytes.
  TMemoryRecordStream out;
  cells.SaveToStream(out);
  const auto records = SplitRecords(out.Bytes());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].id, 0x0208);
  EXPECT_EQ(records[2].id, 0x0006);
  EXPECT_EQ(records[2].data, cell->Data);
  EXPECT_EQ(static_cast<int64_t>(out.Bytes().size()), cells.TotalSize());
}

TEST_F(SetFormula, TakesTheCellsFormatElseTheRowsElseTheColumnsElse15) {
  SetNumber(0, 0, 5, 21);  // A1: a cell of its own format
  cells.SetRowFormat(1, 30);
  sheet.FColumns.Add(TColInfo{1, 3000, 40, 0});  // column B
  struct Case {
    int row, col, xf;
  };
  const Case cases[] = {
      {0, 0, 21},  // the cell's
      {1, 1, 30},  // the row's, before the column's
      {2, 1, 40},  // the column's
      {2, 2, 15},  // none
  };
  for (const Case& c : cases) {
    quarvel::SetFormula(cells, c.row, c.col, u"=1", globals);
    ASSERT_NE(cells.GetCell(c.row, c.col), nullptr);
    EXPECT_EQ(cells.GetCell(c.row, c.col)->XF(), c.xf) << c.row << "," << c.col;
  }
}

TEST_F(SetFormula, ReplacesTheCellAndKeepsTheRowsColumnRange) {
  SetNumber(0, 2, 1);  // C1
  quarvel::SetFormula(cells, 0, 2, u"=1", globals);
  quarvel::SetFormula(cells, 0, 2, u"=2", globals);
  ASSERT_EQ(cells.FCellList.CellsOfRow(0)->Count(), 1u);
  EXPECT_EQ(CellHex(0, 2).substr(40), HexText("0300 1e0200"));

  quarvel::SetFormula(cells, 0, 4, u"=3", globals);  // E1 raises last column + 1
  const TRowRecord* row = cells.FRowList.Find(0);
  EXPECT_EQ(row->FirstColumn(), 0);
  EXPECT_EQ(row->LastColumnPlus1(), 5);

  cells.FRowList.AddRow(3).SetFirstColumn(6);  // a row whose cells start at G
  quarvel::SetFormula(cells, 3, 1, u"=4", globals);
  EXPECT_EQ(cells.FRowList.Find(3)->FirstColumn(), 1);
  EXPECT_EQ(cells.FRowList.Find(3)->LastColumnPlus1(), 2);
}

TEST_F(SetFormula, RefusesRowsAndColumnsOutsideTheSheet) {
  const struct {
    int row, col;
    const char* message;
  } cases[] = {
      {65536, 0, "Invalid Row (65536)"},
      {-1, 0, "Invalid Row (-1)"},
      {0, 256, "Invalid Column (256)"},
      {0, -1, "Invalid Column (-1)"},
  };
  const TExternRefList& refs = globals.FReferences.FExternRefs;
  const size_t refs_before = refs.Count();
  for (const auto& c : cases) {
    // A reference to another sheet would add an EXTERNSHEET entry: the place is refused first.
    EXPECT_EQ(ErrorOf([&] { quarvel::SetFormula(cells, c.row, c.col, u"=Sheet2!A1", globals); }),
              c.message);
    EXPECT_EQ(refs.Count(), refs_before);
  }
  quarvel::SetFormula(cells, 65535, 255, u"=1", globals);
  EXPECT_NE(cells.GetCell(65535, 255), nullptr);
}

TEST_F(SetFormula, AFormulaThatFailsLeavesTheCellsAsTheyWere) {
  SetNumber(1, 1, 2.5);
  const std::string before = CellHex(1, 1);
  const size_t rows_before = cells.FRowList.Count();

  EXPECT_EQ(ErrorOf([&] { quarvel::SetFormula(cells, 1, 1, u"=1+", globals); }),
            "Unexpected end of formula: \"=1+\"");
  EXPECT_EQ(CellHex(1, 1), before);
  EXPECT_EQ(ErrorOf([&] { quarvel::SetFormula(cells, 7, 0, u"=Sheet9!A1", globals); }),
            "Invalid sheet: SHEET9");
  EXPECT_FALSE(cells.FRowList.HasRow(7));
  EXPECT_EQ(cells.FRowList.Count(), rows_before);
  EXPECT_EQ(cells.GetCell(7, 0), nullptr);
}

TEST_F(SetFormula, SavedWorkbookReloadsWithTheSameTokensAndReferences) {
  quarvel::SetFormula(cells, 1, 1, u"=SUM(Sheet2!A1:A3)*2", globals);
  quarvel::SetFormula(cells, 2, 2, u"='My Data'!A1&\"x\"", globals);
  quarvel::SetFormula(workbook->GetWorkSheets(1).FCells, 0, 0, u"=Sheet1!B2", globals);
  const std::string b2 = CellHex(1, 1);
  const std::string c3 = CellHex(2, 2);

  auto source = OpenEmptyWorkbookTemplate();
  std::vector<uint8_t> other_streams;
  LoadWorkbook(*source, other_streams);
  const std::vector<uint8_t> file = SaveWorkbook(*workbook, other_streams);
  TMemoryStream stream(file);
  std::vector<uint8_t> other_again;
  const auto again = LoadWorkbook(stream, other_again);

  TCells& loaded = again->GetWorkSheets(0).FCells;
  ASSERT_NE(loaded.GetCell(1, 1), nullptr);
  EXPECT_TRUE(loaded.GetCell(1, 1)->IsFormula());
  EXPECT_EQ(ToHex(loaded.GetCell(1, 1)->Data), b2);
  EXPECT_EQ(ToHex(loaded.GetCell(2, 2)->Data), c3);
  EXPECT_TRUE(again->GetWorkSheets(1).FCells.GetValue(0, 0).IsFormula);

  const TReferences& refs = again->FGlobals->FReferences;
  EXPECT_EQ(refs.FExternRefs.FList, globals.FReferences.FExternRefs.FList);
  ASSERT_GE(refs.LocalSupBook(), 0);
  const auto& tokens = loaded.GetCell(1, 1)->Data;
  const auto rendered =
      RenderFormula(std::span<const uint8_t>(tokens).subspan(22), *again->FGlobals);
  EXPECT_EQ(rendered, u"SUM(Sheet2!A1:A3)*2");
}

}  // namespace
}  // namespace quarvel
