/*
 * Converts cell values between the TXlsValue variant and the bytes of each cell record, and
 * encodes numbers in RK form. It maps error codes to their text and joins adjacent BLANK or RK
 * cells into MULBLANK or MULRK records on save. Every cell record keeps row, column and XF in its
 * first six bytes, with the value after them. A joined record is written by calling SaveFirstMul
 * on the first cell with the data size of the whole run, SaveMidMul on each middle cell and
 * SaveLastMul on the last; CanJoinNext decides which neighbours qualify. ROW records are brought
 * to a full 16-byte layout when loaded or created.
 */
#include "xls/records/cell_records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include "common/bytes.h"
#include "common/error.h"
#include "common/message_excerpt.h"
#include "common/messages.h"
#include "common/utf.h"
#include "xls/records/excel_string.h"

namespace quarvel {

namespace {

// Raises with the record id when the data is shorter than `size`, so the constructors refuse
// truncated records before any fixed-offset read.
void RequireSize(const TBaseRecord& record, size_t size) {
  if (record.Data.size() < size)
    RaiseError(msg::kInvalidRecordId, static_cast<unsigned>(record.Id));
}

// std::to_chars without a format gives the shortest text that reads back as the same double, for
// example "0.1"; 32 characters hold any double.
std::string DoubleToText(double value) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

[[noreturn]] void RaiseInvalidValue(const TXlsValue& value) {
  RaiseError(msg::kInvalidCellValue, MessageExcerpt(ValueToText(value)).c_str());
}

// The 4-byte record header: the id at byte 0, the data size at byte 2.
void WriteHeader(uint8_t* out, uint16_t id, uint16_t size) {
  put_u16({out, 4}, 0, id);
  put_u16({out, 4}, 2, size);
}

// Text of a STRING record: 16-bit length, option byte, characters (going on in CONTINUEs).
std::u16string StringRecordText(const TBaseRecord& string_record) {
  // A STRING record has no cell header, so the text starts at byte 0 with the 2-byte length form.
  const TBaseRecord* record = &string_record;
  size_t pos = 0;
  return TExcelString(2, record, pos).GetValue();
}

struct ErrorName {
  uint8_t code;
  std::u16string_view text;
};

// ErrorCodeToText falls back to entry 0, so #NULL! must stay first.
constexpr std::array<ErrorName, 7> kErrorNames = {{
    {cell_error::kNull, u"#NULL!"},
    {cell_error::kDiv0, u"#DIV/0!"},
    {cell_error::kValue, u"#VALUE!"},
    {cell_error::kRef, u"#REF!"},
    {cell_error::kName, u"#NAME?"},
    {cell_error::kNum, u"#NUM!"},
    {cell_error::kNA, u"#N/A"},
}};

}  // namespace

// --- Values ---------------------------------------------------------------------------------

bool GetNumericValue(const TXlsValue& value, double& number) {
  // Currency goes through AsDouble and dates give their serial; an int64 above 2^53 can lose
  // precision as a double.
  if (const auto* i = std::get_if<int64_t>(&value)) {
    number = static_cast<double>(*i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    number = *d;
  } else if (const auto* c = std::get_if<TXlsCurrency>(&value)) {
    number = c->AsDouble();
  } else if (const auto* t = std::get_if<TXlsDate>(&value)) {
    number = t->Serial;
  } else {
    return false;
  }
  return true;
}

std::string ValueToText(const TXlsValue& value) {
  // Booleans give "True" or "False", the other numeric kinds go through DoubleToText, and null and
  // empty give "".
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::u16string>(&value)) return Utf16ToUtf8(*s);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  double number;
  if (GetNumericValue(value, number)) return DoubleToText(number);
  return "";
}

// --- RK numbers -----------------------------------------------------------------------------

bool TryEncodeRK(double value, uint32_t& rk) {
  if (!(value >= -1e300 && value <= 1e300)) return false;  // also refuses NaN
  if (value == 0) value = 0;                               // -0.0 is stored as 0
  // Tries the value as it is, then the value times 100, which is marked by bit 0 of the result.
  for (const bool times100 : {false, true}) {
    const double d = times100 ? value * 100 : value;
    const auto bits = std::bit_cast<uint64_t>(d);
    uint32_t candidate;
    // For example, 1.0 has the bits 0x3FF0000000000000; its low 34 bits are zero, so the candidate
    // is 0x3FF00000, whose two flag bits are already clear.
    if ((bits & 0x3FFFFFFFFull) == 0) {
      // 30 bits of the double's high word, its low 34 bits being zero.
      candidate = static_cast<uint32_t>(bits >> 32);
    } else if (d == std::trunc(d) && d >= -536870912.0 && d <= 536870911.0) {
      // A 30-bit signed integer.
      candidate = static_cast<uint32_t>(static_cast<int64_t>(d) * 4 + 2);
    } else {
      continue;
    }
    // For example, 0.01 fits neither form at first; 0.01 × 100 is exactly 1.0, giving 0x3FF00000 |
    // 1 = 0x3FF00001.
    if (times100) candidate |= 1;
    // value × 100 may round to a form whose division by 100 gives a neighbouring double.
    if (times100 && DecodeRK(candidate) != value) return false;
    rk = candidate;
    return true;
  }
  return false;
}

double DecodeRK(uint32_t rk) {
  double value;
  // With bit 1 set, bits 2-31 are a signed integer, and the arithmetic shift keeps its sign.
  // Otherwise bits 2-31 become the top of a double whose other bits are zero.
  if (rk & 2) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    value = std::bit_cast<double>(static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32);
  }
  return (rk & 1) ? value / 100 : value;
}

