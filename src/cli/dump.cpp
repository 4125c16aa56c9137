/*
 * Describes a workbook as JSON in two passes. The first pass walks the workbook stream header by
 * header with the record factory, through TEndWatchStream, while counting open BOF/EOF sections.
 * It sorts records of the first section into TGlobals and, with with_records, lists each record
 * and its followers with offset, id, name, size and CONTINUE count. The second pass rewinds the
 * file and loads it whole into the model, whose sheets add cells, rows, columns, merged ranges,
 * hyperlinks and window settings to the sheet entries by position. RecordName resolves ids through
 * a sorted table.
 */
#include "cli/dump.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "ole2/ole2_file.h"
#include "ole2/workbook_document.h"
#include "xls/records/base_record.h"
#include "xls/records/bound_sheet_record.h"
#include "xls/records/format_records.h"
#include "xls/records/hlink_record.h"
#include "xls/records/record_classes.h"
#include "xls/records/record_ids.h"
#include "xls/records/record_stream.h"
#include "xls/records/sst.h"
#include "xls/sheets/workbook_file.h"
#include "xls/sheets/worksheet.h"

namespace quarvel::cli {

using Json = nlohmann::ordered_json;

namespace {

constexpr uint16_t kPaddingId = 0x0000;  // zero bytes after the last EOF read as type 0, size 0

// Tells a header the factory read from the stream from the EOF header it makes up when fewer
// than 4 bytes are left: the latter is the only case where its last look at the stream is an
// end test that came out true.
class TEndWatchStream : public TRecordStream {
 public:
  explicit TEndWatchStream(TRecordStream& inner) : inner_(inner) {}
  // Reading any bytes clears the flag. So Ended stays true only when a NextEof that came out true
  // was not followed by a read.
  void ReadMem(void* buffer, size_t count) override {
    if (count > 0) ended_ = false;
    inner_.ReadMem(buffer, count);
  }
  // Only an end test sets the flag. NextEof is const, hence the mutable field.
  bool NextEof(int64_t count) const override {
    ended_ = inner_.NextEof(count);
    return ended_;
  }
  void WriteMem(const void* buffer, size_t count) override { inner_.WriteMem(buffer, count); }
  // Taken from the inner stream, so offsets in the dump are positions in the real workbook stream.
  int64_t Position() const override { return inner_.Position(); }
  /// True when the header last handed out was made up at the end of the stream.
  bool Ended() const { return ended_; }

