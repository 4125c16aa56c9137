#include "grid/data_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "grid/system_colors.h"
#include "test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;

std::vector<int> Widths(const TDataGrid& grid) {
  std::vector<int> out;
  for (int c = 0; c < grid.ColCount() + grid.NumHiddenColumns(); ++c) {
    out.push_back(grid.ColWidths(c));
  }
  return out;
}

TEST(DataGrid, ControlDefaults) {
  TDataGrid grid;
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.RowCount(), 10);
  EXPECT_EQ(grid.FixedRows(), 1);
  EXPECT_EQ(grid.FixedCols(), 1);
  EXPECT_FALSE(grid.FixedRowAlways());
  EXPECT_EQ(grid.FixedFooters(), 0);
  EXPECT_EQ(grid.Delimiter, u'\0');
  EXPECT_TRUE(grid.CSVMultilineCellImport && grid.CSVTrimSpaces && grid.LoadFirstRow &&
              grid.SaveFixedCells);
  EXPECT_FALSE(grid.JavaCSV || grid.SaveFixedCols || grid.SaveFixedRows || grid.SaveHiddenCells);
  EXPECT_EQ(grid.CellMarginX, 2);
  EXPECT_EQ(grid.CellMarginY, 2);
  EXPECT_EQ(grid.URLColor, clBlue);
  EXPECT_EQ(grid.NumberFormatMode, nfmGrid);
  EXPECT_EQ(grid.PrintSettings.Orientation, poPortrait);
  EXPECT_FALSE(grid.PrintSettings.RepeatFixedRows || grid.PrintSettings.RepeatFixedCols);
  EXPECT_EQ(grid.Options & (goVertLine | goHorzLine | goRangeSelect | goEditing),
            goVertLine | goHorzLine | goRangeSelect);
  const TCellDisplay data = grid.CellDisplay(1, 1);
  EXPECT_EQ(data.HAlign, taLeftJustify);
  EXPECT_EQ(data.VAlign, vtaTop);
  EXPECT_EQ(data.Color, clWindow);
  EXPECT_EQ(grid.CellDisplay(0, 1).Color, clBtnFace);  // the fixed column
}

TEST(DataGrid, WindowSettings) {
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.RowCount(), 10);
  EXPECT_EQ(grid.FixedCols(), 0);
  EXPECT_EQ(grid.FixedRows(), 1);
  EXPECT_TRUE(grid.FixedRowAlways());
  EXPECT_EQ(Widths(grid), (std::vector<int>{126, 126, 126, 126, 126}));
  EXPECT_EQ(grid.RowHeights(0), 22);
  EXPECT_EQ(grid.RowHeights(5), 22);
  EXPECT_EQ(grid.FloatFormat, u"%.2f");
  EXPECT_EQ(grid.DrawingStyle, gdsClassic);

  const TCellDisplay header = grid.CellDisplay(0, 0);
  EXPECT_EQ(header.Font.Name, u"Tahoma");
  EXPECT_EQ(header.Font.Height, -11);
  EXPECT_TRUE(header.Font.Bold);
  EXPECT_EQ(header.Color, clBtnFace);
  const TCellDisplay data = grid.CellDisplay(0, 1);  // column 0 holds data
  EXPECT_EQ(data.Font.Name, u"Tahoma");
  EXPECT_EQ(data.Font.Height, -11);
  EXPECT_EQ(data.Font.PixelsPerInch, 96);
  EXPECT_FALSE(data.Font.Bold);
  EXPECT_EQ(data.Color, clWindow);
  EXPECT_FALSE(grid.IsFixedCell(0, 1));
}

