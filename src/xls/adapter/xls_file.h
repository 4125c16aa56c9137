#pragma once

// TXLSFile: the one door through which the exporter reaches a workbook. It owns the workbook
// model, keeps the rest of the compound document the workbook came from, and speaks in 1-based
// numbers: sheets, rows (1 to 65536), columns (1 to 256), hyperlinks and merged blocks count
// from 1, and every call hands number - 1 to the model. Sheet-level operations address the
// active sheet and do nothing (or answer a neutral value) when it is not a worksheet. Format
// indexes count from 0 (XF positions), fonts by the workbook's font index (no index 4), and
// palette colours from 1 to 56.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/stream.h"
#include "xls/adapter/defined_name.h"
#include "xls/records/bound_sheet_record.h"
#include "xls/records/cell_range.h"
#include "xls/records/cell_records.h"
#include "xls/records/format_records.h"
#include "xls/records/hlink_record.h"
#include "xls/adapter/text_typing.h"
#include "xls/records/xls_format.h"
#include "xls/sheets/worksheet.h"

namespace quarvel {

class TXLSAdapter;
class TWorkbook;

/// What a series of SetCellString calls with one format found its XF indexes to be, so that a
/// caller that knows its format is the same as at the last call skips finding them again. The
/// caller calls Forget() whenever the format it passes may differ from the last one.
class TCellFormatMemo {
 public:
  void Forget() { FValid = false; }

 private:
  friend class TXLSFile;
  bool FValid = false;
  uint64_t FGeneration = 0;  // of the file's remembered formats
  int FXf = -1;              // the format as it is; -1 not known yet
  /// The format with a number format a text asked for, and its XF index.
  std::vector<std::pair<std::u16string, int>> FNumbered;
};

/// A cell text typed and given the XF it shows with, ready to be stored (TXLSFile::
/// FormatTypedCellString). `Text` is the text given, for a String.
struct TTypedCellText {
  TTypedText::TKind Kind = TTypedText::TKind::String;
  double Number = 0;  // Number and Date
  bool Boolean = false;
  int Xf = -1;
  std::u16string_view Text;
};

/// A text as TypeCellText typed it, with its number format (null: none) kept elsewhere.
struct TTextType {
  TTypedText::TKind Kind = TTypedText::TKind::String;
  double Number = 0;
  bool Boolean = false;
  const std::u16string* NumberFormat = nullptr;
};

/// A workbook seen through 1-based sheet, row and column numbers.
class TXLSFile {
 public:
  /// Connected to an empty model; `adapter` (not owned) may be null.
  explicit TXLSFile(TXLSAdapter* adapter = nullptr, bool allow_overwriting_files = false);
  ~TXLSFile();
  TXLSFile(const TXLSFile&) = delete;
  TXLSFile& operator=(const TXLSFile&) = delete;

  /// The adapter that made this object, or null; not owned.
  TXLSAdapter* FAdapter;
  /// The sheet that sheet-level operations address, from 1.
  int FActiveSheet = 0;
  /// The workbook model, between Connect and Disconnect.
  std::unique_ptr<TWorkbook> FWorkbook;
  /// The compound document the workbook was read from, without its workbook stream,
  /// prepared for writing.
  std::vector<uint8_t> FOtherStreams;
  /// When false, saving refuses to write over an existing file.
  bool AllowOverwritingFiles;
  /// Set by every change of cell values, sheets or rows; makes the saved file recalculate.
  bool IsFileModified = false;
  /// The settings SetCellString types texts with: the user's, or DataTypingLocale for data
  /// written in another locale's convention. United States English until set.
  const TLocaleSettings& TypingLocale() const { return FTypingLocale; }
  void SetTypingLocale(TLocaleSettings Locale) { FTypingLocale = std::move(Locale); }
  /// Sets the date settings the built-in number formats 14 and 22 of the workbook follow
  /// (TFormatRecordList::SetDateLocale); a workbook loaded or created later starts with the
  /// default ones again.
  void SetFormatLocale(const TFormatLocale& Locale);

  // --- Lifecycle and files -------------------------------------------------------------------