 private:
  TRecordStream& inner_;
  mutable bool ended_ = false;
};

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8(text); }

// Any value other than the two hidden kinds reads as "visible".
const char* VisibilityName(TXlsSheetVisible visibility) {
  switch (visibility) {
    case sv_Hidden:
      return "hidden";
    case sv_VeryHidden:
      return "veryhidden";
    default:
      return "visible";
  }
}

// Any type byte besides worksheet and chart is reported as "other".
const char* SheetTypeName(uint8_t type) {
  switch (type) {
    case kSheetTypeWorksheet:
      return "worksheet";
    case kSheetTypeChart:
      return "chart";
    default:
      return "other";
  }
}

// fu_None and any unknown value both read as "none".
const char* UnderlineName(TXlsUnderline underline) {
  switch (underline) {
    case fu_Single:
      return "single";
    case fu_Double:
      return "double";
    case fu_SingleAccounting:
      return "single_accounting";
    case fu_DoubleAccounting:
      return "double_accounting";
    default:
      return "none";
  }
}

Json SheetJson(const TBoundSheetRecord& sheet) {
  Json j;
  j["name"] = Utf8(sheet.SheetName());
  j["visibility"] = VisibilityName(sheet.Visibility());
  j["type"] = SheetTypeName(sheet.SheetType());
  // The position of the sheet's BOF as the BOUNDSHEET record stores it, not one measured while
  // dumping.
  j["offset"] = sheet.StreamPos();
  return j;
}

Json FontJson(const TFontRecord& record, size_t position) {
  const TXlsFont font = record.XlsFont();
  Json j;
  // The index is mapped from the list position by FontIndexOfPosition, not taken as the position
  // itself.
  j["index"] = FontIndexOfPosition(position);
  j["name"] = Utf8(font.Name);
  j["size20"] = font.Size20;
  j["color"] = font.ColorIndex;
  j["bold"] = (font.Style & flsBold) != 0;
  j["italic"] = (font.Style & flsItalic) != 0;
  j["strikeout"] = (font.Style & flsStrikeOut) != 0;
  j["underline"] = UnderlineName(font.Underline);
  return j;
}

Json FormatJson(const TFormatRecord& record) {
  Json j;
  j["index"] = record.FormatId();
  j["format"] = Utf8(record.Value());
  return j;
}

Json BorderJson(const TXlsOneBorder& border) {
  return Json{{"style", border.Style}, {"color", border.ColorIndex}};
}

// formats is non-const because looking a format up sorts the list. That is why FORMAT output is
// built earlier, in file order.
Json XFJson(const TXFRecord& record, const TFontRecordList& fonts, TFormatRecordList& formats) {
  const TXlsFormat fmt = record.XlsFormat(fonts, formats);
  Json j;
  j["font"] = record.FontIndex();
  j["format"] = Utf8(fmt.Format);
  j["halign"] = fmt.HAlignment;
  j["valign"] = fmt.VAlignment;
  j["wrap"] = fmt.WrapText;
  j["shrink_to_fit"] = fmt.ShrinkToFit;
  j["rotation"] = fmt.Rotation;
  j["indent"] = fmt.Indent;
  j["borders"] = Json{{"left", BorderJson(fmt.Borders.Left)},
                      {"right", BorderJson(fmt.Borders.Right)},
                      {"top", BorderJson(fmt.Borders.Top)},
                      {"bottom", BorderJson(fmt.Borders.Bottom)},
                      {"diagonal", BorderJson(fmt.Borders.Diagonal)},
                      {"diagonal_style", fmt.Borders.DiagonalStyle}};
  j["fill"] = Json{{"pattern", fmt.FillPattern.Pattern},
                   {"fg_color", fmt.FillPattern.FgColorIndex},
                   {"bg_color", fmt.FillPattern.BgColorIndex}};
  j["locked"] = fmt.Locked;
  j["hidden"] = fmt.Hidden;
  j["parent"] = fmt.Parent;
  return j;
}

// Each palette entry is 0x00BBGGRR and is printed as RRGGBB. For 0x00336699 the three bytes are
// 0x99, 0x66 and 0x33, giving "996633". The 7-byte buffer holds six hex digits and the terminating
// NUL.
Json PaletteJson(const TPaletteRecord& palette) {
  Json colors = Json::array();
  for (int i = 0; i < palette.GetCount(); ++i) {
    const uint32_t bgr = palette.GetColor(i);  // 0x00BBGGRR
    char text[7];
    std::snprintf(text, sizeof text, "%02X%02X%02X", bgr & 0xFF, (bgr >> 8) & 0xFF,
                  (bgr >> 16) & 0xFF);
    colors.push_back(text);
  }
  return colors;
}

// Counts only the CONTINUE records chained after `record`, not the record itself.
int CountContinues(const TBaseRecord& record) {
  int count = 0;
  for (const TBaseRecord* c = record.Continue.get(); c != nullptr; c = c->Continue.get()) ++count;
  return count;
}

// Bytes the record and its CONTINUE chain take in the stream.
int64_t StreamBytes(const TBaseRecord& record) {
  int64_t bytes = 0;
  for (const TBaseRecord* r = &record; r != nullptr; r = r->Continue.get()) {
    // Each record adds 4 header bytes plus its data. A 10-byte record with one 5-byte CONTINUE
    // takes (4+10)+(4+5)=23 bytes.
    bytes += 4 + static_cast<int64_t>(r->Data.size());
  }
  return bytes;
}

// The record read together with `record` (a formula's TABLE or ARRAY, a hyperlink's tooltip).
const TBaseRecord* FollowerOf(const TBaseRecord& record) {
  // Only formula and hyperlink records carry a follower. Every other record ends the chain in
  // AddRecordJson.
  if (const auto* formula = dynamic_cast<const TFormulaRecord*>(&record)) {
    return formula->Follower.get();
  }
  if (const auto* link = dynamic_cast<const THLinkRecord*>(&record)) return link->Follower.get();
  return nullptr;
}

// Lists `record`, then whatever was read with it, from stream position `offset` on.
void AddRecordJson(Json& records, const TBaseRecord& record, int64_t offset) {
  // Followers are taken to lie directly after their leader. Each one's offset is the previous
  // offset plus that record's StreamBytes, CONTINUEs included.
  for (const TBaseRecord* r = &record; r != nullptr; r = FollowerOf(*r)) {
    Json j;
    j["offset"] = offset;
    j["id"] = r->Id;
    const char* name = RecordName(r->Id);
    // Ids missing from the name table give a JSON null rather than an empty name.
    j["name"] = name != nullptr ? Json(name) : Json(nullptr);
    j["size"] = r->Data.size();
    j["continues"] = CountContinues(*r);
    records.push_back(std::move(j));
    offset += StreamBytes(*r);
  }
}

// The records of the globals substream that the dump describes, in file order.
struct TGlobals {
  std::vector<std::unique_ptr<TBoundSheetRecord>> sheets;
  TFontRecordList fonts;
  TFormatRecordList formats;  // searching sorts it: FORMAT output is taken in file order
  Json format_json = Json::array();
  std::vector<std::unique_ptr<TXFRecord>> xfs;
  std::unique_ptr<TPaletteRecord> palette;
  TSST sst;
};

template <class T>
std::unique_ptr<T> Take(std::unique_ptr<TBaseRecord>& record) {
  // On a type mismatch `record` keeps ownership, so the next Take in the chain can try another
  // type.
  auto* typed = dynamic_cast<T*>(record.get());
  if (typed == nullptr) return nullptr;
  // Released only after the cast has succeeded, so exactly one owner deletes the record.
  record.release();
  return std::unique_ptr<T>(typed);
}

// Keeps what the dump reports of one globals record.
void KeepGlobalsRecord(TGlobals& globals, std::unique_ptr<TBaseRecord> record) {
  if (auto sheet = Take<TBoundSheetRecord>(record)) {
    globals.sheets.push_back(std::move(sheet));
  } else if (auto font = Take<TFontRecord>(record)) {
    globals.fonts.Add(std::move(font));
  } else if (auto format = Take<TFormatRecord>(record)) {
    // The JSON is built before the record moves into `formats`, because later lookups reorder that
    // list.
    globals.format_json.push_back(FormatJson(*format));
    globals.formats.Add(std::move(format));
  } else if (auto xf = Take<TXFRecord>(record)) {
    globals.xfs.push_back(std::move(xf));
  } else if (auto palette = Take<TPaletteRecord>(record)) {
    // Only the first PALETTE of the globals is kept. Later ones are dropped.
    if (!globals.palette) globals.palette = std::move(palette);
  } else if (const auto* sst = dynamic_cast<const TSSTRecord*>(record.get())) {
    // The SST is not taken over. Its strings are loaded into globals.sst, and the record is freed
    // when this call returns, as is every record no branch matched.
    globals.sst.Load(*sst);
  }
}

Json GlobalsJson(TGlobals& globals) {
  Json out;
  out["sheets"] = Json::array();
  for (const auto& sheet : globals.sheets) out["sheets"].push_back(SheetJson(*sheet));
  out["fonts"] = Json::array();
  for (size_t i = 0; i < globals.fonts.Count(); ++i) {
    out["fonts"].push_back(FontJson(*globals.fonts[i], i));
  }
  // Moves the format JSON out, so a second call on the same globals would list no formats.
  out["formats"] = std::move(globals.format_json);
  out["xfs"] = Json::array();
  for (const auto& xf : globals.xfs) {
    out["xfs"].push_back(XFJson(*xf, globals.fonts, globals.formats));
  }
  // Without a PALETTE record the key is null rather than an empty array.
  out["palette"] = globals.palette ? PaletteJson(*globals.palette) : Json(nullptr);
  out["strings"] = Json::array();
  for (size_t i = 0; i < globals.sst.Count(); ++i) {
    out["strings"].push_back(Utf8(globals.sst.GetString(i)));
  }
  return out;
}

// --- Sheet content, from the loaded model ----------------------------------------------------

// "A1"-style name of a 0-based cell.
std::string CellRef(int row, int col) {
  std::string letters;
  // Bijective base 26. For col 27, c=28 gives 'B' and then c=1 gives 'A', so "AB". For col 25,
  // c=26 gives 'Z' and the loop ends, so "Z".
  for (int c = col + 1; c > 0; c = (c - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return letters + std::to_string(row + 1);
}

std::string RangeRef(const TXlsCellRange& range) {
  return CellRef(range.Top, range.Left) + ":" + CellRef(range.Bottom, range.Right);
}

// A cell value as JSON: numbers, texts (errors as their text), Booleans; null for none.
Json ValueJson(const TXlsValue& value) {
  double number;
  // Numeric values are tested first. A text or Boolean is only reached when GetNumericValue does
  // not claim the value.
  if (GetNumericValue(value, number)) return number;
  if (const auto* text = std::get_if<std::u16string>(&value)) return Utf8(*text);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  return nullptr;
}

// The kind of value a cell record holds: "number", "string", "boolean", "error" or "blank".
const char* ValueType(const TCellRecord& cell, const TXlsValue& value) {
  if (const auto* boolerr = dynamic_cast<const TBoolErrRecord*>(&cell)) {
    return boolerr->IsError() ? "error" : "boolean";
  }
  if (const auto* formula = dynamic_cast<const TFormulaRecord*>(&cell)) {
    // A cached result of kind 2 is an error code.
    if (formula->Data.size() >= 14 && formula->GetWord(12) == 0xFFFF && formula->Data[6] == 2) {
      return "error";
    }
  }
  double number;
  if (GetNumericValue(value, number)) return "number";
  if (std::holds_alternative<std::u16string>(value)) return "string";
  if (std::holds_alternative<bool>(value)) return "boolean";
  // Also the answer for a value holding none of the three alternatives.
  return "blank";
}

Json CellJson(size_t sheet, const TCellRecord& cell) {
  const TXlsValue value = cell.GetValue();
  const char* type = ValueType(cell, value);
  Json j;
  j["sheet"] = sheet;
  j["ref"] = CellRef(cell.Row(), cell.Column());
  // A formula cell reports "formula" as its type. The kind found above moves to "result".
  if (cell.IsFormula()) {
    j["type"] = "formula";
    j["result"] = type;  // the kind of the cached result
  } else {
    j["type"] = type;
  }
  j["value"] = ValueJson(value);
  j["xf"] = cell.XF();
  return j;
}

Json CellsJson(size_t sheet, const TWorkSheet& ws) {
  Json cells = Json::array();
  const TCellList& list = ws.FCells.FCellList;
  // Cells come out row by row, then in the order each row's list holds them. Rows without a cell
  // list are skipped.
  for (size_t r = 0; r < list.Count(); ++r) {
    const TCellRecordList* row = list.CellsOfRow(static_cast<int>(r));
    for (size_t i = 0; row != nullptr && i < row->Count(); ++i) {
      cells.push_back(CellJson(sheet, *(*row)[i]));
    }
  }
  return cells;
}

Json RowsJson(const TWorkSheet& ws) {
  Json rows = Json::array();
  const TRowRecordList& list = ws.FCells.FRowList;
  for (size_t r = 0; r < list.Count(); ++r) {
    // Indices up to the list's Count are probed with Find. Indices with no row record are left out
    // of the output.
    const TRowRecord* row = list.Find(static_cast<int>(r));
    if (row == nullptr) continue;
    Json j;
    j["row"] = r;
    j["height"] = row->Height();
    j["hidden"] = row->IsHidden();
    j["outline_level"] = row->OutlineLevel();
    // The XF is reported only for a formatted row; otherwise null.
    j["xf"] = row->IsFormatted() ? Json(row->GetXF()) : Json(nullptr);
    rows.push_back(std::move(j));
  }
  return rows;
}

// Neighbouring columns with the same settings are listed as one run, as COLINFO records hold
// them.
Json ColumnsJson(const TWorkSheet& ws) {
  Json columns = Json::array();
  const TColInfoList& list = ws.FColumns;
  for (size_t i = 0; i < list.Count();) {
    const TColInfo& first = list[i];
    size_t last = i;
    // A run grows while the next entry is the very next column and matches the first entry's
    // settings. Columns 2, 3, 4 alike and then 6 give two runs, 2–4 and 6–6.
    while (last + 1 < list.Count() && list[last + 1].Column == list[last].Column + 1 &&
           list[last + 1].SameSettings(first)) {
      ++last;
    }
    Json j;
    j["first"] = first.Column;
    j["last"] = list[last].Column;
    j["width"] = first.Width;
    j["xf"] = first.XF;
    j["hidden"] = first.IsHidden();
    j["outline_level"] = first.OutlineLevel();
    columns.push_back(std::move(j));
    i = last + 1;
  }
  return columns;
}

Json MergedJson(const TWorkSheet& ws) {
  Json merged = Json::array();
  for (int i = 0; i < ws.CellMergedListCount(); ++i)
    merged.push_back(RangeRef(ws.CellMergedList(i)));
  return merged;
}

const char* LinkTypeName(THyperLinkType type) {
  switch (type) {
    // Any other link type, including an unknown one, is reported as "url".
    case hl_LocalFile:
      return "local_file";
    case hl_UNC:
      return "unc";
    case hl_CurrentWorkbook:
      return "current_workbook";
    default:
      return "url";
  }
}

Json HyperlinksJson(const TWorkSheet& ws) {
  Json links = Json::array();
  for (size_t i = 0; i < ws.FHLinks.Count(); ++i) {
    const THLinkRecord& record = *ws.FHLinks[i];
    const THyperLink link = record.GetProperties();
    Json j;
    j["range"] = RangeRef(record.GetCellRange());
    j["type"] = LinkTypeName(link.LinkType);
    j["address"] = Utf8(link.Text);
    j["description"] = Utf8(link.Description);
    j["location"] = Utf8(link.TextMark);
    j["tooltip"] = Utf8(link.Hint);
    links.push_back(std::move(j));
  }
  return links;
}

Json WindowJson(const TSheet& sheet) {
  // Zero when the sheet has no frozen panes, assuming GetFrozenPanes leaves its outputs unchanged
  // then.
  int frozen_rows = 0;
  int frozen_cols = 0;
  sheet.GetFrozenPanes(frozen_rows, frozen_cols);
  Json j;
  j["grid_lines"] = sheet.GetShowGridLines();
  j["selected"] = sheet.GetSelected();
  j["frozen_rows"] = frozen_rows;
  j["frozen_columns"] = frozen_cols;
  j["zoom"] = sheet.GetSheetZoom();
  return j;
}

// Adds what the model holds of each sheet to the sheets of `out`, matched by position.
void AddSheetContent(Json& out, const TWorkbook& workbook) {
  Json& sheets = out["sheets"];
  // Pairs globals sheets with model sheets by index and stops at the shorter list. Extra entries
  // on either side get no content.
  for (size_t i = 0; i < sheets.size() && i < workbook.FSheets.Count(); ++i) {
    const TSheet& sheet = *workbook.FSheets[i];
    Json& j = sheets[i];
    const auto* ws = dynamic_cast<const TWorkSheet*>(&sheet);
    // A sheet that is not a worksheet, such as a chart, gets empty arrays but still its window
    // settings.
    j["cells"] = ws != nullptr ? CellsJson(i, *ws) : Json::array();
    j["rows"] = ws != nullptr ? RowsJson(*ws) : Json::array();
    j["columns"] = ws != nullptr ? ColumnsJson(*ws) : Json::array();
    j["merged"] = ws != nullptr ? MergedJson(*ws) : Json::array();
    j["hyperlinks"] = ws != nullptr ? HyperlinksJson(*ws) : Json::array();
    j["window"] = WindowJson(sheet);
  }
}

// Reads the first header of the selected stream; false when the stream cannot hold one.
bool ReadFirstHeader(TRecordStream& stream, TRecordHeader& header) {
  // Fewer than four bytes left means there is no header to read.
  if (stream.NextEof(3)) return false;
  uint8_t bytes[4];
  stream.ReadMem(bytes, sizeof bytes);
  header.Id = get_u16(bytes, 0);
  header.Size = get_u16(bytes, 2);
  return true;
}

}  // namespace

Json DumpWorkbook(TStream& file, bool with_records) {
  // The stream of a workbook of Excel 5.0/95 ("Book") is read too: its BOF gives it away.
  const std::unique_ptr<TOle2File> ole = OpenWorkbookDocument(file);
  // Picks the "Workbook" stream, or "Book" when that is the one present, before the record stream
  // is layered on top.
  SelectWorkbookStream(*ole);
  TOle2RecordStream ole_stream(*ole);
  TEndWatchStream stream(ole_stream);

  // A workbook stream starts with the BOF of its globals.
  TRecordHeader header;
  // Anything other than a BOF at the very start is refused as not a valid workbook.
  if (!ReadFirstHeader(stream, header) || header.Id != rid::kBOF) {
    RaiseError("%s", msg::kExcelFileInvalid);
  }

  TGlobals globals;
  Json records = Json::array();
  int depth = 0;           // open BOF-EOF sections (a chart may sit inside a sheet)
  bool in_globals = true;  // until the first section ends
  for (;;) {
    // Zero padding is treated as the end only outside any section. A type-0 header inside a
    // section is read as a record.
    if (depth == 0 && header.Id == kPaddingId && header.Size == 0) break;
    // The header's 4 bytes have already been read, so the record starts 4 bytes back.
    const int64_t offset = stream.Position() - 4;
    std::unique_ptr<TBaseRecord> record = CreateRecordFromStream(stream, header);
    if (with_records) AddRecordJson(records, *record, offset);
    if (record->Id == rid::kBOF) {
      ++depth;
    } else if (record->Id == rid::kEOF && depth > 0) {
      --depth;
      if (depth == 0) in_globals = false;
    } else if (in_globals && depth == 1) {
      KeepGlobalsRecord(globals, std::move(record));
    }
    // A made-up EOF at the end of the stream is listed once, and then the walk stops.
    if (stream.Ended()) break;
  }

  Json out = GlobalsJson(globals);

  // The same stream read again, whole, into the workbook model.
  file.Seek(0);
  std::vector<uint8_t> other_streams;
  const std::unique_ptr<TWorkbook> workbook = LoadWorkbook(file, other_streams);
  AddSheetContent(out, *workbook);

  // Added last, so with ordered_json "records" follows the globals and sheets in the output.
  if (with_records) out["records"] = std::move(records);
  return out;
}

Json DumpWorkbookFile(const std::string& path, bool with_records) {
  TFileStream file(path, TFileStream::Mode::kRead);
  Json out;
  // Any error raised while dumping reaches the caller with the file's path attached.
  NameFileInErrors(path, [&] { out = DumpWorkbook(file, with_records); });
  return out;
}

const char* RecordName(uint16_t id) {
  struct Entry {
    uint16_t id;
    const char* name;
  };
  // The records of [MS-XLS], sorted by id.
  static constexpr Entry kNames[] = {
#define XLS_RECORD(name_, type_, class_) {type_, #name_},
#define XLS_OLD_RECORD(name_, type_, class_)
#include "xls/records/record_list.inc"
#undef XLS_OLD_RECORD
#undef XLS_RECORD
  };
  // Checked at compile time, so an unsorted list stops the build instead of making lower_bound
  // miss ids.
  static_assert(std::is_sorted(std::begin(kNames), std::end(kNames),
                               [](const Entry& a, const Entry& b) { return a.id < b.id; }));
  const auto* end = std::end(kNames);
  const auto* it = std::lower_bound(std::begin(kNames), end, id,
                                    [](const Entry& e, uint16_t key) { return e.id < key; });
  // lower_bound gives the first entry not below `id`. Only an exact match yields a name; any other
  // id gives nullptr.
  return it != end && it->id == id ? it->name : nullptr;
}

}  // namespace quarvel::cli
