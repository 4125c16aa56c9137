#pragma once

// Workbook strings (XLUnicodeString and its rich form) and the rich-text model.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xls/records/base_record.h"

namespace quarvel {

/// Option byte (grbit) bits of a workbook string.
namespace sfl {
inline constexpr uint8_t kHighByte = 0x01;  // characters are UTF-16LE
inline constexpr uint8_t kExtSt = 0x04;     // a phonetic block follows
inline constexpr uint8_t kRichSt = 0x08;    // rich-text runs follow
}  // namespace sfl

inline constexpr size_t kMaxStringChars = 65535;     // cch is 16 bits
inline constexpr size_t kMaxShortStringChars = 255;  // cch is 8 bits

/// One rich-text run: the font that applies from `FirstChar` on.
struct TRTFRun {
  uint16_t FirstChar = 0;
  uint16_t FontIndex = 0;
  friend bool operator==(const TRTFRun&, const TRTFRun&) = default;
};

using TRTFRunList = std::vector<TRTFRun>;

/// A text with its rich-text runs.
struct TRichString {
  std::u16string Value;
  TRTFRunList RTFRuns;
  friend bool operator==(const TRichString&, const TRichString&) = default;
};

/// A workbook string in its file form: length, option byte, characters (8- or 16-bit), rich-text
/// runs and phonetic block, the last two kept as bytes.
class TExcelString {
 public:
  /// Decodes a string at `pos` of `record`'s data, crossing CONTINUE records; `record` and `pos`
  /// end after it.
  TExcelString(uint8_t str_len_length, const TBaseRecord*& record, size_t& pos);
  /// A plain string holding `text`, 16-bit when `force_wide` or when a character needs it.
  TExcelString(uint8_t str_len_length, std::u16string_view text, bool force_wide = false);

  uint8_t StrLenLength = 2;  // width of the length field: 1 or 2
  uint16_t StrLen = 0;
  uint8_t OptionFlags = 0;
  std::string ShortData;    // the characters while bit 0 of OptionFlags is clear
  std::u16string WideData;  // the characters while it is set
  uint16_t NumberRichTextFormats = 0;
  std::vector<uint8_t> RichTextFormats;  // 4 bytes per run
  uint32_t FarEastDataSize = 0;
  std::vector<uint8_t> FarEastData;

  /// The text, 8-bit characters widened.
  std::u16string GetValue() const;
  /// Bytes per character: 1 or 2.
  uint8_t GetCharSize() const;
  bool HasRichText() const { return (OptionFlags & sfl::kRichSt) != 0; }
  bool HasFarInfo() const { return (OptionFlags & sfl::kExtSt) != 0; }
  /// The runs decoded from RichTextFormats.
  TRTFRunList GetRuns() const;
  /// Bytes of the file form, length field included.
  int64_t TotalSize() const;
  /// Writes the file form; without the length field when `include_len` is false.
  void SaveToStream(TRecordStream& stream, bool include_len) const;
  /// Writes the file form into `dest` at `pos`; returns the position after it.
  size_t CopyToPtr(std::span<uint8_t> dest, size_t pos, bool include_len) const;
  /// Appends the file form to `out`.
  void AppendTo(std::vector<uint8_t>& out, bool include_len) const;
  /// Orders by StrLenLength, OptionFlags, then the characters (8-bit: length, then bytes;
  /// 16-bit: code units). Negative, 0 or positive.
  int Compare(const TExcelString& other) const;

 private:
  void CheckWritable() const;
};

}  // namespace quarvel
