#include "xls/records/format_records.h"

#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"

namespace quarvel {
namespace {

// FONT data offsets.
constexpr size_t kFontHeight = 0;
constexpr size_t kFontFlags = 2;
constexpr size_t kFontColor = 4;
constexpr size_t kFontWeight = 6;
constexpr size_t kFontEscapement = 8;
constexpr size_t kFontUnderline = 10;
constexpr size_t kFontFamily = 11;
constexpr size_t kFontCharset = 12;
constexpr size_t kFontNameLength = 14;
constexpr size_t kFontFixedSize = 16;  // up to and including the name's option byte

// Bit 0 is unused in BIFF8, where the weight decides; it is set for bold all the same, because
// some readers (xlrd) still take boldness from it, as in older BIFF versions.
constexpr uint16_t kFontBoldBit = 0x0001;
constexpr uint16_t kFontItalicBit = 0x0002;
constexpr uint16_t kFontStrikeOutBit = 0x0008;
constexpr uint16_t kWeightNormal = 400;
constexpr uint16_t kWeightBold = 700;
constexpr uint16_t kEscapementSuper = 1;
constexpr uint16_t kEscapementSub = 2;

// FORMAT data offsets.
constexpr size_t kFormatLength = 2;
constexpr size_t kFormatFixedSize = 5;

// XF data offsets.
constexpr size_t kXfFont = 0;
constexpr size_t kXfFormat = 2;
constexpr size_t kXfProtection = 4;  // fLocked, fHidden, fStyle, f123Prefix, ixfParent
constexpr size_t kXfAlignment = 6;   // alc, fWrap, alcV, fJustLast, trot
constexpr size_t kXfIndent = 8;      // cIndent, fShrinkToFit, iReadOrder, attribute groups
constexpr size_t kXfLineStyles = 10;
constexpr size_t kXfSideColors = 12;  // icvLeft, icvRight, grbitDiag
constexpr size_t kXfMoreColors = 14;  // icvTop, icvBottom, icvDiag, dgDiag, fHasXFExt, fls
constexpr size_t kXfFillColors = 18;  // icvFore, icvBack

constexpr uint16_t kXfAttributeGroups = 0xFC00;  // number, font, alignment, border, fill, prot.

// Palette colours are stored from colour index 8; colour indexes have 7 bits in an XF.
constexpr int32_t kPaletteOffset = 7;
constexpr uint32_t kIcvMask = 0x7F;
constexpr uint32_t kFirstPaletteIcv = 8;
constexpr uint32_t kLastBorderIcv = 64;  // the system window-text colour

[[noreturn]] void RaiseInvalidRecord(uint16_t id) {
  RaiseError(msg::kInvalidRecordId, static_cast<unsigned>(id));
}

// Reads `char_count` characters at `pos` whose option byte has been read into `options`.
std::u16string ReadChars(const TBaseRecord* record, size_t pos, uint16_t char_count,
                         uint8_t options) {
  std::string narrow;
  std::u16string wide;
  ReadRecordChars(record, pos, char_count, options, narrow, wide);
  if (options & 1) return wide;
  std::u16string out(narrow.size(), u'\0');
  std::transform(narrow.begin(), narrow.end(), out.begin(),
                 [](char c) { return static_cast<char16_t>(static_cast<uint8_t>(c)); });
  return out;
}

void CheckFontName(std::u16string_view name) {
  if (name.size() > kMaxFontNameLength) RaiseError("%s", msg::kInvalidStringRecord);
}

// Palette position to a 7-bit colour index, wrapping as the record field does.
uint32_t IcvOf(int32_t color) { return (static_cast<uint32_t>(color) + kPaletteOffset) & kIcvMask; }

// Line colours stay between the first palette colour and the window-text colour.
uint32_t BorderIcvOf(int32_t color) {
  return std::clamp(IcvOf(color), kFirstPaletteIcv, kLastBorderIcv);
}

int32_t BorderColorOf(uint32_t icv) {
  return icv >= kFirstPaletteIcv ? static_cast<int32_t>(icv) - kPaletteOffset : 1;
}

uint8_t UnderlineCode(TXlsUnderline underline) {
  switch (underline) {
    case fu_Single:
      return 0x01;
    case fu_Double:
      return 0x02;
    case fu_SingleAccounting:
      return 0x21;
    case fu_DoubleAccounting:
      return 0x22;
    default:
      return 0x00;
  }
}

// Default palette for colour indexes 8 to 63, as 0xRRGGBB.
constexpr std::array<uint32_t, kPaletteSize> kDefaultPaletteRgb = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// Built-in number formats under the default date settings.
using TBuiltInTable = std::array<std::u16string, kBuiltInFormatCount>;

const TBuiltInTable& DefaultBuiltInFormats() {
  static const TBuiltInTable table = [] {
    TBuiltInTable s;
    s[1] = u"0";
    s[2] = u"0.00";
    s[3] = u"#,##0";
    s[4] = u"#,##0.00";
    s[9] = u"0%";
    s[10] = u"0.00%";
    s[11] = u"0.00E+00";
    s[12] = u"?/?";
    s[13] = u"# ?\?/?\?";  // "# ??/??", escaped against trigraphs
    s[14] = u"mm/dd/YYYY";
    s[15] = u"DD-MMM-YY";
    s[16] = u"DD-MMM";
    s[17] = u"MMM-YY";
    s[18] = u"h:mm AM/PM";
    s[19] = u"h:mm:ss AM/PM";
    s[20] = u"hh:mm";
    s[21] = u"hh:mm:ss";
    s[22] = u"mm/dd/YYYY hh:mm";
    s[37] = u"#,##0 _$;-#,##0 _$";
    s[38] = u"#,##0 _$;[Red]-#,##0 _$";
    s[39] = u"#,##0.00 _$;-#,##0.00 _$";
    s[40] = u"#,##0.00 _$;[Red]-#,##0.00 _$";
    s[45] = u"mm:ss";
    s[46] = u"[h]:mm:ss";
    s[47] = u"mm:ss,0";
    s[48] = u"##0.0E+0";
    s[49] = u"@";
    return s;
  }();
  return table;
}

constexpr int kBuiltInDate = 14;
constexpr int kBuiltInDateTime = 22;

}  // namespace

// --- Built-in number formats and the locale -------------------------------------------------

const std::u16string& BuiltInFormat(int index) {
  static const std::u16string kEmpty;
  if (index < 0 || index >= kBuiltInFormatCount) return kEmpty;
  return DefaultBuiltInFormats()[static_cast<size_t>(index)];
}

// --- FONT -----------------------------------------------------------------------------------

TFontRecord::TFontRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  if (Data.size() < kFontFixedSize) RaiseInvalidRecord(id);
}

