#pragma once

// Cell records (BLANK, NUMBER, RK, BOOLERR, LABEL, RSTRING, FORMULA), the ROW record, the
// MULRK/MULBLANK records that pack runs of cells, COLINFO and DIMENSIONS; the cell value the
// adapter exchanges with the cell table; RK numbers and cell error codes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "xls/records/base_record.h"
#include "xls/records/excel_string.h"
#include "xls/records/record_classes.h"

namespace quarvel {

// --- Cell values ----------------------------------------------------------------------------

/// A null value: distinct from empty, stored the same way (no value).
struct TXlsNull {
  friend bool operator==(TXlsNull, TXlsNull) = default;
};

/// A currency amount in fixed point: the amount times 10,000.
struct TXlsCurrency {
  int64_t Value10000 = 0;
  double AsDouble() const { return static_cast<double>(Value10000) / 10000.0; }
  friend bool operator==(const TXlsCurrency&, const TXlsCurrency&) = default;
};

/// A date and time as a serial day number of the 1900 date system (fraction = time of day).
struct TXlsDate {
  double Serial = 0;
  friend bool operator==(const TXlsDate&, const TXlsDate&) = default;
};

/// A cell's value: empty, null, integer, double, currency, date, text or Boolean.
using TXlsValue = std::variant<std::monostate, TXlsNull, int64_t, double, TXlsCurrency, TXlsDate,
                               std::u16string, bool>;

/// The value exchanged between the adapter and the cell table.
struct TXlsCellValue {
  TXlsValue Value;
  int XF = -1;  // cell format index; -1 keeps the cell's own
  bool IsFormula = false;
  friend bool operator==(const TXlsCellValue&, const TXlsCellValue&) = default;
};

/// True for the integer, double, currency and date kinds; `number` gets the value as a double.
bool GetNumericValue(const TXlsValue& value, double& number);
/// The value as text, for messages (UTF-8; null and empty give "").
std::string ValueToText(const TXlsValue& value);

// --- RK numbers and error codes -------------------------------------------------------------

/// The RK form of `value` when it has one that reads back as exactly the same number.
bool TryEncodeRK(double value, uint32_t& rk);
/// The number an RK value stands for.
double DecodeRK(uint32_t rk);

/// Error codes of BOOLERR cells and formula results.
namespace cell_error {
inline constexpr uint8_t kNull = 0x00;
inline constexpr uint8_t kDiv0 = 0x07;
inline constexpr uint8_t kValue = 0x0F;
inline constexpr uint8_t kRef = 0x17;
inline constexpr uint8_t kName = 0x1D;
inline constexpr uint8_t kNum = 0x24;
inline constexpr uint8_t kNA = 0x2A;
}  // namespace cell_error

/// The text of an error code ("#DIV/0!"); unknown codes read as "#NULL!".
std::u16string ErrorCodeToText(uint8_t code);
/// The code of an error text; false when the text names no error.
bool ErrorTextToCode(std::u16string_view text, uint8_t& code);

// --- Cell records ---------------------------------------------------------------------------

/// A cell record: row, column and XF, then its value. Refuses data shorter than 6 bytes.
class TCellRecord : public TBaseRowColRecord {
 public:
  TCellRecord(uint16_t id, TRecordData&& data);

  uint16_t XF() const { return GetWord(4); }
  void SetXF(uint16_t xf) { SetWord(4, xf); }
  bool IsFormula() const { return Id == rid::kFormula; }

  /// The cell's value; empty for cells that hold none.
  virtual TXlsValue GetValue() const { return {}; }
  /// Stores `value`; fails for a value the record cannot hold. Records kept as read ignore it.
  virtual void SetValue(const TXlsValue& value);

