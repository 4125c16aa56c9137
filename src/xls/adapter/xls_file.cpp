#include "xls/adapter/xls_file.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "ole2/empty_workbook.h"
#include "xls/records/record_pool.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/text_typing.h"
#include "xls/adapter/xls_adapter.h"
#include "xls/formula/set_formula.h"
#include "xls/sheets/workbook.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel {

namespace {

constexpr int kRowCount = kMaxRow + 1;        // 65,536
constexpr int kColumnCount = kMaxColumn + 1;  // 256
constexpr size_t kUsedColorCount = 57;        // palette colours 1 to 56, entry 0 unused

// 1-based row and column to the model's numbers; the same checks and messages as the cell table.
int ModelRow(int row) {
  if (row < 1 || row > kRowCount) RaiseError(msg::kInvalidRow, row - 1);
  return row - 1;
}

int ModelCol(int col) {
  if (col < 1 || col > kColumnCount) RaiseError(msg::kInvalidColumn, col - 1);
  return col - 1;
}

TXlsCellRange ToAdapter(const TXlsCellRange& r) {
  return {r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
}

TXlsCellRange ToModel(const TXlsCellRange& r) {
  return {r.Left - 1, r.Top - 1, r.Right - 1, r.Bottom - 1};
}

// The formats a save writes: snXLS alone without an adapter.
TExcelSaveFormatNativeSet SaveFormats(const TXLSAdapter* adapter) {
  return adapter != nullptr ? adapter->FSaveFormat : TExcelSaveFormatNativeSet{snXLS};
}

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

// Runs `change`, which may give `row` a ROW record. The model gives a row it adds the standard
// height of 255 twips; before it had a record of its own the row showed at the sheet's default
// height, which may differ, so a new row gets that height.
template <class F>
void ChangeRow(TWorkSheet& sheet, int row, F&& change) {
  TRowRecordList& rows = sheet.FCells.FRowList;
  const bool had_record = rows.HasRow(row);
  change();
  if (had_record) return;
  if (TRowRecord* record = rows.Find(row)) {
    record->SetHeight(static_cast<uint16_t>(sheet.FDefRowHeight));
  }
}

}  // namespace

TXLSFile::TXLSFile(TXLSAdapter* adapter, bool allow_overwriting_files)
    : FAdapter(adapter), AllowOverwritingFiles(allow_overwriting_files) {
  Connect();
}

TXLSFile::~TXLSFile() = default;

TWorkbook& TXLSFile::Book() const {
  if (!FWorkbook) RaiseError("%s", msg::kSectionNotLoaded);
  return *FWorkbook;
}

TWorkSheet* TXLSFile::ActiveWorkSheet() const {
  TWorkbook& book = Book();
  return book.FindWorkSheet(FActiveSheet - 1);
}

// --- Lifecycle and files ------------------------------------------------------------------

void TXLSFile::Connect() {
  FWorkbook = std::make_unique<TWorkbook>();
  ForgetAddedFormats();
}

void TXLSFile::Disconnect() {
  FWorkbook.reset();
  ForgetAddedFormats();
}

void TXLSFile::DisconnectInBackground() {
  std::shared_ptr<TWorkbook> book(std::move(FWorkbook));
  ForgetAddedFormats();
  if (book) ReleaseInBackground([book = std::move(book)]() mutable { book.reset(); });
}

void TXLSFile::NewFile(int SheetCount) {
  std::unique_ptr<TMemoryStream> source = OpenEmptyWorkbookTemplate();
  LoadFromStream(*source);
  InsertAndCopySheets(-1, 2, SheetCount - 1);
}

void TXLSFile::OpenFile(const std::string& FileName) {
  if (FAdapter != nullptr && FAdapter->FTemplateStore != nullptr) {
    TMemoryStream source(FAdapter->FTemplateStore->GetFile(FileName));
    NameFileInErrors(FileName, [&] { LoadFromStream(source); });
    return;
  }
  TFileStream source(FileName, TFileStream::Mode::kRead);
  NameFileInErrors(FileName, [&] { LoadFromStream(source); });
}

void TXLSFile::OpenFileAndSearch(const std::string& FileName) {
  namespace fs = std::filesystem;
  if (FAdapter != nullptr && FAdapter->FTemplateStore != nullptr) {
    OpenFile(FileName);
    return;
  }
  const fs::path name(FileName);
  std::vector<fs::path> candidates;
  if (name.is_absolute()) {
    candidates.push_back(name);
  } else {
    if (FAdapter != nullptr && !FAdapter->FBasePathToOpen.empty()) {
      candidates.push_back(fs::path(FAdapter->FBasePathToOpen) / name);
    }
    const fs::path program = ProgramFolder();
    if (!program.empty()) candidates.push_back(program / name);
  }
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) {
      OpenFile(candidate.string());
      return;
    }
  }
  RaiseError(msg::kCantFindFile, FileName.c_str());
}

void TXLSFile::LoadFromStream(TStream& Stream) {
  std::vector<uint8_t> other_streams;
  std::unique_ptr<TWorkbook> workbook = LoadWorkbook(Stream, other_streams);
  FWorkbook = std::move(workbook);
  ForgetAddedFormats();
  FOtherStreams = std::move(other_streams);
  FActiveSheet = FWorkbook->GetActiveSheet() + 1;
  IsFileModified = false;
}