std::unique_ptr<TFontRecord> TFontRecord::CreateFromXlsFont(const TXlsFont& font) {
  CheckFontName(font.Name);
  uint16_t flags = 0;
  if (font.Style & flsBold) flags |= kFontBoldBit;
  if (font.Style & flsItalic) flags |= kFontItalicBit;
  if (font.Style & flsStrikeOut) flags |= kFontStrikeOutBit;
  uint16_t escapement = 0;
  if (font.Style & flsSubscript) {
    escapement = kEscapementSub;
  } else if (font.Style & flsSuperscript) {
    escapement = kEscapementSuper;
  }

  std::vector<uint8_t> d;
  d.reserve(kFontFixedSize + 2 * font.Name.size());
  append_u16(d, font.Size20);
  append_u16(d, flags);
  append_u16(d, static_cast<uint16_t>(font.ColorIndex + kPaletteOffset));
  append_u16(d, (font.Style & flsBold) ? kWeightBold : kWeightNormal);
  append_u16(d, escapement);
  append_u8(d, UnderlineCode(font.Underline));
  append_u8(d, font.Family);
  append_u8(d, font.CharSet);
  append_u8(d, 0);  // reserved
  append_u8(d, static_cast<uint8_t>(font.Name.size()));
  append_u8(d, 1);  // always UTF-16
  for (char16_t c : font.Name) append_u16(d, c);
  return std::make_unique<TFontRecord>(kId, std::move(d));
}