TEST(DataGrid, CellsOutsideTheCountsKeepTheirText) {
  TDataGrid grid;
  grid.SetCells(3, 8, u"x");
  grid.SetCells(7, 20, u"far");  // beyond both counts
  EXPECT_EQ(grid.Cells(7, 20), u"far");
  grid.SetRowCount(2);
  grid.SetColCount(1);
  EXPECT_EQ(grid.Cells(3, 8), u"x");
  grid.SetRowCount(10);
  grid.SetColCount(5);
  EXPECT_EQ(grid.Cells(3, 8), u"x");
  EXPECT_EQ(grid.Cells(4, 8), u"");
  EXPECT_EQ(grid.Cells(100, 100), u"");
  grid.SetCells(3, 8, u"");
  EXPECT_EQ(grid.Cells(3, 8), u"");
  EXPECT_EQ(ErrorOf([&] { grid.SetCells(-1, 0, u"x"); }), msg::kArgumentOutOfRange);
  EXPECT_EQ(ErrorOf([&] { grid.Cells(0, -1); }), msg::kArgumentOutOfRange);
}

TEST(DataGrid, CountsStayPositiveAndFixedRowsShrinkWithThem) {
  TDataGrid grid;
  grid.SetRowCount(0);
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.FixedRows(), 0);  // without FixedRowAlways
  grid.SetRowCount(10);
  EXPECT_EQ(grid.FixedRows(), 0);  // not given back

  grid.SetFixedRowAlways(true);
  grid.SetFixedRows(1);
  grid.SetRowCount(1);
  EXPECT_EQ(grid.FixedRows(), 1);
  grid.SetFixedRows(5);
  EXPECT_EQ(grid.FixedRows(), 1);
  grid.SetFixedRowAlways(false);
  EXPECT_EQ(grid.FixedRows(), 0);

  grid.SetColCount(1);
  EXPECT_EQ(grid.FixedCols(), 0);
  grid.SetColCount(3);
  grid.SetFixedCols(7);
  EXPECT_EQ(grid.FixedCols(), 2);
}

TEST(DataGrid, StretchedColumnsShareTheClientWidth) {
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  grid.SetColCount(7);
  EXPECT_EQ(Widths(grid), std::vector<int>(7, 90));
  grid.SetColCount(11);  // 630 = 10 × 57 + 60
  std::vector<int> expected(10, 57);
  expected.push_back(60);
  EXPECT_EQ(Widths(grid), expected);
  grid.SetColCount(2);
  grid.SetClientWidth(1001);
  EXPECT_EQ(Widths(grid), (std::vector<int>{500, 501}));

  // Stretch alone: the last column takes what the others leave.
  TDataGrid plain;
  plain.SetColCount(3);
  plain.SetColWidths(0, 100);
  plain.SetColumnSize({.Stretch = true, .StretchAll = false});
  EXPECT_EQ(Widths(plain), (std::vector<int>{100, 64, 466}));
  plain.SetColWidths(1, 600);  // nothing left: the last column keeps its width
  EXPECT_EQ(Widths(plain), (std::vector<int>{100, 600, 466}));

  // Without stretching: the default width, the fixed column width for column 0.
  TDataGrid fixed;
  fixed.SetFixedColWidth(127);
  EXPECT_EQ(Widths(fixed), (std::vector<int>{127, 64, 64, 64, 64}));
}

TEST(DataGrid, RowHeights) {
  TDataGrid grid;
  grid.SetDefaultRowHeight(20);
  grid.SetFixedRowHeight(30);
  EXPECT_EQ(grid.RowHeights(0), 30);
  EXPECT_EQ(grid.RowHeights(1), 20);
  grid.SetRowHeights(3, 40);
  EXPECT_EQ(grid.RowHeights(3), 40);
  grid.SetDefaultRowHeight(25);  // drops the single heights
  EXPECT_EQ(grid.RowHeights(3), 25);
}