void TXLSFile::Save(const std::string& FileName) {
  // Every format goes to the one file name, so the file is checked once, before any is written.
  const TExcelSaveFormatNativeSet formats = SaveFormats(FAdapter);
  std::error_code error;
  if (!formats.empty() && !AllowOverwritingFiles && std::filesystem::exists(FileName, error)) {
    RaiseError(msg::kCantWriteToFile, FileName.c_str());
  }
  if (formats.count(snXLS) == 0) return;  // the text formats write nothing
  // The document goes into a temporary file that replaces the target only once it is complete,
  // so no failure leaves a partial file or loses the one that was there.
  WriteFileAtomically(FileName, [&](TStream& out) {
    SaveWorkbook(Book(), FOtherStreams, out, IsFileModified);
  });
}

void TXLSFile::Save(TStream& DataStream) {
  if (SaveFormats(FAdapter).count(snXLS) == 0) return;
  SaveWorkbook(Book(), FOtherStreams, DataStream, IsFileModified);
}

// --- Sheets -------------------------------------------------------------------------------

int TXLSFile::SheetCount() const { return static_cast<int>(Book().SheetCount()); }

std::u16string TXLSFile::GetActiveSheetName() const {
  return Book().FGlobals->GetSheetName(static_cast<size_t>(FActiveSheet - 1));
}

void TXLSFile::SetActiveSheetName(std::u16string_view Value) {
  Book().FGlobals->SetSheetName(static_cast<size_t>(FActiveSheet - 1), Value);
}

std::u16string TXLSFile::GetActiveSheetCodeName() const {
  const TWorkbook& book = Book();
  const int index = FActiveSheet - 1;
  if (index < 0 || static_cast<size_t>(index) >= book.SheetCount()) return {};
  return book.FSheets[static_cast<size_t>(index)]->CodeName();
}

void TXLSFile::SetActiveSheetCodeName(std::u16string_view Value) {
  TWorkbook& book = Book();
  const int index = FActiveSheet - 1;
  if (index < 0 || static_cast<size_t>(index) >= book.SheetCount()) return;
  book.FSheets[static_cast<size_t>(index)]->SetCodeName(Value);
}

TXlsSheetVisible TXLSFile::GetActiveSheetVisible() const {
  return Book().FGlobals->GetSheetVisible(static_cast<size_t>(FActiveSheet - 1));
}

void TXLSFile::SetActiveSheetVisible(TXlsSheetVisible Value) {
  Book().FGlobals->SetSheetVisible(static_cast<size_t>(FActiveSheet - 1), Value);
}

void TXLSFile::SelectSheet(int SheetNo) { Book().SetActiveSheet(SheetNo - 1); }

void TXLSFile::InsertAndCopySheets(int CopyFrom, int InsertBefore, int SheetCount) {
  Book().InsertSheets(CopyFrom > 0 ? CopyFrom - 1 : -1, InsertBefore - 1, SheetCount);
  IsFileModified = true;
}

void TXLSFile::ClearSheet() {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  sheet->ClearValues(*Book().FGlobals->FSST);
  SelectSheet(FActiveSheet);
  IsFileModified = true;
}

void TXLSFile::DeleteSheet(int aSheetCount) {
  Book().DeleteSheets(FActiveSheet - 1, aSheetCount);
  IsFileModified = true;
}

bool TXLSFile::IsWorksheet() const { return ActiveWorkSheet() != nullptr; }

// --- Cells --------------------------------------------------------------------------------

TXlsValue TXLSFile::GetCellValue(int Row, int Col) const { return GetCellValueX(Row, Col).Value; }

void TXLSFile::SetCellValue(int Row, int Col, const TXlsValue& Value) {
  SetCellValueX(Row, Col, TXlsCellValue{Value, -1, false});
}

TXlsCellValue TXLSFile::GetCellValueX(int Row, int Col) const {
  TXlsCellValue value;
  if (TWorkSheet* sheet = ActiveWorkSheet()) {
    sheet->FCells.GetValueX2(Row - 1, Col - 1, value, nullptr);
  }
  return value;
}

void TXLSFile::SetCellValueX(int Row, int Col, const TXlsCellValue& Value) {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  StoreValue(*sheet, Row, Col, Value);
}

void TXLSFile::StoreValue(TWorkSheet& sheet_ref, int Row, int Col, const TXlsCellValue& Value) {
  TWorkSheet* const sheet = &sheet_ref;
  TWorkbookGlobals& globals = *Book().FGlobals;
  ChangeRow(*sheet, Row - 1, [&] {
    sheet->FCells.SetValueX2(Row - 1, Col - 1, Value, nullptr, globals.GetIs1904(), *globals.FSST);
  });
  IsFileModified = true;
}

void TXLSFile::SetCellFormula(int Row, int Col, std::u16string_view Formula) {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  ChangeRow(*sheet, Row - 1,
            [&] { SetFormula(sheet->FCells, Row - 1, Col - 1, Formula, *Book().FGlobals); });
  IsFileModified = true;
}

void TXLSFile::SetCellString(int Row, int Col, std::u16string_view Text,
                             std::u16string_view DateFormat, std::u16string_view TimeFormat) {
  StoreString(Row, Col, Text, nullptr, nullptr, DateFormat, TimeFormat);
}

void TXLSFile::SetCellString(int Row, int Col, std::u16string_view Text, const TXlsFormat& Fm,
                             std::u16string_view DateFormat, std::u16string_view TimeFormat) {
  StoreString(Row, Col, Text, &Fm, nullptr, DateFormat, TimeFormat);
}

void TXLSFile::SetCellString(int Row, int Col, std::u16string_view Text, const TXlsFormat& Fm,
                             TCellFormatMemo& Memo, std::u16string_view DateFormat,
                             std::u16string_view TimeFormat) {
  StoreString(Row, Col, Text, &Fm, &Memo, DateFormat, TimeFormat);
}