TXlsFont TFontRecord::XlsFont() const {
  TXlsFont f;
  f.Name = Name();
  f.Size20 = Height();
  f.ColorIndex = static_cast<int32_t>(GetWord(kFontColor)) - kPaletteOffset;
  f.Style = Style();
  f.Underline = Underline();
  f.Family = Family();
  f.CharSet = Charset();
  return f;
}

std::u16string TFontRecord::Name() const {
  const TBaseRecord* record = this;
  size_t pos = kFontNameLength;
  uint8_t header[2];
  ReadRecordData(record, pos, sizeof header, header);
  return ReadChars(record, pos, header[0], header[1]);
}

uint16_t TFontRecord::Height() const { return GetWord(kFontHeight); }

int32_t TFontRecord::ColorIndex() const {
  return static_cast<int32_t>(GetWord(kFontColor)) - kPaletteOffset - 1;
}

uint8_t TFontRecord::Family() const { return get_u8(Data, kFontFamily); }

uint8_t TFontRecord::Charset() const { return get_u8(Data, kFontCharset); }

uint8_t TFontRecord::Style() const {
  const uint16_t flags = GetWord(kFontFlags);
  const uint16_t escapement = GetWord(kFontEscapement);
  uint8_t style = 0;
  if (GetWord(kFontWeight) == kWeightBold) style |= flsBold;
  if (flags & kFontItalicBit) style |= flsItalic;
  if (flags & kFontStrikeOutBit) style |= flsStrikeOut;
  if (escapement == kEscapementSuper) style |= flsSuperscript;
  if (escapement == kEscapementSub) style |= flsSubscript;
  return style;
}

TXlsUnderline TFontRecord::Underline() const {
  switch (get_u8(Data, kFontUnderline)) {
    case 0x01:
      return fu_Single;
    case 0x02:
      return fu_Double;
    case 0x21:
      return fu_SingleAccounting;
    case 0x22:
      return fu_DoubleAccounting;
    default:
      return fu_None;
  }
}

uint16_t TFontRecordList::AddFont(const TXlsFont& font) {
  std::unique_ptr<TFontRecord> record = TFontRecord::CreateFromXlsFont(font);
  for (size_t p = 0; p < Count(); ++p) {
    if (FList[p]->Data == record->Data) return static_cast<uint16_t>(FontIndexOfPosition(p));
  }
  const uint32_t index = FontIndexOfPosition(Count());
  if (index > UINT16_MAX) RaiseError(msg::kTooManyEntries, static_cast<int>(index), UINT16_MAX);
  Add(std::move(record));
  return static_cast<uint16_t>(index);
}

// --- FORMAT ---------------------------------------------------------------------------------

TFormatRecord::TFormatRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  if (Data.size() < kFormatFixedSize) RaiseInvalidRecord(id);
}

std::unique_ptr<TFormatRecord> TFormatRecord::CreateFromData(std::u16string_view fmt,
                                                             uint16_t new_id) {
  const bool wide = std::any_of(fmt.begin(), fmt.end(), [](char16_t c) { return c > 0xFF; });
  const size_t size = kFormatFixedSize + fmt.size() * (wide ? 2 : 1);
  if (size > kMaxRecordData) {
    RaiseError(msg::kRecordTooLong, static_cast<unsigned>(kId), static_cast<long long>(size));
  }
  std::vector<uint8_t> d;
  d.reserve(size);
  append_u16(d, new_id);
  append_u16(d, static_cast<uint16_t>(fmt.size()));
  append_u8(d, wide ? 1 : 0);
  for (char16_t c : fmt) {
    if (wide) {
      append_u16(d, c);
    } else {
      append_u8(d, static_cast<uint8_t>(c));
    }
  }
  return std::make_unique<TFormatRecord>(kId, std::move(d));
}