TEST(DataGrid, HiddenColumnsLeaveTheDisplay) {
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  grid.SetCells(2, 0, u"c");
  grid.HideColumn(1);
  grid.HideColumn(1);  // once hidden stays hidden
  EXPECT_EQ(grid.ColCount(), 4);
  EXPECT_EQ(grid.NumHiddenColumns(), 1);
  EXPECT_TRUE(grid.IsHiddenColumn(1));
  EXPECT_EQ(grid.RealColIndex(0), 0);
  EXPECT_EQ(grid.RealColIndex(1), 2);
  EXPECT_EQ(grid.RealColIndex(3), 4);
  EXPECT_EQ(grid.DisplColIndex(2), 1);
  EXPECT_EQ(grid.DisplColIndex(1), 1);
  EXPECT_EQ(grid.Cells(2, 0), u"c");  // cells keep their real column
  // The shown columns share the width; the hidden one keeps its own.
  EXPECT_EQ(Widths(grid), (std::vector<int>{157, 126, 157, 157, 159}));

  grid.HideColumn(3);
  EXPECT_EQ(grid.RealColIndex(1), 2);
  EXPECT_EQ(grid.RealColIndex(2), 4);
  grid.UnHideColumn(1);
  EXPECT_EQ(grid.ColCount(), 4);
  EXPECT_EQ(grid.RealColIndex(3), 4);

  // Shrinking the grid drops hidden columns past its end.
  grid.SetColCount(2);
  EXPECT_EQ(grid.NumHiddenColumns(), 0);

  TDataGrid one;
  one.SetColCount(1);
  EXPECT_EQ(ErrorOf([&] { one.HideColumn(0); }), msg::kArgumentOutOfRange);
  EXPECT_EQ(ErrorOf([&] { one.HideColumn(5); }), msg::kArgumentOutOfRange);
}

TEST(DataGrid, HiddenRowsLeaveTheDisplay) {
  TDataGrid grid;
  grid.HideRow(2);
  grid.HideRow(4);
  EXPECT_EQ(grid.RowCount(), 8);
  EXPECT_EQ(grid.NumHiddenRows(), 2);
  EXPECT_EQ(grid.RealRowIndex(2), 3);
  EXPECT_EQ(grid.RealRowIndex(3), 5);
  EXPECT_EQ(grid.DisplRowIndex(5), 3);
  grid.UnHideRow(2);
  EXPECT_EQ(grid.RowCount(), 9);
  EXPECT_FALSE(grid.IsHiddenRow(2));
  EXPECT_TRUE(grid.IsHiddenRow(4));
}

TEST(DataGrid, NotifiesChangedCellsOnceAfterTheUpdate) {
  TDataGrid grid;
  std::vector<TGridRect> notes;
  const int id = grid.AddCellsChangedListener([&](const TGridRect& r) { notes.push_back(r); });

  grid.SetCells(1, 2, u"a");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (TGridRect{1, 2, 1, 2}));

  notes.clear();
  grid.BeginUpdate();
  grid.BeginUpdate();
  grid.SetCells(3, 1, u"b");
  grid.SetCells(0, 4, u"c");
  grid.EndUpdate();
  EXPECT_TRUE(notes.empty());
  grid.EndUpdate();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (TGridRect{0, 1, 3, 4}));

  notes.clear();
  grid.BeginUpdate();
  grid.EndUpdate();
  grid.EndUpdate();  // unbalanced: ignored
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(grid.UpdateCount(), 0);

  grid.RemoveCellsChangedListener(id);
  grid.SetCells(0, 0, u"d");
  EXPECT_TRUE(notes.empty());
}

// A row keeps its texts back to back: changing one cell must move every later one and leave the
// earlier ones alone, also when the new text is a cell of the same row.
TEST(DataGrid, ChangingACellKeepsTheOthersOfItsRow) {
  struct Step {
    int col;
    std::u16string text;
    int copyFrom = -1;  // when set: the text of this column of the row instead of `text`
  };
  const std::vector<Step> steps = {
      {0, u"alpha"},     {2, u"gamma"}, {1, u"b"},   {1, u"a longer text than before"},
      {0, u""},          {5, u"far"},   {2, u"", 1}, {4, u"", 5},
      {5, u""},          {3, u"d"},     {1, u"é€"},  {0, u"", 3},
      {2, u"overwrite"}, {7, u""},      {4, u""},
  };
  TDataGrid grid;
  std::vector<std::u16string> model(8);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.copyFrom >= 0) {
      grid.SetCells(step.col, 2, grid.Cells(step.copyFrom, 2));
      model[static_cast<size_t>(step.col)] = model[static_cast<size_t>(step.copyFrom)];
    } else {
      grid.SetCells(step.col, 2, step.text);
      model[static_cast<size_t>(step.col)] = step.text;
    }
    for (int col = 0; col < 8; ++col) {
      EXPECT_EQ(grid.Cells(col, 2), model[static_cast<size_t>(col)])
          << "after step " << i << ", column " << col;
    }
  }
}