  /// Replaces the model by an empty one.
  void Connect();
  /// Frees the model; operations then fail until the next Connect or load.
  void Disconnect();
  /// Disconnect, with the workbook model freed on a thread of its own (ReleaseInBackground):
  /// for a large model that nothing here needs any more.
  void DisconnectInBackground();
  /// A new workbook from the embedded template with `SheetCount` worksheets; sheet 1 active.
  void NewFile(int SheetCount);
  /// Opens a workbook file (through the adapter's template store when it has one). A file the
  /// engine cannot read fails with a message that names it (NameFileInErrors).
  void OpenFile(const std::string& FileName);
  /// As OpenFile, a relative name being looked for in the adapter's FBasePathToOpen, then in
  /// the program's folder; fails with "Can't find the file" when it is in none.
  void OpenFileAndSearch(const std::string& FileName);
  /// Loads the workbook of the compound document at the stream's position; the previous model
  /// stays when this fails.
  void LoadFromStream(TStream& Stream);
  /// Saves in every save format of the adapter (snXLS alone without one). A file is written
  /// through a temporary file in its folder that replaces it only when complete, so a failed
  /// save leaves whatever was there. Refuses an existing file unless AllowOverwritingFiles.
  void Save(const std::string& FileName);
  /// Saves into `DataStream` from its position (snXLS only; the text formats write nothing).
  void Save(TStream& DataStream);

  // --- Sheets --------------------------------------------------------------------------------

  int SheetCount() const;
  int GetActiveSheet() const { return FActiveSheet; }
  /// Not checked: operations on a sheet that does not exist do nothing.
  void SetActiveSheet(int Value) { FActiveSheet = Value; }
  std::u16string GetActiveSheetName() const;
  void SetActiveSheetName(std::u16string_view Value);
  /// The active sheet's code name; empty for a sheet that does not exist.
  std::u16string GetActiveSheetCodeName() const;
  void SetActiveSheetCodeName(std::u16string_view Value);
  TXlsSheetVisible GetActiveSheetVisible() const;
  void SetActiveSheetVisible(TXlsSheetVisible Value);
  /// Makes sheet `SheetNo` the one shown when the file is opened; the active sheet stays.
  void SelectSheet(int SheetNo);
  /// Inserts `SheetCount` sheets before sheet `InsertBefore`: copies of sheet `CopyFrom`, or
  /// new sheets from the template when `CopyFrom` is 0 or less.
  void InsertAndCopySheets(int CopyFrom, int InsertBefore, int SheetCount);
  /// Resets the active worksheet to the template's empty sheet and selects it.
  void ClearSheet();
  /// Removes `aSheetCount` sheets from the active one on.
  void DeleteSheet(int aSheetCount);
  bool IsWorksheet() const;

  // --- Cells ---------------------------------------------------------------------------------

