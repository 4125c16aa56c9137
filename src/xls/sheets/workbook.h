#pragma once

// The in-memory workbook: the globals and the sheets, read from and written to a BIFF8 workbook
// stream.

#include <cstddef>
#include <memory>
#include <vector>

#include "xls/records/record_stream.h"
#include "xls/records/workbook_globals.h"
#include "xls/sheets/worksheet.h"

namespace quarvel {

/// The sheets of a workbook in sheet order; sheet i belongs to BOUNDSHEET record i.
class TSheetList {
 public:
  size_t Count() const { return FList.size(); }
  TSheet* operator[](size_t index) const { return FList[index].get(); }
  void Add(std::unique_ptr<TSheet> sheet) { FList.push_back(std::move(sheet)); }
  void Insert(size_t index, std::unique_ptr<TSheet> sheet);
  /// Removes and frees `sheet_count` sheets from `sheet_index` on.
  void DeleteSheets(size_t sheet_index, size_t sheet_count);
  void Clear() { FList.clear(); }
  /// Writes every sheet in order.
  void SaveToStream(TRecordStream& stream) const;

 private:
  std::vector<std::unique_ptr<TSheet>> FList;
};

/// A workbook: its globals and its sheets.
class TWorkbook {
 public:
  TWorkbook();
  ~TWorkbook();
  TWorkbook(const TWorkbook&) = delete;
  TWorkbook& operator=(const TWorkbook&) = delete;

 private:
  /// The memory of every record of the workbook, globals and sheets; first, so that it goes
  /// after them.
  TRecordArena arena_;

 public:
  /// The globals; the sheets refer to them and to their shared strings.
  std::unique_ptr<TWorkbookGlobals> FGlobals;
  /// Declared after the globals, so that the sheets go first.
  TSheetList FSheets;

  /// Replaces the model by the workbook read from `stream`, positioned at the start of the
  /// workbook stream. Reading stops once every sheet the globals declare has been read.
  void LoadFromStream(TRecordStream& stream);
  /// Writes the whole workbook from the current position of `stream`, the start of the new
  /// workbook stream. Sizes are computed first, so every BOUNDSHEET carries its sheet's
  /// position; itabFirst becomes the first visible sheet.
  void SaveToStream(TRecordStream& stream, bool needs_recalc);

  size_t SheetCount() const { return FSheets.Count(); }
  /// The active sheet (0 when the globals have no WINDOW1).
  int GetActiveSheet() const;
  /// Makes sheet `value` the active and only selected sheet.
  void SetActiveSheet(int value);
  /// True when sheet `index` is a worksheet.
  bool IsWorksheet(int index) const;
  /// Sheet `index` as a worksheet; fails when it is none.
  TWorkSheet& GetWorkSheets(int index) const;
  /// Sheet `index` as a worksheet, or null when there is none or it is no worksheet.
  TWorkSheet* FindWorkSheet(int index) const;
  bool GetIsXltTemplate() const { return FGlobals->FIsXltTemplate; }
  void SetIsXltTemplate(bool value) { FGlobals->FIsXltTemplate = value; }

  /// Inserts `sheet_count` sheets before sheet `insert_before`: copies of sheet `copy_from`, or
  /// new sheets made from the template's sheet when `copy_from` is negative. New sheets are
  /// named after "Sheet" and are not selected; the active sheet stays the same sheet.
  void InsertSheets(int copy_from, int insert_before, int sheet_count);
  /// Removes `sheet_count` sheets from `sheet_pos` on, with their names and references.
  void DeleteSheets(int sheet_pos, int sheet_count);

  /// The arena the workbook's records come from.
  const TRecordArena& RecordArena() const { return arena_; }

 private:
  void MakeCodeNames();
};

}  // namespace quarvel