TEST(DataGrid, RowTextsDropAndAddCells) {
  TRowTexts row{u"one", u"two", u"three"};
  row.Resize(1);
  row.Append(u"new");
  row.Resize(4);
  const std::vector<std::u16string_view> expected = {u"one", u"new", u"", u""};
  ASSERT_EQ(row.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(row[i], expected[i]) << i;
  row.Resize(0);
  row.Append(u"x");
  EXPECT_EQ(row[0], u"x");
}

// A row keeps the ends of its first cells in place and moves them to a block of their own when
// it grows past them: the texts must stay right across that limit both ways, and in copies.
TEST(DataGrid, RowTextsKeepTheirCellsAcrossTheEndsKeptInPlace) {
  const size_t limit = TCellEnds::kInline;
  struct Step {
    enum { kAppend, kResize, kSet } op;
    size_t count;  // kAppend: cells added; kResize: the new size; kSet: the cell
  };
  const std::vector<Step> steps = {
      {Step::kAppend, limit - 1},
      {Step::kAppend, 1},
      {Step::kAppend, 3},
      {Step::kSet, 2},
      {Step::kSet, limit + 1},
      {Step::kResize, limit - 3},
      {Step::kSet, 0},
      {Step::kResize, limit + 4},
      {Step::kSet, limit + 3},
      {Step::kResize, limit},
      {Step::kAppend, 1},
      {Step::kResize, 0},
      {Step::kAppend, limit + 2},
  };
  TRowTexts row;
  std::vector<std::u16string> model;
  int made = 0;
  const auto next_text = [&made] {
    return u"t" + std::u16string(static_cast<size_t>(made++ % 5), u'x');
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    switch (step.op) {
      case Step::kAppend:
        for (size_t k = 0; k < step.count; ++k) {
          model.push_back(next_text());
          row.Append(model.back());
        }
        break;
      case Step::kResize:
        model.resize(step.count);
        row.Resize(step.count);
        break;
      case Step::kSet:
        model[step.count] = u"a longer text " + next_text();
        row.Set(step.count, model[step.count]);
        break;
    }
    const TRowTexts copy = row;
    ASSERT_EQ(row.size(), model.size()) << "after step " << i;
    ASSERT_EQ(copy.size(), model.size()) << "after step " << i;
    for (size_t c = 0; c < model.size(); ++c) {
      EXPECT_EQ(row[c], model[c]) << "after step " << i << ", cell " << c;
      EXPECT_EQ(copy[c], model[c]) << "copy after step " << i << ", cell " << c;
    }
  }
}

// SetRowCells leaves the row and the changed rectangle as SetCells on each text in turn would:
// texts only where given or already stored, other cells of the row kept.
TEST(DataGrid, SetRowCellsStoresAsSetCellsDoes) {
  struct Case {
    const char* name;
    std::vector<std::u16string> before;  // row 1 before, from column 0
    int firstCol;
    std::vector<std::u16string> texts;
  };
  const std::vector<Case> cases = {
      {"NewRow", {}, 0, {u"a", u"a long text of the cell", u"", u"d"}},
      {"NewRowFromColumnTwo", {}, 2, {u"a", u"", u"c"}},
      {"EmptyTextsOnly", {}, 0, {u"", u""}},
      {"TrailingEmptyTexts", {}, 0, {u"", u"b", u"", u""}},
      {"OverStoredCells", {u"x", u"y", u"z", u"w"}, 1, {u"", u"B"}},
      {"PastStoredCells", {u"x", u"y"}, 0, {u"a", u"b", u"c", u"", u"e"}},
      {"EmptyPastStoredCells", {u"x", u"y"}, 3, {u"", u""}},
      {"EmptyInsideAndPast", {u"x", u"y", u"z"}, 1, {u"", u"", u""}},
      {"RowOfEmptyStrings", {u"", u""}, 0, {u"a"}},
  };
  for (const Case& c : cases) {
    TDataGrid bulk;
    TDataGrid single;
    for (TDataGrid* grid : {&bulk, &single}) {
      for (size_t i = 0; i < c.before.size(); ++i)
        grid->SetCells(static_cast<int>(i), 1, c.before[i]);
    }
    std::vector<TGridRect> bulkNotes;
    std::vector<TGridRect> singleNotes;
    bulk.AddCellsChangedListener([&](const TGridRect& r) { bulkNotes.push_back(r); });
    single.AddCellsChangedListener([&](const TGridRect& r) { singleNotes.push_back(r); });

    bulk.BeginUpdate();
    bulk.SetRowCells(c.firstCol, 1, TRowTexts(c.texts));
    bulk.EndUpdate();
    single.BeginUpdate();
    for (size_t i = 0; i < c.texts.size(); ++i) {
      single.SetCells(c.firstCol + static_cast<int>(i), 1, c.texts[i]);
    }
    single.EndUpdate();

    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 10; ++col) {
        EXPECT_EQ(bulk.Cells(col, row), single.Cells(col, row))
            << c.name << ": cell " << col << ", " << row;
      }
    }
    EXPECT_EQ(bulkNotes, singleNotes) << c.name;
  }
  TDataGrid grid;
  EXPECT_EQ(ErrorOf([&] { grid.SetRowCells(-1, 0, {u"a"}); }), msg::kArgumentOutOfRange);
}

