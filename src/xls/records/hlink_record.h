#pragma once

// Hyperlink records of a worksheet: HLINK (0x01B8), a cell range followed by a standard
// hyperlink object (display name, target frame, moniker, location), and HLINKTOOLTIP (0x0800),
// the screen tip written right after the HLINK it belongs to.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xls/records/base_record.h"
#include "xls/records/cell_range.h"  // a plain value type shared with the sheet layer
#include "xls/records/record_classes.h"

namespace quarvel {

/// What a hyperlink points at.
enum THyperLinkType : uint8_t {
  hl_URL = 0,              // an address a browser opens (URL moniker)
  hl_LocalFile = 1,        // a file path, possibly relative (file moniker)
  hl_UNC = 2,              // a network path kept as a plain string
  hl_CurrentWorkbook = 3,  // a place in this workbook: the location alone
};

/// A hyperlink as the workbook adapter describes it; an empty text means the part is absent.
struct THyperLink {
  THyperLinkType LinkType = hl_URL;
  std::u16string Description;  // the display name
  std::u16string TargetFrame;
  std::u16string TextMark;  // the location inside the target
  std::u16string Text;      // the address
  std::u16string Hint;      // the screen tip

  bool operator==(const THyperLink&) const = default;
};

/// Option flags of the hyperlink object (the low 16 bits of its 32-bit flags field).
namespace hlf {
inline constexpr uint16_t kHasMoniker = 0x0001;
inline constexpr uint16_t kIsAbsolute = 0x0002;
inline constexpr uint16_t kSiteGaveDisplayName = 0x0004;
inline constexpr uint16_t kHasLocation = 0x0008;
inline constexpr uint16_t kHasDisplayName = 0x0010;
inline constexpr uint16_t kHasGuid = 0x0020;
inline constexpr uint16_t kHasCreationTime = 0x0040;
inline constexpr uint16_t kHasFrameName = 0x0080;
inline constexpr uint16_t kMonikerSavedAsString = 0x0100;
}  // namespace hlf

class THLinkRecord;

/// HLINKTOOLTIP (0x0800): the screen tip of the hyperlink it follows.
class TScreenTipRecord : public TRecordCopy<TScreenTipRecord, TBaseRecord> {
 public:
  static constexpr uint16_t kId = rid::kHLinkTooltip;
  /// A record as read; refuses data too short to hold its record type and cell range.
  TScreenTipRecord(uint16_t id, TRecordData data);

  /// A tooltip record with `text` (its cell range is filled in when it is written).
  static std::unique_ptr<TScreenTipRecord> CreateNew(std::u16string_view text);
  /// The tip text, up to its terminating zero.
  std::u16string GetText() const;
  /// Replaces the tip text; fails without change when the record would be too long.
  void SetText(std::u16string_view text);
  /// Writes the record with the cell range of `link` in place of its own.
  void SaveForLink(TRecordStream& workbook, const THLinkRecord& link) const;

  friend class TRecordCopy<TScreenTipRecord, TBaseRecord>;
};

/// HLINK (0x01B8): one hyperlink over a block of cells, with its tooltip record, if any, as
/// follower.
class THLinkRecord : public TRecordCopy<THLinkRecord, TRecordWithFollower<TBaseRecord>> {
 public:
  static constexpr uint16_t kId = rid::kHLink;
  /// A record as read; refuses data too short to hold its cell range.
  THLinkRecord(uint16_t id, TRecordData data);

  /// A record for the 0-based `range` that points where `link` says.
  static std::unique_ptr<THLinkRecord> CreateNew(const TXlsCellRange& range,
                                                 const THyperLink& link);

  /// Rebuilds the hyperlink object from `link` and sets, replaces or drops the tooltip; fails
  /// without change when a record would be too long.
  void SetProperties(const THyperLink& link);
  /// Reads the link back; fails with "Error reading record" when a part runs past the data.
  THyperLink GetProperties() const;

  /// The 0-based cell range.
  TXlsCellRange GetCellRange() const;
  /// Sets the 0-based cell range; fails without change outside the sheet or when reversed.
  void SetCellRange(const TXlsCellRange& range);

  uint16_t GetFirstRow() const { return GetWord(0); }
  uint16_t GetLastRow() const { return GetWord(2); }
  uint16_t GetFirstColumn() const { return GetWord(4); }
  uint16_t GetLastColumn() const { return GetWord(6); }
  void SetFirstRow(uint16_t row) { SetWord(0, row); }
  void SetLastRow(uint16_t row) { SetWord(2, row); }
  void SetFirstColumn(uint16_t column) { SetWord(4, column); }
  void SetLastColumn(uint16_t column) { SetWord(6, column); }

  /// The low 16 bits of the hyperlink object's flags (see `hlf`).
  uint16_t GetOptionFlags() const;
  void SetOptionFlags(uint16_t flags);

  /// The tooltip record, or null.
  const TScreenTipRecord* Hint() const;

  /// Writes the HLINK record, then its tooltip with the HLINK's cell range.
  void SaveToStream(TRecordStream& workbook) const override;
  /// Bytes SaveToStream writes: the HLINK record and its tooltip record.
  int64_t TotalSize() const override;

  friend class TRecordCopy<THLinkRecord, TRecordWithFollower<TBaseRecord>>;
};

}  // namespace quarvel
