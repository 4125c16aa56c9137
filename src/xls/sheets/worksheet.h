#pragma once

// Sheets of a workbook: the worksheet model (typed lists for what the engine edits, every other
// record kept verbatim in its place), sheets kept whole (charts, macro sheets and other kinds),
// and the drawing records a sheet carries unchanged.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "xls/records/base_record.h"
#include "xls/records/record_classes.h"
#include "xls/sheets/cells.h"
#include "xls/sheets/hyperlinks.h"
#include "xls/sheets/ranges.h"

namespace quarvel {

class TSST;
class TWorkbookGlobals;

/// The drawing records of a sheet (MSODRAWING, OBJ, TXO and the substream of a chart embedded
/// after its OBJ), carried unchanged in the order read.
class TDrawing : public TBaseRecordList {
 public:
  /// Takes `first` (an MSODRAWING) and reads the drawing records that follow it.
  void LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                      std::unique_ptr<TBaseRecord> first);
};

/// The common base of the sheets of a workbook.
class TWorkSheet;

class TSheet : public TBaseSection {
 public:
  explicit TSheet(TWorkbookGlobals* globals) : FWorkbookGlobals(globals) {}

  /// This sheet as a worksheet, or null (cheaper than a cast on every cell access).
  virtual TWorkSheet* AsWorkSheet() { return nullptr; }

  TWorkbookGlobals* FWorkbookGlobals;  // not owned
  /// Where the sheet's records come from: its workbook's arena; null for a sheet of no workbook.
  TRecordArena* RecordArena() const;

  // Well-known records; they live in the sheet's record lists (not owned here).
  TBaseRecord* FWindow2 = nullptr;
  TBaseRecord* FPageHeader = nullptr;
  TBaseRecord* FPageFooter = nullptr;
  TBaseRecord* FPrintGridLines = nullptr;
  TBaseRecord* FLeftMargin = nullptr;
  TBaseRecord* FRightMargin = nullptr;
  TBaseRecord* FTopMargin = nullptr;
  TBaseRecord* FBottomMargin = nullptr;
  TBaseRecord* FSetup = nullptr;
  TBaseRecord* FPrinterDriverSettings = nullptr;
  TBaseRecord* FWSBool = nullptr;
  TBaseRecord* FHCenter = nullptr;
  TBaseRecord* FVCenter = nullptr;
  TBaseRecord* FZoom = nullptr;
  TBaseRecord* FGuts = nullptr;
  TBaseRecord* FPane = nullptr;
  TBaseRecord* FAutoFilterInfo = nullptr;
  TBaseRecord* FRefMode = nullptr;
  /// The list that holds the print records.
  TBaseRecordList* FPrintRecords = nullptr;
  std::unique_ptr<TCodeNameRecord> FCodeName;
  /// DIMENSIONS as read: first row, last row + 1, first column, last column + 1.
  std::array<uint32_t, 4> OriginalDimensions{};

  void Clear() override;
  int64_t TotalSize() const override { return FixTotalSize(false); }
  /// The exact number of bytes SaveToStream writes.
  virtual int64_t FixTotalSize(bool needs_recalc) const = 0;
  /// A copy of the sheet, of the same class, bound to the same globals (no code name).
  virtual std::unique_ptr<TSheet> DoCopyTo() const = 0;
  /// Remembers the well-known records of the verbatim lists again.
  virtual void RefreshRecordLinks() {}
  /// Gives every row with cells a ROW record.
  virtual void FixRows() {}

  /// The sheet's code name (CODENAME), empty when none.
  std::u16string CodeName() const;
  void SetCodeName(std::u16string_view name);

  // Window selection (WINDOW2 bits 9 and 10); false and no-op without a WINDOW2.
  bool GetSelected() const;
  void SetSelected(bool selected);

  // --- Window settings (defined in sheet_layout.cpp) ---------------------------------------
  /// Grid lines shown (WINDOW2 bit 1); true without a WINDOW2, where the setter does nothing.
  bool GetShowGridLines() const;
  void SetShowGridLines(bool value);
  /// Row and column headings shown (WINDOW2 bit 2); true without a WINDOW2.
  bool GetShowGridHeaders() const;
  void SetShowGridHeaders(bool value);
  /// The zoom in percent from the SCL record; 100 without one.
  int GetSheetZoom() const;
  /// Frozen rows and columns; 0 and 0 unless the panes are frozen.
  void GetFrozenPanes(int& row, int& col) const;
  /// The split position; 0 and 0 unless the window is split without freezing.
  void GetSplitWindow(int& x_offset, int& y_offset) const;
  // --- end of window settings --------------------------------------------------------------

