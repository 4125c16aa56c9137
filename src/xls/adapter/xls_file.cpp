#include "xls/adapter/xls_file.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/error.h"
#include "common/messages.h"
#include "common/sheet_limits.h"
#include "common/utf.h"
#include "ole2/empty_workbook.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/text_typing.h"
#include "xls/adapter/xls_adapter.h"
#include "xls/formula/formula_render.h"
#include "xls/formula/set_formula.h"
#include "xls/records/format_records.h"
#include "xls/sheets/workbook.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel {

namespace {

constexpr size_t kUsedColorCount = 57;        // palette colours 1 to 56, entry 0 unused

// 1-based row and column to the model's numbers; the same checks and messages as the cell table.
int ModelRow(int row) {
  if (row < 1 || row > kSheetRows) RaiseError(msg::kInvalidRow, row - 1);
  return row - 1;
}

int ModelCol(int col) {
  if (col < 1 || col > kSheetColumns) RaiseError(msg::kInvalidColumn, col - 1);
  return col - 1;
}

TXlsCellRange ToAdapter(const TXlsCellRange& r) {
  return {r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
}

TXlsCellRange ToModel(const TXlsCellRange& r) {
  return {r.Left - 1, r.Top - 1, r.Right - 1, r.Bottom - 1};
}

// A save writes the workbook only: an adapter that asks for a text format (CSV or tab-delimited)
// is refused before anything is written.
void CheckSaveFormats(const TXLSAdapter* adapter) {
  if (adapter == nullptr) return;
  for (const TExcelSaveFormatNative format : adapter->FSaveFormat) {
    if (format != snXLS) RaiseError("%s", msg::kTextSaveFormatNotSupported);
  }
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

TWorkbook& TXLSFile::Workbook() const { return Book(); }

uint32_t DefaultPaletteColor(int Index) { return DefaultColorPalette(Index - 1); }

std::u16string CellReferenceText(std::u16string_view Sheet, int Row, int Col) {
  return SheetCellReference(Sheet, Row, Col);
}

std::u16string ColumnLettersText(int Col) { return ColumnLetters(Col - 1); }

TWorkSheet* TXLSFile::ActiveWorkSheet() const {
  TWorkbook& book = Book();
  return book.FindWorkSheet(FActiveSheet - 1);
}

// --- Lifecycle and files ------------------------------------------------------------------

void TXLSFile::Connect() { FWorkbook = std::make_unique<TWorkbook>(); }

void TXLSFile::Disconnect() { FWorkbook.reset(); }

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
  FOtherStreams = std::move(other_streams);
  FActiveSheet = FWorkbook->GetActiveSheet() + 1;
  IsFileModified = false;
}

void TXLSFile::Save(const std::string& FileName) {
  CheckSaveFormats(FAdapter);
  std::error_code error;
  if (!AllowOverwritingFiles && std::filesystem::exists(FileName, error)) {
    RaiseError(msg::kCantWriteToFile, FileName.c_str());
  }
  // The document goes into a temporary file that replaces the target only once it is complete,
  // so no failure leaves a partial file or loses the one that was there.
  WriteFileAtomically(
      FileName, [&](TStream& out) { SaveWorkbook(Book(), FOtherStreams, out, IsFileModified); });
}

void TXLSFile::Save(TStream& DataStream) {
  CheckSaveFormats(FAdapter);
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

void TXLSFile::StoreValue(TWorkSheet& sheet, int Row, int Col, const TXlsCellValue& Value) {
  TWorkbookGlobals& globals = *Book().FGlobals;
  // A sheet filled row by row: numbers, dates and texts with a format go straight to the end of
  // their row.
  TCellList& cells = sheet.FCells.FCellList;
  if (Value.XF >= 0 && !Value.IsFormula && cells.CanAppend(Row - 1, Col - 1)) {
    const int row = Row - 1;
    const int col = Col - 1;
    if (const double* number = std::get_if<double>(&Value.Value)) {
      cells.AppendNumber(row, col, Value.XF, *number);
      IsFileModified = true;
      return;
    }
    if (const TXlsDate* date = std::get_if<TXlsDate>(&Value.Value)) {
      cells.AppendNumber(row, col, Value.XF,
                         globals.GetIs1904() ? date->Serial - k1904Shift : date->Serial);
      IsFileModified = true;
      return;
    }
    const std::u16string* text = std::get_if<std::u16string>(&Value.Value);
    if (text != nullptr && !text->empty()) {
      cells.AppendString(row, col, Value.XF, *text, *globals.FSST);
      IsFileModified = true;
      return;
    }
    if (text != nullptr && cells.AppendBlank(row, col, Value.XF)) {
      IsFileModified = true;
      return;
    }
  }
  ChangeRow(sheet, Row - 1, [&] {
    sheet.FCells.SetValueX2(Row - 1, Col - 1, Value, nullptr, globals.GetIs1904(), *globals.FSST);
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
  StoreString(Row, Col, Text, nullptr, DateFormat, TimeFormat);
}

void TXLSFile::SetCellString(int Row, int Col, std::u16string_view Text, const TXlsFormat& Fm,
                             std::u16string_view DateFormat, std::u16string_view TimeFormat) {
  StoreString(Row, Col, Text, &Fm, DateFormat, TimeFormat);
}

void TXLSFile::StoreString(int Row, int Col, std::u16string_view Text, const TXlsFormat* Fm,
                           std::u16string_view DateFormat, std::u16string_view TimeFormat) {
  TWorkSheet* const sheet = ActiveWorkSheet();
  if (sheet == nullptr) return;
  // The XF a cell shows with: Fm, else the cell's own (XF 0 for a new cell), with `number` as
  // its number format when given.
  const auto xf_of = [&](std::optional<std::u16string_view> number) {
    if (Fm == nullptr) {
      FScratchFormat = GetFormatList(GetCellFormat(Row, Col));
    } else if (!number || SameText(Fm->Format, *number)) {
      return AddFormat(*Fm);
    } else {
      FScratchFormat = *Fm;
    }
    if (number) FScratchFormat.Format = *number;
    return AddFormat(FScratchFormat);
  };
  TTypedText typed = TypeCellText(Text, TypingLocale(), DateFormat, TimeFormat);
  if (typed.Kind == TTypedText::TKind::Number) {
    // A number whose format cannot be made is taken for what it is apart from being a number.
    int xf = -1;
    try {
      xf = xf_of(typed.NumberFormat);
    } catch (const std::exception&) {
      typed = TypeCellText(Text, TypingLocale(), DateFormat, TimeFormat, /*try_number=*/false);
    }
    if (xf >= 0) {
      StoreValue(*sheet, Row, Col, TXlsCellValue{typed.Number, xf, false});
      return;
    }
  }
  switch (typed.Kind) {
    case TTypedText::TKind::Number:
      StoreValue(*sheet, Row, Col, TXlsCellValue{typed.Number, xf_of(typed.NumberFormat), false});
      return;
    case TTypedText::TKind::Date:
      // Stored as a date, so that a workbook in the 1904 date system shows the same day.
      StoreValue(*sheet, Row, Col,
                 TXlsCellValue{TXlsDate{typed.Number}, xf_of(typed.NumberFormat), false});
      return;
    case TTypedText::TKind::Boolean:
      StoreValue(*sheet, Row, Col,
                 TXlsCellValue{typed.Boolean, Fm != nullptr ? xf_of(std::nullopt) : -1, false});
      return;
    case TTypedText::TKind::String:
      StoreValue(
          *sheet, Row, Col,
          TXlsCellValue{std::u16string(Text), Fm != nullptr ? xf_of(std::nullopt) : -1, false});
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

// --- Formats, fonts and palette -----------------------------------------------------------

void TXLSFile::SetFormatLocale(const TFormatLocale& Locale) {
  Book().FGlobals->FFormats.SetDateLocale(Locale);
}

int TXLSFile::AddFormat(const TXlsFormat& Fmt) {
  TWorkbookGlobals& globals = *Book().FGlobals;
  std::unique_ptr<TXFRecord> xf =
      TXFRecord::CreateFromFormat(Fmt, globals.FFonts, globals.FFormats);
  size_t index = 0;
  if (!globals.FXF.FindFormat(*xf, index)) {
    globals.FXF.Add(std::move(xf));
    index = globals.FXF.Count() - 1;
  }
  return static_cast<int>(index);
}

int TXLSFile::AddFont(const TXlsFont& Font) { return Book().FGlobals->FFonts.AddFont(Font); }

TXlsFormat TXLSFile::GetFormatList(int Index) const {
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
  globals.FXF.Delete(position);
  globals.FXF.Insert(position, std::move(xf));
}

int TXLSFile::FormatListCount() const { return static_cast<int>(Book().FGlobals->FXF.Count()); }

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
  if (Col < 1 || Col > kSheetColumns) return;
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

TXlsCellRange TXLSFile::GetHyperLinkCellRange(int Index) const {
  const THLinkRecord* link = HyperLinkAt(Index);
  return link != nullptr ? ToAdapter(link->GetCellRange()) : TXlsCellRange{};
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

int TXLSFile::GetSheetZoom() const { return SheetValue(&TWorkSheet::GetSheetZoom, 0); }

void TXLSFile::SetSheetZoom(int Value) { SetSheetValue(&TWorkSheet::SetSheetZoom, Value); }

int TXLSFile::GetPrintScale() const { return SheetValue(&TWorkSheet::GetPrintScale, 0); }

void TXLSFile::SetPrintScale(int Value) { SetSheetValue(&TWorkSheet::SetPrintScale, Value); }

int TXLSFile::GetPrintOptions() const { return SheetValue(&TWorkSheet::GetPrintOptions, 0); }

void TXLSFile::SetPrintOptions(int Value) { SetSheetValue(&TWorkSheet::SetPrintOptions, Value); }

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

// --- Workbook settings --------------------------------------------------------------------

bool TXLSFile::GetOptions1904Dates() const { return Book().FGlobals->GetIs1904(); }

void TXLSFile::SetOptions1904Dates(bool Value) { Book().FGlobals->SetIs1904(Value); }

}  // namespace quarvel