// Cells changed in every way the grid offers (cell by cell, whole rows, rows copied from another
// store, texts taken from the grid itself) read back as a plain model of the table says, across
// rows stored densely and sparsely and across the store's compaction of rows stored anew.
TEST(DataGrid, CellsReadBackAfterManyChanges) {
  constexpr int kRows = 300;
  constexpr int kCols = 40;
  TDataGrid grid;
  std::vector<std::vector<std::u16string>> model(kRows, std::vector<std::u16string>(kCols));
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  const auto text = [&]() -> std::u16string {
    const uint32_t length = next(4) == 0 ? 0 : next(3) == 0 ? 1 + next(600) : 1 + next(6);
    return std::u16string(length, static_cast<char16_t>(u'a' + next(26)));
  };
  TCellStore other;
  for (int step = 0; step < 30000; ++step) {
    const int row = static_cast<int>(next(kRows));
    const int col = static_cast<int>(next(kCols));
    switch (next(5)) {
      case 0:
      case 1: {
        const std::u16string value = text();
        grid.SetCells(col, row, value);
        model[row][col] = value;
        break;
      }
      case 2: {  // a text of the grid itself, maybe of the same row
        const int from_row = next(2) == 0 ? row : static_cast<int>(next(kRows));
        const int from_col = static_cast<int>(next(kCols));
        grid.SetCells(col, row, grid.Cells(from_col, from_row));
        model[row][col] = model[from_row][from_col];
        break;
      }
      case 3: {  // a whole row from some column on, mostly empty or mostly full
        const bool sparse = next(2) == 0;
        std::vector<std::u16string> texts(static_cast<size_t>(kCols - col));
        for (auto& t : texts) t = sparse && next(8) != 0 ? std::u16string() : text();
        grid.SetRowCells(col, row, TRowTexts(texts));
        // As SetCells on each: an empty text empties a cell that holds one.
        for (size_t i = 0; i < texts.size(); ++i) model[row][col + static_cast<int>(i)] = texts[i];
        break;
      }
      default: {  // a row through a second store
        TRowTexts texts;
        std::vector<std::u16string> values(kCols);
        for (auto& v : values) v = next(3) == 0 ? text() : std::u16string();
        for (const auto& v : values) texts.Append(v);
        other.PutRow(7, texts);
        grid.SetRowCellsFrom(0, row, other, 7);
        // The source row's cells up to its last text; the cells after it keep theirs.
        int width = kCols;
        while (width > 0 && values[width - 1].empty()) --width;
        for (int c = 0; c < width; ++c) model[row][c] = values[c];
        break;
      }
    }
    if (step % 5000 == 0 || step == 29999) {
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols + 2; ++c) {
          ASSERT_EQ(grid.Cells(c, r), c < kCols ? model[r][c] : u"")
              << "step " << step << ", cell " << c << "," << r;
        }
      }
    }
  }
  const TDataGrid copy = grid;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) ASSERT_EQ(copy.Cells(c, r), model[r][c]);
  }
  // Rewritten rows do not pile up: the store holds little more than twice the live texts.
  size_t live = 0;
  for (const auto& r : model) {
    for (const auto& t : r) live += t.size() * 2 + 8;
  }
  EXPECT_LT(grid.CellMemoryBytes(), 2 * live + (size_t{8} << 20));
}

