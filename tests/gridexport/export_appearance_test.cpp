// What the grid shows becomes cell formats, sizes, page settings and hyperlinks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gridexport/export_fixture.h"
#include "xls/records/workbook_globals.h"
#include "xls/sheets/workbook.h"

namespace quarvel::testing {
namespace {

using ExportAppearance = ExportTest;

// Only the styles are compared, so a side whose style is none passes whatever colour index it
// holds.
void ExpectNoBorders(const TXlsBorders& b) {
  EXPECT_EQ(b.Top.Style, fbs_None);
  EXPECT_EQ(b.Left.Style, fbs_None);
  EXPECT_EQ(b.Right.Style, fbs_None);
  EXPECT_EQ(b.Bottom.Style, fbs_None);
}

// Tries palette positions 1 to 56 in order and returns the first whose colour equals the given
// one. It returns 0 when none matches; the loop never tries 0, so tests use it to assert that a
// colour is absent.
int PositionOf(const TXLSFile& file, uint32_t color) {
  for (int position = 1; position <= 56; ++position) {
    if (file.GetColorPalette(position) == color) return position;
  }
  return 0;
}

TEST_F(ExportAppearance, FontsAreTheGridsWithTheFixedRowBold) {
  FillGrid(grid_);
  grid_.SetCellFont(2, 1,
                    TGridFont{.Name = u"Courier New",
                              .Height = -16,
                              .Color = clRed,
                              .Italic = true,
                              .Underline = true,
                              .StrikeOut = true});
  // Start row 0 exports the fixed row 0 as sheet row 1 and shifts every data row down by one, so
  // grid cell column 2, row 1 is read back at sheet row 2, column 2. Grid calls take (column,
  // row), while FormatOf takes (row, column).
  exporter_.SetGridStartRow(0);
  auto file = ExportAndOpen();
  // The fixed row takes the grid's font in bold with colour index 1. The plain data cell below
  // takes the same font and size, without style or underline.
  const TXlsFont header = FormatOf(*file, 1, 1).Font;
  EXPECT_EQ(header.Name, u"Tahoma");
  EXPECT_EQ(header.Size20, 165);
  EXPECT_EQ(header.Style, flsBold);
  EXPECT_EQ(header.ColorIndex, 1);
  const TXlsFont data = FormatOf(*file, 2, 1).Font;
  EXPECT_EQ(data.Name, u"Tahoma");
  EXPECT_EQ(data.Size20, 165);
  EXPECT_EQ(data.Style, 0);
  EXPECT_EQ(data.Underline, fu_None);
  // The cell's own font wins. A height of -16 is expected as 240. Italic and strike-out become
  // style flags, while underline goes to its own field. Red maps to palette position 3, as in the
  // border tests below.
  const TXlsFont own = FormatOf(*file, 2, 2).Font;
  EXPECT_EQ(own.Name, u"Courier New");
  EXPECT_EQ(own.Size20, 240);
  EXPECT_EQ(own.Style, flsItalic | flsStrikeOut);
  EXPECT_EQ(own.Underline, fu_Single);
  EXPECT_EQ(own.ColorIndex, 3);
}

// White, whether set directly or through clWindow, keeps fill pattern 1. Silver gets pattern 2,
// the solid fill, with silver's palette position as its foreground.
TEST_F(ExportAppearance, BackgroundsBecomeSolidFillsExceptWhite) {
  grid_.SetCellColor(1, 1, clWhite);
  grid_.SetCellColor(2, 1, clSilver);
  grid_.SetCellColor(3, 1, clWindow);  // resolves to white
  grid_.SetCellColor(4, 1, RGBColor(0, 0, 130));
  grid_.SetCellAlignment(2, 1, taRightJustify, vtaCenter);
  grid_.SetCellAlignment(3, 1, taCenter, vtaBottom);
  auto file = ExportAndOpen();
  EXPECT_EQ(FormatOf(*file, 1, 1).FillPattern.Pattern, 1);
  EXPECT_EQ(FormatOf(*file, 1, 3).FillPattern.Pattern, 1);
  const TXlsFillPattern silver = FormatOf(*file, 1, 2).FillPattern;
  EXPECT_EQ(silver.Pattern, 2);
  EXPECT_EQ(silver.FgColorIndex, PositionOf(*file, clSilver));
  // A colour missing from the palette takes a near entry: RGB(0, 0, 130) is expected at the
  // position of RGB(0, 0, 128).
  const TXlsFillPattern navy = FormatOf(*file, 1, 4).FillPattern;
  EXPECT_EQ(navy.FgColorIndex, PositionOf(*file, RGBColor(0, 0, 128)));
  // Sheet cell (1, 1) has no alignment set, so it keeps left and top. The two set cells show that
  // right/center and center/bottom map to their sheet counterparts.
  EXPECT_EQ(FormatOf(*file, 1, 1).HAlignment, fha_left);
  EXPECT_EQ(FormatOf(*file, 1, 1).VAlignment, fva_top);
  EXPECT_EQ(FormatOf(*file, 1, 2).HAlignment, fha_right);
  EXPECT_EQ(FormatOf(*file, 1, 2).VAlignment, fva_center);
  EXPECT_EQ(FormatOf(*file, 1, 3).HAlignment, fha_center);
  EXPECT_EQ(FormatOf(*file, 1, 3).VAlignment, fva_bottom);
}

TEST_F(ExportAppearance, NewColourRedefinesAnUnusedPaletteEntryOnceWithoutTheStandardPalette) {
  const TColor orange = RGBColor(255, 128, 0);
  grid_.SetCellColor(1, 1, orange);
  grid_.SetCellColor(1, 2, orange);
  // With the standard palette the orange is not added, so PositionOf finds it nowhere and returns
  // 0.
  auto standard = ExportAndOpen();
  EXPECT_EQ(PositionOf(*standard, orange), 0);

  // Without the standard palette an entry is redefined to orange. Both orange cells, grid (1, 1)
  // and (1, 2), read back the same position, so the colour is stored only once.
  exporter_.Options.UseExcelStandardColorPalette = false;
  auto own = ExportAndOpen();
  const int position = FormatOf(*own, 1, 1).FillPattern.FgColorIndex;
  EXPECT_EQ(own->GetColorPalette(position), orange);
  EXPECT_EQ(FormatOf(*own, 2, 1).FillPattern.FgColorIndex, position);
  EXPECT_EQ(FormatOf(*own, 1, 2).FillPattern.Pattern, 1) << "white needs no colour";
}

TEST_F(ExportAppearance, BordersCarryIntoTheCellBelowAndTheCellToTheRight) {
  grid_.SetCellBorders(1, 1, TCellBorders{.Right = true, .Bottom = true, .Pen = {clRed, 3}});
  grid_.SetCellBorders(3, 3, TCellBorders{.Top = true, .Left = true, .Pen = {clBlue, 1}});
  auto file = ExportAndOpen();
  const TXlsBorders own = FormatOf(*file, 1, 1).Borders;
  EXPECT_EQ(own.Bottom, (TXlsOneBorder{fbs_Thin, 3})) << "every border is thin";
  EXPECT_EQ(own.Right, (TXlsOneBorder{fbs_Thin, 3}));
  EXPECT_EQ(own.Top.Style, fbs_None);
  // The red right and bottom borders of sheet (1, 1) reappear as the top of the cell below and the
  // left of the cell to the right. At (3, 1) and (1, 3), two cells away, nothing is carried.
  EXPECT_EQ(FormatOf(*file, 2, 1).Borders.Top, (TXlsOneBorder{fbs_Thin, 3}));
  EXPECT_EQ(FormatOf(*file, 1, 2).Borders.Left, (TXlsOneBorder{fbs_Thin, 3}));
  EXPECT_EQ(FormatOf(*file, 3, 1).Borders.Top.Style, fbs_None) << "only the next cell";
  EXPECT_EQ(FormatOf(*file, 1, 3).Borders.Left.Style, fbs_None);
  // Top and left borders are written on the cell itself. The blue pen is expected at palette
  // position 5, and its width of 1 still gives a thin line.
  EXPECT_EQ(FormatOf(*file, 3, 3).Borders.Top, (TXlsOneBorder{fbs_Thin, 5}));
  EXPECT_EQ(FormatOf(*file, 3, 3).Borders.Left, (TXlsOneBorder{fbs_Thin, 5}));
  // Sheet (2, 2) touches neither bordered cell, so no side is drawn.
  ExpectNoBorders(FormatOf(*file, 2, 2).Borders);
}

TEST_F(ExportAppearance, MergedBlockCarriesItsBordersPastItsWidth) {
  // The block spans grid columns 1 and 2 of row 1. Its right border therefore lands on sheet
  // column 3, and its bottom border lands on both cells below it, (2, 1) and (2, 2).
  grid_.MergeCells(1, 1, 2, 1);
  grid_.SetCellBorders(1, 1, TCellBorders{.Right = true, .Bottom = true, .Pen = {clRed, 1}});
  auto file = ExportAndOpen();
  EXPECT_EQ(FormatOf(*file, 1, 3).Borders.Left, (TXlsOneBorder{fbs_Thin, 3}));
  EXPECT_EQ(FormatOf(*file, 2, 1).Borders.Top, (TXlsOneBorder{fbs_Thin, 3}));
  EXPECT_EQ(FormatOf(*file, 2, 2).Borders.Top, (TXlsOneBorder{fbs_Thin, 3}));
}

TEST_F(ExportAppearance, MergedBlockTakesTheRightBorderOfTheCellToItsLeft) {
  // Row 2: a cell with a blue right border, then a block over columns 2 and 3. In row 1 the cell
  // in column 2 has a red right border, which belongs to column 3 of row 1 only.
  grid_.SetCellBorders(2, 1, TCellBorders{.Right = true, .Pen = {clRed, 1}});
  grid_.SetCellBorders(1, 2, TCellBorders{.Right = true, .Pen = {clBlue, 1}});
  grid_.MergeCells(2, 2, 2, 1);
  auto file = ExportAndOpen();
  // The red right border of grid column 2, row 1 reaches only sheet (1, 3). It does not leak into
  // the block in row 2.
  EXPECT_EQ(FormatOf(*file, 1, 3).Borders.Left, (TXlsOneBorder{fbs_Thin, 3}));
  // The blue right border of grid (1, 2) becomes the block's left side. Sheet (2, 3) lies inside
  // the block and shares its format, so it shows the same side.
  EXPECT_EQ(FormatOf(*file, 2, 2).Borders.Left, (TXlsOneBorder{fbs_Thin, 5}));
  EXPECT_EQ(FormatOf(*file, 2, 3).Borders.Left, (TXlsOneBorder{fbs_Thin, 5})) << "block format";
}

// With hard borders each cell gets thin silver lines on all four sides. A grid line width of 0
// turns them off again.
TEST_F(ExportAppearance, HardBordersDrawTheGridLines) {
  exporter_.Options.ExportHardBorders = true;
  auto file = ExportAndOpen();
  const TXlsOneBorder line{fbs_Thin, PositionOf(*file, clSilver)};
  const TXlsBorders b = FormatOf(*file, 2, 2).Borders;
  EXPECT_EQ(b.Top, line);
  EXPECT_EQ(b.Left, line);
  EXPECT_EQ(b.Right, line);
  EXPECT_EQ(b.Bottom, line);

  grid_.GridLineWidth = 0;
  ExpectNoBorders(FormatOf(*ExportAndOpen(), 2, 2).Borders);
}

// A rotation of -90 is expected as 180, and 45 stays 45. 180 and -360 are not carried over, so
// those cells keep the start format's rotation of 0.
TEST_F(ExportAppearance, RotatedCellsGetTheWorkbookRotation) {
  grid_.SetCellRotation(1, 1, -90);
  grid_.SetCellRotation(2, 1, 45);
  grid_.SetCellRotation(3, 1, 180);
  grid_.SetCellRotation(4, 1, -360);
  auto file = ExportAndOpen();
  EXPECT_EQ(FormatOf(*file, 1, 1).Rotation, 180);
  EXPECT_EQ(FormatOf(*file, 1, 2).Rotation, 45);
  EXPECT_EQ(FormatOf(*file, 1, 3).Rotation, 0) << "the start format's";
  EXPECT_EQ(FormatOf(*file, 1, 4).Rotation, 0);
}

// SetRowHeights takes (row, pixels). Default rows read back 300, a 1-pixel row reads back as 0 and
// a 40-pixel row as 570. Each of the four columns reads back 4608.
TEST_F(ExportAppearance, RowHeightsAndColumnWidthsFromPixels) {
  grid_.SetRowHeights(2, 1);
  grid_.SetRowHeights(3, 40);
  auto file = ExportAndOpen();
  EXPECT_EQ(file->GetRowHeight(1), 300);
  EXPECT_EQ(file->GetRowHeight(2), 0);
  EXPECT_EQ(file->GetRowHeight(3), 570);
  for (int col = 1; col <= 4; ++col) EXPECT_EQ(file->GetColumnWidth(col), 4608) << col;

  // Exporting cell margins raises the default row height from 300 to 330.
  exporter_.Options.ExportCellMargins = true;
  EXPECT_EQ(ExportAndOpen()->GetRowHeight(1), 330);
}

// Two fixed rows with RepeatFixedRows create exactly one Print_Titles name, for sheet 0. The date
// placed bottom right becomes a footer in the right section, in size 8 and the grid font Tahoma,
// with the date code; the header stays empty.
TEST_F(ExportAppearance, PageSetupHeaderAndPrintTitles) {
  grid_.SetFixedRows(2);
  grid_.PrintSettings.RepeatFixedRows = true;
  grid_.PrintSettings.Orientation = poLandscape;
  grid_.PrintSettings.Date = ppBottomRight;
  exporter_.Options.ExportSummaryRowsBelowDetail = true;
  auto file = ExportAndOpen();
  // The scale stays at 100, landscape clears both bits of mask 6, and summary rows and columns
  // both read as placed after the detail.
  EXPECT_EQ(file->GetPrintScale(), 100);
  EXPECT_EQ(file->GetPrintOptions() & 6, 0) << "landscape, printer settings kept";
  EXPECT_EQ(file->GetPageFooter(), u"&R&8&\"Tahoma\"&D");
  EXPECT_EQ(file->GetPageHeader(), u"");
  EXPECT_TRUE(file->GetOutlineSummaryRowsBelowDetail());
  EXPECT_TRUE(file->GetOutlineSummaryColsRightOfDetail());
  const TNameRecordList& names = file->Workbook().FGlobals->FNames;
  ASSERT_EQ(names.Count(), 1u);
  EXPECT_EQ(names[0]->Name(), u"Print_Titles");
  EXPECT_EQ(names[0]->RangeSheet(), 0);

  // Portrait sets the bit of value 2 within the mask. Without repeated fixed rows, no name is
  // defined.
  grid_.PrintSettings.Orientation = poPortrait;
  grid_.PrintSettings.RepeatFixedRows = false;
  auto portrait = ExportAndOpen();
  EXPECT_EQ(portrait->GetPrintOptions() & 6, 2);
  EXPECT_EQ(portrait->Workbook().FGlobals->FNames.Count(), 0u);

  // With print options off the footer is empty, even though the date placement is still set.
  exporter_.Options.ExportPrintOptions = false;
  EXPECT_EQ(ExportAndOpen()->GetPageFooter(), u"");
}

TEST_F(ExportAppearance, CellsThatChangeTheirFormatLeaveTheNextCellsAlone) {
  // Plain cells share one look; cells between them that change theirs (a link, a line break,
  // a font, a border) must not pass any of it on to the plain cell after them.
  FillGrid(grid_);
  // In sheet (row, column) terms: a link at (2, 1), a two-line text at (2, 3), a bold font at (3,
  // 1), a silver fill at (3, 3), borders at (4, 1), a formula at (4, 3), a rotation at (6, 1), and
  // a block over (6, 2) and (6, 3).
  grid_.SetCells(1, 2, u"http://example.com/a");
  grid_.SetCells(3, 2, u"two\nlines");
  grid_.SetCellFont(1, 3, TGridFont{.Name = u"Courier New", .Height = -16, .Bold = true});
  grid_.SetCellColor(3, 3, clSilver);
  grid_.SetCellBorders(1, 4, TCellBorders{.Right = true, .Bottom = true, .Pen = {clRed, 1}});
  grid_.SetCells(3, 4, u"=1+2");
  grid_.SetCellRotation(1, 6, 45);
  grid_.MergeCells(2, 6, 2, 1);
  auto file = ExportAndOpen();
  // Sheet (1, 2), grid column 2 of row 1, has nothing set and serves as the reference plain
  // format.
  const TXlsFormat plain = FormatOf(*file, 1, 2);
  EXPECT_EQ(FormatOf(*file, 2, 1).Font.Underline, fu_Single);
  EXPECT_TRUE(FormatOf(*file, 2, 3).WrapText);
  EXPECT_EQ(FormatOf(*file, 3, 1).Font.Name, u"Courier New");
  EXPECT_EQ(FormatOf(*file, 3, 3).FillPattern.Pattern, 2);
  EXPECT_EQ(FormatOf(*file, 6, 1).Rotation, 45);
  // Sheet (row, column) pairs of plain cells, each placed after a changed cell. Every one must
  // equal the reference format exactly.
  const struct {
    int row, col;
  } after[] = {{2, 2}, {2, 4}, {3, 2}, {3, 4}, {4, 4}, {5, 3}, {6, 4}, {7, 1}};
  for (const auto& cell : after) {
    EXPECT_EQ(FormatOf(*file, cell.row, cell.col), plain) << cell.row << "," << cell.col;
  }
  // The two cells that receive the carried red border, (4, 2) on the left and (5, 1) on top, are
  // kept out of the list because their borders differ.
  EXPECT_EQ(FormatOf(*file, 4, 2).Borders.Left, (TXlsOneBorder{fbs_Thin, 3}));
  EXPECT_EQ(FormatOf(*file, 5, 1).Borders.Top, (TXlsOneBorder{fbs_Thin, 3}));
  // The formula cell is compared by font only.
  EXPECT_EQ(FormatOf(*file, 4, 3).Font, plain.Font) << "formula cell";
}

TEST_F(ExportAppearance, LinksBecomeHyperlinksWithTheUrlFont) {
  const std::vector<std::u16string> texts = {
      u"see http://example.com/A",
      u"https://example.org",
      u"mailto:someone@example.com",
      u"<a href=\"http://example.net/x\">Example</a>",
      u"file://server/share/a.txt",
      u"odd://thing",
      u"plain",
      u"at 10:15 mail: no link:/ here",
  };
  grid_.SetRowCount(static_cast<int>(texts.size()) + 1);
  for (size_t i = 0; i < texts.size(); ++i) grid_.SetCells(1, static_cast<int>(i) + 1, texts[i]);
  auto file = ExportAndOpen();
  ASSERT_EQ(file->HyperLinkCount(), 5);
  // Links are numbered from 1 in row order, and each covers only its own cell. The link found
  // inside the first text is expected in lower case, while the cell keeps the text unchanged. The
  // anchor tag gives its href as the link and its inner text as both description and cell text.
  const std::vector<std::pair<THyperLinkType, std::u16string>> links = {
      {hl_URL, u"http://example.com/a"},
      {hl_URL, u"https://example.org"},
      {hl_URL, u"mailto:someone@example.com"},
      {hl_URL, u"http://example.net/x"},
      {hl_LocalFile, u"file://server/share/a.txt"},
  };
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    const THyperLink link = file->GetHyperLink(i);
    EXPECT_EQ(link.LinkType, links[static_cast<size_t>(i) - 1].first);
    EXPECT_EQ(link.Text, links[static_cast<size_t>(i) - 1].second);
    EXPECT_EQ(file->GetHyperLinkCellRange(i), (TXlsCellRange{1, i, 1, i}));
  }
  EXPECT_EQ(file->GetHyperLink(4).Description, u"Example");
  EXPECT_EQ(StringAt(*file, 4, 1), u"Example");
  EXPECT_EQ(StringAt(*file, 1, 1), texts[0]);
  // Rows 1 to 6, the unknown scheme included, get the blue underlined link font. Plain text, and
  // text with colons but no scheme, get neither.
  const int blue = PositionOf(*file, clBlue);
  for (int row = 1; row <= 6; ++row) {
    EXPECT_EQ(FormatOf(*file, row, 1).Font.Underline, fu_Single) << row;
    EXPECT_EQ(FormatOf(*file, row, 1).Font.ColorIndex, blue) << row;
  }
  EXPECT_EQ(FormatOf(*file, 7, 1).Font.Underline, fu_None);
  EXPECT_EQ(FormatOf(*file, 8, 1).Font.Underline, fu_None) << "colons without a link";

