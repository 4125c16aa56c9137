#pragma once

// Records of the workbook globals that the engine reads or changes: the window (WINDOW1), the
// workbook flags (DATE1904, PRECISION, BOOKBOOL), code names (CODENAME), defined names (NAME)
// and the references to sheets and other workbooks (SUPBOOK with its EXTERNNAMEs, EXTERNSHEET).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xls/records/base_record.h"

namespace quarvel {

/// WINDOW1 (0x003D): position and size of the workbook window, the active sheet, the first tab
/// shown and the number of selected sheets.
class TWindow1Record : public TRecordCopy<TWindow1Record, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  static constexpr size_t kDataSize = 18;

  /// itabCur: the active sheet.
  uint16_t ActiveSheet() const { return GetWord(10); }
  void SetActiveSheet(uint16_t value) { SetWord(10, value); }
  /// itabFirst: the first sheet tab shown.
  uint16_t FirstSheet() const { return GetWord(12); }
  void SetFirstSheet(uint16_t value) { SetWord(12, value); }
  /// ctabSel: the number of selected sheets.
  uint16_t SelectedCount() const { return GetWord(14); }
  void SetSelectedCount(uint16_t value) { SetWord(14, value); }

  /// Writes the record with a window width or height of 0 replaced by 1.
  void SaveToStream(TRecordStream& workbook) const override;

  friend class TRecordCopy<TWindow1Record, TBaseRecord>;
};

/// DATE1904 (0x0022): 1 when dates count from 1904.
class T1904Record : public TRecordCopy<T1904Record, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  friend class TRecordCopy<T1904Record, TBaseRecord>;
};

/// PRECISION (0x000E): 0 when values are stored as displayed.
class TPrecisionRecord : public TRecordCopy<TPrecisionRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  friend class TRecordCopy<TPrecisionRecord, TBaseRecord>;
};

/// BOOKBOOL (0x00DA): 1 when the values of external links are not saved.
class TBookBoolRecord : public TRecordCopy<TBookBoolRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  friend class TRecordCopy<TBookBoolRecord, TBaseRecord>;
};

/// CODENAME (0x01BA): the code name of the workbook or of a sheet, one string with a 16-bit
/// length.
class TCodeNameRecord : public TRecordCopy<TCodeNameRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;

  /// A record holding `name` (8-bit when every character is below 256).
  static std::unique_ptr<TCodeNameRecord> CreateNew(std::u16string_view name);
  /// The code name, read across CONTINUE records.
  std::u16string GetSheetName() const;
  /// Replaces the code name; the record's size changes with it.
  void SetSheetName(std::u16string_view name);

  friend class TRecordCopy<TCodeNameRecord, TBaseRecord>;
};

/// NAME (0x0018): a defined name, kept as read. The engine uses its sheet (itab) and the sheet
/// references of its formula.
class TNameRecord : public TRecordCopy<TNameRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  static constexpr size_t kItabPos = 8;

  /// itab: 0 for a workbook-wide name, else the sheet the name belongs to, counted from 1. A
  /// record too short to hold it reads as workbook-wide.
  uint16_t Itab() const;
  void SetItab(uint16_t value) { SetWord(kItabPos, value); }
  /// The sheet the name belongs to, from 0; -1 for a workbook-wide name.
  int RangeSheet() const { return static_cast<int>(Itab()) - 1; }
  /// True for a built-in name (Print_Area, ...), whose name is a one-character code.
  bool IsBuiltIn() const;
  /// The name's text; built-in names by their usual spelling.
  std::u16string Name() const;
  /// The formula's tokens, writable in place; empty when the record is shorter than it says or
  /// its data goes on in CONTINUE records.
  std::span<uint8_t> Formula();

  friend class TRecordCopy<TNameRecord, TBaseRecord>;
};

/// EXTERNNAME (0x0023): a name in another workbook or an add-in, kept as read.
class TExternNameRecord : public TRecordCopy<TExternNameRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  /// The name's text; empty when the record cannot hold it.
  std::u16string Name() const;
  friend class TRecordCopy<TExternNameRecord, TBaseRecord>;
};

/// EXTERNSHEET (0x0017) as read; its entries are taken apart by the references.
class TExternSheetRecord : public TRecordCopy<TExternSheetRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  friend class TRecordCopy<TExternSheetRecord, TBaseRecord>;
};

/// SUPBOOK (0x01AE): this workbook, an add-in or another workbook, with the EXTERNNAME records
/// that followed it. Writes itself and then its names.
class TSupBookRecord : public TRecordCopy<TSupBookRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  TSupBookRecord(const TSupBookRecord& other);

  static constexpr uint16_t kLocalMark = 0x0401;
  static constexpr uint16_t kAddInMark = 0x3A01;

  /// A SUPBOOK for this workbook with `sheet_count` sheets.
  static std::unique_ptr<TSupBookRecord> CreateEmpty(uint16_t sheet_count);

  /// The EXTERNNAME records of this SUPBOOK, in file order.
  TBaseRecordList FExternNameList;

  /// True for this workbook's own SUPBOOK.
  bool IsLocal() const;
  bool IsAddIn() const;
  /// The number of sheets (ctab).
  uint16_t SheetCount() const { return GetWord(0); }
  void SetSheetCount(uint16_t value) { SetWord(0, value); }
  /// The referenced workbook's path (external SUPBOOKs), as stored.
  std::u16string VirtualPath() const;
  /// The referenced workbook's sheet names (external SUPBOOKs).
  std::vector<std::u16string> SheetNames() const;

  void SaveToStream(TRecordStream& workbook) const override;
  int64_t TotalSize() const override;

  friend class TRecordCopy<TSupBookRecord, TBaseRecord>;
};

}  // namespace quarvel