uint16_t TFormatRecord::FormatId() const { return GetWord(0); }

std::u16string TFormatRecord::Value() const {
  const TBaseRecord* record = this;
  size_t pos = kFormatLength;
  uint8_t header[3];
  ReadRecordData(record, pos, sizeof header, header);
  return ReadChars(record, pos, get_u16(header, 0), header[2]);
}

void TFormatRecordList::Add(std::unique_ptr<TBaseRecord> record) {
  TBaseRecordList::Add(std::move(record));
  sorted_ = false;
}

void TFormatRecordList::Insert(size_t index, std::unique_ptr<TBaseRecord> record) {
  TBaseRecordList::Insert(index, std::move(record));
  sorted_ = false;
}

void TFormatRecordList::CopyFrom(const TBaseRecordList& source) {
  TBaseRecordList::CopyFrom(source);
  sorted_ = false;
}

TFormatRecordList::TFormatRecordList()
    : date_format_(BuiltInFormat(kBuiltInDate)),
      date_time_format_(BuiltInFormat(kBuiltInDateTime)) {}

void TFormatRecordList::SetDateLocale(const TFormatLocale& locale) {
  // The date formats follow the order of the short date: its first y, m or d.
  const std::u16string sep(1, locale.DateSeparator);
  std::u16string date;
  for (char16_t c : locale.ShortDateFormat) {
    if (c == u'y' || c == u'Y') {
      date = u"YYYY" + sep + u"mm" + sep + u"dd";
    } else if (c == u'm' || c == u'M') {
      date = u"mm" + sep + u"dd" + sep + u"YYYY";
    } else if (c == u'd' || c == u'D') {
      date = u"dd" + sep + u"mm" + sep + u"YYYY";
    } else {
      continue;
    }
    break;
  }
  if (date.empty()) {
    date_format_ = BuiltInFormat(kBuiltInDate);
    date_time_format_ = BuiltInFormat(kBuiltInDateTime);
    return;
  }
  date_format_ = date;
  date_time_format_ = date + u" hh" + locale.TimeSeparator + u"mm";
}

const std::u16string& TFormatRecordList::BuiltIn(int index) const {
  if (index == kBuiltInDate) return date_format_;
  if (index == kBuiltInDateTime) return date_time_format_;
  return BuiltInFormat(index);
}

uint16_t TFormatRecordList::AddFormat(std::u16string_view fmt) {
  for (size_t i = 0; i < Count(); ++i) {
    if ((*this)[i]->Value() == fmt) return (*this)[i]->FormatId();
  }
  for (int i = 0; i < kBuiltInFormatCount; ++i) {
    if (BuiltIn(i) == fmt) return static_cast<uint16_t>(i);
  }

  // Built before the list is touched, so a string too long for a record changes nothing.
  std::unique_ptr<TFormatRecord> record = TFormatRecord::CreateFromData(fmt, 0);
  Sort();
  int next = kFirstCustomFormat;
  if (Count() > 0) next = std::max(next, (*this)[Count() - 1]->FormatId() + 1);
  if (next > UINT16_MAX) RaiseError(msg::kTooManyEntries, next, UINT16_MAX);
  record->SetWord(0, static_cast<uint16_t>(next));
  Add(std::move(record));
  return static_cast<uint16_t>(next);
}

std::u16string TFormatRecordList::GetFormat(int format_id) {
  size_t index = 0;
  if (format_id >= 0 && format_id <= UINT16_MAX && Find(static_cast<uint16_t>(format_id), index)) {
    return (*this)[index]->Value();
  }
  return BuiltIn(format_id);
}

