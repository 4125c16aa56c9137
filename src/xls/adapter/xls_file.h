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
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/stream.h"
#include "xls/adapter/cell_format.h"
#include "xls/adapter/defined_name.h"
#include "xls/adapter/text_typing.h"
#include "xls/records/bound_sheet_record.h"
#include "xls/records/cell_range.h"
#include "xls/records/cell_records.h"
#include "xls/records/hlink_record.h"
#include "xls/sheets/worksheet.h"

namespace quarvel {

class TXLSAdapter;
class TWorkbook;

/// Palette colour `Index` (1 to 56) as 0x00BBGGRR in a workbook whose palette leaves it out.
uint32_t DefaultPaletteColor(int Index);
/// A cell as a formula names it, "Sheet1!B3" or "'My data'!B3"; `Row` and `Col` from 1.
std::u16string CellReferenceText(std::u16string_view Sheet, int Row, int Col);
/// The letters of column `Col` (from 1) as a formula writes them: "A", "IV".
std::u16string ColumnLettersText(int Col);

/// A workbook seen through 1-based sheet, row and column numbers.
class TXLSFile {
 public:
  /// Connected to an empty model; `adapter` (not owned) may be null.
  explicit TXLSFile(TXLSAdapter* adapter = nullptr, bool allow_overwriting_files = false);
  ~TXLSFile();
  TXLSFile(const TXLSFile&) = delete;
  TXLSFile& operator=(const TXLSFile&) = delete;

  /// The adapter that made this object, or null; not owned.
  TXLSAdapter* GetAdapter() const { return FAdapter; }
  /// The workbook model, between Connect and Disconnect; fails without one.
  TWorkbook& Workbook() const;
  /// The compound document the workbook was read from, without its workbook stream, prepared
  /// for writing.
  const std::vector<uint8_t>& GetOtherStreams() const { return FOtherStreams; }
  /// When false, saving refuses to write over an existing file.
  bool GetAllowOverwritingFiles() const { return AllowOverwritingFiles; }
  void SetAllowOverwritingFiles(bool Value) { AllowOverwritingFiles = Value; }
  /// Set by every change of cell values, sheets or rows; makes the saved file recalculate.
  bool GetIsFileModified() const { return IsFileModified; }
  void SetIsFileModified(bool Value) { IsFileModified = Value; }
  /// The settings SetCellString types texts with: `Value` (DataTypingLocale for data written in
  /// another locale's convention; not owned), or the user's, GetLocaleSettings(), when null.
  void SetTypingLocale(const TLocaleSettings* Value) { FTypingLocale = Value; }
  const TLocaleSettings& TypingLocale() const {
    return FTypingLocale != nullptr ? *FTypingLocale : GetLocaleSettings();
  }

  // --- Lifecycle and files -------------------------------------------------------------------

  /// Replaces the model by an empty one.
  void Connect();
  /// Frees the model; operations then fail until the next Connect or load.
  void Disconnect();
  /// Disconnect, with the workbook model freed on a thread of its own (ReleaseInBackground):
  /// for a large model that nothing here needs any more.
  void DisconnectInBackground();
  void CloseFile() {}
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
  /// Saves in the save format of the adapter (snXLS without one). A file is written through a
  /// temporary file in its folder that replaces it only when complete, so a failed save leaves
  /// whatever was there. Refuses an existing file unless AllowOverwritingFiles, and the text
  /// formats, which cannot be written, before anything is written.
  void Save(const std::string& FileName);
  /// Saves into `DataStream` from its position; refuses the text formats as above.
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
  TXlsSheetVisible GetActiveSheetVisible() const;
  void SetActiveSheetVisible(TXlsSheetVisible Value);
  /// Makes sheet `SheetNo` the one shown when the file is opened; the active sheet stays.
  void SelectSheet(int SheetNo);
  /// Inserts `SheetCount` sheets before sheet `InsertBefore`: copies of sheet `CopyFrom`, or
  /// new sheets from the template when `CopyFrom` is 0 or less.
  void InsertAndCopySheets(int CopyFrom, int InsertBefore, int SheetCount);
  /// Resets the active worksheet to the template's empty sheet and selects it.
  void ClearSheet();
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

  // --- Formats, fonts and palette ------------------------------------------------------------

  /// The XF index of a cell format equal to `Fmt` (byte for byte as written), added if needed:
  /// the first such XF of the list.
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
  int GetRowOutlineLevel(int Row) const;
  /// Sets the outline level of rows `FirstRow` to `LastRow`; nothing when LastRow < FirstRow.
  void SetRowOutlineLevel(int FirstRow, int LastRow, int Level);
  int GetColOutlineLevel(int Col) const;
  void SetColOutlineLevel(int FirstCol, int LastCol, int Level);

  // --- Merged cells, panes, names, hyperlinks ------------------------------------------------

  void MergeCells(int FirstRow, int FirstCol, int LastRow, int LastCol);
  /// The merged block holding the cell (the cell itself when none), 1-based.
  TXlsCellRange GetCellMergedBounds(int Row, int Col) const;
  int CellMergedListCount() const;
  /// Merged block `Index` (from 1), 1-based.
  TXlsCellRange GetCellMergedList(int Index) const;
  /// Freezes the first `Row` rows and `Col` columns; 0 and 0 unfreezes.
  void FreezePanes(int Row, int Col);
  void GetFrozenPanes(int& Row, int& Col) const;
  /// Adds a defined name (print titles, print areas); a name already defined for the same
  /// sheet is replaced in its place.
  void AddRange(const TXlsNamedRange& NamedRange);
  int HyperLinkCount() const;
  /// Hyperlink `Index`, from 1.
  THyperLink GetHyperLink(int Index) const;
  TXlsCellRange GetHyperLinkCellRange(int Index) const;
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
  int GetSheetZoom() const;
  void SetSheetZoom(int Value);
  int GetPrintScale() const;
  void SetPrintScale(int Value);
  /// The page setup flag byte (bit 1 portrait, bit 2 no printer settings, ...).
  int GetPrintOptions() const;
  void SetPrintOptions(int Value);
  bool GetOutlineSummaryRowsBelowDetail() const;
  void SetOutlineSummaryRowsBelowDetail(bool Value);
  bool GetOutlineSummaryColsRightOfDetail() const;
  void SetOutlineSummaryColsRightOfDetail(bool Value);

  // --- Workbook settings ---------------------------------------------------------------------

  bool GetOptions1904Dates() const;
  void SetOptions1904Dates(bool Value);

 private:
  TXLSAdapter* FAdapter;
  int FActiveSheet = 0;
  std::unique_ptr<TWorkbook> FWorkbook;
  std::vector<uint8_t> FOtherStreams;
  bool AllowOverwritingFiles;
  bool IsFileModified = false;
  const TLocaleSettings* FTypingLocale = nullptr;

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
                   std::u16string_view DateFormat, std::u16string_view TimeFormat);
  /// SetCellValueX on a worksheet already looked up.
  void StoreValue(TWorkSheet& sheet, int Row, int Col, const TXlsCellValue& Value);
  /// Reused for the formats StoreString builds, so that its strings keep their capacity.
  TXlsFormat FScratchFormat;
};

}  // namespace quarvel