 protected:
  /// Remembers a well-known record in its field (a later one of the same kind replaces it).
  void LinkRecord(TBaseRecord* record);
  void ForgetLinks();
};

/// A worksheet.
class TWorkSheet : public TSheet {
 public:
  explicit TWorkSheet(TWorkbookGlobals* globals);
  ~TWorkSheet() override;
  TWorkSheet* AsWorkSheet() override { return this; }

  /// A new worksheet loaded from the sheet of the empty-workbook template.
  static std::unique_ptr<TWorkSheet> CreateFromData(TWorkbookGlobals* globals, TSST& sst);

  TBaseRecordList FMiscRecords1;  // records before WINDOW2 that no typed list takes
  TBaseRecordList FMiscRecords2;  // WINDOW2 and the later records that no typed list takes
  TBaseRecordList FHPageBreaks;
  TBaseRecordList FVPageBreaks;
  TDrawing FDrawing;
  TColInfoList FColumns;
  TCells FCells;
  TRangeList FRanges;
  TBaseRecordList FNotes;
  THLinkList FHLinks;
  int FDefRowHeight = 255;   // twips
  int FDefColWidth = 2930;   // 1/256 of a character

  void Clear() override;
  void LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                      std::unique_ptr<TBOFRecord> first, TSST& sst) override;
  void SaveToStream(TRecordStream& stream) const override;
  int64_t FixTotalSize(bool needs_recalc) const override;
  std::unique_ptr<TSheet> DoCopyTo() const override;
  void RefreshRecordLinks() override;
  void FixRows() override;

  /// Drops everything and reloads the template sheet.
  void ClearValues(TSST& sst);
  /// Adds an SCL record (zoom 100%) right behind WINDOW2.
  void AddZoomRecord();
  /// Adds an empty PANE record behind WINDOW2, or removes the PANE record.
  void SetPaneRecord(bool present);

  // --- Column, row, window, merged-cell, page and outline settings -------------------------
  // (declared here, defined in sheet_layout.cpp and page_setup.cpp)

  // Columns (widths in 1/256 of a character of the default font) and rows (heights in twips).
  // Rows and columns count from 0 and are not checked here.

  /// The column's width, or the default width when it has no entry.
  int GetColWidth(int col) const;
  /// As above, but 0 for a hidden column when `hidden_is_zero`.
  int GetColWidth(int col, bool hidden_is_zero) const;
  /// A column without an entry gets one with this width, XF 15 and no options.
  void SetColWidth(int col, int value);
  bool GetColHidden(int col) const;
  /// Hides or shows a column; a shown column of width 0 gets the default width.
  void SetColHidden(int col, bool value);
  /// The column's format, or -1 when it has no entry.
  int GetColFormat(int col) const;
  /// Gives the column a format, and every existing cell of the column too.
  void SetColFormat(int col, int value);
  /// The row's height, or the default height when it has no ROW record.
  int GetRowHeight(int row) const;
  /// As above, but 0 for a hidden row when `hidden_is_zero`.
  int GetRowHeight(int row, bool hidden_is_zero) const;
  /// Stores the height and marks it as set by hand.
  void SetRowHeight(int row, int value);
  bool GetRowHidden(int row) const;
  void SetRowHidden(int row, bool value);
  /// The row's format when it has one, else -1.
  int GetRowFormat(int row) const;
  /// Gives the row a format, and every existing cell of the row too.
  void SetRowFormat(int row, int value);

  // Merged cells (FRanges).
  void MergeCells(int row1, int col1, int row2, int col2);
  void UnMergeCells(int row1, int col1, int row2, int col2);
  TXlsCellRange CellMergedBounds(int row, int col) const;
  int CellMergedListCount() const;
  TXlsCellRange CellMergedList(int index) const;

  // Window settings that may add or remove records (SCL, PANE).
  /// Sets the zoom (limited to 10-400 percent), adding an SCL record when there is none.
  void SetSheetZoom(int value);
  /// Freezes the first `row` rows and `col` columns; 0 and 0 unfreezes.
  void FreezePanes(int row, int col);
  /// Splits the window at the given offsets without freezing; 0 and 0 removes the split.
  void SplitWindow(int x_offset, int y_offset);

  // Page setup.

  /// Page margins in inches.
  struct TXlsMargins {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    double Header = 0;
    double Footer = 0;
    friend bool operator==(const TXlsMargins&, const TXlsMargins&) = default;
  };

  /// Printer driver data (PLS): the operating environment and the driver's bytes.
  struct TPrinterDriverSettings {
    uint16_t OperatingEnvironment = 0;
    std::vector<uint8_t> Data;
    friend bool operator==(const TPrinterDriverSettings&, const TPrinterDriverSettings&) = default;
  };

  /// Header and footer texts; empty without a record.
  std::u16string GetPageHeader() const;
  void SetPageHeader(std::u16string_view value);
  std::u16string GetPageFooter() const;
  void SetPageFooter(std::u16string_view value);
  /// Replaces a HEADER or FOOTER record's text and corrects the size of the list holding it.
  void SetHeaderFooterText(TBaseRecord* record, std::u16string_view value);

  bool GetPrintGridLines() const;
  void SetPrintGridLines(bool value);
  /// Margins; header and footer margins come from SETUP.
  TXlsMargins GetMargins() const;
  /// Sets the margins, creating the margin records that are missing.
  void SetMargins(const TXlsMargins& value);
  bool GetPrintHCentered() const;
  void SetPrintHCentered(bool value);
  bool GetPrintVCentered() const;
  void SetPrintVCentered(bool value);

  // SETUP fields. The scale, paper size, resolutions and copies accept 0-65535; setting one
  // marks the printer fields as valid.
  int GetPrintScale() const;
  void SetPrintScale(int value);
  /// Fit to pages (WSBOOL).
  bool GetPrintToFit() const;
  void SetPrintToFit(bool value);
  int GetPrintNumberOfHorizontalPages() const;
  void SetPrintNumberOfHorizontalPages(int value);
  int GetPrintNumberOfVerticalPages() const;
  void SetPrintNumberOfVerticalPages(int value);
  /// The SETUP options word; setting keeps only its low byte.
  int GetPrintOptions() const;
  void SetPrintOptions(int value);
  int GetPrintPaperSize() const;
  void SetPrintPaperSize(int value);
  int GetPrintXResolution() const;
  void SetPrintXResolution(int value);
  int GetPrintYResolution() const;
  void SetPrintYResolution(int value);
  int GetPrintCopies() const;
  void SetPrintCopies(int value);

  /// The PLS record's contents; empty without one.
  TPrinterDriverSettings GetPrinterDriverSettings() const;
  /// Replaces every PLS record by one holding `value` (in front of SETUP); empty data removes
  /// them all.
  void SetPrinterDriverSettings(const TPrinterDriverSettings& value);

  // Outline settings (WSBOOL) and levels.
  bool GetOutlineSummaryRowsBelowDetail() const;
  void SetOutlineSummaryRowsBelowDetail(bool value);
  bool GetOutlineSummaryColsRightOfDetail() const;
  void SetOutlineSummaryColsRightOfDetail(bool value);
  bool GetOutlineAutomaticStyles() const;
  void SetOutlineAutomaticStyles(bool value);
  int GetRowOutlineLevel(int row) const;
  /// Sets a row's outline level (0-7); the GUTS record is sized again on save.
  void SetRowOulineLevel(int row, int value);
  int GetColOutlineLevel(int col) const;
  /// Sets a column's outline level (0-7); the GUTS record is sized again on save.
  void SetColOulineLevel(int col, int value);
  /// R1C1 reference style (REFMODE).
  bool GetIsR1C1() const;
  void SetIsR1C1(bool value);

  /// Set when an outline level changed since the GUTS record was last sized.
  mutable bool FGutsRecalcNeeded = false;
  /// Sizes the GUTS record from the rows' and columns' outline levels when a level changed;
  /// the save calls it before writing the records.
  void RecalcGuts() const;
  // --- end of settings ---------------------------------------------------------------------
};

/// A sheet of a kind the engine does not edit, kept as read.
class TXlsUnsupportedSheet : public TSheet {
 public:
  using TSheet::TSheet;
  TBaseRecordList FSheetRecords;
  /// Where the CODENAME record was read: before record FCodeNamePos of FSheetRecords.
  size_t FCodeNamePos = SIZE_MAX;

  void Clear() override;
  void LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                      std::unique_ptr<TBOFRecord> first, TSST& sst) override;
  void SaveToStream(TRecordStream& stream) const override;
  int64_t FixTotalSize(bool needs_recalc) const override;
  std::unique_ptr<TSheet> DoCopyTo() const override;
};

/// A chart sheet, kept as read.
class TXlsChart : public TXlsUnsupportedSheet {
 public:
  using TXlsUnsupportedSheet::TXlsUnsupportedSheet;
  std::unique_ptr<TSheet> DoCopyTo() const override;
};

}  // namespace quarvel