bool TFormatRecordList::Find(uint16_t format_id, size_t& index) {
  Sort();
  const auto it = std::lower_bound(FList.begin(), FList.end(), format_id,
                                   [](const std::unique_ptr<TBaseRecord>& r, uint16_t id) {
                                     return static_cast<const TFormatRecord&>(*r).FormatId() < id;
                                   });
  index = static_cast<size_t>(it - FList.begin());
  return it != FList.end() && static_cast<const TFormatRecord&>(**it).FormatId() == format_id;
}

void TFormatRecordList::Sort() {
  if (sorted_) return;
  std::stable_sort(
      FList.begin(), FList.end(),
      [](const std::unique_ptr<TBaseRecord>& a, const std::unique_ptr<TBaseRecord>& b) {
        return static_cast<const TFormatRecord&>(*a).FormatId() <
               static_cast<const TFormatRecord&>(*b).FormatId();
      });
  sorted_ = true;
}

// --- XF -------------------------------------------------------------------------------------

TXFRecord::TXFRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  if (Data.size() < kDataSize) RaiseInvalidRecord(id);
}

std::unique_ptr<TXFRecord> TXFRecord::CreateFromFormat(const TXlsFormat& fmt,
                                                       TFontRecordList& fonts,
                                                       TFormatRecordList& formats) {
  // Both checks come before either list changes: the font name here, the format's length in
  // AddFormat.
  CheckFontName(fmt.Font.Name);
  const uint16_t format_index = formats.AddFormat(fmt.Format);
  const uint16_t font_index = fonts.AddFont(fmt.Font);

  const TXlsBorders& b = fmt.Borders;
  const TXlsFillPattern& fill = fmt.FillPattern;
  std::vector<uint8_t> d;
  d.reserve(kDataSize);
  append_u16(d, font_index);
  append_u16(d, format_index);
  // A cell XF whose parent is the Normal style, XF 0.
  append_u16(d, static_cast<uint16_t>((fmt.Locked ? 0x0001 : 0) | (fmt.Hidden ? 0x0002 : 0)));
  append_u16(d, static_cast<uint16_t>((fmt.HAlignment & 0x07) | (fmt.WrapText ? 0x0008 : 0) |
                                      ((fmt.VAlignment & 0x07) << 4) | (fmt.Rotation << 8)));
  append_u16(d, static_cast<uint16_t>((fmt.Indent & 0x0F) | (fmt.ShrinkToFit ? 0x0010 : 0) |
                                      kXfAttributeGroups));
  append_u16(d,
             static_cast<uint16_t>((b.Left.Style & 0x0F) | ((b.Right.Style & 0x0F) << 4) |
                                   ((b.Top.Style & 0x0F) << 8) | ((b.Bottom.Style & 0x0F) << 12)));
  append_u16(d, static_cast<uint16_t>(BorderIcvOf(b.Left.ColorIndex) |
                                      (BorderIcvOf(b.Right.ColorIndex) << 7) |
                                      ((b.DiagonalStyle & 0x03) << 14)));
  // The diagonal's colour is not clamped like the sides'.
  append_u32(d, BorderIcvOf(b.Top.ColorIndex) | (BorderIcvOf(b.Bottom.ColorIndex) << 7) |
                    (IcvOf(b.Diagonal.ColorIndex) << 14) |
                    (static_cast<uint32_t>(b.Diagonal.Style & 0x0F) << 21) |
                    (static_cast<uint32_t>((fill.Pattern - 1) & 0x3F) << 26));
  append_u16(d, static_cast<uint16_t>(IcvOf(fill.FgColorIndex) | (IcvOf(fill.BgColorIndex) << 7)));
  return std::make_unique<TXFRecord>(kId, std::move(d));
}

