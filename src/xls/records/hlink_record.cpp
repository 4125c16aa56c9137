#include "xls/records/hlink_record.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/sheet_limits.h"

namespace quarvel {
namespace {

using TClsid = std::array<uint8_t, 16>;

// Class ids as stored: the first three fields little-endian, the last eight bytes as they are.
// The standard hyperlink, {79EAC9D0-BAF9-11CE-8C82-00AA004BA90B}, is the component that reads
// the hyperlink object back; every HLINK Excel writes carries it.
constexpr TClsid kStdLinkClsid = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                  0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr TClsid kUrlMonikerClsid = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                     0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr TClsid kFileMonikerClsid = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// HLINK data: cell range (8 bytes), the standard link's class id, then the hyperlink object:
// stream version, flags and the optional parts.
constexpr size_t kRangeSize = 8;
constexpr size_t kClsidOffset = 8;
constexpr size_t kStreamVersionOffset = 24;
constexpr size_t kFlagsOffset = 28;
constexpr size_t kObjectPartsOffset = 32;
constexpr uint32_t kStreamVersion = 2;

// HLINKTOOLTIP data: its own record type, the cell range, the text and a zero character.
constexpr size_t kTipRangeOffset = 2;
constexpr size_t kTipTextOffset = 10;

// File moniker: the fixed words after the 8-bit path, and the key in front of a UTF-16 path.
constexpr uint16_t kFileEndServer = 0xFFFF;
constexpr uint16_t kFileVersion = 0xDEAD;
constexpr size_t kFileReservedSize = 20;
constexpr uint16_t kUnicodePathKey = 3;
constexpr size_t kUnicodePathHeader = 6;  // byte count (4) and key (2)

constexpr std::u16string_view kParentDir = u"..\\";

[[noreturn]] void RaiseReadPastEnd() { RaiseError("%s", msg::kErrorReadingRecord); }

void AppendClsid(std::vector<uint8_t>& b, const TClsid& clsid) { append_bytes(b, clsid); }

void AppendUtf16(std::vector<uint8_t>& b, std::u16string_view text) {
  for (char16_t c : text) append_u16(b, c);
}

// A string part: character count with the terminator, the characters, the terminator.
void AppendHyperlinkString(std::vector<uint8_t>& b, std::u16string_view text) {
  append_u32(b, static_cast<uint32_t>(text.size() + 1));
  AppendUtf16(b, text);
  append_u16(b, 0);
}

void AppendUrlMoniker(std::vector<uint8_t>& b, std::u16string_view address) {
  AppendClsid(b, kUrlMonikerClsid);
  append_u32(b, static_cast<uint32_t>(2 * address.size() + 2));
  AppendUtf16(b, address);
  append_u16(b, 0);
}

void AppendFileMoniker(std::vector<uint8_t>& b, std::u16string_view path) {
  uint16_t anti = 0;
  while (anti < UINT16_MAX && path.starts_with(kParentDir)) {
    path.remove_prefix(kParentDir.size());
    ++anti;
  }
  AppendClsid(b, kFileMonikerClsid);
  append_u16(b, anti);
  append_u32(b, static_cast<uint32_t>(path.size() + 1));
  bool wide = false;
  for (char16_t c : path) {
    append_u8(b, static_cast<uint8_t>(c));
    wide = wide || c > 0xFF;
  }
  append_u8(b, 0);
  append_u16(b, kFileEndServer);
  append_u16(b, kFileVersion);
  append_zeros(b, kFileReservedSize);
  if (!wide) {
    append_u32(b, 0);
    return;
  }
  append_u32(b, static_cast<uint32_t>(2 * path.size() + kUnicodePathHeader));
  append_u32(b, static_cast<uint32_t>(2 * path.size()));
  append_u16(b, kUnicodePathKey);
  AppendUtf16(b, path);
}

// UTF-16LE text up to its first zero character (an odd last byte is ignored).
std::u16string TextUpToZero(std::span<const uint8_t> bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = get_u16(bytes, i);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// 8-bit text up to its first zero byte, each byte the code unit of the same value.
std::u16string NarrowTextUpToZero(std::span<const uint8_t> bytes) {
  std::u16string text;
  for (uint8_t c : bytes) {
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// The data of a record and of its CONTINUE records as one run.
std::vector<uint8_t> LogicalData(const TBaseRecord& record) {
  std::vector<uint8_t> data = record.Data.ToVector();
  for (const TBaseRecord* c = record.Continue.get(); c != nullptr; c = c->Continue.get()) {
    append_bytes(data, c->Data);
  }
  return data;
}

// Reads the parts of a hyperlink object in order; running past the data fails.
class TLinkReader {
 public:
  TLinkReader(std::span<const uint8_t> data, size_t pos) : data_(data), pos_(pos) {}

  uint16_t U16() { return get_u16(Take(2), 0); }
  uint32_t U32() { return get_u32(Take(4), 0); }

  std::span<const uint8_t> Take(uint64_t count) {
    if (pos_ > data_.size() || count > data_.size() - pos_) RaiseReadPastEnd();
    const auto part = data_.subspan(pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return part;
  }

  // True when the next bytes are `clsid`; fails when fewer bytes than a class id are left.
  bool NextIs(const TClsid& clsid) const {
    if (pos_ > data_.size() || data_.size() - pos_ < clsid.size()) RaiseReadPastEnd();
    return std::equal(clsid.begin(), clsid.end(), data_.begin() + static_cast<ptrdiff_t>(pos_));
  }

  // A string part, without its terminator and cut at its first zero character.
  std::u16string HyperlinkString() {
    const uint32_t count = U32();
    return TextUpToZero(Take(2 * static_cast<uint64_t>(count)));
  }

  std::u16string UrlMoniker() {
    Take(kUrlMonikerClsid.size());
    const uint32_t size = U32();
    return TextUpToZero(Take(size));
  }

  std::u16string FileMoniker() {
    Take(kFileMonikerClsid.size());
    const uint16_t anti = U16();
    const uint32_t narrow_size = U32();
    const auto narrow = Take(narrow_size);
    Take(2 + 2 + kFileReservedSize);  // end server, version, reserved
    const uint32_t wide_size = U32();
    std::u16string path;
    if (wide_size == 0) {
      path = NarrowTextUpToZero(narrow);
    } else {
      const auto wide = Take(wide_size);
      if (wide.size() < kUnicodePathHeader) RaiseReadPastEnd();
      const uint32_t wide_bytes = get_u32(wide, 0);
      if (wide_bytes > wide.size() - kUnicodePathHeader) RaiseReadPastEnd();
      path = TextUpToZero(wide.subspan(kUnicodePathHeader, wide_bytes));
    }
    std::u16string address;
    address.reserve(anti * kParentDir.size() + path.size());
    for (uint16_t i = 0; i < anti; ++i) address += kParentDir;
    return address + path;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_;
};

// Copies the four words of a cell range (first row, last row, first column, last column).
void CopyRange(std::span<const uint8_t> src, size_t src_offset, std::span<uint8_t> dest,
               size_t dest_offset) {
  for (size_t i = 0; i < kRangeSize; i += 2) {
    put_u16(dest, dest_offset + i, get_u16(src, src_offset + i));
  }
}

void CheckCellRange(const TXlsCellRange& r) {
  const bool rows_ok = r.Top >= 0 && r.Top <= r.Bottom && r.Bottom <= kMaxRow;
  const bool columns_ok = r.Left >= 0 && r.Left <= r.Right && r.Right <= kMaxColumn;
  if (!rows_ok || !columns_ok) RaiseError("%s", msg::kArgumentOutOfRange);
}

}  // namespace

// --- TScreenTipRecord -----------------------------------------------------------------------

TScreenTipRecord::TScreenTipRecord(uint16_t id, TRecordData data)
    : TRecordCopy(id, std::move(data)) {
  if (Data.size() < kTipTextOffset) RaiseError(msg::kInvalidRecordId, static_cast<unsigned>(id));
}

std::unique_ptr<TScreenTipRecord> TScreenTipRecord::CreateNew(std::u16string_view text) {
  auto record = std::make_unique<TScreenTipRecord>(kId, std::vector<uint8_t>(kTipTextOffset, 0));
  record->SetText(text);
  return record;
}

std::u16string TScreenTipRecord::GetText() const {
  const std::vector<uint8_t> data = LogicalData(*this);
  if (data.size() <= kTipTextOffset) return std::u16string();
  return TextUpToZero(std::span<const uint8_t>(data).subspan(kTipTextOffset));
}

void TScreenTipRecord::SetText(std::u16string_view text) {
  std::vector<uint8_t> data(kTipTextOffset, 0);
  put_u16(data, 0, kId);
  CopyRange(Data, kTipRangeOffset, data, kTipRangeOffset);
  AppendUtf16(data, text);
  append_u16(data, 0);
  CheckBuiltRecordSize(Id, data.size());
  Data = std::move(data);
  Continue.reset();  // the text is whole in the new data
}

void TScreenTipRecord::SaveForLink(TRecordStream& workbook, const THLinkRecord& link) const {
  std::vector<uint8_t> data = Data.ToVector();
  CopyRange(link.Data, 0, data, kTipRangeOffset);
  SaveDataToStream(workbook, data);
  if (Continue) Continue->SaveToStream(workbook);
}

// --- THLinkRecord ---------------------------------------------------------------------------

THLinkRecord::THLinkRecord(uint16_t id, TRecordData data)
    : TRecordCopy(id, std::move(data)) {
  if (Data.size() < kRangeSize) RaiseError(msg::kInvalidRecordId, static_cast<unsigned>(id));
}

std::unique_ptr<THLinkRecord> THLinkRecord::CreateNew(const TXlsCellRange& range,
                                                      const THyperLink& link) {
  CheckCellRange(range);
  auto record = std::make_unique<THLinkRecord>(kId, std::vector<uint8_t>(kObjectPartsOffset, 0));
  record->SetCellRange(range);
  record->SetProperties(link);
  return record;
}

void THLinkRecord::SetProperties(const THyperLink& link) {
  // Everything is built aside and checked first, so that a refused link changes nothing.
  std::vector<uint8_t> data(kObjectPartsOffset, 0);
  CopyRange(Data, 0, data, 0);
  std::copy(kStdLinkClsid.begin(), kStdLinkClsid.end(), data.begin() + kClsidOffset);
  put_u32(data, kStreamVersionOffset, kStreamVersion);
  if (Data.size() >= kObjectPartsOffset) {
    put_u16(data, kFlagsOffset + 2, get_u16(Data, kFlagsOffset + 2));  // high word kept as is
  }

  uint16_t flags = 0;
  if (!link.Description.empty()) {
    AppendHyperlinkString(data, link.Description);
    flags |= hlf::kHasDisplayName | hlf::kSiteGaveDisplayName;
  }
  if (!link.TargetFrame.empty()) {
    AppendHyperlinkString(data, link.TargetFrame);
    flags |= hlf::kHasFrameName;
  }
  constexpr uint16_t kMonikerFlags = hlf::kHasMoniker | hlf::kIsAbsolute | hlf::kHasGuid |
                                     hlf::kHasCreationTime | hlf::kMonikerSavedAsString;
  switch (link.LinkType) {
    case hl_URL:
      AppendUrlMoniker(data, link.Text);
      flags = (flags & ~kMonikerFlags) | hlf::kHasMoniker | hlf::kIsAbsolute;
      break;
    case hl_LocalFile:
      AppendFileMoniker(data, link.Text);
      flags = (flags & ~(kMonikerFlags & ~hlf::kIsAbsolute)) | hlf::kHasMoniker;
      break;
    case hl_UNC:
      AppendHyperlinkString(data, link.Text);
      flags = (flags & ~kMonikerFlags) | hlf::kHasMoniker | hlf::kIsAbsolute |
              hlf::kMonikerSavedAsString;
      break;
    case hl_CurrentWorkbook:
      flags &= ~kMonikerFlags;
      break;
  }
  if (!link.TextMark.empty()) {
    AppendHyperlinkString(data, link.TextMark);
    flags |= hlf::kHasLocation;
  }
  put_u16(data, kFlagsOffset, flags);
  CheckBuiltRecordSize(Id, data.size());

  std::unique_ptr<TScreenTipRecord> tip;
  if (!link.Hint.empty()) tip = TScreenTipRecord::CreateNew(link.Hint);

  Data = std::move(data);
  Continue.reset();  // the object is whole in the new data
  Follower = std::move(tip);
}

THyperLink THLinkRecord::GetProperties() const {
  const std::vector<uint8_t> data = LogicalData(*this);
  if (data.size() < kObjectPartsOffset) RaiseReadPastEnd();
  const uint16_t flags = get_u16(data, kFlagsOffset);
  TLinkReader reader(data, kObjectPartsOffset);
  THyperLink link;
  link.LinkType = hl_CurrentWorkbook;

  // A display name is there whenever its flag is; it counts as the description when the
  // site gave it.
  if (flags & hlf::kHasDisplayName) {
    std::u16string name = reader.HyperlinkString();
    if (flags & hlf::kSiteGaveDisplayName) link.Description = std::move(name);
  }
  if (flags & hlf::kHasFrameName) link.TargetFrame = reader.HyperlinkString();

  // The moniker decides the link type; the relative/absolute bit and the GUID and time stamp
  // (which come after the location) do not change how it reads.
  bool moniker_known = true;
  if (flags & hlf::kHasMoniker) {
    if (flags & hlf::kMonikerSavedAsString) {
      link.LinkType = hl_UNC;
      link.Text = reader.HyperlinkString();
    } else if (reader.NextIs(kUrlMonikerClsid)) {
      link.LinkType = hl_URL;
      link.Text = reader.UrlMoniker();
    } else if (reader.NextIs(kFileMonikerClsid)) {
      link.LinkType = hl_LocalFile;
      link.Text = reader.FileMoniker();
    } else {
      moniker_known = false;  // its length is unknown, so the location cannot be found
    }
  }
  if (moniker_known && (flags & hlf::kHasLocation)) link.TextMark = reader.HyperlinkString();

  if (const TScreenTipRecord* tip = Hint()) link.Hint = tip->GetText();
  return link;
}

TXlsCellRange THLinkRecord::GetCellRange() const {
  return TXlsCellRange{GetFirstColumn(), GetFirstRow(), GetLastColumn(), GetLastRow()};
}

void THLinkRecord::SetCellRange(const TXlsCellRange& range) {
  CheckCellRange(range);
  SetFirstRow(static_cast<uint16_t>(range.Top));
  SetLastRow(static_cast<uint16_t>(range.Bottom));
  SetFirstColumn(static_cast<uint16_t>(range.Left));
  SetLastColumn(static_cast<uint16_t>(range.Right));
}

uint16_t THLinkRecord::GetOptionFlags() const { return GetWord(kFlagsOffset); }

void THLinkRecord::SetOptionFlags(uint16_t flags) { SetWord(kFlagsOffset, flags); }

const TScreenTipRecord* THLinkRecord::Hint() const {
  return dynamic_cast<const TScreenTipRecord*>(Follower.get());
}

int64_t THLinkRecord::TotalSize() const {
  return TBaseRecord::TotalSize() + (Follower ? Follower->TotalSize() : 0);
}

void THLinkRecord::SaveToStream(TRecordStream& workbook) const {
  TBaseRecord::SaveToStream(workbook);
  if (const TScreenTipRecord* tip = Hint()) {
    tip->SaveForLink(workbook, *this);
  } else if (Follower) {
    Follower->SaveToStream(workbook);
  }
}

}  // namespace quarvel
