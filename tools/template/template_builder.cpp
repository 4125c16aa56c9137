#include "template/template_builder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/error.h"
#include "ole2/ole2_file.h"
#include "xls/records/record_ids.h"

namespace quarvel::tools {
namespace {

// ---------------------------------------------------------------------------------------------
// Byte building

// A record body or other structure, field by field, little-endian.
class Fields {
 public:
  Fields& U8(uint8_t v) {
    append_u8(bytes_, v);
    return *this;
  }
  Fields& U16(uint16_t v) {
    append_u16(bytes_, v);
    return *this;
  }
  Fields& U32(uint32_t v) {
    append_u32(bytes_, v);
    return *this;
  }
  Fields& U64(uint64_t v) {
    append_u64(bytes_, v);
    return *this;
  }
  Fields& F64(double v) {
    append_f64(bytes_, v);
    return *this;
  }
  Fields& Zeros(size_t count) {
    append_zeros(bytes_, count);
    return *this;
  }
  Fields& Bytes(std::span<const uint8_t> src) {
    append_bytes(bytes_, src);
    return *this;
  }
  // 8-bit characters, no length.
  Fields& Chars(std::string_view text) {
    for (char c : text) append_u8(bytes_, static_cast<uint8_t>(c));
    return *this;
  }
  // A string with a 16-bit character count and an option byte (8-bit characters).
  Fields& UnicodeString(std::string_view text) {
    return U16(static_cast<uint16_t>(text.size())).U8(0).Chars(text);
  }
  // A string with an 8-bit character count and an option byte (8-bit characters).
  Fields& ShortString(std::string_view text) {
    return U8(static_cast<uint8_t>(text.size())).U8(0).Chars(text);
  }
  // A string with an 8-bit character count, stored as UTF-16 (option byte 1).
  Fields& ShortWideString(std::string_view ascii) {
    U8(static_cast<uint8_t>(ascii.size())).U8(1);
    for (char c : ascii) U16(static_cast<uint8_t>(c));
    return *this;
  }

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// A GUID in its stored form: the first three groups little-endian, the last eight bytes as
// written.
std::array<uint8_t, 16> Guid(uint32_t d1, uint16_t d2, uint16_t d3, std::array<uint8_t, 8> d4) {
  std::array<uint8_t, 16> g{};
  put_u32(g, 0, d1);
  put_u16(g, 4, d2);
  put_u16(g, 6, d3);
  std::copy(d4.begin(), d4.end(), g.begin() + 8);
  return g;
}

// 100-nanosecond intervals since 1601-01-01 UTC.
uint64_t FileTime(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  constexpr sys_days kFileTimeEpoch = year{1601} / January / 1;
  return static_cast<uint64_t>((t - kFileTimeEpoch).count()) * 10'000'000u;
}

[[noreturn]] void LayoutDrifted(const char* what, size_t actual, size_t expected) {
  throw std::logic_error(
      FormatText("empty workbook template: %s at %zu, expected %zu", what, actual, expected));
}

void CheckAt(const char* what, size_t actual, size_t expected) {
  if (actual != expected) LayoutDrifted(what, actual, expected);
}

std::vector<uint8_t> PadTo(std::vector<uint8_t> bytes, size_t size, const char* what) {
  if (bytes.size() > size) LayoutDrifted(what, bytes.size(), size);
  bytes.resize(size, 0);
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Workbook stream

constexpr size_t kRecordHeaderSize = 4;  // type, length

// BOF substream types.
constexpr uint16_t kBofGlobals = 0x0005;
constexpr uint16_t kBofWorksheet = 0x0010;

constexpr uint16_t kCodePageUtf16 = 1200;  // BIFF8 strings are UTF-16 (or compressed Latin-1)
constexpr size_t kWriteAccessSize = 112;   // user name plus blank filler, fixed in BIFF8
constexpr char kUserName[] = "Quarvel";

// Where the records sit. The engine reads the stream by record, but the template keeps the
// layout it was designed with, so any drift is a bug in the tables below.
constexpr size_t kFirstFontAt = 268;
constexpr size_t kFirstFormatAt = 388;
constexpr size_t kFirstXfAt = 798;
constexpr size_t kFirstStyleAt = 1302;
constexpr size_t kBoundSheetAt = 1356;
constexpr size_t kGlobalsEofAt = 1437;
constexpr size_t kSheetBofAt = 1441;
constexpr size_t kSetupAt = 1587;
constexpr size_t kDefColWidthAt = 1625;
constexpr size_t kRecordsEnd = 1704;

// Appends records and remembers where each one starts.
class RecordWriter {
 public:
  size_t Add(uint16_t type, const Fields& body) { return Add(type, body.bytes()); }
  size_t Add(uint16_t type, std::span<const uint8_t> body) {
    const size_t at = stream_.size();
    append_u16(stream_, type);
    append_u16(stream_, static_cast<uint16_t>(body.size()));
    append_bytes(stream_, body);
    return at;
  }
  size_t AddEmpty(uint16_t type) { return Add(type, std::span<const uint8_t>()); }
  size_t AddU16(uint16_t type, uint16_t value) { return Add(type, Fields().U16(value)); }

  // Overwrites a 32-bit field of the record at `record_at`.
  void PatchU32(size_t record_at, size_t field_offset, uint32_t value) {
    put_u32(stream_, record_at + kRecordHeaderSize + field_offset, value);
  }

  size_t size() const { return stream_.size(); }
  std::vector<uint8_t> Take() { return std::move(stream_); }

 private:
  std::vector<uint8_t> stream_;
};

Fields Bof(uint16_t substream) {
  return Fields()
      .U16(0x0600)  // BIFF8
      .U16(substream)
      .U16(4920)         // build
      .U16(1997)         // build year
      .U32(0x0000C0C1)   // file history flags
      .U32(0x00000306);  // lowest version that can read all records
}

// Four identical fonts, indices 0-3 (font index 4 is never stored): 10-point Arial,
// automatic colour, normal weight.
constexpr int kFontCount = 4;
Fields DefaultFont() {
  return Fields()
      .U16(200)     // height in twentieths of a point
      .U16(0)       // not italic, struck out, outlined or shadowed
      .U16(0x7FFF)  // automatic colour
      .U16(400)     // normal weight
      .U16(0)       // no superscript or subscript
      .U8(0)        // no underline
      .U8(0)        // font family
      .U8(0)        // character set
      .U8(0x7F)     // reserved
      .ShortWideString("Arial");
}

// The built-in currency and accounting formats, spelled for the "$U" currency symbol.
struct NumberFormat {
  uint16_t index;
  std::string_view text;
};
constexpr NumberFormat kNumberFormats[] = {
    {5, R"("$U"\ #,##0;"$U"\ \-#,##0)"},
    {6, R"("$U"\ #,##0;[Red]"$U"\ \-#,##0)"},
    {7, R"("$U"\ #,##0.00;"$U"\ \-#,##0.00)"},
    {8, R"("$U"\ #,##0.00;[Red]"$U"\ \-#,##0.00)"},
    {42, R"(_ "$U"\ * #,##0_ ;_ "$U"\ * \-#,##0_ ;_ "$U"\ * "-"_ ;_ @_ )"},
    {41, R"(_ * #,##0_ ;_ * \-#,##0_ ;_ * "-"_ ;_ @_ )"},
    {44, R"(_ "$U"\ * #,##0.00_ ;_ "$U"\ * \-#,##0.00_ ;_ "$U"\ * "-"??_ ;_ @_ )"},
    {43, R"(_ * #,##0.00_ ;_ * \-#,##0.00_ ;_ * "-"??_ ;_ @_ )"},
};

// Cell formats: 15 style XFs, the default cell XF 15, and the five styles with number
// formats. In a style XF a set attribute-group bit means the group is ignored.
struct CellFormat {
  uint16_t font;
  uint16_t format;
  bool style;
  uint16_t attribute_groups;  // bytes 8-9: indent, shrink, reading order and group bits
};
constexpr uint16_t kStyleSetsFont = 0xF400;    // every group but the font ignored
constexpr uint16_t kStyleSetsFormat = 0xF800;  // every group but the number format ignored
constexpr CellFormat kCellFormats[] = {
    {0, 0, true, 0x0000},  // Normal
    {1, 0, true, kStyleSetsFont},
    {1, 0, true, kStyleSetsFont},
    {2, 0, true, kStyleSetsFont},
    {2, 0, true, kStyleSetsFont},
    {0, 0, true, kStyleSetsFont},
    {0, 0, true, kStyleSetsFont},
    {0, 0, true, kStyleSetsFont},
    {0, 0, true, kStyleSetsFont},
    {0, 0, true, kStyleSetsFont},
    {0, 0, true, kStyleSetsFont},
    {0, 0, true, kStyleSetsFont},
    {0, 0, true, kStyleSetsFont},
    {0, 0, true, kStyleSetsFont},
    {0, 0, true, kStyleSetsFont},
    {0, 0, false, 0x0000},            // default cell format, parent Normal
    {1, 43, true, kStyleSetsFormat},  // Comma
    {1, 41, true, kStyleSetsFormat},  // Comma [0]
    {1, 44, true, kStyleSetsFormat},  // Currency
    {1, 42, true, kStyleSetsFormat},  // Currency [0]
    {1, 9, true, kStyleSetsFormat},   // Percent
};

Fields Xf(const CellFormat& xf) {
  constexpr uint16_t kLocked = 0x0001;
  constexpr uint16_t kStyleXf = 0x0004;
  constexpr uint16_t kNoParent = 0xFFF;  // style XFs have no parent
  constexpr uint16_t kAlignBottom = 2 << 4;
  constexpr uint16_t kPatternColours = 64 | (65 << 7);  // system foreground and background
  const uint16_t parent = xf.style ? kNoParent : 0;
  return Fields()
      .U16(xf.font)
      .U16(xf.format)
      .U16(static_cast<uint16_t>(kLocked | (xf.style ? kStyleXf : 0) | (parent << 4)))
      .U16(kAlignBottom)  // general horizontal, bottom, no wrap, no rotation
      .U16(xf.attribute_groups)
      .Zeros(8)  // no borders, no pattern
      .U16(kPatternColours);
}

// The built-in styles, in the order they are stored.
struct BuiltInStyle {
  uint8_t style_id;
  uint16_t xf;
};
constexpr BuiltInStyle kStyles[] = {
    {3, 16},  // Comma
    {6, 17},  // Comma [0]
    {4, 18},  // Currency
    {7, 19},  // Currency [0]
    {0, 0},   // Normal
    {5, 20},  // Percent
};

Fields Style(const BuiltInStyle& style) {
  constexpr uint16_t kBuiltIn = 0x8000;
  return Fields().U16(static_cast<uint16_t>(kBuiltIn | style.xf)).U8(style.style_id).U8(0xFF);
}

Fields WriteAccess() {
  Fields f;
  f.UnicodeString(kUserName);
  f.Chars(std::string(kWriteAccessSize - f.size(), ' '));
  return f;
}

// Positions of the records that point at other records.
struct Layout {
  size_t bound_sheet = 0;
  size_t sheet_bof = 0;
  size_t index = 0;
  size_t def_col_width = 0;
};

void AddGlobals(RecordWriter& w, Layout& at) {
  w.Add(rid::kBOF, Bof(kBofGlobals));
  w.AddU16(rid::kInterfaceHdr, kCodePageUtf16);
  w.Add(rid::kMms, Fields().U8(0).U8(0));
  w.AddEmpty(rid::kInterfaceEnd);
  w.Add(rid::kWriteAccess, WriteAccess());
  w.AddU16(rid::kCodePage, kCodePageUtf16);
  w.AddU16(rid::kDSF, 0);
  w.AddEmpty(rid::kExcel9File);
  w.AddU16(rid::kRRTabId, 1);
  w.AddU16(rid::kBuiltInFnGroupCount, 14);
  w.AddU16(rid::kWinProtect, 0);
  w.AddU16(rid::kProtect, 0);
  w.AddU16(rid::kPassword, 0);
  w.AddU16(rid::kProt4Rev, 0);
  w.AddU16(rid::kProt4RevPass, 0);
  w.Add(rid::kWindow1, Fields()
                           .U16(360)     // x, twips
                           .U16(240)     // y
                           .U16(14940)   // width
                           .U16(9150)    // height
                           .U16(0x0038)  // scroll bars and sheet tabs shown
                           .U16(0)       // active sheet
                           .U16(0)       // first visible tab
                           .U16(1)       // selected tabs
                           .U16(600));   // tab bar width ratio, per mille
  w.AddU16(rid::kBackup, 0);
  w.AddU16(rid::kHideObj, 0);
  w.AddU16(rid::kDate1904, 0);       // 1900 date system
  w.AddU16(rid::kCalcPrecision, 1);  // full precision
  w.AddU16(rid::kRefreshAll, 0);
  w.AddU16(rid::kBookBool, 0);

  CheckAt("first FONT", w.size(), kFirstFontAt);
  for (int i = 0; i < kFontCount; ++i) w.Add(rid::kFont, DefaultFont());

  CheckAt("first FORMAT", w.size(), kFirstFormatAt);
  for (const NumberFormat& nf : kNumberFormats) {
    w.Add(rid::kFormat, Fields().U16(nf.index).UnicodeString(nf.text));
  }

  CheckAt("first XF", w.size(), kFirstXfAt);
  for (const CellFormat& xf : kCellFormats) w.Add(rid::kXF, Xf(xf));

  CheckAt("first STYLE", w.size(), kFirstStyleAt);
  for (const BuiltInStyle& s : kStyles) w.Add(rid::kStyle, Style(s));

  w.AddU16(rid::kUsesELFs, 0);
  at.bound_sheet = w.Add(rid::kBoundSheet8, Fields()
                                                .U32(0)  // sheet BOF position, patched below
                                                .U8(0)   // visible
                                                .U8(0)   // worksheet
                                                .ShortString("Sheet1"));
  CheckAt("BOUNDSHEET", at.bound_sheet, kBoundSheetAt);
  w.Add(rid::kCountry, Fields().U16(1).U16(598));  // user interface: USA; system settings: Uruguay
  w.Add(rid::kRecalcId,
        Fields().U16(rid::kRecalcId).U16(0).U32(114210));  // build of the last full recalc
  w.Add(rid::kSST, Fields().U32(0).U32(0));
  w.AddU16(rid::kExtSST, 8);             // strings per bucket; no buckets
  constexpr uint32_t kBookExtSize = 21;  // ends after the first optional flag byte
  Fields book_ext;
  book_ext
      .U16(rid::kBookExt)  // future-record header: type, flags, reserved
      .U16(0)
      .Zeros(8)
      .U32(kBookExtSize)
      .U32(0)     // workbook flags: none
      .U8(0x98);  // Excel 2003 flags: ink annotations hidden; the set bits are unused ones
  CheckAt("BOOKEXT length", book_ext.size(), kBookExtSize);
  w.Add(rid::kBookExt, book_ext);
  CheckAt("globals EOF", w.AddEmpty(rid::kEOF), kGlobalsEofAt);
}

void AddSheet(RecordWriter& w, Layout& at) {
  at.sheet_bof = w.Add(rid::kBOF, Bof(kBofWorksheet));
  CheckAt("sheet BOF", at.sheet_bof, kSheetBofAt);
  at.index = w.Add(rid::kIndex, Fields()
                                    .U32(0)
                                    .U32(0)    // first row
                                    .U32(0)    // last row + 1
                                    .U32(0));  // DEFCOLWIDTH position, patched below
  w.AddU16(rid::kCalcMode, 1);                 // automatic
  w.AddU16(rid::kCalcCount, 100);
  w.AddU16(rid::kCalcRefMode, 1);  // A1
  w.AddU16(rid::kCalcIter, 0);
  w.Add(rid::kCalcDelta, Fields().F64(0.001));
  w.AddU16(rid::kCalcSaveRecalc, 1);
  w.AddU16(rid::kPrintRowCol, 0);
  w.AddU16(rid::kPrintGrid, 0);
  w.AddU16(rid::kGridSet, 1);
  w.Add(rid::kGuts, Fields().Zeros(8));
  w.Add(rid::kDefaultRowHeight, Fields().U16(0).U16(255));
  w.AddU16(rid::kWsBool, 0x04C1);
  w.AddEmpty(rid::kHeader);
  w.AddEmpty(rid::kFooter);
  w.AddU16(rid::kHCenter, 0);
  w.AddU16(rid::kVCenter, 0);
  const size_t setup_at = w.Add(rid::kSetup, Fields()
                                                 .U16(0)       // paper size
                                                 .U16(255)     // scale
                                                 .U16(1)       // first page number
                                                 .U16(1)       // fit to width
                                                 .U16(1)       // fit to height
                                                 .U16(0x0004)  // no printer data
                                                 .U16(0)       // horizontal resolution
                                                 .U16(0)       // vertical resolution
                                                 .F64(0.5)     // header margin, inches
                                                 .F64(0.5)     // footer margin
                                                 .U16(0));     // copies
  CheckAt("SETUP", setup_at, kSetupAt);
  at.def_col_width = w.AddU16(rid::kDefColWidth, 8);
  CheckAt("DEFCOLWIDTH", at.def_col_width, kDefColWidthAt);
  w.Add(rid::kDimensions, Fields().Zeros(14));
  w.Add(rid::kWindow2,
        Fields()
            .U16(0x06B6)  // grid, headers, zeros, auto colour, outline, selected, shown
            .U16(0)       // top row
            .U16(0)       // left column
            .U16(64)      // header colour
            .U16(0)
            .U16(0)  // page break preview zoom
            .U16(0)  // normal zoom
            .U16(0)
            .U16(0));
  w.Add(rid::kSelection, Fields()
                             .U8(3)   // bottom-right pane, the only one when unsplit
                             .U16(0)  // active row
                             .U16(0)  // active column
                             .U16(0)  // active reference
                             .U16(1)  // one reference: A1:A1
                             .U16(0)
                             .U16(0)
                             .U8(0)
                             .U8(0));
  w.Add(rid::kPhoneticInfo, Fields().U16(0).U16(0x0037).U16(0));
  w.AddEmpty(rid::kEOF);
  CheckAt("end of records", w.size(), kRecordsEnd);
}

// ---------------------------------------------------------------------------------------------
// Property sets

constexpr uint16_t kVtI2 = 0x0002;
constexpr uint16_t kVtI4 = 0x0003;
constexpr uint16_t kVtBool = 0x000B;
constexpr uint16_t kVtVariant = 0x000C;
constexpr uint16_t kVtLpstr = 0x001E;
constexpr uint16_t kVtFileTime = 0x0040;
constexpr uint16_t kVtVector = 0x1000;

constexpr uint32_t kPidCodePage = 1;
constexpr int16_t kWindowsLatin1 = 1252;
constexpr char kAppName[] = "Quarvel";

// Typed property values: a type tag, then the value padded to a multiple of 4 bytes.
Fields Typed(uint16_t type) {
  Fields f;
  f.U16(type).U16(0);
  return f;
}
void AppendLpstr(Fields& f, std::string_view text) {
  const size_t size = text.size() + 1;  // with the terminating NUL
  f.U32(static_cast<uint32_t>(size)).Chars(text).U8(0).Zeros((4 - size % 4) % 4);
}
Fields I2(int16_t v) {
  Fields f = Typed(kVtI2);
  f.U16(static_cast<uint16_t>(v)).U16(0);
  return f;
}
Fields I4(int32_t v) {
  Fields f = Typed(kVtI4);
  f.U32(static_cast<uint32_t>(v));
  return f;
}
Fields Bool(bool v) {
  Fields f = Typed(kVtBool);
  f.U16(v ? 0xFFFF : 0).U16(0);
  return f;
}
Fields FileTimeValue(uint64_t v) {
  Fields f = Typed(kVtFileTime);
  f.U64(v);
  return f;
}
Fields Lpstr(std::string_view text) {
  Fields f = Typed(kVtLpstr);
  AppendLpstr(f, text);
  return f;
}
Fields LpstrVector(std::initializer_list<std::string_view> texts) {
  Fields f = Typed(kVtVector | kVtLpstr);
  f.U32(static_cast<uint32_t>(texts.size()));
  for (std::string_view t : texts) AppendLpstr(f, t);
  return f;
}
Fields VariantVector(std::initializer_list<Fields> values) {
  Fields f = Typed(kVtVector | kVtVariant);
  f.U32(static_cast<uint32_t>(values.size()));
  for (const Fields& v : values) f.Bytes(v.bytes());
  return f;
}

struct Property {
  uint32_t id;
  Fields value;
};

// A property-set stream with one section.
std::vector<uint8_t> PropertySetStream(const std::array<uint8_t, 16>& fmtid,
                                       const std::vector<Property>& properties, const char* what) {
  constexpr uint32_t kSectionAt = 48;  // stream header (28) + one FMTID/offset pair (20)
  Fields table;
  Fields values;
  const size_t values_at = 8 + 8 * properties.size();  // size, count, (id, offset) pairs
  for (const Property& p : properties) {
    table.U32(p.id).U32(static_cast<uint32_t>(values_at + values.size()));
    values.Bytes(p.value.bytes());
  }
  const size_t section_size = values_at + values.size();

  Fields s;
  s.U16(0xFFFE)         // byte order
      .U16(0)           // format version
      .U32(0x00020205)  // OS version
      .Zeros(16)        // CLSID
      .U32(1)           // sections
      .Bytes(fmtid)
      .U32(kSectionAt);
  CheckAt("property section", s.size(), kSectionAt);
  s.U32(static_cast<uint32_t>(section_size))
      .U32(static_cast<uint32_t>(properties.size()))
      .Bytes(table.bytes())
      .Bytes(values.bytes());
  return PadTo(s.Take(), kTemplateStreamSize, what);
}

// ---------------------------------------------------------------------------------------------
// Compound document

constexpr size_t kSectorSize = 512;
constexpr uint32_t kSectorsPerStream = kTemplateStreamSize / kSectorSize;
constexpr uint32_t kWorkbookStart = 0;
constexpr uint32_t kSummaryStart = kWorkbookStart + kSectorsPerStream;
constexpr uint32_t kDocSummaryStart = kSummaryStart + kSectorsPerStream;
constexpr uint32_t kFatSector = kDocSummaryStart + kSectorsPerStream;
constexpr uint32_t kDirSector = kFatSector + 1;
constexpr uint32_t kNoStream = 0xFFFFFFFF;  // empty sibling or child link

std::vector<uint8_t> Header() {
  std::vector<uint8_t> h(kHeaderSize, 0);
  constexpr uint8_t kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (size_t i = 0; i < sizeof kSignature; ++i) put_u8(h, i, kSignature[i]);
  // CLSID (8..23) stays zero.
  put_u16(h, 24, 0x003E);  // minor version
  put_u16(h, 26, 0x0003);  // major version: 512-byte sectors
  put_u16(h, 28, 0xFFFE);  // byte order
  put_u16(h, 30, 9);       // sector shift
  put_u16(h, 32, 6);       // mini sector shift
  // Reserved (34..39) and the directory sector count (40, always 0 in version 3) stay zero.
  put_u32(h, 44, 1);  // FAT sectors
  put_u32(h, 48, kDirSector);
  put_u32(h, 52, 0);                                           // transaction signature
  put_u32(h, 56, static_cast<uint32_t>(kTemplateStreamSize));  // mini stream cutoff
  put_u32(h, 60, kEndOfChain);                                 // no mini FAT
  put_u32(h, 64, 0);
  put_u32(h, 68, kEndOfChain);  // no DIFAT sectors
  put_u32(h, 72, 0);
  put_u32(h, kHeaderFieldsSize, kFatSector);
  for (int i = 1; i < kHeaderDifatEntries; ++i) put_u32(h, kHeaderFieldsSize + 4 * i, kFreeSect);
  return h;
}

std::vector<uint8_t> FatSector() {
  std::vector<uint32_t> fat(kSectorSize / 4, kFreeSect);
  for (uint32_t start : {kWorkbookStart, kSummaryStart, kDocSummaryStart}) {
    const uint32_t last = start + kSectorsPerStream - 1;
    for (uint32_t s = start; s < last; ++s) fat[s] = s + 1;
    fat[last] = kEndOfChain;
  }
  fat[kFatSector] = kFatSect;
  fat[kDirSector] = kEndOfChain;
  std::vector<uint8_t> sector;
  for (uint32_t entry : fat) append_u32(sector, entry);
  return sector;
}

struct DirEntry {
  std::u16string_view name;
  uint8_t type;
  uint32_t left;
  uint32_t right;
  uint32_t child;
  std::array<uint8_t, 16> clsid;
  uint64_t modified;
  uint32_t start;
  uint32_t size;
};

void AppendDirEntry(std::vector<uint8_t>& sector, const DirEntry& e) {
  constexpr uint8_t kBlack = 1;
  constexpr size_t kNameField = 64;  // 32 UTF-16 units, NUL included
  Fields f;
  for (char16_t c : e.name) f.U16(c);
  f.Zeros(kNameField - 2 * e.name.size())
      .U16(static_cast<uint16_t>(2 * (e.name.size() + 1)))  // name length in bytes, with NUL
      .U8(e.type)
      .U8(kBlack)
      .U32(e.left)
      .U32(e.right)
      .U32(e.child)
      .Bytes(e.clsid)
      .U32(0)  // state bits
      .U64(0)  // creation time
      .U64(e.modified)
      .U32(e.start)
      .U64(e.size);
  CheckAt("directory entry end", f.size(), kDirEntrySize);
  append_bytes(sector, f.bytes());
}

std::vector<uint8_t> DirectorySector() {
  // The Excel workbook class.
  const auto excel_sheet = Guid(0x00020820, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
  constexpr uint64_t kRootModified = 0x01C8E78DEEB8E9C0;
  constexpr uint32_t kStreamBytes = static_cast<uint32_t>(kTemplateStreamSize);
  // The root's children form a red-black tree ordered by name length, then name:
  // "\x05SummaryInformation" on top, "Workbook" left of it, "\x05DocumentSummaryInformation"
  // right. All black is a valid colouring for a tree this small.
  const DirEntry entries[] = {
      {u"Root Entry", kTypeRoot, kNoStream, kNoStream, 2, excel_sheet, kRootModified, kEndOfChain,
       0},
      {u"Workbook",
       kTypeStream,
       kNoStream,
       kNoStream,
       kNoStream,
       {},
       0,
       kWorkbookStart,
       kStreamBytes},
      {u"\u0005SummaryInformation",
       kTypeStream,
       1,
       3,
       kNoStream,
       {},
       0,
       kSummaryStart,
       kStreamBytes},
      {u"\u0005DocumentSummaryInformation",
       kTypeStream,
       kNoStream,
       kNoStream,
       kNoStream,
       {},
       0,
       kDocSummaryStart,
       kStreamBytes},
  };
  std::vector<uint8_t> sector;
  for (const DirEntry& e : entries) AppendDirEntry(sector, e);
  CheckAt("directory end", sector.size(), kSectorSize);
  return sector;
}

// Appends a sector run and checks it lands where the FAT says.
void AppendSectors(std::vector<uint8_t>& doc, uint32_t first_sector,
                   const std::vector<uint8_t>& bytes, const char* what) {
  CheckAt(what, doc.size(), kHeaderSize + first_sector * kSectorSize);
  append_bytes(doc, bytes);
}

}  // namespace

std::vector<uint8_t> BuildWorkbookStream() {
  RecordWriter w;
  Layout at;
  AddGlobals(w, at);
  AddSheet(w, at);
  w.PatchU32(at.bound_sheet, 0, static_cast<uint32_t>(at.sheet_bof));
  w.PatchU32(at.index, 12, static_cast<uint32_t>(at.def_col_width));
  return PadTo(w.Take(), kTemplateStreamSize, "Workbook stream end");
}

std::vector<uint8_t> BuildSummaryInformation() {
  using namespace std::chrono;
  const auto fmtid =
      Guid(0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9});
  const sys_days day = year{2003} / August / 27;
  std::vector<Property> props;
  props.push_back({kPidCodePage, I2(kWindowsLatin1)});
  props.push_back({0x04, Lpstr(kAppName)});                                   // author
  props.push_back({0x08, Lpstr(kAppName)});                                   // last author
  props.push_back({0x12, Lpstr(kAppName)});                                   // application name
  props.push_back({0x0C, FileTimeValue(FileTime(day + 16h + 40min + 13s))});  // created
  props.push_back({0x0D, FileTimeValue(FileTime(day + 16h + 41min + 24s))});  // last saved
  props.push_back({0x13, I4(0)});                                             // security: none
  return PropertySetStream(fmtid, props, "SummaryInformation end");
}

std::vector<uint8_t> BuildDocumentSummaryInformation() {
  const auto fmtid =
      Guid(0xD5CDD502, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE});
  std::vector<Property> props;
  props.push_back({kPidCodePage, I2(kWindowsLatin1)});
  props.push_back({0x0F, Lpstr(kAppName)});                              // company
  props.push_back({0x17, I4(0x000B1338)});                               // application version
  props.push_back({0x0B, Bool(false)});                                  // scale crop
  props.push_back({0x10, Bool(false)});                                  // links up to date
  props.push_back({0x13, Bool(false)});                                  // shared document
  props.push_back({0x16, Bool(false)});                                  // hyperlinks changed
  props.push_back({0x0D, LpstrVector({"Sheet1"})});                      // titles of parts
  props.push_back({0x0C, VariantVector({Lpstr("Worksheets"), I4(1)})});  // heading pairs
  return PropertySetStream(fmtid, props, "DocumentSummaryInformation end");
}

std::vector<uint8_t> BuildEmptyWorkbookTemplate() {
  std::vector<uint8_t> doc = Header();
  AppendSectors(doc, kWorkbookStart, BuildWorkbookStream(), "Workbook stream");
  AppendSectors(doc, kSummaryStart, BuildSummaryInformation(), "SummaryInformation");
  AppendSectors(doc, kDocSummaryStart, BuildDocumentSummaryInformation(),
                "DocumentSummaryInformation");
  AppendSectors(doc, kFatSector, FatSector(), "FAT");
  AppendSectors(doc, kDirSector, DirectorySector(), "directory");
  CheckAt("document end", doc.size(), kEmptyWorkbookTemplateSize);
  return doc;
}

}  // namespace quarvel::tools