int TXLSFile::AddFormatWith(const TXlsFormat& Fm, const std::u16string* NumberFormat) {
  if (NumberFormat == nullptr || SameText(Fm.Format, *NumberFormat)) return AddFormat(Fm);
  FScratchFormat = Fm;
  FScratchFormat.Format = *NumberFormat;
  return AddFormat(FScratchFormat);
}

void TXLSFile::StoreString(int Row, int Col, std::u16string_view Text, const TXlsFormat* Fm,
                           TCellFormatMemo* Memo, std::u16string_view DateFormat,
                           std::u16string_view TimeFormat) {
  TWorkSheet* const sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  StoreTyped(*sheet, Row, Col, TypeString(Row, Col, Text, Fm, Memo, DateFormat, TimeFormat));
}

void TXLSFile::StoreTypedCellString(int Row, int Col, const TTypedCellText& Cell) {
  if (TWorkSheet* const sheet = ActiveWorkSheet()) StoreTyped(*sheet, Row, Col, Cell);
}

TTypedCellText TXLSFile::TypeString(int Row, int Col, std::u16string_view Text,
                                    const TXlsFormat* Fm, TCellFormatMemo* Memo,
                                    std::u16string_view DateFormat,
                                    std::u16string_view TimeFormat) {
  const TTypedText typed = TypeCellText(Text, TypingLocale(), DateFormat, TimeFormat);
  return FindTypedFormat(
      Row, Col, Text,
      {typed.Kind, typed.Number, typed.Boolean, typed.NumberFormat ? &*typed.NumberFormat : nullptr},
      Fm, Memo, DateFormat, TimeFormat);
}

TTypedCellText TXLSFile::FindTypedFormat(int Row, int Col, std::u16string_view Text,
                                         TTextType Type, const TXlsFormat* Fm,
                                         TCellFormatMemo* Memo, std::u16string_view DateFormat,
                                         std::u16string_view TimeFormat) {
  if (Memo != nullptr) {
    CheckAddedFormatsLocale();
    // The usual cell of a run: no number format of its own, and the memo knows the XF of the
    // format as it is. What the steps below give for it, without them.
    if (Fm != nullptr && Type.NumberFormat == nullptr && Memo->FValid &&
        Memo->FGeneration == FAddedFormatsGeneration && Memo->FXf >= 0) {
      return TTypedCellText{Type.Kind, Type.Number, Type.Boolean, Memo->FXf, Text};
    }
    if (!Memo->FValid || Memo->FGeneration != FAddedFormatsGeneration) {
      Memo->FValid = true;
      Memo->FGeneration = FAddedFormatsGeneration;
      Memo->FXf = -1;
      Memo->FNumbered.clear();
    }
  }
  // The format a cell shows with: Fm, else the cell's own (XF 0 for a new cell), with the
  // number format the text asks for (`with_number`).
  const auto format_of = [&](bool with_number) {
    const std::u16string* const number = with_number ? Type.NumberFormat : nullptr;
    if (Fm == nullptr) {
      FScratchFormat = GetFormatList(GetCellFormat(Row, Col));
      if (number != nullptr) FScratchFormat.Format = *number;
      return AddFormat(FScratchFormat);
    }
    if (Memo == nullptr) return AddFormatWith(*Fm, number);
    if (number == nullptr || SameText(Fm->Format, *number)) {
      if (Memo->FXf < 0) Memo->FXf = AddFormat(*Fm);
      return Memo->FXf;
    }
    for (const auto& [text, xf] : Memo->FNumbered) {
      if (SameText(text, *number)) return xf;
    }
    const int xf = AddFormatWith(*Fm, number);
    Memo->FNumbered.emplace_back(*number, xf);
    return xf;
  };
  const auto number_format = [&]() { return format_of(true); };

  TTypedCellText cell{Type.Kind, Type.Number, Type.Boolean, -1, Text};
  TTypedText retyped;  // holds the number format of Type when the text is typed again
  if (Type.Kind == TTypedText::TKind::Number) {
    // A number whose format cannot be made is taken for what it is apart from being a number.
    try {
      cell.Xf = number_format();
      return cell;
    } catch (const std::exception&) {
      retyped = TypeCellText(Text, TypingLocale(), DateFormat, TimeFormat,
                             /*try_number=*/false);
    }
    Type = {retyped.Kind, retyped.Number, retyped.Boolean,
            retyped.NumberFormat ? &*retyped.NumberFormat : nullptr};
    cell = TTypedCellText{Type.Kind, Type.Number, Type.Boolean, -1, Text};
  }
  switch (Type.Kind) {
    case TTypedText::TKind::Number:
    case TTypedText::TKind::Date:
      cell.Xf = number_format();
      break;
    case TTypedText::TKind::Boolean:
    case TTypedText::TKind::String:
      cell.Xf = Fm != nullptr ? format_of(false) : -1;
      break;
  }
  return cell;
}

