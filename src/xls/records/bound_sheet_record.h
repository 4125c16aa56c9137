#pragma once

// BOUNDSHEET (0x0085): one sheet of the workbook, with its name, visibility, type and the
// stream position of its BOF record.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xls/records/base_record.h"

namespace quarvel {

/// Sheet visibility as stored in the low two bits of the option flags.
enum TXlsSheetVisible : uint8_t { sv_Visible, sv_Hidden, sv_VeryHidden };

/// Sheet types (the high byte of the option flags).
inline constexpr uint8_t kSheetTypeWorksheet = 0x00;
inline constexpr uint8_t kSheetTypeMacro = 0x01;
inline constexpr uint8_t kSheetTypeChart = 0x02;
inline constexpr uint8_t kSheetTypeVBModule = 0x06;

/// A BOUNDSHEET record.
class TBoundSheetRecord : public TRecordCopy<TBoundSheetRecord, TBaseRecord> {
 public:
  TBoundSheetRecord(uint16_t id, TRecordData data);

  /// Stream position of the sheet's BOF record.
  uint32_t StreamPos() const;
  /// Bits 0-1 of the option flags: 1 hidden, 2 very hidden, 0 and 3 visible.
  TXlsSheetVisible Visibility() const;
  /// The sheet type byte: 0 worksheet, 1 macro sheet, 2 chart, 6 VB module.
  uint8_t SheetType() const;
  /// The sheet name (8-bit characters widened).
  std::u16string SheetName() const;

  /// A record for a new sheet named `name` (8-bit when every character is below 256), at stream
  /// position 0. A name of 256 characters or more fails.
  static std::unique_ptr<TBoundSheetRecord> CreateNew(uint16_t option_flags,
                                                      std::u16string_view name);
  std::u16string GetSheetName() const { return SheetName(); }
  /// Replaces the name; returns the change of the record's size.
  int64_t SetSheetName(std::u16string_view name);
  /// Visibility in bits 0-1, the sheet type in bits 8-15.
  uint16_t GetOptionFlags() const;
  void SetOptionFlags(uint16_t flags);
  /// Replaces bits 0-1 of the option flags.
  void SetVisibility(TXlsSheetVisible visible);
  /// Sets the stream position of the sheet's BOF record.
  void SetOffset(uint32_t offset);

  friend class TRecordCopy<TBoundSheetRecord, TBaseRecord>;
};

}  // namespace quarvel