  TXlsValue GetCellValue(int Row, int Col) const;
  /// Stores a value keeping the cell's format (a new cell takes the row's, the column's or 15).
  void SetCellValue(int Row, int Col, const TXlsValue& Value);
  TXlsCellValue GetCellValueX(int Row, int Col) const;
  /// Stores a value with the format `Value.XF` (-1 keeps the cell's).
  void SetCellValueX(int Row, int Col, const TXlsCellValue& Value);
  /// Stores a formula cell parsed from `Formula` ("=SUM(A1:A3)").
  void SetCellFormula(int Row, int Col, std::u16string_view Formula);
  /// Types `Text` (number, boolean, date or text) with TypingLocale() and stores it; the
  /// cell keeps its format apart from the number format a number or date needs.
  void SetCellString(int Row, int Col, std::u16string_view Text,
                     std::u16string_view DateFormat = {}, std::u16string_view TimeFormat = {});
  /// The same, the cell getting `Fm` (with the number format a number or date needs).
  void SetCellString(int Row, int Col, std::u16string_view Text, const TXlsFormat& Fm,
                     std::u16string_view DateFormat = {}, std::u16string_view TimeFormat = {});
  /// The same, with the XF indexes of `Fm` taken from `Memo` when it has them.
  void SetCellString(int Row, int Col, std::u16string_view Text, const TXlsFormat& Fm,
                     TCellFormatMemo& Memo, std::u16string_view DateFormat,
                     std::u16string_view TimeFormat);
  /// That SetCellString in parts. TypeCellText (text_typing.h) types the text and touches
  /// nothing of the file. FormatTypedCellString finds the typed text's XF (with the locale in
  /// use and the same date and time formats as the typing): it reads and adds formats, fonts and
  /// palette colours and never touches a cell or the shared strings. StoreTypedCellString
  /// stores the result: it touches the cells, rows and shared strings of the active sheet and
  /// no format. So one thread may type texts while another finds the formats of the ones typed
  /// before and stores them, as long as nothing else uses the file meanwhile.
  TTypedCellText FormatTypedCellString(int Row, int Col, std::u16string_view Text,
                                       const TTextType& Type, const TXlsFormat& Fm,
                                       TCellFormatMemo& Memo, std::u16string_view DateFormat,
                                       std::u16string_view TimeFormat) {
    // The usual cell of a run, as FindTypedFormat's first step takes it, without the call.
    if (Type.NumberFormat == nullptr && Memo.FValid && Memo.FXf >= 0 &&
        Memo.FGeneration == FAddedFormatsGeneration) {
      return TTypedCellText{Type.Kind, Type.Number, Type.Boolean, Memo.FXf, Text};
    }
    return FindTypedFormat(Row, Col, Text, Type, &Fm, &Memo, DateFormat, TimeFormat);
  }
  void StoreTypedCellString(int Row, int Col, const TTypedCellText& Cell);
  /// While `Lock` is set, AddFormat adds records, and FormatListCount and GetFormatList read
  /// them, under it: one thread may then read formats while another adds them.
  void ShareFormats(std::mutex* Lock) { FFormatsLock = Lock; }
  /// The cell's XF index; -1 when there is no cell.
  int GetCellFormat(int Row, int Col) const;
  /// Gives the cell format `XF`; a place without a cell gets a blank one unless `XF` is the
  /// format it would have anyway.
  void SetCellFormat(int Row, int Col, int XF);
  /// The row's XF index, -1 when it has none.
  int GetRowFormat(int Row) const;
  void SetRowFormat(int Row, int XF);
  /// The column's XF index, -1 when it has none.
  int GetColumnFormat(int Col) const;
  void SetColumnFormat(int Col, int XF);

  // --- Formats, fonts and palette ------------------------------------------------------------

  /// The XF index of a cell format equal to `Fmt` (byte for byte as written), added if needed:
  /// the first such XF of the list. Recent answers are remembered, which holds as long as the
  /// font, number format and cell format lists change only through this object.
  int AddFormat(const TXlsFormat& Fmt);
  /// The font index of a font equal to `Font`, added if needed.
  int AddFont(const TXlsFont& Font);
  /// XF `Index` as a format description; an index outside the list reads XF 0.
  TXlsFormat GetFormatList(int Index) const;
  /// Replaces XF `Index` (XF 0 for an index outside the list) by one built from `Fmt`.
  void SetFormatList(int Index, const TXlsFormat& Fmt);
  int FormatListCount() const;
  /// Font index `Index`; 4 and indexes outside the list read the first font.
  TXlsFont GetFontList(int Index) const;
  /// Replaces font index `Index` (the first font for an index outside the list); 4 does nothing.
  void SetFontList(int Index, const TXlsFont& Font);
  /// The number of stored fonts plus one (there is no font index 4).
  int FontListCount() const;
  /// The XF of cells that have no format of their own.
  int DefaultFormatId() const { return 15; }
  /// Palette colour `Index` (1 to 56) as 0x00BBGGRR.
  uint32_t GetColorPalette(int Index) const;
  void SetColorPalette(int Index, uint32_t Color);
  /// 57 flags: entry n is set when some XF shows palette colour n (entry 0 never is).
  std::vector<bool> GetUsedPaletteColors() const;

  // --- Rows and columns ----------------------------------------------------------------------
  // Widths in 1/256 of a character of the default font, heights in twips.

  int GetColumnWidth(int Col) const;
  int GetColumnWidthHiddenIsZero(int Col) const;
  void SetColumnWidth(int Col, int Width);
  int GetRowHeight(int Row) const;
  int GetRowHeightHiddenIsZero(int Row) const;
  void SetRowHeight(int Row, int Height);
  bool GetRowHidden(int Row) const;
  void SetRowHidden(int Row, bool Hidden);
  bool GetColumnHidden(int Col) const;
  /// Does nothing for a column outside 1 to 256.
  void SetColumnHidden(int Col, bool Hidden);
  int DefaultColWidth() const;
  int DefaultRowHeight() const;
  bool GetAutoRowHeight(int Row) const;
  void SetAutoRowHeight(int Row, bool Value);
  int GetRowOutlineLevel(int Row) const;
  /// Sets the outline level of rows `FirstRow` to `LastRow`; nothing when LastRow < FirstRow.
  void SetRowOutlineLevel(int FirstRow, int LastRow, int Level);
  int GetColOutlineLevel(int Col) const;
  void SetColOutlineLevel(int FirstCol, int LastCol, int Level);

