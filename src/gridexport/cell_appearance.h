#pragma once

// How what the grid shows becomes workbook formatting: colours reduced to the workbook palette,
// rotation, font sizes, pixel sizes, print titles and the header and footer codes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "grid/data_grid.h"

namespace quarvel {

class TXLSFile;

/// Finds the workbook palette position (1 to 55) for grid colours. With a usage table, an exact
/// colour may be given a palette entry that no cell format uses, which is then redefined: the
/// matcher keeps the change for its caller to make in the workbook.
class TPaletteMatcher {
 public:
  /// Reads the palette of `file`; with `redefine_unused`, also which entries the formats use.
  /// The matcher keeps no reference to the file.
  TPaletteMatcher(const TXLSFile& file, bool redefine_unused);

  /// The palette position for `color` (system colours resolved first).
  int Match(TColor color);
  /// The entries redefined since the last call (position, colour as 0x00BBGGRR), in order.
  std::vector<std::pair<int, uint32_t>> TakeChanges() { return std::exchange(changes_, {}); }

 private:
  static constexpr int kLastChosen = 55;  // position 56 is never chosen
  int Nearest(uint32_t rgb, bool unused_only, bool& exact) const;

  std::array<uint32_t, kLastChosen + 1> palette_{};  // by position; entry 0 unused
  bool use_table_;
  std::vector<bool> used_;                   // the usage table, by position
  std::unordered_map<uint32_t, int> cache_;  // colour to position, when the palette is fixed
  uint32_t last_rgb_ = 0xFFFFFFFF;           // the last colour found in the cache (none yet)
  int last_position_ = 0;
  std::vector<std::pair<int, uint32_t>> changes_;
};

/// The `Rotation` of a cell format for a grid rotation of `angle` degrees; nothing when the
/// angle (91 to 269 after normalising) has no workbook equivalent and the format keeps its own.
std::optional<uint8_t> RotationForAngle(int angle);

/// Font height in twentieths of a point for a grid font (height in pixels).
uint16_t FontSize20(const TGridFont& font);

/// Row height in twips for a grid row of `pixels`, less `margin` pixels; 0 instead of less than
/// 1.
int RowHeightTwips(int pixels, int margin);
/// Column width in 1/256 of a character for a grid column of `pixels`; 0 instead of less than 1.
int ColumnWidthUnits(int pixels);

/// The formula of the print-titles name: `fixed_rows` rows, `fixed_cols` columns (either may be
/// 0 for none); empty when both are 0.
std::u16string PrintTitlesFormula(int fixed_rows, int fixed_cols);

/// The page header and footer texts, in the workbook's header code language, for what the grid
/// prints around its pages.
struct THeaderFooter {
  std::u16string Header;
  std::u16string Footer;
};
THeaderFooter BuildHeaderFooter(const TPrintSettings& print);

}  // namespace quarvel