// --- Error codes ----------------------------------------------------------------------------

std::u16string ErrorCodeToText(uint8_t code) {
  for (const auto& e : kErrorNames) {
    if (e.code == code) return std::u16string(e.text);
  }
  return std::u16string(kErrorNames[0].text);
}

// The comparison is exact, so "#n/a" names no error.
bool ErrorTextToCode(std::u16string_view text, uint8_t& code) {
  for (const auto& e : kErrorNames) {
    if (e.text == text) {
      code = e.code;
      return true;
    }
  }
  return false;
}

// --- TCellRecord ----------------------------------------------------------------------------

TCellRecord::TCellRecord(uint16_t id, TRecordData&& data) : TBaseRowColRecord(id, std::move(data)) {
  // Six bytes cover row, column and XF, the fields every cell record reads.
  RequireSize(*this, 6);
}

// The base ignores the value; LABEL, RSTRING and FORMULA inherit this and keep their bytes as
// read.
void TCellRecord::SetValue(const TXlsValue&) {}

// The base never joins, so its three Mul writes just save the record whole, matching the
// TotalSize* defaults.
bool TCellRecord::CanJoinNext(const TCellRecord&, int) const { return false; }

void TCellRecord::SaveFirstMul(TRecordStream& workbook, uint16_t) const { SaveToStream(workbook); }

void TCellRecord::SaveMidMul(TRecordStream& workbook) const { SaveToStream(workbook); }

void TCellRecord::SaveLastMul(TRecordStream& workbook) const { SaveToStream(workbook); }

namespace {
// Whether `cell` and `next` are plain records of `id` and size `size` in adjacent columns.
bool Adjacent(const TCellRecord& cell, const TCellRecord& next, uint16_t id, size_t size,
              int max_col) {
  // Both records must have the plain size and no CONTINUE, the same row, consecutive columns, and
  // `next` at or before `max_col`. For example, RK cells in columns 3 and 4 of one row join when
  // max_col is 4 or more.
  return next.Id == id && cell.Data.size() == size && next.Data.size() == size && !cell.Continue &&
         !next.Continue && next.Row() == cell.Row() && next.Column() == cell.Column() + 1 &&
         next.Column() <= max_col;
}
}  // namespace

