#pragma once

// Colour values of the grid: 0x00BBGGRR (red in the low byte), or a system colour tagged with
// kSystemColorFlag and the Windows colour index, resolved through a fixed table.

#include <cstdint>

namespace quarvel {

using TColor = uint32_t;

inline constexpr TColor kSystemColorFlag = 0x80000000;

/// Windows system colour indexes (COLOR_*).
enum TSystemColorIndex : uint32_t {
  sci_ScrollBar = 0,
  sci_Background = 1,
  sci_ActiveCaption = 2,
  sci_InactiveCaption = 3,
  sci_Menu = 4,
  sci_Window = 5,
  sci_WindowFrame = 6,
  sci_MenuText = 7,
  sci_WindowText = 8,
  sci_CaptionText = 9,
  sci_ActiveBorder = 10,
  sci_InactiveBorder = 11,
  sci_AppWorkSpace = 12,
  sci_Highlight = 13,
  sci_HighlightText = 14,
  sci_BtnFace = 15,
  sci_BtnShadow = 16,
  sci_GrayText = 17,
  sci_BtnText = 18,
  sci_InactiveCaptionText = 19,
  sci_BtnHighlight = 20,
  sci_3DDkShadow = 21,
  sci_3DLight = 22,
  sci_InfoText = 23,
  sci_InfoBk = 24,
  sci_HotLight = 26,
  sci_GradientActiveCaption = 27,
  sci_GradientInactiveCaption = 28,
  sci_MenuHighlight = 29,
  sci_MenuBar = 30,
};

/// A colour from red, green and blue.
constexpr TColor RGBColor(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<TColor>(red) | (static_cast<TColor>(green) << 8) |
         (static_cast<TColor>(blue) << 16);
}
constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

/// The tagged value of a system colour.
constexpr TColor SystemColor(TSystemColorIndex index) { return kSystemColorFlag | index; }
constexpr bool IsSystemColor(TColor c) { return (c & kSystemColorFlag) != 0; }

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
/// "No colour" (no gradient, no fill); resolves like any plain value, to its low 24 bits.
inline constexpr TColor clNone = 0x1FFFFFFF;

inline constexpr TColor clWindow = SystemColor(sci_Window);
inline constexpr TColor clWindowText = SystemColor(sci_WindowText);
inline constexpr TColor clBtnFace = SystemColor(sci_BtnFace);
inline constexpr TColor clBtnText = SystemColor(sci_BtnText);
inline constexpr TColor clHighlight = SystemColor(sci_Highlight);
inline constexpr TColor clHighlightText = SystemColor(sci_HighlightText);
inline constexpr TColor clGrayText = SystemColor(sci_GrayText);

/// Red, green and blue of a colour (0x00BBGGRR): a system colour through the table (an index
/// outside it gives black), any other value its low 24 bits.
TColor ResolveColor(TColor color);

}  // namespace quarvel