  /// True when this cell and `next` can go into one MULRK or MULBLANK, `next` being in the
  /// following column and not past `max_col`.
  virtual bool CanJoinNext(const TCellRecord& next, int max_col) const;
  /// Writes the cell as the first of a joined record of `joined_data_size` data bytes.
  virtual void SaveFirstMul(TRecordStream& workbook, uint16_t joined_data_size) const;
  /// Writes the cell as a middle one of a joined record.
  virtual void SaveMidMul(TRecordStream& workbook) const;
  /// Writes the cell as the last of a joined record.
  virtual void SaveLastMul(TRecordStream& workbook) const;
  /// Bytes each of the three writes above produces.
  virtual int64_t TotalSizeFirst() const { return TotalSize(); }
  virtual int64_t TotalSizeMid() const { return TotalSize(); }
  virtual int64_t TotalSizeLast() const { return TotalSize(); }

 protected:
  TCellRecord(const TCellRecord& other) = default;
  TCellRecord(uint16_t id, const TNewCellData& cell) : TBaseRowColRecord(id, cell) {}
};

/// BLANK (0x0201): a cell with a format and no value.
class TBlankRecord : public TRecordCopy<TBlankRecord, TCellRecord> {
 public:
  static constexpr size_t kDataSize = 6;
  TBlankRecord(uint16_t id, TRecordData data);
  static std::unique_ptr<TBlankRecord> CreateFromData(uint16_t row, uint16_t col, uint16_t xf);

  bool CanJoinNext(const TCellRecord& next, int max_col) const override;
  void SaveFirstMul(TRecordStream& workbook, uint16_t joined_data_size) const override;
  void SaveMidMul(TRecordStream& workbook) const override;
  void SaveLastMul(TRecordStream& workbook) const override;
  int64_t TotalSizeFirst() const override { return 4 + 6; }  // header, row, column, XF
  int64_t TotalSizeMid() const override { return 2; }        // XF
  int64_t TotalSizeLast() const override { return 4; }       // XF, last column
  friend class TRecordCopy<TBlankRecord, TCellRecord>;

 private:
  explicit TBlankRecord(const TNewCellData& cell) : TRecordCopy(rid::kBlank, cell) {}
};

/// NUMBER (0x0203): an IEEE double.
class TNumberRecord : public TRecordCopy<TNumberRecord, TCellRecord> {
 public:
  static constexpr size_t kDataSize = 14;
  TNumberRecord(uint16_t id, TRecordData data);
  static std::unique_ptr<TNumberRecord> CreateFromData(uint16_t row, uint16_t col, uint16_t xf);

  TXlsValue GetValue() const override;
  void SetValue(const TXlsValue& value) override;
  void SetNumber(double number) { put_f64(Data, 6, number); }
  friend class TRecordCopy<TNumberRecord, TCellRecord>;

 private:
  explicit TNumberRecord(const TNewCellData& cell) : TRecordCopy(rid::kNumber, cell) {}
};

/// RK (0x027E): a number in the 32-bit RK form.
class TRKRecord : public TRecordCopy<TRKRecord, TCellRecord> {
 public:
  static constexpr size_t kDataSize = 10;
  TRKRecord(uint16_t id, TRecordData data);
  static std::unique_ptr<TRKRecord> CreateFromData(uint16_t row, uint16_t col, uint16_t xf);

  uint32_t RK() const { return GetLongWord(6); }
  void SetRK(uint32_t rk) { SetLongWord(6, rk); }
  TXlsValue GetValue() const override;
  /// Fails with the invalid-value message for a number that has no RK form.
  void SetValue(const TXlsValue& value) override;

  bool CanJoinNext(const TCellRecord& next, int max_col) const override;
  void SaveFirstMul(TRecordStream& workbook, uint16_t joined_data_size) const override;
  void SaveMidMul(TRecordStream& workbook) const override;
  void SaveLastMul(TRecordStream& workbook) const override;
  int64_t TotalSizeFirst() const override { return 4 + 10; }  // header, row, column, XF, RK
  int64_t TotalSizeMid() const override { return 6; }         // XF, RK
  int64_t TotalSizeLast() const override { return 8; }        // XF, RK, last column
  friend class TRecordCopy<TRKRecord, TCellRecord>;

