// Several named grids with one active.

#include "grid/grid_workbook.h"

#include <gtest/gtest.h>

#include "common/messages.h"
#include "test_util.h"

namespace quarvel::testing {
namespace {

TEST(GridWorkbook, SheetsAreAddedNamedAndActivated) {
  TGridWorkbook book;
  EXPECT_EQ(book.SheetCount(), 0);
  EXPECT_EQ(book.ActiveSheet(), -1);
  EXPECT_EQ(book.ActiveGrid(), nullptr);

  TDataGrid& first = book.AddSheet(u"one");
  TDataGrid& second = book.AddSheet(u"two");
  first.SetCells(0, 0, u"a");
  EXPECT_EQ(book.SheetCount(), 2);
  EXPECT_EQ(book.ActiveSheet(), 0) << "the first sheet added is active";
  EXPECT_EQ(book.ActiveGrid(), &first);
  book.SetActiveSheet(1);
  EXPECT_EQ(book.ActiveGrid(), &second);
  EXPECT_EQ(&book.Grid(0), &first) << "grids keep their place as sheets are added";
  EXPECT_EQ(book.Grid(0).Cells(0, 0), u"a");
  book.SetSheetName(1, u"zwei");
  EXPECT_EQ(book.SheetName(1), u"zwei");
  EXPECT_EQ(book.SheetName(0), u"one");
}

TEST(GridWorkbook, IndexesOutsideTheSheetsFail) {
  TGridWorkbook book;
  book.AddSheet(u"only");
  for (int index : {-1, 1}) {
    EXPECT_EQ(ErrorOf([&] { book.SetActiveSheet(index); }), msg::kArgumentOutOfRange);
    EXPECT_EQ(ErrorOf([&] { book.Grid(index); }), msg::kArgumentOutOfRange);
    EXPECT_EQ(ErrorOf([&] { book.SheetName(index); }), msg::kArgumentOutOfRange);
    EXPECT_EQ(ErrorOf([&] { book.SetSheetName(index, u"x"); }), msg::kArgumentOutOfRange);
  }
  EXPECT_EQ(book.ActiveSheet(), 0);
}

}  // namespace
}  // namespace quarvel::testing