TXlsFormat TXFRecord::XlsFormat(const TFontRecordList& fonts, TFormatRecordList& formats) const {
  TXlsFormat fmt;
  const size_t font = GetActualFontIndex(fonts);
  if (font < fonts.Count()) fmt.Font = fonts[font]->XlsFont();

  TXlsBorders& b = fmt.Borders;
  b.Left = {GetBorderStyle(bsLeft), GetBorderColorIndex(bsLeft)};
  b.Right = {GetBorderStyle(bsRight), GetBorderColorIndex(bsRight)};
  b.Top = {GetBorderStyle(bsTop), GetBorderColorIndex(bsTop)};
  b.Bottom = {GetBorderStyle(bsBottom), GetBorderColorIndex(bsBottom)};
  b.Diagonal = {GetBorderStyleExt(), GetBorderColorIndexExt()};
  b.DiagonalStyle = DiagonalStyle();

  fmt.Format = formats.GetFormat(FormatIndex());
  fmt.FillPattern.Pattern = static_cast<TXlsPatternStyle>(CellPattern() + 1);
  fmt.FillPattern.FgColorIndex = CellFgColorIndex();
  fmt.FillPattern.BgColorIndex = CellBgColorIndex();
  FillMisc(fmt);
  return fmt;
}

uint16_t TXFRecord::FontIndex() const { return GetWord(kXfFont); }

uint16_t TXFRecord::FormatIndex() const { return GetWord(kXfFormat); }

size_t TXFRecord::GetActualFontIndex(const TFontRecordList& fonts) const {
  const size_t position = FontPositionOfIndex(FontIndex());
  return position < fonts.Count() ? position : 0;
}

TXlsBorderStyle TXFRecord::GetBorderStyle(TXlsBorderSide side) const {
  return static_cast<TXlsBorderStyle>((GetWord(kXfLineStyles) >> (4 * side)) & 0x0F);
}

int32_t TXFRecord::GetBorderColorIndex(TXlsBorderSide side) const {
  uint32_t icv = 0;
  switch (side) {
    case bsLeft:
      icv = GetWord(kXfSideColors);
      break;
    case bsRight:
      icv = GetWord(kXfSideColors) >> 7;
      break;
    case bsTop:
      icv = GetLongWord(kXfMoreColors);
      break;
    case bsBottom:
      icv = GetLongWord(kXfMoreColors) >> 7;
      break;
  }
  return BorderColorOf(icv & kIcvMask);
}

TXlsBorderStyle TXFRecord::GetBorderStyleExt() const {
  return static_cast<TXlsBorderStyle>((GetLongWord(kXfMoreColors) >> 21) & 0x0F);
}

int32_t TXFRecord::GetBorderColorIndexExt() const {
  return BorderColorOf((GetLongWord(kXfMoreColors) >> 14) & kIcvMask);
}

TXlsDiagonalBorder TXFRecord::DiagonalStyle() const {
  return static_cast<TXlsDiagonalBorder>(GetWord(kXfSideColors) >> 14);
}

THXlsAlignment TXFRecord::HAlign() const {
  return static_cast<THXlsAlignment>(GetWord(kXfAlignment) & 0x07);
}

TVXlsAlignment TXFRecord::VAlign() const {
  return static_cast<TVXlsAlignment>((GetWord(kXfAlignment) >> 4) & 0x07);
}

uint8_t TXFRecord::Rotation() const { return static_cast<uint8_t>(GetWord(kXfAlignment) >> 8); }

bool TXFRecord::WrapText() const { return (GetWord(kXfAlignment) & 0x0008) != 0; }

uint8_t TXFRecord::CellPattern() const {
  return static_cast<uint8_t>(GetLongWord(kXfMoreColors) >> 26);
}

int32_t TXFRecord::CellFgColorIndex() const {
  return static_cast<int32_t>(GetWord(kXfFillColors) & kIcvMask) - kPaletteOffset;
}

int32_t TXFRecord::CellBgColorIndex() const {
  return static_cast<int32_t>((GetWord(kXfFillColors) >> 7) & kIcvMask) - kPaletteOffset;
}

