#include "gridexport/cell_appearance.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/error.h"
#include "common/sheet_limits.h"
#include "xls/adapter/xls_file.h"

namespace quarvel {
namespace {

constexpr int kTwipsPerPixel = 15;
constexpr double kWidthUnitsPerPixel = 256.0 / 7.0;
constexpr int kTwentiethsPerInch = 72 * 20;  // 72 points per inch, 20 twentieths per point
constexpr int kDefaultPixelsPerInch = 96;

uint32_t Rgb(TColor color) { return ResolveColor(color) & 0xFFFFFF; }

int Distance(uint32_t a, uint32_t b) {
  const int dr = static_cast<int>(GetRValue(a)) - GetRValue(b);
  const int dg = static_cast<int>(GetGValue(a)) - GetGValue(b);
  const int db = static_cast<int>(GetBValue(a)) - GetBValue(b);
  return dr * dr + dg * dg + db * db;
}

int RoundHalfEven(double value) {
  const double r = std::nearbyint(value);  // the default rounding mode: halves to even
  if (r >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (r <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

std::u16string Number(int64_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// Texts in header codes: "&" starts a code, so a literal one is doubled.
std::u16string DoubleAmpersands(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    out.push_back(c);
    if (c == u'&') out.push_back(u'&');
  }
  return out;
}

std::u16string Hex2(unsigned value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

// "&8&"Tahoma,Bold"&U&KFF0000": size, face and style, underline, strike-out and colour.
std::u16string FontCode(const TGridFont& font) {
  const int ppi = font.PixelsPerInch > 0 ? font.PixelsPerInch : kDefaultPixelsPerInch;
  const int points =
      static_cast<int>((std::abs(static_cast<int64_t>(font.Height)) * 72 + ppi / 2) / ppi);
  std::u16string code = u"&" + Number(points) + u"&\"" + font.Name;
  if (font.Bold && font.Italic) {
    code += u",Bold Italic";
  } else if (font.Bold) {
    code += u",Bold";
  } else if (font.Italic) {
    code += u",Italic";
  }
  code += u"\"";
  if (font.Underline) code += u"&U";
  if (font.StrikeOut) code += u"&S";
  // System colours are resolved: their tagged value is no colour.
  const uint32_t rgb = Rgb(font.Color);
  if (rgb != 0) code += u"&K" + Hex2(GetRValue(rgb)) + Hex2(GetGValue(rgb)) + Hex2(GetBValue(rgb));
  return code;
}

}  // namespace

// --- Palette ------------------------------------------------------------------------------

TPaletteMatcher::TPaletteMatcher(const TXLSFile& file, bool redefine_unused)
    : use_table_(redefine_unused) {
  // A PALETTE record may hold fewer colours than the palette has: readers show the default
  // colours for the others, and those entries cannot be redefined.
  std::array<bool, kLastChosen + 1> held{};
  for (int position = 1; position <= kLastChosen; ++position) {
    try {
      palette_[position] = file.GetColorPalette(position) & 0xFFFFFF;
      held[position] = true;
    } catch (const EQuarvelError&) {
      palette_[position] = DefaultPaletteColor(position) & 0xFFFFFF;
    }
  }
  if (use_table_) {
    used_ = file.GetUsedPaletteColors();
    // Black and white stay what they are.
    for (size_t position = 0; position < 3 && position < used_.size(); ++position) {
      used_[position] = true;
    }
    for (int position = 1; position <= kLastChosen; ++position) {
      if (!held[position] && static_cast<size_t>(position) < used_.size()) used_[position] = true;
    }
  }
}

int TPaletteMatcher::Nearest(uint32_t rgb, bool unused_only, bool& exact) const {
  exact = false;
  int best = 0;
  int best_distance = std::numeric_limits<int>::max();
  for (int position = 1; position <= kLastChosen; ++position) {
    if (unused_only &&
        (static_cast<size_t>(position) >= used_.size() || used_[static_cast<size_t>(position)])) {
      continue;
    }
    const int distance = Distance(rgb, palette_[position]);
    if (distance < best_distance) {
      best = position;
      best_distance = distance;
      if (distance == 0) {
        exact = true;
        break;
      }
    }
  }
  return best;
}

int TPaletteMatcher::Match(TColor color) {
  const uint32_t rgb = Rgb(color);
  if (!use_table_) {
    if (rgb == last_rgb_) return last_position_;
    const auto hit = cache_.find(rgb);
    if (hit != cache_.end()) {
      last_rgb_ = rgb;
      last_position_ = hit->second;
      return hit->second;
    }
  }
  bool exact = false;
  const int best = Nearest(rgb, false, exact);
  if (!use_table_) cache_.emplace(rgb, best);
  if (exact || !use_table_) return best;
  const int unused = Nearest(rgb, true, exact);
  if (exact) return unused;
  if (unused > 0 && static_cast<size_t>(unused) < used_.size()) {
    changes_.emplace_back(unused, rgb);
    palette_[unused] = rgb;
    used_[static_cast<size_t>(unused)] = true;
    return unused;
  }
  return best;
}

// --- Cell format parts --------------------------------------------------------------------

std::optional<uint8_t> RotationForAngle(int angle) {
  const int64_t a64 = angle;
  int64_t a = a64 >= 0 ? a64 % 360 : 360 - (-a64 % 360);
  // A negative multiple of 360 is no rotation, as is 0.
  if (a == 360) a = 0;
  if (a <= 90) return static_cast<uint8_t>(a);
  if (a >= 270) return static_cast<uint8_t>(450 - a);  // 91 to 180: clockwise
  return std::nullopt;
}

uint16_t FontSize20(const TGridFont& font) {
  const int64_t ppi = font.PixelsPerInch > 0 ? font.PixelsPerInch : kDefaultPixelsPerInch;
  const int64_t size = std::abs(static_cast<int64_t>(font.Height)) * kTwentiethsPerInch / ppi;
  return static_cast<uint16_t>(std::min<int64_t>(size, std::numeric_limits<uint16_t>::max()));
}

int RowHeightTwips(int pixels, int margin) {
  const int twips =
      RoundHalfEven((static_cast<double>(pixels) - static_cast<double>(margin)) * kTwipsPerPixel);
  return twips >= 1 ? twips : 0;
}

int ColumnWidthUnits(int pixels) {
  const int units = RoundHalfEven(static_cast<double>(pixels) * kWidthUnitsPerPixel);
  return units >= 1 ? units : 0;
}

// --- Sheet settings -----------------------------------------------------------------------

std::u16string PrintTitlesFormula(int fixed_rows, int fixed_cols) {
  const std::u16string rows =
      u"$A$1:$" + ColumnLettersText(kSheetColumns) + u"$" + Number(fixed_rows);
  const std::u16string cols = u"$A$1:$" + ColumnLettersText(fixed_cols) + u"$" + Number(kSheetRows);
  if (fixed_rows > 0 && fixed_cols > 0) return u"=" + rows + u", " + cols;
  if (fixed_rows > 0) return u"=" + rows;
  if (fixed_cols > 0) return u"=" + cols;
  return {};
}

THeaderFooter BuildHeaderFooter(const TPrintSettings& print) {
  // Header left, centre, right, then footer left, centre, right.
  std::array<std::u16string, 6> slots;
  const auto add = [&slots](TPrintPosition position, const std::u16string& item) {
    if (position == ppNone) return;
    std::u16string& slot = slots[static_cast<size_t>(position) - 1];
    if (!slot.empty()) slot += u" ";
    slot += item;
  };
  add(print.Time, u"&T");
  add(print.Date, u"&D");
  add(print.PageNr, DoubleAmpersands(print.PagePrefix) + u" &P" +
                        DoubleAmpersands(print.PageNumSep) + u"&N " +
                        DoubleAmpersands(print.PageSuffix));
  if (print.Title != ppNone) {
    // The title text stands for the first title line; without one the first line is the title.
    std::u16string title = print.TitleText;
    if (title.empty() && !print.TitleLines.empty()) title = print.TitleLines[0];
    for (size_t i = 1; i < print.TitleLines.size(); ++i) title += u"\n" + print.TitleLines[i];
    add(print.Title, DoubleAmpersands(title));
  }

  const auto join = [&slots](size_t first, const TGridFont& font) {
    static constexpr std::array<std::u16string_view, 3> kSections = {u"&L", u"&C", u"&R"};
    std::u16string text;
    for (size_t i = 0; i < 3; ++i) {
      const std::u16string& slot = slots[first + i];
      if (slot.empty()) continue;
      text += kSections[i];
      text += FontCode(font);
      text += slot;
    }
    return text;
  };
  return {join(0, print.HeaderFont), join(3, print.FooterFont)};
}

}  // namespace quarvel
