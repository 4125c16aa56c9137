#pragma once

// Fonts (FONT), number formats (FORMAT), cell formats (XF), styles (STYLE) and the colour
// palette (PALETTE) of the workbook globals, with their lists and the conversions between the
// records and the cell format description.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xls/records/base_record.h"
#include "xls/records/xls_format.h"

namespace quarvel {

inline constexpr size_t kMaxFontNameLength = 255;  // the name's length is one byte
inline constexpr int kBuiltInFormatCount = 50;     // number formats 0-49 need no FORMAT record
inline constexpr int kFirstCustomFormat = 164;     // lowest index of a number format we create
inline constexpr int kPaletteSize = 56;            // colours of a palette we create

/// List position (from 0) of a font to its font index: the file has no font index 4.
inline uint32_t FontIndexOfPosition(size_t position) {
  return static_cast<uint32_t>(position < 4 ? position : position + 1);
}

/// Font index to list position.
inline size_t FontPositionOfIndex(uint16_t font_index) {
  return font_index > 3 ? font_index - 1u : font_index;
}

/// FONT (0x0031): one font of the workbook.
class TFontRecord : public TRecordCopy<TFontRecord, TBaseRecord> {
 public:
  static constexpr uint16_t kId = rid::kFont;
  /// Refuses data shorter than the fixed part, the name's length and its option byte.
  TFontRecord(uint16_t id, TRecordData data);

  /// The record for `font`, its name always in UTF-16; a name of 256 characters or more fails.
  static std::unique_ptr<TFontRecord> CreateFromXlsFont(const TXlsFont& font);

  /// The font the record describes.
  TXlsFont XlsFont() const;
  /// The face name, read across CONTINUE records.
  std::u16string Name() const;
  /// Height in twentieths of a point.
  uint16_t Height() const;
  /// The colour as a palette entry from 0 (colour index - 8).
  int32_t ColorIndex() const;
  uint8_t Family() const;
  uint8_t Charset() const;
  /// TXlsFontStyle flags.
  uint8_t Style() const;
  TXlsUnderline Underline() const;

  friend class TRecordCopy<TFontRecord, TBaseRecord>;
};

/// The FONT records of a workbook in file order.
class TFontRecordList : public TRecordList<TFontRecord> {
 public:
  /// The font index of a stored font with the same bytes as `font`'s record, appending it when
  /// there is none.
  uint16_t AddFont(const TXlsFont& font);
};

/// FORMAT (0x041E): a number format string and its index.
class TFormatRecord : public TRecordCopy<TFormatRecord, TBaseRecord> {
 public:
  static constexpr uint16_t kId = rid::kFormat;
  /// Refuses data shorter than the index, the length and the option byte.
  TFormatRecord(uint16_t id, TRecordData data);

  /// The record for `fmt` with index `new_id`, 8-bit when every character is below 256. Fails
  /// when the data would not fit in one record.
  static std::unique_ptr<TFormatRecord> CreateFromData(std::u16string_view fmt, uint16_t new_id);

  uint16_t FormatId() const;
  /// The format string, read across CONTINUE records.
  std::u16string Value() const;

  friend class TRecordCopy<TFormatRecord, TBaseRecord>;
};

/// The FORMAT records of a workbook. Searching sorts the list by format index first, so once a
/// format has been looked up the records are written in ascending index order.
/// The user's date settings that the built-in number formats 14 and 22 follow.
struct TFormatLocale {
  std::u16string ShortDateFormat = u"M/d/yyyy";
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
};

class TFormatRecordList : public TRecordList<TFormatRecord> {
 public:
  TFormatRecordList();

  /// Sets the date settings the built-in formats 14 and 22 of this list follow; the default
  /// ones until set.
  void SetDateLocale(const TFormatLocale& locale);
  /// The built-in string of number format `index` under this list's date settings: "" for
  /// General, for the indexes without a string and outside 0 to 49.
  const std::u16string& BuiltIn(int index) const;

  /// True while the records are known to be in ascending format index order.
  bool Sorted() const { return sorted_; }

  // The records added must be TFormatRecords; adding through this class clears Sorted.
  void Add(std::unique_ptr<TBaseRecord> record) override;
  void Insert(size_t index, std::unique_ptr<TBaseRecord> record) override;
  void CopyFrom(const TBaseRecordList& source) override;

  /// The index of number format `fmt`: a stored record's, else a built-in one's, else a new
  /// record's (one past the highest stored index, at least 164).
  uint16_t AddFormat(std::u16string_view fmt);
  /// The string of format index `format_id`: a stored record's, else the built-in string, else
  /// the empty string.
  std::u16string GetFormat(int format_id);
  /// Binary search for `format_id` after sorting; `index` is its position, or where it would go.
  bool Find(uint16_t format_id, size_t& index);
  /// Sorts by ascending format index, keeping the order of equal indexes.
  void Sort();

