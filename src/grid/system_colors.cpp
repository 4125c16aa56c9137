#include "grid/system_colors.h"

#include <array>

namespace quarvel {
namespace {

// The default colours of a Windows 10 desktop, by COLOR_* index; index 25 is unused.
constexpr std::array<TColor, 31> kSystemColors = {
    RGBColor(200, 200, 200),  // scroll bar
    RGBColor(0, 0, 0),        // desktop background
    RGBColor(153, 180, 209),  // active caption
    RGBColor(191, 205, 219),  // inactive caption
    RGBColor(240, 240, 240),  // menu
    RGBColor(255, 255, 255),  // window
    RGBColor(100, 100, 100),  // window frame
    RGBColor(0, 0, 0),        // menu text
    RGBColor(0, 0, 0),        // window text
    RGBColor(0, 0, 0),        // caption text
    RGBColor(180, 180, 180),  // active border
    RGBColor(244, 247, 252),  // inactive border
    RGBColor(171, 171, 171),  // application workspace
    RGBColor(0, 120, 215),    // highlight
    RGBColor(255, 255, 255),  // highlight text
    RGBColor(240, 240, 240),  // button face
    RGBColor(160, 160, 160),  // button shadow
    RGBColor(109, 109, 109),  // grey text
    RGBColor(0, 0, 0),        // button text
    RGBColor(0, 0, 0),        // inactive caption text
    RGBColor(255, 255, 255),  // button highlight
    RGBColor(105, 105, 105),  // 3-D dark shadow
    RGBColor(227, 227, 227),  // 3-D light
    RGBColor(0, 0, 0),        // tooltip text
    RGBColor(255, 255, 225),  // tooltip background
    RGBColor(0, 0, 0),        // (unused)
    RGBColor(0, 102, 204),    // hot-tracked item
    RGBColor(185, 209, 234),  // active caption gradient
    RGBColor(215, 228, 242),  // inactive caption gradient
    RGBColor(51, 153, 255),   // menu highlight
    RGBColor(240, 240, 240),  // menu bar
};

}  // namespace

TColor ResolveColor(TColor color) {
  if (!IsSystemColor(color)) return color & 0x00FFFFFF;
  const uint32_t index = color & 0xFF;
  if ((color & ~(kSystemColorFlag | 0xFFu)) != 0 || index >= kSystemColors.size()) return clBlack;
  return kSystemColors[index];
}

}  // namespace quarvel