// What a table costs the grid, by the grid's own count of its memory, for a million cells of
// each kind the reader delivers: short numbers, empty fields among a few texts, longer texts.
TEST(DataGrid, CellsCostAFewBytesBeyondTheirCharacters) {
  struct Shape {
    const char* name;
    int rows;
    std::vector<std::u16string> row;  // every row's texts from column 0
    double bound;                     // bytes per cell that is not empty, beside a pointer per row
  };
  const std::u16string long_text(40, u'x');
  std::vector<std::u16string> mostly_empty(256);
  mostly_empty[0] = u"1";
  mostly_empty[255] = u"2";
  std::vector<std::u16string> long_texts(10, long_text);
  const std::vector<Shape> shapes = {
      {"one short number per row", 1 << 20, {u"1"}, 14},
      {"ten short numbers per row", 1 << 17, std::vector<std::u16string>(10, u"12.5"), 14},
      {"two texts among 254 empty fields", 1 << 19, mostly_empty, 14},
      {"only empty fields", 1 << 20, std::vector<std::u16string>(255), 0},
      {"texts of 40 characters", 1 << 17, long_texts, 80 + 6},
  };
  for (const Shape& shape : shapes) {
    TDataGrid grid;
    size_t filled = 0;
    for (const auto& t : shape.row) filled += t.empty() ? 0 : 1;
    for (int r = 0; r < shape.rows; ++r) grid.SetRowCells(0, r, TRowTexts(shape.row));
    const double cells = static_cast<double>(filled) * shape.rows;
    const double bytes = static_cast<double>(grid.CellMemoryBytes());
    // Empty rows cost at most the pointer to them.
    EXPECT_LE(bytes, shape.bound * cells + 8.0 * shape.rows + (8 << 20)) << shape.name;
    EXPECT_EQ(grid.Cells(0, shape.rows - 1), shape.row[0]) << shape.name;
    EXPECT_EQ(grid.Cells(static_cast<int>(shape.row.size()) - 1, shape.rows / 2), shape.row.back())
        << shape.name;
  }
}

TEST(DataGrid, CellDisplayOverridesAndFixedCells) {
  TDataGrid grid;
  grid.SetFixedFooters(1);
  grid.SetFixedRightCols(1);
  EXPECT_TRUE(grid.IsFixed(2, 9));   // footer row
  EXPECT_TRUE(grid.IsFixed(4, 3));   // right-hand fixed column
  EXPECT_FALSE(grid.IsFixed(0, 0));  // the leading fixed cells are not part of that test
  EXPECT_TRUE(grid.IsFixedCell(0, 3));
  EXPECT_TRUE(grid.IsFixedCell(2, 0));
  EXPECT_FALSE(grid.IsFixedCell(2, 3));
  EXPECT_EQ(grid.CellDisplay(2, 9).Color, clBtnFace);

  TGridFont red;
  red.Color = clRed;
  red.Italic = true;
  grid.SetCellFont(2, 3, red);
  grid.SetCellColor(2, 3, clSilver);
  grid.SetCellAlignment(2, 3, taRightJustify, vtaCenter);
  const TCellDisplay d = grid.CellDisplay(2, 3);
  EXPECT_EQ(d.Font, red);
  EXPECT_EQ(d.Color, clSilver);
  EXPECT_EQ(d.HAlign, taRightJustify);
  EXPECT_EQ(d.VAlign, vtaCenter);
  EXPECT_EQ(grid.CellDisplay(2, 4).Color, clWindow);

  EXPECT_EQ(grid.CellBorders(2, 3), TCellBorders{});
  const TCellBorders borders{.Top = true, .Bottom = true, .Pen = {clRed, 2}};
  grid.SetCellBorders(2, 3, borders);
  EXPECT_EQ(grid.CellBorders(2, 3), borders);
  EXPECT_FALSE(grid.CellRotation(2, 3).has_value());
  grid.SetCellRotation(2, 3, -90);
  EXPECT_EQ(grid.CellRotation(2, 3), -90);
}