  // --- Merged cells, panes, names, hyperlinks ------------------------------------------------

  void MergeCells(int FirstRow, int FirstCol, int LastRow, int LastCol);
  void UnMergeCells(int FirstRow, int FirstCol, int LastRow, int LastCol);
  /// The merged block holding the cell (the cell itself when none), 1-based.
  TXlsCellRange GetCellMergedBounds(int Row, int Col) const;
  int CellMergedListCount() const;
  /// Merged block `Index` (from 1), 1-based.
  TXlsCellRange GetCellMergedList(int Index) const;
  /// Freezes the first `Row` rows and `Col` columns; 0 and 0 unfreezes.
  void FreezePanes(int Row, int Col);
  void GetFrozenPanes(int& Row, int& Col) const;
  void SplitWindow(int XOffset, int YOffset);
  void GetSplitWindow(int& XOffset, int& YOffset) const;
  /// Adds a defined name (print titles, print areas); a name already defined for the same
  /// sheet is replaced in its place.
  void AddRange(const TXlsNamedRange& NamedRange);
  int HyperLinkCount() const;
  /// Hyperlink `Index`, from 1.
  THyperLink GetHyperLink(int Index) const;
  void SetHyperLink(int Index, const THyperLink& Link);
  TXlsCellRange GetHyperLinkCellRange(int Index) const;
  void SetHyperLinkCellRange(int Index, const TXlsCellRange& CellRange);
  /// Adds a hyperlink over `CellRange` (1-based) to the active worksheet.
  void AddHyperLink(const TXlsCellRange& CellRange, const THyperLink& Link);
  void DeleteHyperLink(int Index);

  // --- Sheet settings (the active worksheet) -------------------------------------------------

  std::u16string GetPageHeader() const;
  void SetPageHeader(std::u16string_view Value);
  std::u16string GetPageFooter() const;
  void SetPageFooter(std::u16string_view Value);
  bool GetShowGridLines() const;
  void SetShowGridLines(bool Value);
  bool GetShowGridHeaders() const;
  void SetShowGridHeaders(bool Value);
  bool GetPrintGridLines() const;
  void SetPrintGridLines(bool Value);
  int GetSheetZoom() const;
  void SetSheetZoom(int Value);
  TWorkSheet::TXlsMargins GetMargins() const;
  void SetMargins(const TWorkSheet::TXlsMargins& Value);
  int GetPrintScale() const;
  void SetPrintScale(int Value);
  /// The page setup flag byte (bit 1 portrait, bit 2 no printer settings, ...).
  int GetPrintOptions() const;
  void SetPrintOptions(int Value);
  bool GetPrintToFit() const;
  void SetPrintToFit(bool Value);
  int GetPrintNumberOfHorizontalPages() const;
  void SetPrintNumberOfHorizontalPages(int Value);
  int GetPrintNumberOfVerticalPages() const;
  void SetPrintNumberOfVerticalPages(int Value);
  bool GetPrintHCentered() const;
  void SetPrintHCentered(bool Value);
  bool GetPrintVCentered() const;
  void SetPrintVCentered(bool Value);
  int GetPrintCopies() const;
  void SetPrintCopies(int Value);
  int GetPrintPaperSize() const;
  void SetPrintPaperSize(int Value);
  int GetPrintXResolution() const;
  void SetPrintXResolution(int Value);
  int GetPrintYResolution() const;
  void SetPrintYResolution(int Value);
  TWorkSheet::TPrinterDriverSettings GetPrinterDriverSettings() const;
  void SetPrinterDriverSettings(const TWorkSheet::TPrinterDriverSettings& Value);
  bool GetOutlineSummaryRowsBelowDetail() const;
  void SetOutlineSummaryRowsBelowDetail(bool Value);
  bool GetOutlineSummaryColsRightOfDetail() const;
  void SetOutlineSummaryColsRightOfDetail(bool Value);
  bool GetOutlineAutomaticStyles() const;
  void SetOutlineAutomaticStyles(bool Value);
  bool GetOptionsR1C1() const;
  void SetOptionsR1C1(bool Value);

