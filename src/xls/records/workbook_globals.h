#pragma once

// The workbook globals: the first section of the workbook stream, taken apart into the shared
// strings, the sheet list, the references, the defined names, the drawing group, the font,
// number format and cell format lists, and every other record kept in its place.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xls/records/base_record.h"
#include "xls/records/bound_sheet_list.h"
#include "xls/records/format_records.h"
#include "xls/records/globals_records.h"
#include "xls/records/references.h"
#include "xls/records/sst.h"

namespace quarvel {

/// The defined names (NAME records) in file order; a formula refers to one by its position.
class TNameRecordList : public TRecordList<TNameRecord> {};

/// The workbook's drawing group: MSODRAWINGGROUP with its CONTINUE records and the
/// MSODRAWINGGROUP records that go on with it, carried as read.
class TDrawingGroup : public TBaseRecordList {
 public:
  /// Takes `first` (an MSODRAWINGGROUP) and reads the drawing group records that follow it.
  void LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                      std::unique_ptr<TBaseRecord> first);
};

/// The workbook globals section.
class TWorkbookGlobals : public TBaseSection {
 public:
  /// `arena`: where the records of the workbook come from (null: the loose arena); not owned.
  explicit TWorkbookGlobals(TRecordArena* arena = nullptr);
  ~TWorkbookGlobals() override;

  /// The workbook's record arena, null for globals of no workbook.
  TRecordArena* RecordArena() const { return record_arena_; }

  /// The shared strings. Sheets keep references into it; it is replaced only by Clear.
  std::unique_ptr<TSST> FSST;
  TReferences FReferences;
  TBoundSheetList FBoundSheets;
  /// Every other record in file order, with placeholders for the font, number format and cell
  /// format lists at the place of the first record of each.
  TBaseRecordList FMiscRecords;
  TNameRecordList FNames;
  TDrawingGroup FDrawingGroup;
  // Records that live in FMiscRecords; null when absent.
  TWindow1Record* FWindow1 = nullptr;
  T1904Record* F1904 = nullptr;
  TBookBoolRecord* FBookBool = nullptr;
  TPrecisionRecord* FPrecision = nullptr;
  TXFRecordList FXF;
  TFontRecordList FFonts;
  TFormatRecordList FFormats;
  /// The PALETTE record (in FMiscRecords), null while the default palette applies.
  TPaletteRecord* FPaletteCache = nullptr;
  /// Where in FMiscRecords a new PALETTE record goes.
  size_t FPaletteIndex = 0;
  /// The globals hold a VBA project (OBPROJ).
  bool FHasMacro = false;
  /// The globals held a TEMPLATE record; one is written again.
  bool FIsXltTemplate = false;
  /// The workbook's code name (CODENAME), empty when none.
  std::u16string FCodeName;

  void Clear() override;
  /// Loads the records after `first` (the globals' BOF) up to and including the EOF. `sst` is
  /// not used: the globals fill their own table.
  void LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                      std::unique_ptr<TBOFRecord> first, TSST& sst) override;
  /// Exactly the bytes SaveToStream writes.
  int64_t TotalSize() const override;
  void SaveToStream(TRecordStream& stream) const override;
  /// The size of the globals of a workbook that holds only sheet `sheet_index`.
  int64_t TotalRangeSize(size_t sheet_index) const;
  /// Writes the globals with only sheet `sheet_index` and no drawing group.
  void SaveRangeToStream(TRecordStream& stream, size_t sheet_index) const;

  // --- Window -------------------------------------------------------------------------------
  /// The active sheet (WINDOW1 itabCur); 0 without a WINDOW1.
  int GetActiveSheet() const;
  /// Makes sheet `value` the active one: itabCur = value, itabFirst = 0, ctabSel = 1.
  void SetActiveSheet(int value);
  /// Sets the first sheet tab shown (itabFirst).
  void SetFirstSheetVisible(int index);

  // --- Workbook flags (false and no change when the record is absent) ------------------------
  bool GetIs1904() const;
  void SetIs1904(bool value);
  bool GetPrecisionAsDisplayed() const;
  void SetPrecisionAsDisplayed(bool value);
  bool GetSaveExternalLinkValues() const;
  void SetSaveExternalLinkValues(bool value);

  // --- Palette ------------------------------------------------------------------------------
  /// Colour `index` (0 to 55) as 0x00BBGGRR, from the PALETTE record or the default palette.
  uint32_t GetColorPalette(int index) const;
  /// Sets colour `index`, first adding a PALETTE record of the default colours when needed.
  void SetColorPalette(int index, uint32_t value);

  // --- Sheet list ---------------------------------------------------------------------------
  size_t GetSheetCount() const { return FBoundSheets.Count(); }
  std::u16string GetSheetName(size_t index) const;
  /// Renames sheet `index` to the valid form of `value`; fails when another sheet has it.
  void SetSheetName(size_t index, std::u16string_view value);
  TXlsSheetVisible GetSheetVisible(size_t index) const;
  void SetSheetVisible(size_t index, TXlsSheetVisible value);
  uint16_t GetSheetOptionFlags(size_t index) const;
  /// Stores the stream position of sheet `index`'s BOF record.
  void SheetSetOffset(size_t index, uint32_t offset);
  /// Inserts `sheet_count` sheets at `before_sheet` named after `name`, the last one made
  /// standing first, and moves the references and defined names. With `copy_from` a sheet (0 or
  /// more, numbered as before the insertion), its defined names are copied to each new sheet.
  void InsertSheets(int copy_from, int before_sheet, uint16_t option_flags,
                    std::u16string_view name, int sheet_count);
  /// Removes `sheet_count` sheets from `sheet_index` on, with their defined names; references
  /// to them become 0xFFFF. Fails for a workbook with a VBA project.
  void DeleteSheets(int sheet_index, int sheet_count);

 private:
  TRecordArena* record_arena_;
  void CheckSheetIndex(size_t index) const;
  void WriteBody(TRecordStream& stream, const size_t* only_sheet) const;
  void CopyNamesOfSheet(int source_sheet, int before_sheet, int sheet_count);
};

}  // namespace quarvel
