/*
 * Decodes workbook strings from record data and writes them back in the same file form. The
 * record-reading constructor takes the length field, the option byte, an optional run count and
 * phonetic size, the characters, and then the run and phonetic blocks in that order. The reading
 * position and record are moved forward as it reads. The text constructor builds a plain string
 * with no runs or phonetic block. AppendTo is the only writer: it checks that the fields agree
 * before emitting bytes, and SaveToStream and CopyToPtr both serialise through it.
 */
#include "xls/records/excel_string.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"

namespace quarvel {

namespace {

// Reads `count` bytes in slices, so that a damaged size fails on the missing data instead of
// allocating what the size claims first.
void ReadBlock(const TBaseRecord*& record, size_t& pos, size_t count, std::vector<uint8_t>& out) {
  constexpr size_t kSlice = 64 * 1024;
  out.clear();
  while (count > 0) {
    const size_t n = std::min(count, kSlice);
    const size_t old = out.size();
    // Each pass grows the buffer by at most kSlice bytes before reading. A claimed size of 4 GiB
    // therefore allocates only about one slice past the data that really exists.
    out.resize(old + n);
    ReadRecordData(record, pos, n, out.data() + old);
    count -= n;
  }
}

void CheckStrLenLength(uint8_t str_len_length) {
  if (str_len_length != 1 && str_len_length != 2) RaiseError("%s", msg::kStrLenLength);
}

}  // namespace

TExcelString::TExcelString(uint8_t str_len_length, const TBaseRecord*& record, size_t& pos)
    : StrLenLength(str_len_length) {
  CheckStrLenLength(str_len_length);
  // Four zeroed bytes hold the widest fixed field read here, the 4-byte phonetic size.
  uint8_t field[4] = {};
  ReadRecordData(record, pos, str_len_length, field);
  // A 1-byte length gives 0 to 255 characters, and a 2-byte length gives up to 65535.
  StrLen = str_len_length == 1 ? field[0] : get_u16(field, 0);
  ReadRecordData(record, pos, 1, &OptionFlags);
  if (HasRichText()) {
    ReadRecordData(record, pos, 2, field);
    NumberRichTextFormats = get_u16(field, 0);
  }
  if (HasFarInfo()) {
    ReadRecordData(record, pos, 4, field);
    FarEastDataSize = get_u32(field, 0);
  }
  if (StrLen > 0) ReadRecordChars(record, pos, StrLen, OptionFlags, ShortData, WideData);
  // Only the buffer that matches the high-byte bit is kept. Compare, GetValue and CheckWritable
  // read only that buffer.
  if (OptionFlags & sfl::kHighByte) {
    ShortData.clear();
  } else {
    WideData.clear();
  }
  // The multiplication is done in size_t, so 65535 runs need 262140 bytes.
  if (HasRichText()) ReadBlock(record, pos, size_t{4} * NumberRichTextFormats, RichTextFormats);
  if (HasFarInfo()) ReadBlock(record, pos, FarEastDataSize, FarEastData);
}

TExcelString::TExcelString(uint8_t str_len_length, std::u16string_view text, bool force_wide)
    : StrLenLength(str_len_length) {
  CheckStrLenLength(str_len_length);
  if (text.size() > kMaxStringChars) {
    RaiseError(msg::kTextTooLong, static_cast<long long>(text.size()));
  }
  // A 1-byte length field cannot count past 255 characters.
  if (str_len_length == 1 && text.size() > kMaxShortStringChars) {
    RaiseError("%s", msg::kInvalidStringRecord);
  }
  StrLen = static_cast<uint16_t>(text.size());
  // Any character above 0xFF forces 16-bit storage. For example, u"é" (0xE9) stays 8-bit, while
  // u"€" (0x20AC) becomes wide.
  const bool wide =
      force_wide || std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
  if (wide) {
    OptionFlags = sfl::kHighByte;
    WideData.assign(text);
  } else {
    ShortData.resize(text.size());
    // Every character here is at most 0xFF, so the narrowing cast keeps its value.
    for (size_t i = 0; i < text.size(); ++i) ShortData[i] = static_cast<char>(text[i]);
  }
}

std::u16string TExcelString::GetValue() const {
  return (OptionFlags & sfl::kHighByte) ? WideData : WidenLatin1(ShortData);
}

uint8_t TExcelString::GetCharSize() const { return (OptionFlags & sfl::kHighByte) ? 2 : 1; }

TRTFRunList TExcelString::GetRuns() const {
  TRTFRunList runs;
  if (!HasRichText()) return runs;
  for (size_t off = 0; off + 4 <= RichTextFormats.size(); off += 4) {
    runs.push_back({get_u16(RichTextFormats, off), get_u16(RichTextFormats, off + 2)});
  }
  return runs;
}

int64_t TExcelString::TotalSize() const {
  // Example: a 2-byte length, 5 wide characters and 3 runs give 2 + 1 + 10 + 2 + 12 = 27 bytes.
  int64_t size = StrLenLength + 1 + int64_t{StrLen} * GetCharSize();
  if (HasRichText()) size += 2 + int64_t{4} * NumberRichTextFormats;
  if (HasFarInfo()) size += 4 + int64_t{FarEastDataSize};
  return size;
}

void TExcelString::CheckWritable() const {
  CheckStrLenLength(StrLenLength);
  const size_t chars = (OptionFlags & sfl::kHighByte) ? WideData.size() : ShortData.size();
  // Public fields can be edited out of step, such as StrLen no longer matching the stored
  // characters. Writing such a string would produce a record that reads back differently.
  if ((StrLenLength == 1 && StrLen > kMaxShortStringChars) || chars != StrLen ||
      (HasRichText() && RichTextFormats.size() != size_t{4} * NumberRichTextFormats) ||
      (HasFarInfo() && FarEastData.size() != FarEastDataSize)) {
    RaiseError("%s", msg::kInvalidStringRecord);
  }
}

void TExcelString::AppendTo(std::vector<uint8_t>& out, bool include_len) const {
  CheckWritable();
  // With include_len false the length field is left out, but TotalSize still counts it.
  if (include_len) {
    if (StrLenLength == 1) {
      append_u8(out, static_cast<uint8_t>(StrLen));
    } else {
      append_u16(out, StrLen);
    }
  }
  append_u8(out, OptionFlags);
  if (HasRichText()) append_u16(out, NumberRichTextFormats);
  if (HasFarInfo()) append_u32(out, FarEastDataSize);
  if (OptionFlags & sfl::kHighByte) {
    for (char16_t c : WideData) append_u16(out, c);
  } else {
    out.insert(out.end(), ShortData.begin(), ShortData.end());
  }
  if (HasRichText()) append_bytes(out, RichTextFormats);
  if (HasFarInfo()) append_bytes(out, FarEastData);
}

void TExcelString::SaveToStream(TRecordStream& stream, bool include_len) const {
  std::vector<uint8_t> bytes;
  AppendTo(bytes, include_len);
  stream.WriteMem(bytes.data(), bytes.size());
}

size_t TExcelString::CopyToPtr(std::span<uint8_t> dest, size_t pos, bool include_len) const {
  std::vector<uint8_t> bytes;
  AppendTo(bytes, include_len);
  // The test is written as a subtraction so that pos plus the byte count cannot overflow.
  if (pos > dest.size() || bytes.size() > dest.size() - pos) {
    RaiseError("%s", msg::kArgumentOutOfRange);
  }
  std::copy(bytes.begin(), bytes.end(), dest.begin() + static_cast<ptrdiff_t>(pos));
  return pos + bytes.size();
}

int TExcelString::Compare(const TExcelString& other) const {
  auto sign = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
  if (int c = sign(StrLenLength, other.StrLenLength)) return c;
  if (int c = sign(OptionFlags, other.OptionFlags)) return c;
  // Wide strings compare code units in order, with a shorter prefix sorting first.
  if (OptionFlags & sfl::kHighByte) return sign(WideData.compare(other.WideData), 0);
  // Narrow strings sort by length first, so "b" orders before "aa". Equal lengths then fall to a
  // byte comparison.
  if (int c = sign(ShortData.size(), other.ShortData.size())) return c;
  return sign(std::memcmp(ShortData.data(), other.ShortData.data(), ShortData.size()), 0);
}

}  // namespace quarvel