// --- BLANK ----------------------------------------------------------------------------------

TBlankRecord::TBlankRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {}

std::unique_ptr<TBlankRecord> TBlankRecord::CreateFromData(uint16_t row, uint16_t col,
                                                           uint16_t xf) {
  return std::unique_ptr<TBlankRecord>(new TBlankRecord(TNewCellData{kDataSize, row, col, xf}));
}

bool TBlankRecord::CanJoinNext(const TCellRecord& next, int max_col) const {
  return Adjacent(*this, next, rid::kBlank, kDataSize, max_col);
}

// For three blanks the caller passes 12: row and first column (4), three XFs (6) and the last
// column (2). This matches the sizes 10 + 2 + 4 = 16 with the header.
void TBlankRecord::SaveFirstMul(TRecordStream& workbook, uint16_t joined_data_size) const {
  uint8_t out[10];
  WriteHeader(out, rid::kMulBlank, joined_data_size);
  std::copy_n(Data.begin(), 6, out + 4);  // row, first column, XF
  workbook.WriteMem(out, sizeof out);
}

// A middle cell adds only its XF, bytes 4-5.
void TBlankRecord::SaveMidMul(TRecordStream& workbook) const { workbook.WriteMem(&Data[4], 2); }

void TBlankRecord::SaveLastMul(TRecordStream& workbook) const {
  // The last cell's own column (bytes 2-3) becomes the last column of the joined record.
  uint8_t out[4] = {Data[4], Data[5], Data[2], Data[3]};  // XF, last column
  workbook.WriteMem(out, sizeof out);
}

// --- NUMBER ---------------------------------------------------------------------------------

TNumberRecord::TNumberRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  // Fourteen bytes: the 6-byte cell header and the 8-byte double at offset 6.
  RequireSize(*this, kDataSize);
}

std::unique_ptr<TNumberRecord> TNumberRecord::CreateFromData(uint16_t row, uint16_t col,
                                                             uint16_t xf) {
  return std::unique_ptr<TNumberRecord>(new TNumberRecord(TNewCellData{kDataSize, row, col, xf}));
}

TXlsValue TNumberRecord::GetValue() const { return get_f64(Data, 6); }

void TNumberRecord::SetValue(const TXlsValue& value) {
  double number;
  // Text, Boolean, empty and null values raise.
  if (!GetNumericValue(value, number)) RaiseInvalidValue(value);
  put_f64(Data, 6, number);
}

// --- RK -------------------------------------------------------------------------------------

TRKRecord::TRKRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  RequireSize(*this, kDataSize);
}

std::unique_ptr<TRKRecord> TRKRecord::CreateFromData(uint16_t row, uint16_t col, uint16_t xf) {
  return std::unique_ptr<TRKRecord>(new TRKRecord(TNewCellData{kDataSize, row, col, xf}));
}

TXlsValue TRKRecord::GetValue() const { return DecodeRK(RK()); }

void TRKRecord::SetValue(const TXlsValue& value) {
  double number;
  uint32_t rk;
  // A non-numeric value and a number with no RK form raise the same message.
  if (!GetNumericValue(value, number) || !TryEncodeRK(number, rk)) RaiseInvalidValue(value);
  SetRK(rk);
}

bool TRKRecord::CanJoinNext(const TCellRecord& next, int max_col) const {
  return Adjacent(*this, next, rid::kRK, kDataSize, max_col);
}

// Two joined RK cells give 4 + 6 + 6 + 2 = 18 data bytes, which with the header matches 14 + 8.
void TRKRecord::SaveFirstMul(TRecordStream& workbook, uint16_t joined_data_size) const {
  uint8_t out[14];
  WriteHeader(out, rid::kMulRk, joined_data_size);
  std::copy_n(Data.begin(), 10, out + 4);  // row, first column, XF, RK
  workbook.WriteMem(out, sizeof out);
}