TEST(DataGrid, FixedTestsAreTheirRowAndColumnParts) {
  // 8 real columns and 12 real rows, one of each hidden inside the fixed area.
  TDataGrid grid;
  grid.SetColCount(8);
  grid.SetRowCount(12);
  grid.SetFixedCols(2);
  grid.SetFixedRows(2);
  grid.SetFixedFooters(2);
  grid.SetFixedRightCols(1);
  grid.HideColumn(1);
  grid.HideRow(0);
  // Rows: 11 displayed (row 0 hidden), 2 fixed at the top, 2 footers (displayed 9 and 10).
  const struct {
    int row;
    bool header, footer;
  } rows[] = {{0, true, false},  {1, true, false},  {2, true, false}, {3, false, false},
              {9, false, false}, {10, false, true}, {11, false, true}};
  for (const auto& c : rows) {
    EXPECT_EQ(grid.IsHeaderRow(c.row), c.header) << c.row;
    EXPECT_EQ(grid.IsFooterRow(c.row), c.footer) << c.row;
  }
  // Columns: 7 displayed (column 1 hidden), 2 fixed at the left, 1 at the right (displayed 6).
  const struct {
    int col;
    bool header, right;
  } cols[] = {{0, true, false},  {1, true, false},  {2, true, false},
              {3, false, false}, {6, false, false}, {7, false, true}};
  for (const auto& c : cols) {
    EXPECT_EQ(grid.IsHeaderCol(c.col), c.header) << c.col;
    EXPECT_EQ(grid.IsRightFixedCol(c.col), c.right) << c.col;
  }
  EXPECT_FALSE(grid.HasCellStyle(3, 3));
  grid.SetCellRotation(3, 3, 45);
  EXPECT_TRUE(grid.HasCellStyle(3, 3));
  EXPECT_FALSE(grid.HasCellStyle(3, 4));
}

TEST(DataGrid, MergedBlocksAndReadOnlyCells) {
  TDataGrid grid;
  EXPECT_EQ(grid.CellProperties(1, 1), nullptr);
  grid.SetReadOnly(2, 2, true);
  grid.MergeCells(1, 1, 2, 2);
  const TCellProperties* base = grid.CellProperties(1, 1);
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(base->IsBaseCell);
  EXPECT_EQ(base->CellSpanX, 1);
  EXPECT_EQ(base->CellSpanY, 1);
  const TCellProperties* inner = grid.CellProperties(2, 2);
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(inner->IsBaseCell);
  EXPECT_EQ(inner->BaseCol, 1);
  EXPECT_EQ(inner->BaseRow, 1);
  EXPECT_TRUE(grid.ReadOnly(2, 2));
  EXPECT_TRUE(grid.IsMergedCell(2, 1));
  EXPECT_FALSE(grid.IsMergedCell(3, 1));

  // A block over part of the first splits it.
  grid.MergeCells(2, 2, 2, 1);
  EXPECT_FALSE(grid.IsMergedCell(1, 1));
  EXPECT_FALSE(grid.HasCellProperties(2, 1));
  EXPECT_TRUE(grid.IsMergedCell(3, 2));
  EXPECT_EQ(grid.CellProperties(2, 2)->CellSpanX, 1);
  EXPECT_TRUE(grid.ReadOnly(2, 2));

  grid.SplitCell(3, 2);
  EXPECT_FALSE(grid.IsMergedCell(2, 2));
  EXPECT_TRUE(grid.ReadOnly(2, 2));  // a split keeps protection
  EXPECT_FALSE(grid.HasCellProperties(3, 2));

  EXPECT_EQ(ErrorOf([&] { grid.MergeCells(0, 0, 0, 1); }), msg::kArgumentOutOfRange);
}

