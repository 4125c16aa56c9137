#pragma once

// The cell format description: plain values by which the exporter says how a cell looks. The
// workbook model turns them into FONT, FORMAT and XF records and back.
//
// Colours are palette positions: 1 to 56 are the workbook palette (colour index n + 7); other
// values pass through the same + 7 mapping where the records allow it.

#include <cstdint>
#include <string>

namespace quarvel {

/// The automatic font colour (colour index 0x7FFF).
inline constexpr int32_t kAutomaticColor = 32760;

/// Font style flags, combined in `TXlsFont::Style`.
enum TXlsFontStyle : uint8_t {
  flsBold = 0x01,
  flsItalic = 0x02,
  flsStrikeOut = 0x04,
  flsSuperscript = 0x08,
  flsSubscript = 0x10,
};

enum TXlsUnderline : uint8_t {
  fu_None,
  fu_Single,
  fu_Double,
  fu_SingleAccounting,
  fu_DoubleAccounting,
};

/// Line styles, numbered as the workbook's line style codes.
enum TXlsBorderStyle : uint8_t {
  fbs_None,
  fbs_Thin,
  fbs_Medium,
  fbs_Dashed,
  fbs_Dotted,
  fbs_Thick,
  fbs_Double,
  fbs_Hair,
  fbs_Medium_dashed,
  fbs_Dash_dot,
  fbs_Medium_dash_dot,
  fbs_Dash_dot_dot,
  fbs_Medium_dash_dot_dot,
  fbs_Slanted_dash_dot,
};

enum TXlsDiagonalBorder : uint8_t {
  fdb_None,
  fdb_DiagDown,
  fdb_DiagUp,
  fdb_Both,
};

/// Horizontal alignment, numbered as the workbook's codes.
enum THXlsAlignment : uint8_t {
  fha_general,
  fha_left,
  fha_center,
  fha_right,
  fha_fill,
  fha_justify,
  fha_center_across_selection,
};

enum TVXlsAlignment : uint8_t {
  fva_top,
  fva_center,
  fva_bottom,
  fva_justify,
  fva_distributed,
};

/// Fill pattern: the workbook's pattern number + 1 (1 no fill, 2 solid, 3 to 19 shadings).
using TXlsPatternStyle = uint8_t;

/// Palette positions 1 to 56.
inline constexpr int kFirstPaletteColor = 1;
inline constexpr int kLastPaletteColor = 56;

/// One font.
struct TXlsFont {
  std::u16string Name = u"Arial";
  uint16_t Size20 = 200;  // twentieths of a point
  int32_t ColorIndex = kAutomaticColor;
  uint8_t Style = 0;  // TXlsFontStyle flags
  TXlsUnderline Underline = fu_None;
  uint8_t Family = 0;
  uint8_t CharSet = 0;

  bool operator==(const TXlsFont&) const = default;
};

/// One border line.
struct TXlsOneBorder {
  TXlsBorderStyle Style = fbs_None;
  int32_t ColorIndex = 1;

  bool operator==(const TXlsOneBorder&) const = default;
};

/// The four edges and the diagonal of a cell.
struct TXlsBorders {
  TXlsOneBorder Left;
  TXlsOneBorder Right;
  TXlsOneBorder Top;
  TXlsOneBorder Bottom;
  TXlsOneBorder Diagonal;
  TXlsDiagonalBorder DiagonalStyle = fdb_None;

  bool operator==(const TXlsBorders&) const = default;
};

/// Cell shading. The default colours are the system window text and window background
/// (colour indexes 64 and 65), as the workbook's own default format has them.
struct TXlsFillPattern {
  TXlsPatternStyle Pattern = 1;
  int32_t FgColorIndex = 57;
  int32_t BgColorIndex = 58;

  bool operator==(const TXlsFillPattern&) const = default;
};

/// One cell format.
struct TXlsFormat {
  TXlsFont Font;
  TXlsBorders Borders;
  std::u16string Format;  // number format; empty is General
  TXlsFillPattern FillPattern;
  THXlsAlignment HAlignment = fha_general;
  TVXlsAlignment VAlignment = fva_bottom;
  bool Locked = true;
  bool Hidden = false;
  int32_t Parent = 0;  // parent XF index * 16 when read; ignored when a format is added
  bool WrapText = false;
  bool ShrinkToFit = false;
  uint8_t Rotation = 0;  // 0-90 counter-clockwise, 91-180 clockwise (value - 90), 255 stacked
  uint8_t Indent = 0;    // only the low four bits are stored

  bool operator==(const TXlsFormat&) const = default;
};

}  // namespace quarvel