void TRKRecord::SaveMidMul(TRecordStream& workbook) const { workbook.WriteMem(&Data[4], 6); }

// The same as a middle cell, followed by the column as the joined record's last column.
void TRKRecord::SaveLastMul(TRecordStream& workbook) const {
  uint8_t out[8];
  std::copy_n(Data.begin() + 4, 6, out);  // XF, RK
  out[6] = Data[2];                       // last column
  out[7] = Data[3];
  workbook.WriteMem(out, sizeof out);
}

// --- BOOLERR --------------------------------------------------------------------------------

TBoolErrRecord::TBoolErrRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  // Eight bytes: the cell header, the value byte and the error flag byte.
  RequireSize(*this, kDataSize);
}

std::unique_ptr<TBoolErrRecord> TBoolErrRecord::CreateFromData(uint16_t row, uint16_t col,
                                                               uint16_t xf) {
  return std::unique_ptr<TBoolErrRecord>(new TBoolErrRecord(TNewCellData{kDataSize, row, col, xf}));
}

TXlsValue TBoolErrRecord::GetValue() const {
  // A nonzero byte 7 marks an error, and byte 6 then holds its code rather than a Boolean.
  if (IsError()) return ErrorCodeToText(RawValue());
  return RawValue() != 0;
}

void TBoolErrRecord::SetValue(const TXlsValue& value) {
  if (const auto* b = std::get_if<bool>(&value)) {
    // Byte 7 set to 0 marks a Boolean.
    Data[6] = *b ? 1 : 0;
    Data[7] = 0;
    return;
  }
  if (const auto* text = std::get_if<std::u16string>(&value)) {
    uint8_t code;
    // Only the exact texts in kErrorNames are accepted.
    if (!ErrorTextToCode(*text, code)) {
      RaiseError(msg::kInvalidCellErrorCode, MessageExcerpt(*text).c_str());
    }
    Data[6] = code;
    Data[7] = 1;
    return;
  }
  // Any kind other than Boolean or text raises.
  RaiseInvalidValue(value);
}

// --- LABEL, RSTRING -------------------------------------------------------------------------

TXlsValue TLabelRecord::GetValue() const {
  const TBaseRecord* record = this;
  // The text follows the 6-byte cell header, with a 16-bit length.
  size_t pos = 6;
  return TExcelString(2, record, pos).GetValue();
}

TXlsValue TRStringRecord::GetValue() const { return GetAsRichString().Value; }

TRichString TRStringRecord::GetAsRichString() const {
  // Text with a 16-bit length, then the run count and the runs (first character, font).
  const TBaseRecord* record = this;
  // Each read advances `pos`, so after the text it points at the run count.
  size_t pos = 6;
  TRichString result;
  result.Value = TExcelString(2, record, pos).GetValue();
  uint8_t count[2];
  ReadRecordData(record, pos, 2, count);
  // The 16-bit run count sets the number of 4-byte runs read next.
  result.RTFRuns.resize(get_u16(count, 0));
  for (TRTFRun& run : result.RTFRuns) {
    uint8_t bytes[4];
    ReadRecordData(record, pos, 4, bytes);
    run.FirstChar = get_u16(bytes, 0);
    run.FontIndex = get_u16(bytes, 2);
  }
  return result;
}

// --- FORMULA --------------------------------------------------------------------------------

TXlsValue TFormulaRecord::GetValue() const {
  // The 8 result bytes hold a double unless their last word is 0xFFFF; then the first byte
  // gives the kind: 0 text (in the STRING record), 1 Boolean, 2 error, 3 empty text.
  if (Data.size() < 14) return {};
  if (GetWord(12) != 0xFFFF) return get_f64(Data, 6);
  switch (Data[6]) {
    case 0:
      // With no STRING record attached, a text result reads as empty.
      return StringRecord ? StringRecordText(*StringRecord) : std::u16string();
    case 1:
      return Data[8] != 0;
    case 2:
      return ErrorCodeToText(Data[8]);
    case 3:
      return std::u16string();
    default:
      return {};
  }
}