void TXFRecord::FillMisc(TXlsFormat& fmt) const {
  const uint16_t protection = GetWord(kXfProtection);
  const uint16_t indent = GetWord(kXfIndent);
  fmt.HAlignment = HAlign();
  fmt.VAlignment = VAlign();
  fmt.Locked = (protection & 0x0001) != 0;
  fmt.Hidden = (protection & 0x0002) != 0;
  fmt.Parent = protection & 0xFFF0;
  fmt.WrapText = WrapText();
  fmt.ShrinkToFit = (indent & 0x0010) != 0;
  fmt.Rotation = Rotation();
  fmt.Indent = static_cast<uint8_t>(indent & 0x0F);
}

void TXFRecord::FillUsedColors(std::vector<bool>& used, const TFontRecordList& fonts) const {
  const auto mark = [&used](int64_t color) {
    if (color >= 0 && color < static_cast<int64_t>(used.size())) used[color] = true;
  };
  for (TXlsBorderSide side : {bsLeft, bsRight, bsTop, bsBottom}) {
    if (GetBorderStyle(side) != fbs_None) mark(GetBorderColorIndex(side));
  }
  if (GetBorderStyleExt() != fbs_None) mark(GetBorderColorIndexExt());
  const uint8_t pattern = CellPattern();
  if (pattern != 0) mark(CellFgColorIndex());
  if (pattern > 1) mark(CellBgColorIndex());
  const size_t font = GetActualFontIndex(fonts);
  if (font < fonts.Count())
    mark(static_cast<int64_t>(fonts[font]->GetWord(kFontColor)) - kPaletteOffset);
}

bool TXFRecordList::FindFormat(const TXFRecord& xf, size_t& index) const {
  for (size_t i = 0; i < Count(); ++i) {
    if (FList[i]->Data == xf.Data) {
      index = i;
      return true;
    }
  }
  return false;
}

std::vector<bool> TXFRecordList::GetUsedColors(size_t color_count,
                                               const TFontRecordList& fonts) const {
  std::vector<bool> used(color_count, false);
  for (size_t i = 0; i < Count(); ++i) (*this)[i]->FillUsedColors(used, fonts);
  return used;
}

// --- PALETTE --------------------------------------------------------------------------------

TPaletteRecord::TPaletteRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  if (Data.size() < 2 || Data.size() < 2 + 4 * size_t{GetWord(0)}) RaiseInvalidRecord(id);
}

std::unique_ptr<TPaletteRecord> TPaletteRecord::CreateStandard() {
  std::vector<uint8_t> d;
  d.reserve(2 + 4 * kPaletteSize);
  append_u16(d, kPaletteSize);
  for (int i = 0; i < kPaletteSize; ++i) append_u32(d, DefaultColorPalette(i));
  return std::make_unique<TPaletteRecord>(kId, std::move(d));
}

uint32_t TPaletteRecord::GetColor(int index) const {
  if (index < 0 || index >= GetCount()) {
    RaiseError(msg::kIndexOutOfRange, index, "Palette Color Index", 0, GetCount() - 1);
  }
  return GetLongWord(2 + 4 * static_cast<size_t>(index));
}

void TPaletteRecord::SetColor(int index, uint32_t value) {
  if (index < 0 || index >= GetCount()) RaiseError(msg::kTooManyEntries, index, GetCount() - 1);
  SetLongWord(2 + 4 * static_cast<size_t>(index), value);
}

int TPaletteRecord::GetCount() const { return GetWord(0); }

uint32_t DefaultColorPalette(int index) {
  if (index < 0 || index >= kPaletteSize) {
    RaiseError(msg::kIndexOutOfRange, index, "Palette index", 0, kPaletteSize - 1);
  }
  // Stored as the bytes red, green, blue, 0.
  const uint32_t rgb = kDefaultPaletteRgb[static_cast<size_t>(index)];
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

}  // namespace quarvel