void TXLSFile::StoreTyped(TWorkSheet& sheet, int Row, int Col, const TTypedCellText& Cell) {
  // A sheet filled row by row: numbers, dates and texts go straight to the end of their row.
  TCellList& cells = sheet.FCells.FCellList;
  if (Cell.Xf >= 0 && Cell.Kind != TTypedText::TKind::Boolean &&
      !(Cell.Kind == TTypedText::TKind::String && Cell.Text.empty()) &&
      cells.CanAppend(Row - 1, Col - 1)) {
    TWorkbookGlobals& globals = *Book().FGlobals;
    switch (Cell.Kind) {
      case TTypedText::TKind::Number:
        cells.AppendNumber(Row - 1, Col - 1, Cell.Xf, Cell.Number);
        break;
      case TTypedText::TKind::Date:
        cells.AppendNumber(Row - 1, Col - 1, Cell.Xf,
                           globals.GetIs1904() ? Cell.Number - k1904Shift : Cell.Number);
        break;
      default:
        cells.AppendString(Row - 1, Col - 1, Cell.Xf, Cell.Text, *globals.FSST);
        break;
    }
    IsFileModified = true;
    return;
  }
  switch (Cell.Kind) {
    case TTypedText::TKind::Number:
      StoreValue(sheet, Row, Col, TXlsCellValue{Cell.Number, Cell.Xf, false});
      return;
    case TTypedText::TKind::Date:
      // Stored as a date, so that a workbook in the 1904 date system shows the same day.
      StoreValue(sheet, Row, Col, TXlsCellValue{TXlsDate{Cell.Number}, Cell.Xf, false});
      return;
    case TTypedText::TKind::Boolean:
      StoreValue(sheet, Row, Col, TXlsCellValue{Cell.Boolean, Cell.Xf, false});
      return;
    case TTypedText::TKind::String:
      StoreValue(sheet, Row, Col, TXlsCellValue{std::u16string(Cell.Text), Cell.Xf, false});
      return;
  }
}

int TXLSFile::GetCellFormat(int Row, int Col) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return -1;
  const TCellRecord* cell = sheet->FCells.GetCell(ModelRow(Row), ModelCol(Col));
  return cell != nullptr ? cell->XF() : -1;
}

void TXLSFile::SetCellFormat(int Row, int Col, int XF) {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  ChangeRow(*sheet, Row - 1, [&] { sheet->FCells.SetFormat(Row - 1, Col - 1, XF); });
  IsFileModified = true;
}

int TXLSFile::GetRowFormat(int Row) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->GetRowFormat(ModelRow(Row)) : 0;
}

void TXLSFile::SetRowFormat(int Row, int XF) {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  const int row = ModelRow(Row);
  ChangeRow(*sheet, row, [&] { sheet->SetRowFormat(row, XF); });
  IsFileModified = true;
}

int TXLSFile::GetColumnFormat(int Col) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->GetColFormat(ModelCol(Col)) : -1;
}

void TXLSFile::SetColumnFormat(int Col, int XF) {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  sheet->SetColFormat(ModelCol(Col), XF);
}

// --- Formats, fonts and palette -----------------------------------------------------------

void TXLSFile::ForgetAddedFormats() {
  ++FAddedFormatsGeneration;
  FAddedFormats.clear();
  FAddedFormatDigests.clear();
  FRecentAddedCount = 0;
  FNextAddedFormat = 0;
}

namespace {

// A digest of the fields in which the formats of one export usually differ. Equal formats have
// equal digests; different ones may share one, so a match is confirmed by a full comparison.
uint64_t FormatDigest(const TXlsFormat& f) {
  uint64_t h = f.Format.size();
  if (!f.Format.empty())
    h = h << 32 | static_cast<uint64_t>(f.Format.front()) << 16 | f.Format.back();
  h = h * 0x9E3779B97F4A7C15ull ^ f.Font.Name.size();
  h = h * 0x9E3779B97F4A7C15ull ^
      (static_cast<uint64_t>(f.Font.Size20) | static_cast<uint64_t>(f.Font.Style) << 16 |
       static_cast<uint64_t>(f.Font.Underline) << 24 |
       static_cast<uint64_t>(static_cast<uint32_t>(f.Font.ColorIndex)) << 32);
  h = h * 0x9E3779B97F4A7C15ull ^
      (static_cast<uint64_t>(f.FillPattern.Pattern) |
       static_cast<uint64_t>(static_cast<uint32_t>(f.FillPattern.FgColorIndex)) << 8);
  h = h * 0x9E3779B97F4A7C15ull ^
      (static_cast<uint64_t>(f.HAlignment) | static_cast<uint64_t>(f.VAlignment) << 8 |
       static_cast<uint64_t>(f.WrapText) << 16 | static_cast<uint64_t>(f.Locked) << 17 |
       static_cast<uint64_t>(f.Rotation) << 24 | static_cast<uint64_t>(f.Borders.Left.Style) << 32 |
       static_cast<uint64_t>(f.Borders.Right.Style) << 40 |
       static_cast<uint64_t>(f.Borders.Top.Style) << 48 |
       static_cast<uint64_t>(f.Borders.Bottom.Style) << 56);
  return h;
}

// TXlsFormat's equality, the plain fields first and the texts compared as bytes.
static_assert(sizeof(TXlsFont) == 48 && sizeof(TXlsFormat) == 152,
              "SameFormat compares every field of TXlsFont and TXlsFormat: add new ones to it");
bool SameFormat(const TXlsFormat& a, const TXlsFormat& b) {
  return a.Font.Size20 == b.Font.Size20 && a.Font.ColorIndex == b.Font.ColorIndex &&
         a.Font.Style == b.Font.Style && a.Font.Underline == b.Font.Underline &&
         a.Font.Family == b.Font.Family && a.Font.CharSet == b.Font.CharSet &&
         a.Borders == b.Borders && a.FillPattern == b.FillPattern && a.HAlignment == b.HAlignment &&
         a.VAlignment == b.VAlignment && a.Locked == b.Locked && a.Hidden == b.Hidden &&
         a.Parent == b.Parent && a.WrapText == b.WrapText && a.ShrinkToFit == b.ShrinkToFit &&
         a.Rotation == b.Rotation && a.Indent == b.Indent && SameText(a.Format, b.Format) &&
         SameText(a.Font.Name, b.Font.Name);
}

}  // namespace