void TFormulaRecord::SetStringResult(std::u16string_view text) {
  // Character bytes per record; a CONTINUE repeats the option byte in front of its characters.
  constexpr size_t kMaxCharBytes = 8219;
  // The length is stored in 16 bits, so longer texts raise.
  if (text.size() > 0xFFFF) RaiseError(msg::kTextTooLong, static_cast<long long>(text.size()));
  bool wide = false;
  // One character above 0xFF makes the whole text 16-bit, in every piece.
  for (char16_t c : text) wide = wide || c > 0xFF;
  const size_t width = wide ? 2 : 1;
  // 8219 characters per record in 8-bit form, 4109 in 16-bit form. For example, 10,000 8-bit
  // characters give one record with 8219 and one CONTINUE with 1781.
  const size_t per_record = kMaxCharBytes / width;

  auto append_chars = [&](std::vector<uint8_t>& out, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
      if (wide) {
        append_u16(out, text[i]);
      } else {
        append_u8(out, static_cast<uint8_t>(text[i]));
      }
    }
  };

  std::vector<uint8_t> data;
  // The length written here is that of the whole text, not of this first piece.
  append_u16(data, static_cast<uint16_t>(text.size()));
  append_u8(data, wide ? 1 : 0);
  size_t done = std::min(text.size(), per_record);
  append_chars(data, 0, done);
  auto record = std::make_unique<TStringRecord>(rid::kString, std::move(data));
  TBaseRecord* last = record.get();
  while (done < text.size()) {
    const size_t count = std::min(text.size() - done, per_record);
    std::vector<uint8_t> piece;
    append_u8(piece, wide ? 1 : 0);
    append_chars(piece, done, count);
    done += count;
    // Each CONTINUE hangs on the previous one, so `last` moves along the chain.
    last->AddContinue(std::make_unique<TContinueRecord>(rid::kContinue, std::move(piece)));
    last = last->Continue.get();
  }
  // Replaces any STRING record the formula had before.
  StringRecord = std::move(record);
}

// --- ROW ------------------------------------------------------------------------------------

namespace {
// The data of a ROW record of the standard height and format, without a heap block: a sheet
// makes one for each of up to 65,536 rows.
std::array<uint8_t, TRowRecord::kDataSize> StandardRowData(uint16_t row) {
  // Zero-filled with a zero column range. Byte 13 holds 1 and bytes 14-15 hold XF 15, which is
  // exactly what IsModified treats as unchanged.
  std::array<uint8_t, TRowRecord::kDataSize> data{};
  data[0] = static_cast<uint8_t>(row & 0xFF);
  data[1] = static_cast<uint8_t>(row >> 8);
  data[6] = static_cast<uint8_t>(TRowRecord::kStandardHeight & 0xFF);
  data[7] = static_cast<uint8_t>(TRowRecord::kStandardHeight >> 8);
  data[13] = 1;
  data[14] = static_cast<uint8_t>(TRowRecord::kStandardXF & 0xFF);
  data[15] = static_cast<uint8_t>(TRowRecord::kStandardXF >> 8);
  return data;
}
}  // namespace

TRowRecord::TRowRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  // Short loaded data is completed with the standard row's trailing bytes. For example, 12 bytes
  // gain byte 13 = 1 and XF 15.
  if (Data.size() < kDataSize) {
    const auto standard = StandardRowData(Row());
    Data.insert(Data.end(), standard.begin() + static_cast<std::ptrdiff_t>(Data.size()),
                standard.end());
  }
  // Cleared on every load, whatever the file held.
  SetWord(8, 0);  // older writers kept an offset here
}

std::unique_ptr<TRowRecord> TRowRecord::CreateStandard(uint16_t row) {
  const auto data = StandardRowData(row);
  return std::make_unique<TRowRecord>(rid::kRow, TRecordData(std::span<const uint8_t>(data)));
}