 private:
  explicit TRKRecord(const TNewCellData& cell) : TRecordCopy(rid::kRK, cell) {}
};

/// BOOLERR (0x0205): a Boolean or an error code.
class TBoolErrRecord : public TRecordCopy<TBoolErrRecord, TCellRecord> {
 public:
  static constexpr size_t kDataSize = 8;
  TBoolErrRecord(uint16_t id, TRecordData data);
  static std::unique_ptr<TBoolErrRecord> CreateFromData(uint16_t row, uint16_t col, uint16_t xf);

  bool IsError() const { return Data[7] != 0; }
  /// The Boolean (1 or 0) or the error code.
  uint8_t RawValue() const { return Data[6]; }
  /// A Boolean, or an error as its text ("#N/A").
  TXlsValue GetValue() const override;
  /// Takes a Boolean or an error text.
  void SetValue(const TXlsValue& value) override;
  friend class TRecordCopy<TBoolErrRecord, TCellRecord>;

 private:
  explicit TBoolErrRecord(const TNewCellData& cell) : TRecordCopy(rid::kBoolErr, cell) {}
};

/// LABEL (0x0204): a text held in the cell itself; kept as read.
class TLabelRecord : public TRecordCopy<TLabelRecord, TCellRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  TXlsValue GetValue() const override;
  friend class TRecordCopy<TLabelRecord, TCellRecord>;
};

/// RSTRING (0x00D6): a text with formatting runs held in the cell itself; kept as read.
class TRStringRecord : public TRecordCopy<TRStringRecord, TCellRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  TXlsValue GetValue() const override;
  /// The text with its runs.
  TRichString GetAsRichString() const;
  friend class TRecordCopy<TRStringRecord, TCellRecord>;
};

/// FORMULA (0x0006): tokens and cached result, kept as read. It writes the records that follow
/// it in the file: its ARRAY, TABLE or SHRFMLA record (`Follower`) and, when the result is text,
/// its STRING record (`StringRecord`).
class TFormulaRecord : public TRecordCopy<TFormulaRecord, TRecordWithFollower<TCellRecord>> {
 public:
  using TRecordCopy::TRecordCopy;

  /// The cached result: a number, a Boolean, an error as its text, or a text.
  TXlsValue GetValue() const override;
  /// Gives the formula a STRING record holding `text` (split into CONTINUE records as needed).
  void SetStringResult(std::u16string_view text);
  friend class TRecordCopy<TFormulaRecord, TRecordWithFollower<TCellRecord>>;
};

// --- Rows -----------------------------------------------------------------------------------

/// ROW (0x0208): row, first column, last column + 1, height, flags and row format.
class TRowRecord : public TRecordCopy<TRowRecord, TBaseRowColRecord> {
 public:
  static constexpr size_t kDataSize = 16;
  static constexpr uint16_t kStandardHeight = 255;  // twips
  static constexpr uint16_t kStandardXF = 15;

  /// A loaded row: the reserved word is cleared; data shorter than 16 bytes is completed with
  /// the fields of a standard row.
  TRowRecord(uint16_t id, TRecordData data);
  /// A row with no settings: height 255, no flags, format 15.
  static std::unique_ptr<TRowRecord> CreateStandard(uint16_t row);

  uint16_t FirstColumn() const { return GetWord(2); }
  void SetFirstColumn(uint16_t col) { SetWord(2, col); }
  /// Last column + 1.
  uint16_t LastColumnPlus1() const { return GetWord(4); }
  void SetLastColumnPlus1(uint16_t col) { SetWord(4, col); }
  /// Height in twips: bits 0-14 (some writers mark a default height in bit 15).
  uint16_t Height() const { return GetWord(6) & 0x7FFF; }
  void SetHeight(uint16_t twips) { SetWord(6, twips); }