void TXLSFile::AddedFormatsLocaleChanged() {
  // The built-in number formats 14 and 22 follow the date settings.
  FAddedFormatsLocaleVersion = FormatLocaleVersion();
  const TFormatLocale& locale = GetFormatLocale();
  if (locale.DateSeparator != FAddedFormatsLocale.DateSeparator ||
      locale.TimeSeparator != FAddedFormatsLocale.TimeSeparator ||
      !SameText(locale.ShortDateFormat, FAddedFormatsLocale.ShortDateFormat)) {
    ForgetAddedFormats();
    FAddedFormatsLocale = locale;
  }
}

int TXLSFile::AddFormat(const TXlsFormat& Fmt) {
  TWorkbookGlobals& globals = *Book().FGlobals;
  CheckAddedFormatsLocale();
  // Cells written one after another mostly repeat one of a few formats: the entries that
  // answered last are tried first, then the others by their digests.
  const size_t kept = FAddedFormats.size();
  for (size_t k = 0; k < FRecentAddedCount; ++k) {
    const size_t entry = FRecentAddedFormats[k];
    if (SameFormat(FAddedFormats[entry].Format, Fmt)) {
      NoteRecentFormat(entry);
      return FAddedFormats[entry].Index;
    }
  }
  const uint64_t digest = FormatDigest(Fmt);
  for (size_t i = 0; i < kept; ++i) {
    if (FAddedFormatDigests[i] == digest && SameFormat(FAddedFormats[i].Format, Fmt)) {
      NoteRecentFormat(i);
      return FAddedFormats[i].Index;
    }
  }

  size_t index = 0;
  {
    const std::unique_lock<std::mutex> lock = LockFormats();
    std::unique_ptr<TXFRecord> xf =
        TXFRecord::CreateFromFormat(Fmt, globals.FFonts, globals.FFormats);
    if (!globals.FXF.FindFormat(*xf, index)) {
      globals.FXF.Add(std::move(xf));
      index = globals.FXF.Count() - 1;
    }
  }
  TAddedFormat added{Fmt, static_cast<int>(index)};
  if (kept < kAddedFormatsKept) {
    FAddedFormats.push_back(std::move(added));
    FAddedFormatDigests.push_back(digest);
    NoteRecentFormat(kept);
  } else {
    FAddedFormats[FNextAddedFormat] = std::move(added);
    FAddedFormatDigests[FNextAddedFormat] = digest;
    NoteRecentFormat(FNextAddedFormat);
    FNextAddedFormat = (FNextAddedFormat + 1) % kAddedFormatsKept;
  }
  return static_cast<int>(index);
}

void TXLSFile::NoteRecentFormat(size_t entry) {
  if (FRecentAddedCount > 0 && FRecentAddedFormats[0] == entry) return;
  size_t k = 0;
  while (k < FRecentAddedCount && FRecentAddedFormats[k] != entry) ++k;
  if (k == FRecentAddedCount && FRecentAddedCount < kRecentFormats) ++FRecentAddedCount;
  if (k == kRecentFormats) k = kRecentFormats - 1;  // the oldest makes room
  for (; k > 0; --k) FRecentAddedFormats[k] = FRecentAddedFormats[k - 1];
  FRecentAddedFormats[0] = entry;
}

int TXLSFile::AddFont(const TXlsFont& Font) { return Book().FGlobals->FFonts.AddFont(Font); }

TXlsFormat TXLSFile::GetFormatList(int Index) const {
  const std::unique_lock<std::mutex> lock = LockFormats();
  TWorkbookGlobals& globals = *Book().FGlobals;
  const int count = static_cast<int>(globals.FXF.Count());
  if (count == 0) return TXlsFormat{};
  const size_t position = Index >= 0 && Index < count ? static_cast<size_t>(Index) : 0;
  return globals.FXF[position]->XlsFormat(globals.FFonts, globals.FFormats);
}

void TXLSFile::SetFormatList(int Index, const TXlsFormat& Fmt) {
  TWorkbookGlobals& globals = *Book().FGlobals;
  std::unique_ptr<TXFRecord> xf =
      TXFRecord::CreateFromFormat(Fmt, globals.FFonts, globals.FFormats);
  const int count = static_cast<int>(globals.FXF.Count());
  if (count == 0) {
    globals.FXF.Add(std::move(xf));
    return;
  }
  const size_t position = Index >= 0 && Index < count ? static_cast<size_t>(Index) : 0;
  ForgetAddedFormats();
  globals.FXF.Delete(position);
  globals.FXF.Insert(position, std::move(xf));
}

int TXLSFile::FormatListCount() const {
  const std::unique_lock<std::mutex> lock = LockFormats();
  return static_cast<int>(Book().FGlobals->FXF.Count());
}

TXlsFont TXLSFile::GetFontList(int Index) const {
  const TFontRecordList& fonts = Book().FGlobals->FFonts;
  if (fonts.Count() == 0) return TXlsFont{};
  size_t position = 0;
  if (Index >= 0 && Index != 4) position = FontPositionOfIndex(static_cast<uint16_t>(Index));
  if (Index > UINT16_MAX || position >= fonts.Count()) position = 0;
  return fonts[position]->XlsFont();
}

void TXLSFile::SetFontList(int Index, const TXlsFont& Font) {
  if (Index == 4) return;
  TFontRecordList& fonts = Book().FGlobals->FFonts;
  std::unique_ptr<TFontRecord> record = TFontRecord::CreateFromXlsFont(Font);
  if (fonts.Count() == 0) {
    fonts.Add(std::move(record));
    return;
  }
  size_t position = 0;
  if (Index >= 0 && Index <= UINT16_MAX) {
    position = FontPositionOfIndex(static_cast<uint16_t>(Index));
  }
  if (position >= fonts.Count()) position = 0;
  ForgetAddedFormats();
  fonts.Delete(position);
  fonts.Insert(position, std::move(record));
}