TEST(DataGrid, Comments) {
  TDataGrid grid;
  EXPECT_FALSE(grid.HasComment(1, 1));
  grid.SetComment(1, 1, u"note");
  EXPECT_EQ(grid.Comment(1, 1), u"note");
  grid.SetComment(1, 1, u"");
  EXPECT_FALSE(grid.HasComment(1, 1));
}

TEST(DataGrid, ExtractLink) {
  struct Case {
    const char16_t* text;
    bool urlShow;
    const char16_t* address;
    const char16_t* description;
  };
  const std::vector<Case> cases = {
      {u"see HTTP://Example.com/A?b=1 now", false, u"http://example.com/a?b=1 now", u""},
      {u"<a href=\"https://x.org/P\">X Org</a>", false, u"https://x.org/p", u"X Org"},
      {u"http://a.org and file://c:/x", false, u"file://c:/x", u""},  // scheme order
      {u"mail 'mailto:Bob@x.org' please", false, u"mailto:bob@x.org", u""},
      {u"WWW.x.org", true, u"WWW.x.org", u"WWW.x.org"},
      {u"WWW.x.org", false, u"", u""},
      {u"no link", true, u"", u""},
  };
  for (const Case& c : cases) {
    TDataGrid grid;
    grid.URLShow = c.urlShow;
    const TGridLink link = grid.ExtractLink(c.text);
    EXPECT_EQ(link.Address, c.address) << Utf16ToUtf8(c.text);
    EXPECT_EQ(link.Description, c.description) << Utf16ToUtf8(c.text);
  }
}

TEST(DataGrid, LoadOrigin) {
  struct Case {
    bool fixedCells, fixedCols, fixedRows;
    int col, row;
  };
  const std::vector<Case> cases = {
      {true, false, false, 0, 0}, {true, false, true, 0, 0},  {false, false, false, 2, 1},
      {false, true, false, 0, 1}, {false, false, true, 2, 0},
  };
  for (const Case& c : cases) {
    TDataGrid grid;
    grid.SetFixedCols(2);
    grid.SaveFixedCells = c.fixedCells;
    grid.SaveFixedCols = c.fixedCols;
    grid.SaveFixedRows = c.fixedRows;
    EXPECT_EQ(grid.SaveStartCol(), c.col);
    EXPECT_EQ(grid.SaveStartRow(), c.row);
  }
}

TEST(SystemColors, ResolveThroughTheTable) {
  EXPECT_EQ(ResolveColor(clWindow), 0xFFFFFFu);
  EXPECT_EQ(ResolveColor(clWindowText), 0x000000u);
  EXPECT_EQ(ResolveColor(clBtnFace), 0xF0F0F0u);
  EXPECT_EQ(ResolveColor(clHighlight), RGBColor(0, 120, 215));
  EXPECT_EQ(ResolveColor(SystemColor(sci_InfoBk)), RGBColor(255, 255, 225));
  EXPECT_EQ(ResolveColor(clSilver), 0xC0C0C0u);
  EXPECT_EQ(ResolveColor(RGBColor(1, 2, 3)), 0x030201u);
  EXPECT_EQ(ResolveColor(clNone), 0xFFFFFFu);
  EXPECT_EQ(ResolveColor(kSystemColorFlag | 99), clBlack);  // no such system colour
  EXPECT_EQ(GetRValue(RGBColor(1, 2, 3)), 1);
  EXPECT_EQ(GetBValue(RGBColor(1, 2, 3)), 3);
}

}  // namespace
}  // namespace quarvel