  // hleNone writes no links and no link font.
  exporter_.Options.ExportHyperlinks = hleNone;
  auto none = ExportAndOpen();
  EXPECT_EQ(none->HyperLinkCount(), 0);
  EXPECT_EQ(FormatOf(*none, 1, 1).Font.Underline, fu_None);
}

TEST_F(ExportAppearance, SpreadsheetNumberModeTakesTheFloatFormat) {
  grid_.SetCells(1, 1, u"1.5");
  // Spreadsheet mode applies FloatFormat as the cell's number format. The event replaces it for
  // grid column 2, which is read back at sheet (1, 2).
  grid_.NumberFormatMode = nfmSpreadsheet;
  grid_.FloatFormat = u"0.000";
  grid_.OnGetFloatFormat = [](int col, int, std::u16string& format) {
    if (col == 2) format = u"#,##0";
  };
  auto file = ExportAndOpen();
  EXPECT_EQ(FormatOf(*file, 1, 1).Format, u"0.000");
  EXPECT_EQ(FormatOf(*file, 1, 2).Format, u"#,##0");
}

TEST_F(ExportAppearance, FixedFootersUseTheFixedColour) {
  // Sheet row 9 is expected to be the footer and takes the fixed colour, while row 8 above it
  // keeps no fill.
  grid_.SetFixedFooters(1);
  grid_.FixedColor = clSilver;
  auto file = ExportAndOpen();
  EXPECT_EQ(FormatOf(*file, 9, 1).FillPattern.FgColorIndex, PositionOf(*file, clSilver));
  EXPECT_EQ(FormatOf(*file, 8, 1).FillPattern.Pattern, 1);
  // With a gradient set, the footer takes red, palette position 3, instead of silver.
  grid_.FixedGradientTo = clRed;
  EXPECT_EQ(FormatOf(*ExportAndOpen(), 9, 1).FillPattern.FgColorIndex, 3);
}

}  // namespace
}  // namespace quarvel::testing