int TXLSFile::FontListCount() const {
  return static_cast<int>(Book().FGlobals->FFonts.Count()) + 1;
}

uint32_t TXLSFile::GetColorPalette(int Index) const {
  return Book().FGlobals->GetColorPalette(Index - 1);
}

void TXLSFile::SetColorPalette(int Index, uint32_t Color) {
  Book().FGlobals->SetColorPalette(Index - 1, Color);
}

std::vector<bool> TXLSFile::GetUsedPaletteColors() const {
  const TWorkbookGlobals& globals = *Book().FGlobals;
  std::vector<bool> used = globals.FXF.GetUsedColors(kUsedColorCount, globals.FFonts);
  used[0] = false;  // not a palette position
  return used;
}

// --- Rows and columns ---------------------------------------------------------------------

int TXLSFile::GetColumnWidth(int Col) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->GetColWidth(ModelCol(Col)) : 0;
}

int TXLSFile::GetColumnWidthHiddenIsZero(int Col) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->GetColWidth(ModelCol(Col), true) : 0;
}

void TXLSFile::SetColumnWidth(int Col, int Width) {
  if (TWorkSheet* sheet = ActiveWorkSheet()) sheet->SetColWidth(ModelCol(Col), Width);
}

int TXLSFile::GetRowHeight(int Row) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->GetRowHeight(ModelRow(Row)) : 0;
}

int TXLSFile::GetRowHeightHiddenIsZero(int Row) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->GetRowHeight(ModelRow(Row), true) : 0;
}

void TXLSFile::SetRowHeight(int Row, int Height) {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  sheet->SetRowHeight(ModelRow(Row), Height);
  IsFileModified = true;
}

bool TXLSFile::GetRowHidden(int Row) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr && sheet->GetRowHidden(ModelRow(Row));
}

void TXLSFile::SetRowHidden(int Row, bool Hidden) {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  const int row = ModelRow(Row);
  ChangeRow(*sheet, row, [&] { sheet->SetRowHidden(row, Hidden); });
  IsFileModified = true;
}

bool TXLSFile::GetColumnHidden(int Col) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr && sheet->GetColHidden(ModelCol(Col));
}

void TXLSFile::SetColumnHidden(int Col, bool Hidden) {
  if (Col < 1 || Col > kColumnCount) return;
  if (TWorkSheet* sheet = ActiveWorkSheet()) sheet->SetColHidden(Col - 1, Hidden);
}

int TXLSFile::DefaultColWidth() const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->FDefColWidth : 0;
}

int TXLSFile::DefaultRowHeight() const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->FDefRowHeight : 0;
}

bool TXLSFile::GetAutoRowHeight(int Row) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr && sheet->FCells.IsAutoRowHeight(ModelRow(Row));
}

void TXLSFile::SetAutoRowHeight(int Row, bool Value) {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  const int row = ModelRow(Row);
  ChangeRow(*sheet, row, [&] { sheet->FCells.AutoRowHeight(row, Value); });
  IsFileModified = true;
}

int TXLSFile::GetRowOutlineLevel(int Row) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->GetRowOutlineLevel(ModelRow(Row)) : 0;
}

void TXLSFile::SetRowOutlineLevel(int FirstRow, int LastRow, int Level) {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr || LastRow < FirstRow) return;
  const int first = ModelRow(FirstRow);
  const int last = ModelRow(LastRow);
  for (int row = first; row <= last; ++row) {
    ChangeRow(*sheet, row, [&] { sheet->SetRowOulineLevel(row, Level); });
  }
  IsFileModified = true;
}

int TXLSFile::GetColOutlineLevel(int Col) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->GetColOutlineLevel(ModelCol(Col)) : 0;
}

void TXLSFile::SetColOutlineLevel(int FirstCol, int LastCol, int Level) {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr || LastCol < FirstCol) return;
  const int first = ModelCol(FirstCol);
  const int last = ModelCol(LastCol);
  for (int col = first; col <= last; ++col) sheet->SetColOulineLevel(col, Level);
}

// --- Merged cells, panes, names, hyperlinks -----------------------------------------------

void TXLSFile::MergeCells(int FirstRow, int FirstCol, int LastRow, int LastCol) {
  if (TWorkSheet* sheet = ActiveWorkSheet()) {
    sheet->MergeCells(FirstRow - 1, FirstCol - 1, LastRow - 1, LastCol - 1);
  }
}

void TXLSFile::UnMergeCells(int FirstRow, int FirstCol, int LastRow, int LastCol) {
  if (TWorkSheet* sheet = ActiveWorkSheet()) {
    sheet->UnMergeCells(FirstRow - 1, FirstCol - 1, LastRow - 1, LastCol - 1);
  }
}

TXlsCellRange TXLSFile::GetCellMergedBounds(int Row, int Col) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return {Col, Row, Col, Row};
  return ToAdapter(sheet->CellMergedBounds(Row - 1, Col - 1));
}

int TXLSFile::CellMergedListCount() const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? sheet->CellMergedListCount() : 0;
}

TXlsCellRange TXLSFile::GetCellMergedList(int Index) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr || Index < 1 || Index > sheet->CellMergedListCount()) return {};
  return ToAdapter(sheet->CellMergedList(Index - 1));
}

void TXLSFile::FreezePanes(int Row, int Col) {
  if (TWorkSheet* sheet = ActiveWorkSheet()) sheet->FreezePanes(Row, Col);
}

void TXLSFile::GetFrozenPanes(int& Row, int& Col) const {
  Row = Col = 0;
  if (TWorkSheet* sheet = ActiveWorkSheet()) sheet->GetFrozenPanes(Row, Col);
}

