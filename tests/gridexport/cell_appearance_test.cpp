// Colours to palette positions, rotation, font sizes, pixel sizes, print titles and header codes.

#include "gridexport/cell_appearance.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/utf.h"
#include "xls/adapter/xls_file.h"

namespace quarvel::testing {
namespace {

// Reads the 56 palette entries in order, so index i of the result holds position i + 1; comparing
// two reads shows whether any entry was redefined.
std::vector<uint32_t> Palette(const TXLSFile& file) {
  std::vector<uint32_t> colors;
  for (int position = 1; position <= 56; ++position)
    colors.push_back(file.GetColorPalette(position));
  return colors;
}

// Returns the first position that holds the colour, so a colour listed twice gives the earlier
// position. It returns 0 when no position holds it, a value Match never returns.
int PositionOf(const TXLSFile& file, uint32_t color) {
  for (int position = 1; position <= 56; ++position) {
    if (file.GetColorPalette(position) == color) return position;
  }
  return 0;
}

TEST(PaletteMatch, ExactColoursNearestColoursAndSystemColours) {
  TXLSFile file;
  file.NewFile(1);
  const std::vector<uint32_t> before = Palette(file);
  // With false the matcher may only pick existing entries: an exact colour, a system colour
  // resolved to its RGB value, or else the nearest entry.
  TPaletteMatcher matcher(file, false);
  EXPECT_EQ(matcher.Match(clBlack), 1);
  EXPECT_EQ(matcher.Match(clWhite), 2);
  EXPECT_EQ(matcher.Match(clRed), 3);
  EXPECT_EQ(matcher.Match(clSilver), PositionOf(file, clSilver));
  EXPECT_EQ(matcher.Match(clWindow), 2) << "the window colour resolves to white";
  EXPECT_EQ(matcher.Match(clWindowText), 1);
  // The colour differs from red (255, 0, 0) by only 5, 5 and 3 per channel, so red at position 3
  // is the nearest entry.
  EXPECT_EQ(matcher.Match(RGBColor(250, 5, 3)), 3) << "nearest: red";
  // Yellow stands at two positions; the earlier one wins.
  EXPECT_EQ(matcher.Match(clYellow), PositionOf(file, clYellow));
  // Position 56 is never chosen, even for its own colour.
  EXPECT_NE(matcher.Match(before[55]), 56);
  // Matching only reads the palette, so the whole palette must equal the copy taken before the
  // matcher existed.
  EXPECT_EQ(Palette(file), before) << "the standard palette stays";
}

TEST(PaletteMatch, UnusedEntryIsRedefinedForANewColourAndReusedForTheSame) {
  TXLSFile file;
  file.NewFile(1);
  const std::vector<bool> used = file.GetUsedPaletteColors();
  const std::vector<uint32_t> before = Palette(file);
  // With true, a colour that has no exact entry may claim a palette position that no format uses,
  // instead of falling back to the nearest colour.
  TPaletteMatcher matcher(file, true);
  const TColor orange = RGBColor(255, 128, 0);
  ASSERT_EQ(PositionOf(file, orange), 0) << "orange is not in the standard palette";

  // The matcher keeps its redefinitions for the caller to make in the workbook.
  const auto make_changes = [&] {
    // TakeChanges hands over the pending redefinitions and starts a new list. The later use below
    // therefore returns only the newer colour, not orange again.
    const std::vector<std::pair<int, uint32_t>> changes = matcher.TakeChanges();
    for (const auto& [at, color] : changes) file.SetColorPalette(at, color);
    return changes;
  };
  const int position = matcher.Match(orange);
  // The redefined position lies between 3 and 55, after black and white and before position 56.
  ASSERT_GE(position, 3);
  ASSERT_LE(position, 55);
  // GetUsedPaletteColors is indexed by the position itself, so used[position] is the flag for that
  // entry.
  EXPECT_FALSE(used[static_cast<size_t>(position)]) << "only an entry no format uses";
  EXPECT_EQ(Palette(file), before) << "the matcher writes nothing itself";
  EXPECT_EQ(matcher.Match(orange), position);
  EXPECT_EQ(make_changes(), (std::vector<std::pair<int, uint32_t>>{{position, orange}}))
      << "one redefinition, reused for the same colour";
  EXPECT_EQ(file.GetColorPalette(position), orange);
  std::vector<uint32_t> after = Palette(file);
  // Puts the one redefined entry back into the copy at index position - 1, so the rest can be
  // compared in one go.
  after[static_cast<size_t>(position) - 1] = before[static_cast<size_t>(position) - 1];
  EXPECT_EQ(after, before) << "no other entry changes";

  // Exact hits stay exact; black and white are never taken.
  EXPECT_EQ(matcher.Match(clBlack), 1);
  EXPECT_EQ(matcher.Match(clRed), 3);
  const TColor other = RGBColor(1, 2, 250);
  const int second = matcher.Match(other);
  // The first redefined entry now holds orange and counts as taken, so a second new colour claims
  // a different position.
  EXPECT_NE(second, position);
  EXPECT_EQ(make_changes(), (std::vector<std::pair<int, uint32_t>>{{second, other}}));
  EXPECT_EQ(file.GetColorPalette(second), other);
}

TEST(CellRotation, GridAnglesBecomeWorkbookRotations) {
  struct Case {
    int Angle;
    std::optional<int> Rotation;
  };
  // Angles are first brought into 0..359, so 450 acts as 90 and -45 as 315. From 0 to 90 the value
  // is kept, 270 to 359 map to 450 minus the angle (300 gives 150), and 91 to 269 have no workbook
  // rotation.
  const Case cases[] = {
      {0, 0},
      {45, 45},
      {90, 90},
      {91, std::nullopt},
      {180, std::nullopt},
      {269, std::nullopt},
      {270, 180},
      {300, 150},
      {359, 91},
      {360, 0},
      {450, 90},
      {-90, 180},
      {-45, 135},
      // A negative multiple of 360 is no rotation at all.
      {-360, 0},
      {-720, 0},
      {INT_MIN, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<uint8_t> got = RotationForAngle(c.Angle);
    // Converts the uint8_t result to optional<int> so it compares directly with the int
    // expectations.
    EXPECT_EQ(got ? std::optional<int>(*got) : std::nullopt, c.Rotation) << c.Angle;
  }
}

TEST(CellSizes, FontHeightsRowHeightsAndColumnWidths) {
  // Heights are pixels, given negative as for a font. The results match 96 pixels per inch when
  // none is given: 11 px is 11 × 72 / 96 = 8.25 pt, or 165 twentieths of a point.
  EXPECT_EQ(FontSize20(TGridFont{.Name = u"Tahoma", .Height = -11}), 165);
  EXPECT_EQ(FontSize20(TGridFont{.Height = -16}), 240);
  // At 120 pixels per inch, 16 px is 16 × 72 / 120 = 9.6 pt, or 192 twentieths. A resolution of 0
  // gives the same 240 as the default.
  EXPECT_EQ(FontSize20(TGridFont{.Height = -16, .PixelsPerInch = 120}), 192);
  EXPECT_EQ(FontSize20(TGridFont{.Height = -16, .PixelsPerInch = 0}), 240);
  EXPECT_EQ(FontSize20(TGridFont{.Height = 16}), 240) << "a cell height is no negative size";

  // The second argument is taken off the pixel height, then 15 twips are counted per pixel: (22 -
  // 2) × 15 = 300. A height of 1 - 2 is clamped to 0.
  EXPECT_EQ(RowHeightTwips(22, 2), 300);
  EXPECT_EQ(RowHeightTwips(22, 0), 330);
  EXPECT_EQ(RowHeightTwips(3, 2), 15);
  EXPECT_EQ(RowHeightTwips(1, 2), 0) << "never negative";
  // Widths are in 1/256 of a 7-pixel character: 126 / 7 = 18 characters, or 4608. One pixel gives
  // 256 / 7 ≈ 36.6, rounded to 37.
  EXPECT_EQ(ColumnWidthUnits(126), 4608);
  EXPECT_EQ(ColumnWidthUnits(7), 256);
  EXPECT_EQ(ColumnWidthUnits(1), 37);
  EXPECT_EQ(ColumnWidthUnits(0), 0);
}

TEST(PrintTitles, FormulaOfFixedRowsAndColumns) {
  // Fixed rows span every column from A to IV, and fixed columns every row from 1 to 65536. When
  // both are given they are joined by ", ", and 27 columns end at AA. With neither, the result is
  // an empty text.
  EXPECT_EQ(PrintTitlesFormula(2, 0), u"=$A$1:$IV$2");
  EXPECT_EQ(PrintTitlesFormula(0, 1), u"=$A$1:$A$65536");
  EXPECT_EQ(PrintTitlesFormula(1, 27), u"=$A$1:$IV$1, $A$1:$AA$65536");
  EXPECT_EQ(PrintTitlesFormula(0, 0), u"");
}

TEST(HeaderFooter, PrintItemsGoToTheirSlotsWithTheFontCode) {
  TPrintSettings print;
  print.HeaderFont = TGridFont{.Name = u"Tahoma", .Height = -11, .Color = clWindowText};
  print.FooterFont = TGridFont{.Name = u"Arial",
                               .Height = -16,
                               .Color = clRed,
                               .Bold = true,
                               .Italic = true,
                               .Underline = true,
                               .StrikeOut = true};
  // With no item placed in any slot, both texts stay empty whatever the fonts are.
  EXPECT_EQ(BuildHeaderFooter(print).Header, u"");
  EXPECT_EQ(BuildHeaderFooter(print).Footer, u"");

  print.Time = ppTopLeft;
  print.Date = ppTopLeft;
  print.Title = ppTopRight;
  print.TitleText = u"R&D";
  print.TitleLines = {u"R&D", u"second"};
  print.PageNr = ppBottomCenter;
  print.PagePrefix = u"Page&";
  print.PageNumSep = u"of";
  print.PageSuffix = u".";
  const THeaderFooter texts = BuildHeaderFooter(print);
  // Each slot starts with &L, &C or &R, then the size in points (8 for a height of -11) and the
  // quoted face name. Time and Date share the top-left slot, joined by a space, and a literal & in
  // user text is doubled.
  EXPECT_EQ(texts.Header, u"&L&8&\"Tahoma\"&T &D&R&8&\"Tahoma\"R&&D\nsecond");
  // The page item is the prefix, a space, &P, the separator, &N, a space and the suffix. Red gives
  // &KFF0000, while the header's window-text colour adds no colour code.
  EXPECT_EQ(texts.Footer, u"&C&12&\"Arial,Bold Italic\"&U&S&KFF0000Page&& &Pof&N .");

  print.TitleText.clear();
  print.TitleLines = {u"first", u"second"};
  print.FooterFont.Bold = false;
  print.FooterFont.Color = RGBColor(0x12, 0x34, 0x56);
  // The title text comes from TitleLines joined by a newline, so clearing TitleText changes
  // nothing here.
  EXPECT_EQ(BuildHeaderFooter(print).Header, u"&L&8&\"Tahoma\"&T &D&R&8&\"Tahoma\"first\nsecond");
  // Colours are written as RRGGBB in hex, and without Bold the style is "Italic" alone.
  EXPECT_EQ(BuildHeaderFooter(print).Footer, u"&C&12&\"Arial,Italic\"&U&S&K123456Page&& &Pof&N .");
}

}  // namespace
}  // namespace quarvel::testing