 private:
  bool sorted_ = false;
  std::u16string date_format_;       // built-in 14 under the date settings
  std::u16string date_time_format_;  // built-in 22
};

/// The sides of a cell whose line style and colour an XF holds besides the diagonal.
enum TXlsBorderSide : uint8_t { bsLeft, bsRight, bsTop, bsBottom };

/// XF (0x00E0): a cell or style format of 20 bytes.
class TXFRecord : public TRecordCopy<TXFRecord, TBaseRecord> {
 public:
  static constexpr uint16_t kId = rid::kXF;
  static constexpr size_t kDataSize = 20;
  /// Refuses data shorter than 20 bytes.
  TXFRecord(uint16_t id, TRecordData data);

  /// A cell XF for `fmt`; finds or adds its font and number format in the lists.
  static std::unique_ptr<TXFRecord> CreateFromFormat(const TXlsFormat& fmt, TFontRecordList& fonts,
                                                     TFormatRecordList& formats);

  /// The format the record describes, its font and number format taken from the lists.
  TXlsFormat XlsFormat(const TFontRecordList& fonts, TFormatRecordList& formats) const;

  /// The font index as stored.
  uint16_t FontIndex() const;
  uint16_t FormatIndex() const;
  /// The position of the XF's font in `fonts`; 0 when the index points outside the list.
  size_t GetActualFontIndex(const TFontRecordList& fonts) const;
  /// Line style of a side (the stored code, 0 to 15).
  TXlsBorderStyle GetBorderStyle(TXlsBorderSide side) const;
  /// Line colour of a side as a palette position; stored colours below 8 read as 1.
  int32_t GetBorderColorIndex(TXlsBorderSide side) const;
  /// Line style of the diagonal.
  TXlsBorderStyle GetBorderStyleExt() const;
  /// Line colour of the diagonal, read as GetBorderColorIndex.
  int32_t GetBorderColorIndexExt() const;
  TXlsDiagonalBorder DiagonalStyle() const;
  THXlsAlignment HAlign() const;
  TVXlsAlignment VAlign() const;
  uint8_t Rotation() const;
  bool WrapText() const;
  /// The stored fill pattern (0 none, 1 solid, ...), one less than TXlsFillPattern::Pattern.
  uint8_t CellPattern() const;
  /// Pattern colours as palette positions (colour index - 7, not clamped).
  int32_t CellFgColorIndex() const;
  int32_t CellBgColorIndex() const;
  /// Copies alignment, text control, protection and parent into `fmt`.
  void FillMisc(TXlsFormat& fmt) const;
  /// Sets used[n] for each palette position n below used.size() that the XF shows: the colours
  /// of its present lines, its pattern colours and its font's colour.
  void FillUsedColors(std::vector<bool>& used, const TFontRecordList& fonts) const;

  friend class TRecordCopy<TXFRecord, TBaseRecord>;
};

/// The XF records of a workbook; the position is the XF index that cells store.
class TXFRecordList : public TRecordList<TXFRecord> {
 public:
  /// The first XF with the same bytes as `xf`, style XFs included.
  bool FindFormat(const TXFRecord& xf, size_t& index) const;
  /// `color_count` flags, flag n set when some XF shows palette position n.
  std::vector<bool> GetUsedColors(size_t color_count, const TFontRecordList& fonts) const;
};

/// STYLE (0x0293): kept as read.
class TStyleRecord : public TRecordCopy<TStyleRecord, TBaseRecord> {
 public:
  static constexpr uint16_t kId = rid::kStyle;
  using TRecordCopy::TRecordCopy;
  friend class TRecordCopy<TStyleRecord, TBaseRecord>;
};

/// PALETTE (0x0092): the colours of colour indexes 8, 9, ... as 0x00BBGGRR.
class TPaletteRecord : public TRecordCopy<TPaletteRecord, TBaseRecord> {
 public:
  static constexpr uint16_t kId = rid::kPalette;
  /// Refuses data that does not hold the colours it counts.
  TPaletteRecord(uint16_t id, TRecordData data);

  /// A palette of the 56 default colours.
  static std::unique_ptr<TPaletteRecord> CreateStandard();

  /// Colour `index`, from 0.
  uint32_t GetColor(int index) const;
  void SetColor(int index, uint32_t value);
  /// Number of colours.
  int GetCount() const;

  friend class TRecordCopy<TPaletteRecord, TBaseRecord>;
};

/// Default palette colour `index` (0 to 55) as 0x00BBGGRR.
uint32_t DefaultColorPalette(int index);

/// The built-in string of number format `index` under the default date settings: "" for
/// General, for the indexes without a string and outside 0 to 49.
const std::u16string& BuiltInFormat(int index);

}  // namespace quarvel