uint16_t TRowRecord::GetXF() const {
  // Uses the low 12 bits; a row without the formatted bit reports 15 whatever bytes 14-15 hold.
  return IsFormatted() ? static_cast<uint16_t>(GetWord(14) & 0x0FFF) : kStandardXF;
}

void TRowRecord::SetXF(uint16_t xf) {
  // Bit 0x80 of byte 12 is what IsFormatted tests, so GetXF reads the stored XF afterwards.
  Data[12] |= 0x80;
  Data[13] |= 0x01;
  // The XF takes the low 12 bits; the flags above them stay.
  SetWord(14, static_cast<uint16_t>((GetWord(14) & 0xF000) | (xf & 0x0FFF)));
}

void TRowRecord::Hide(bool hidden) {
  if (hidden) {
    Data[12] |= 0x20;
  } else {
    Data[12] &= static_cast<uint8_t>(~0x20);
  }
}

void TRowRecord::SetOutlineLevel(int level) {
  // Only three bits are kept: level 9 is stored as 1.
  Data[12] = static_cast<uint8_t>((Data[12] & ~0x07) | (level & 0x07));
}

// --- MULRK, MULBLANK ------------------------------------------------------------------------

TMulRKRecord::TMulRKRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  // Six bytes are row, first column and last column, so Count is 0 for exactly 6 bytes.
  RequireSize(*this, 6);
}

TMulBlankRecord::TMulBlankRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  // As with MULRK, Count subtracts these 6 bytes before dividing by the 2-byte XF size.
  RequireSize(*this, 6);
}

// --- COLINFO, DIMENSIONS --------------------------------------------------------------------

TColInfoRecord::TColInfoRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  // Ten bytes cover the five words the accessors read.
  RequireSize(*this, 10);
}

std::unique_ptr<TColInfoRecord> TColInfoRecord::CreateFromData(uint16_t first_col,
                                                               uint16_t last_col, uint16_t width,
                                                               uint16_t xf, uint16_t options) {
  std::vector<uint8_t> data;
  append_u16(data, first_col);
  append_u16(data, last_col);
  append_u16(data, width);
  append_u16(data, xf);
  append_u16(data, options);
  // A zero word closes the data, 12 bytes in all.
  append_u16(data, 0);
  return std::make_unique<TColInfoRecord>(rid::kColInfo, std::move(data));
}

std::unique_ptr<TDimensionsRecord> TDimensionsRecord::CreateFromData(uint32_t first_row,
                                                                     uint32_t last_row_plus1,
                                                                     uint16_t first_col,
                                                                     uint16_t last_col_plus1) {
  std::vector<uint8_t> data;
  append_u32(data, first_row);
  append_u32(data, last_row_plus1);
  append_u16(data, first_col);
  append_u16(data, last_col_plus1);
  // The 14-byte form with 32-bit rows, which the readers below expect.
  append_u16(data, 0);
  return std::make_unique<TDimensionsRecord>(rid::kDimensions, std::move(data));
}

uint32_t TDimensionsRecord::FirstRow() const {
  // Data of 14 bytes or more has 32-bit rows, 10 to 13 bytes has the 16-bit layout, and anything
  // shorter reads 0.
  if (Data.size() >= 14) return GetLongWord(0);
  return Data.size() >= 10 ? GetWord(0) : 0;
}

uint32_t TDimensionsRecord::LastRowPlus1() const {
  if (Data.size() >= 14) return GetLongWord(4);
  return Data.size() >= 10 ? GetWord(2) : 0;
}

uint16_t TDimensionsRecord::FirstColumn() const {
  if (Data.size() >= 14) return GetWord(8);
  return Data.size() >= 10 ? GetWord(4) : 0;
}

uint16_t TDimensionsRecord::LastColumnPlus1() const {
  if (Data.size() >= 14) return GetWord(10);
  return Data.size() >= 10 ? GetWord(6) : 0;
}

}  // namespace quarvel