  /// True once anything but the height and the column range differs from a standard row.
  bool IsModified() const { return Data[12] != 0 || Data[13] != 1; }
  bool IsFormatted() const { return (Data[12] & 0x80) != 0; }
  /// The row format, or 15 when the row has none.
  uint16_t GetXF() const;
  void SetXF(uint16_t xf);

  bool IsManualHeight() const { return (Data[12] & 0x40) != 0; }
  void ManualHeight() { Data[12] |= 0x40; }
  void AutoHeight() { Data[12] &= static_cast<uint8_t>(~0x40); }
  bool IsHidden() const { return (Data[12] & 0x20) != 0; }
  void Hide(bool hidden);
  bool IsCollapsed() const { return (Data[12] & 0x10) != 0; }
  int OutlineLevel() const { return Data[12] & 0x07; }
  void SetOutlineLevel(int level);
  friend class TRecordCopy<TRowRecord, TBaseRowColRecord>;
};

// --- Runs of cells --------------------------------------------------------------------------

/// MULRK (0x00BD): row, first column, (XF, RK) per cell, last column.
class TMulRKRecord : public TRecordCopy<TMulRKRecord, TBaseRecord> {
 public:
  TMulRKRecord(uint16_t id, TRecordData data);
  uint16_t Row() const { return GetWord(0); }
  uint16_t FirstColumn() const { return GetWord(2); }
  size_t Count() const { return (Data.size() - 6) / 6; }
  uint16_t XF(size_t i) const { return GetWord(4 + 6 * i); }
  uint32_t RK(size_t i) const { return GetLongWord(6 + 6 * i); }
  friend class TRecordCopy<TMulRKRecord, TBaseRecord>;
};

/// MULBLANK (0x00BE): row, first column, XF per cell, last column.
class TMulBlankRecord : public TRecordCopy<TMulBlankRecord, TBaseRecord> {
 public:
  TMulBlankRecord(uint16_t id, TRecordData data);
  uint16_t Row() const { return GetWord(0); }
  uint16_t FirstColumn() const { return GetWord(2); }
  size_t Count() const { return (Data.size() - 6) / 2; }
  uint16_t XF(size_t i) const { return GetWord(4 + 2 * i); }
  friend class TRecordCopy<TMulBlankRecord, TBaseRecord>;
};

// --- Columns and the used range -------------------------------------------------------------

/// COLINFO (0x007D): first and last column, width, XF, options. Refuses data shorter than 10.
class TColInfoRecord : public TRecordCopy<TColInfoRecord, TBaseRecord> {
 public:
  TColInfoRecord(uint16_t id, TRecordData data);
  static std::unique_ptr<TColInfoRecord> CreateFromData(uint16_t first_col, uint16_t last_col,
                                                        uint16_t width, uint16_t xf,
                                                        uint16_t options);
  uint16_t FirstColumn() const { return GetWord(0); }
  uint16_t LastColumn() const { return GetWord(2); }
  uint16_t Width() const { return GetWord(4); }
  uint16_t XF() const { return GetWord(6); }
  uint16_t Options() const { return GetWord(8); }
  friend class TRecordCopy<TColInfoRecord, TBaseRecord>;
};

/// DIMENSIONS (0x0200): the used range, rows 32-bit (16-bit in the 10-byte form of old files).
class TDimensionsRecord : public TRecordCopy<TDimensionsRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  static std::unique_ptr<TDimensionsRecord> CreateFromData(uint32_t first_row,
                                                           uint32_t last_row_plus1,
                                                           uint16_t first_col,
                                                           uint16_t last_col_plus1);
  uint32_t FirstRow() const;
  uint32_t LastRowPlus1() const;
  uint16_t FirstColumn() const;
  uint16_t LastColumnPlus1() const;
  friend class TRecordCopy<TDimensionsRecord, TBaseRecord>;
};

}  // namespace quarvel