void TXLSFile::SplitWindow(int XOffset, int YOffset) {
  if (TWorkSheet* sheet = ActiveWorkSheet()) sheet->SplitWindow(XOffset, YOffset);
}

void TXLSFile::GetSplitWindow(int& XOffset, int& YOffset) const {
  XOffset = YOffset = 0;
  if (TWorkSheet* sheet = ActiveWorkSheet()) sheet->GetSplitWindow(XOffset, YOffset);
}

void TXLSFile::AddRange(const TXlsNamedRange& NamedRange) {
  TWorkbookGlobals& globals = *Book().FGlobals;
  std::unique_ptr<TNameRecord> record = CreateNameRecord(NamedRange, globals);
  // Two names of the same text on the same sheet would make the file invalid.
  const std::u16string name = record->Name();
  for (size_t i = 0; i < globals.FNames.Count(); ++i) {
    TNameRecord* existing = globals.FNames[i];
    if (existing->Itab() == record->Itab() && existing->IsBuiltIn() == record->IsBuiltIn() &&
        existing->Name() == name) {
      globals.FNames.Delete(i);
      globals.FNames.Insert(i, std::move(record));
      return;
    }
  }
  globals.FNames.Add(std::move(record));
}

THLinkRecord* TXLSFile::HyperLinkAt(int Index) const {
  TWorkSheet* sheet = ActiveWorkSheet();
  if (sheet == nullptr) return nullptr;
  if (Index < 1 || static_cast<size_t>(Index) > sheet->FHLinks.Count()) {
    RaiseError("%s", msg::kArgumentOutOfRange);
  }
  return sheet->FHLinks[static_cast<size_t>(Index - 1)];
}

int TXLSFile::HyperLinkCount() const {
  TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr ? static_cast<int>(sheet->FHLinks.Count()) : 0;
}

THyperLink TXLSFile::GetHyperLink(int Index) const {
  const THLinkRecord* link = HyperLinkAt(Index);
  return link != nullptr ? link->GetProperties() : THyperLink{};
}

void TXLSFile::SetHyperLink(int Index, const THyperLink& Link) {
  if (THLinkRecord* link = HyperLinkAt(Index)) link->SetProperties(Link);
}

TXlsCellRange TXLSFile::GetHyperLinkCellRange(int Index) const {
  const THLinkRecord* link = HyperLinkAt(Index);
  return link != nullptr ? ToAdapter(link->GetCellRange()) : TXlsCellRange{};
}

void TXLSFile::SetHyperLinkCellRange(int Index, const TXlsCellRange& CellRange) {
  if (THLinkRecord* link = HyperLinkAt(Index)) link->SetCellRange(ToModel(CellRange));
}

void TXLSFile::AddHyperLink(const TXlsCellRange& CellRange, const THyperLink& Link) {
  if (TWorkSheet* sheet = ActiveWorkSheet()) sheet->FHLinks.Add(ToModel(CellRange), Link);
}

void TXLSFile::DeleteHyperLink(int Index) {
  if (HyperLinkAt(Index) != nullptr) {
    ActiveWorkSheet()->FHLinks.Delete(static_cast<size_t>(Index - 1));
  }
}

// --- Sheet settings -----------------------------------------------------------------------

bool TXLSFile::GetShowGridLines() const { return SheetValue(&TWorkSheet::GetShowGridLines, false); }

void TXLSFile::SetShowGridLines(bool Value) { SetSheetValue(&TWorkSheet::SetShowGridLines, Value); }

bool TXLSFile::GetShowGridHeaders() const {
  return SheetValue(&TWorkSheet::GetShowGridHeaders, false);
}

void TXLSFile::SetShowGridHeaders(bool Value) {
  SetSheetValue(&TWorkSheet::SetShowGridHeaders, Value);
}

bool TXLSFile::GetPrintGridLines() const {
  return SheetValue(&TWorkSheet::GetPrintGridLines, false);
}

void TXLSFile::SetPrintGridLines(bool Value) {
  SetSheetValue(&TWorkSheet::SetPrintGridLines, Value);
}

int TXLSFile::GetSheetZoom() const { return SheetValue(&TWorkSheet::GetSheetZoom, 0); }

void TXLSFile::SetSheetZoom(int Value) { SetSheetValue(&TWorkSheet::SetSheetZoom, Value); }

int TXLSFile::GetPrintScale() const { return SheetValue(&TWorkSheet::GetPrintScale, 0); }

void TXLSFile::SetPrintScale(int Value) { SetSheetValue(&TWorkSheet::SetPrintScale, Value); }

int TXLSFile::GetPrintOptions() const { return SheetValue(&TWorkSheet::GetPrintOptions, 0); }

void TXLSFile::SetPrintOptions(int Value) { SetSheetValue(&TWorkSheet::SetPrintOptions, Value); }

bool TXLSFile::GetPrintToFit() const { return SheetValue(&TWorkSheet::GetPrintToFit, false); }

void TXLSFile::SetPrintToFit(bool Value) { SetSheetValue(&TWorkSheet::SetPrintToFit, Value); }

int TXLSFile::GetPrintNumberOfHorizontalPages() const {
  return SheetValue(&TWorkSheet::GetPrintNumberOfHorizontalPages, 0);
}

void TXLSFile::SetPrintNumberOfHorizontalPages(int Value) {
  SetSheetValue(&TWorkSheet::SetPrintNumberOfHorizontalPages, Value);
}

int TXLSFile::GetPrintNumberOfVerticalPages() const {
  return SheetValue(&TWorkSheet::GetPrintNumberOfVerticalPages, 0);
}