  // --- Workbook settings ---------------------------------------------------------------------

  bool GetOptions1904Dates() const;
  void SetOptions1904Dates(bool Value);
  bool GetOptionsSaveExternalLinkValues() const;
  void SetOptionsSaveExternalLinkValues(bool Value);
  bool GetOptionsPrecisionAsDisplayed() const;
  void SetOptionsPrecisionAsDisplayed(bool Value);
  bool GetIsXltTemplate() const;
  void SetIsXltTemplate(bool Value);

 private:
  /// A format AddFormat answered, with its answer. The lists only grow, so the first XF equal
  /// to a format stays the same until a list entry is replaced or another workbook is loaded.
  struct TAddedFormat {
    TXlsFormat Format;
    int Index = 0;
  };
  static constexpr size_t kAddedFormatsKept = 32;
  std::vector<TAddedFormat> FAddedFormats;
  /// A cheap digest of each remembered format, in the order of FAddedFormats: only an entry
  /// whose digest matches is compared in full.
  std::vector<uint64_t> FAddedFormatDigests;
  // The entries that answered last, the latest first: tried before any digest is worked out
  // (an export alternates between a few formats, one per kind of column).
  static constexpr size_t kRecentFormats = 4;
  size_t FRecentAddedFormats[kRecentFormats] = {};
  size_t FRecentAddedCount = 0;
  void NoteRecentFormat(size_t entry);
  size_t FNextAddedFormat = 0;  // the entry replaced next once all are used
  /// Counts the times the remembered formats were forgotten: a memo of another count is stale.
  uint64_t FAddedFormatsGeneration = 1;
  void ForgetAddedFormats();
  TLocaleSettings FTypingLocale = UnitedStatesLocale();

  TWorkbook& Book() const;
  /// The active sheet when it is a worksheet, else null.
  TWorkSheet* ActiveWorkSheet() const;
  /// A value of the active worksheet, or `neutral` when the active sheet is not a worksheet.
  template <class R, class S>
  R SheetValue(R (S::*getter)() const, std::type_identity_t<R> neutral) const {
    const TWorkSheet* sheet = ActiveWorkSheet();
    return sheet != nullptr ? (sheet->*getter)() : neutral;
  }
  /// Sets a value of the active worksheet; nothing when the active sheet is not a worksheet.
  template <class S, class V>
  void SetSheetValue(void (S::*setter)(V), std::type_identity_t<V> value) {
    if (TWorkSheet* sheet = ActiveWorkSheet()) (sheet->*setter)(value);
  }
  /// The hyperlink record of `Index` (from 1) on the active worksheet; fails outside the list.
  THLinkRecord* HyperLinkAt(int Index) const;
  void StoreString(int Row, int Col, std::u16string_view Text, const TXlsFormat* Fm,
                   TCellFormatMemo* Memo, std::u16string_view DateFormat,
                   std::u16string_view TimeFormat);
  TTypedCellText TypeString(int Row, int Col, std::u16string_view Text, const TXlsFormat* Fm,
                            TCellFormatMemo* Memo, std::u16string_view DateFormat,
                            std::u16string_view TimeFormat);
  TTypedCellText FindTypedFormat(int Row, int Col, std::u16string_view Text, TTextType Type,
                                 const TXlsFormat* Fm, TCellFormatMemo* Memo,
                                 std::u16string_view DateFormat, std::u16string_view TimeFormat);
  /// Held while a thread that reads formats shares them (ShareFormats); null otherwise.
  std::unique_lock<std::mutex> LockFormats() const {
    return FFormatsLock != nullptr ? std::unique_lock<std::mutex>(*FFormatsLock)
                                   : std::unique_lock<std::mutex>();
  }
  std::mutex* FFormatsLock = nullptr;
  void StoreTyped(TWorkSheet& sheet, int Row, int Col, const TTypedCellText& Cell);
  /// AddFormat of `Fm`, with `NumberFormat` in place of its own when given.
  int AddFormatWith(const TXlsFormat& Fm, const std::u16string* NumberFormat);
  /// SetCellValueX on a worksheet already looked up.
  void StoreValue(TWorkSheet& sheet, int Row, int Col, const TXlsCellValue& Value);
  /// Reused for the formats StoreString builds, so that its strings keep their capacity.
  TXlsFormat FScratchFormat;
};

}  // namespace quarvel