void TXLSFile::SetPrintNumberOfVerticalPages(int Value) {
  SetSheetValue(&TWorkSheet::SetPrintNumberOfVerticalPages, Value);
}

bool TXLSFile::GetPrintHCentered() const {
  return SheetValue(&TWorkSheet::GetPrintHCentered, false);
}

void TXLSFile::SetPrintHCentered(bool Value) {
  SetSheetValue(&TWorkSheet::SetPrintHCentered, Value);
}

bool TXLSFile::GetPrintVCentered() const {
  return SheetValue(&TWorkSheet::GetPrintVCentered, false);
}

void TXLSFile::SetPrintVCentered(bool Value) {
  SetSheetValue(&TWorkSheet::SetPrintVCentered, Value);
}

int TXLSFile::GetPrintCopies() const { return SheetValue(&TWorkSheet::GetPrintCopies, 0); }

void TXLSFile::SetPrintCopies(int Value) { SetSheetValue(&TWorkSheet::SetPrintCopies, Value); }

int TXLSFile::GetPrintPaperSize() const { return SheetValue(&TWorkSheet::GetPrintPaperSize, 0); }

void TXLSFile::SetPrintPaperSize(int Value) {
  SetSheetValue(&TWorkSheet::SetPrintPaperSize, Value);
}

int TXLSFile::GetPrintXResolution() const {
  return SheetValue(&TWorkSheet::GetPrintXResolution, 0);
}

void TXLSFile::SetPrintXResolution(int Value) {
  SetSheetValue(&TWorkSheet::SetPrintXResolution, Value);
}

int TXLSFile::GetPrintYResolution() const {
  return SheetValue(&TWorkSheet::GetPrintYResolution, 0);
}

void TXLSFile::SetPrintYResolution(int Value) {
  SetSheetValue(&TWorkSheet::SetPrintYResolution, Value);
}

bool TXLSFile::GetOutlineSummaryRowsBelowDetail() const {
  return SheetValue(&TWorkSheet::GetOutlineSummaryRowsBelowDetail, false);
}

void TXLSFile::SetOutlineSummaryRowsBelowDetail(bool Value) {
  SetSheetValue(&TWorkSheet::SetOutlineSummaryRowsBelowDetail, Value);
}

bool TXLSFile::GetOutlineSummaryColsRightOfDetail() const {
  return SheetValue(&TWorkSheet::GetOutlineSummaryColsRightOfDetail, false);
}

void TXLSFile::SetOutlineSummaryColsRightOfDetail(bool Value) {
  SetSheetValue(&TWorkSheet::SetOutlineSummaryColsRightOfDetail, Value);
}

bool TXLSFile::GetOutlineAutomaticStyles() const {
  return SheetValue(&TWorkSheet::GetOutlineAutomaticStyles, false);
}

void TXLSFile::SetOutlineAutomaticStyles(bool Value) {
  SetSheetValue(&TWorkSheet::SetOutlineAutomaticStyles, Value);
}

std::u16string TXLSFile::GetPageHeader() const {
  return SheetValue(&TWorkSheet::GetPageHeader, {});
}

void TXLSFile::SetPageHeader(std::u16string_view Value) {
  SetSheetValue(&TWorkSheet::SetPageHeader, Value);
}

std::u16string TXLSFile::GetPageFooter() const {
  return SheetValue(&TWorkSheet::GetPageFooter, {});
}

void TXLSFile::SetPageFooter(std::u16string_view Value) {
  SetSheetValue(&TWorkSheet::SetPageFooter, Value);
}

TWorkSheet::TXlsMargins TXLSFile::GetMargins() const {
  return SheetValue(&TWorkSheet::GetMargins, {});
}

void TXLSFile::SetMargins(const TWorkSheet::TXlsMargins& Value) {
  SetSheetValue(&TWorkSheet::SetMargins, Value);
}

TWorkSheet::TPrinterDriverSettings TXLSFile::GetPrinterDriverSettings() const {
  return SheetValue(&TWorkSheet::GetPrinterDriverSettings, {});
}

void TXLSFile::SetPrinterDriverSettings(const TWorkSheet::TPrinterDriverSettings& Value) {
  SetSheetValue(&TWorkSheet::SetPrinterDriverSettings, Value);
}

bool TXLSFile::GetOptionsR1C1() const {
  const TWorkSheet* sheet = ActiveWorkSheet();
  return sheet != nullptr && sheet->GetIsR1C1();
}

void TXLSFile::SetOptionsR1C1(bool Value) {
  if (TWorkSheet* sheet = ActiveWorkSheet()) sheet->SetIsR1C1(Value);
}

// --- Workbook settings --------------------------------------------------------------------

bool TXLSFile::GetOptions1904Dates() const { return Book().FGlobals->GetIs1904(); }

void TXLSFile::SetOptions1904Dates(bool Value) { Book().FGlobals->SetIs1904(Value); }

bool TXLSFile::GetOptionsSaveExternalLinkValues() const {
  return Book().FGlobals->GetSaveExternalLinkValues();
}

void TXLSFile::SetOptionsSaveExternalLinkValues(bool Value) {
  Book().FGlobals->SetSaveExternalLinkValues(Value);
}

bool TXLSFile::GetOptionsPrecisionAsDisplayed() const {
  return Book().FGlobals->GetPrecisionAsDisplayed();
}

void TXLSFile::SetOptionsPrecisionAsDisplayed(bool Value) {
  Book().FGlobals->SetPrecisionAsDisplayed(Value);
}

bool TXLSFile::GetIsXltTemplate() const { return Book().GetIsXltTemplate(); }

void TXLSFile::SetIsXltTemplate(bool Value) { Book().SetIsXltTemplate(Value); }

}  // namespace quarvel
