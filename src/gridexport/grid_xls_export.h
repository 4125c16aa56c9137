#pragma once

// TGridXlsExport: writes a grid (or every grid of a TGridWorkbook) into a workbook file: a new
// file, or a sheet added to or replaced in the file that is already there.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/data_grid.h"
#include "grid/grid_workbook.h"
#include "gridexport/grid_xls_options.h"
#include "gridexport/sheet_rows.h"
#include "xls/adapter/cell_format.h"
#include "xls/adapter/locale_settings.h"

namespace quarvel {

class TXLSAdapter;
class TXLSFile;

/// Exports a grid to a workbook file.
class TGridXlsExport {
 public:
  using TDateTimeFormatEvent = std::function<void(
      TDataGrid& Grid, int GridCol, int GridRow, int XlsCol, int XlsRow,
      const std::u16string& Value, std::u16string& DateFormat, std::u16string& TimeFormat)>;
  using TCellFormatEvent =
      std::function<void(TDataGrid& Grid, int GridCol, int GridRow, int XlsCol, int XlsRow,
                         const std::u16string& Value, TXlsFormat& Format)>;
  using TExportColumnFormatEvent =
      std::function<void(TGridXlsExport& Sender, int GridCol, int GridRow, int XlsCol, int XlsRow,
                         const std::u16string& Value, bool& ExportCellAsString)>;
  using TGetCellFormulaEvent =
      std::function<void(TDataGrid& Grid, int GridCol, int GridRow, const std::u16string& Value,
                         std::u16string& Formula)>;
  using TProgressEvent = std::function<void(TGridXlsExport& Sender, int SheetNum, int SheetTot,
                                            int RowNum, int RowTot)>;
  /// Asked with omWarn when the target exists; true (Yes) lets the export replace it.
  using TOverwriteQuestion = std::function<bool(const std::u16string& Question)>;
  using TOpenFileProc = std::function<void(const std::string& FileName)>;

  TGridXlsExport() = default;
  TGridXlsExport(const TGridXlsExport&) = delete;
  TGridXlsExport& operator=(const TGridXlsExport&) = delete;

  /// Writes the grid into `FileName`: a new workbook with one sheet "Sheet1" when the file does
  /// not exist (or is to be replaced), else the file with a new sheet, or with the sheet named
  /// `SheetName` (any case) refilled as `InsertInSheet` says. A new sheet goes to position
  /// `SheetPos` (from 1), or last. `SheetName`, when given, names the sheet written; sheet
  /// `SelectSheet` is shown on opening. With a grid workbook and neither `SheetName` nor
  /// `SheetPos`, a new workbook gets one sheet per grid. Returns false when the omWarn question
  /// was not answered yes (nothing written). Fails, leaving the file as it was and no temporary
  /// file behind, with the engine's message. A mode that would insert rows or columns is refused
  /// before anything is read or written, as is ExportShowInExcel without OpenFile.
  bool XLSExport(const std::string& FileName, std::u16string_view SheetName = {}, int SheetPos = -1,
                 int SelectSheet = 1, TInsertInSheet InsertInSheet = InsertInSheet_Clear);

  /// After a successful XLSExport: the name of the sheet written last (the active one).
  const std::u16string& LastSheetName() const { return last_sheet_name_; }
  /// After a successful XLSExport: whether the sheet went into a workbook that was there.
  bool LastIntoExistingFile() const { return last_into_existing_; }
  /// After a successful XLSExport: the sheets written, with the sheets a long table continued
  /// on, and the rows written other than the header rows repeated or not.
  int LastSheetCount() const { return last_sheet_count_; }
  int LastRowCount() const { return last_row_count_; }
  /// After a successful XLSExport: the name of the last sheet written (the last continuation
  /// sheet, or the sheet of LastSheetName).
  const std::u16string& LastWrittenSheetName() const { return last_written_sheet_name_; }

  /// The grid to export; setting it clears the grid workbook.
  TDataGrid* Grid() const { return grid_; }
  void SetGrid(TDataGrid* Value);
  /// Grids to export one per sheet; its active grid is the one exported otherwise. Setting it
  /// clears the grid.
  TGridWorkbook* GridWorkbook() const { return grid_workbook_; }
  void SetGridWorkbook(TGridWorkbook* Value);
  /// Where workbook objects come from; null: a plain TXLSFile. Not owned.
  void SetAdapter(TXLSAdapter* Value) { adapter_ = Value; }

  /// First grid row and column exported (from 0); a negative value becomes 1.
  int GridStartRow() const { return grid_start_row_; }
  void SetGridStartRow(int Value) { grid_start_row_ = Value < 0 ? 1 : Value; }
  int GridStartCol() const { return grid_start_col_; }
  void SetGridStartCol(int Value) { grid_start_col_ = Value < 0 ? 1 : Value; }
  /// Sheet row and column (from 1) of the first exported cell; 0 or less becomes 1.
  int XlsStartRow() const { return xls_start_row_; }
  void SetXlsStartRow(int Value) { xls_start_row_ = Value <= 0 ? 1 : Value; }
  int XlsStartCol() const { return xls_start_col_; }
  void SetXlsStartCol(int Value) { xls_start_col_ = Value <= 0 ? 1 : Value; }

  /// Number formats of recognised dates and times; empty: the locale's short formats.
  std::u16string DateFormat;
  std::u16string TimeFormat;
  /// The user's locale: the number formats written, and how the texts are read unless
  /// DataLocale says otherwise. Empty: the environment's (LocaleFromEnvironment), read at each
  /// export.
  std::optional<TLocaleSettings> Locale;
  /// The locale the grid's texts are written in (LocaleFromName): its separators and date order
  /// type them, while the number formats written stay the user's. Empty: the user's locale.
  std::optional<TLocaleSettings> DataLocale;
  TGridXlsOptions Options;

  TDateTimeFormatEvent OnDateTimeFormat;
  TCellFormatEvent OnCellFormat;
  TExportColumnFormatEvent OnExportColumnFormat;
  TGetCellFormulaEvent OnGetCellFormula;
  TProgressEvent OnProgress;
  /// Without it, omWarn keeps an existing file (as a No would).
  TOverwriteQuestion OnOverwriteQuestion;
  /// Opens the saved file when ExportShowInExcel is set; the export launches no program itself.
  TOpenFileProc OpenFile;

 private:
  friend class TSheetExport;

  // What the export found where it writes.
  struct TTarget {
    bool Exists = false;      // the file is there,
    bool Replace = false;     // and the policy lets a new workbook replace it whole,
    bool Opened = false;      // or it was read, to get a sheet added or refilled
    bool EmptySheet = true;   // the sheet written is new or cleared
    bool FoundSheet = false;  // the sheet written is one of the file's, found by its name
    // The name of the sheet written when it differs from the one asked for: a chart sheet has
    // that name, so the table goes to a new sheet of the first free name after it.
    std::u16string SheetName;
  };
  // A grid this export wrote, and where its rows went.
  struct TWrittenGrid {
    const TDataGrid* Grid = nullptr;
    TSheetRowsPlan Plan;
    std::vector<int> Sheets;
  };

  // Fails, before anything is read or written, for what the export cannot do.
  void RefuseUnsupported(const TDataGrid& grid, bool multi_sheet, TInsertInSheet mode) const;
  // Whether the export goes on, with the file there or not and the overwrite policy (asking
  // with omWarn); false: the answer was no.
  bool MayWrite(const std::string& file_name, TTarget& target) const;
  // The workbook object the export writes, connected, with the locale the texts are typed in.
  std::unique_ptr<TXLSFile> NewWorkbookObject() const;
  // A new workbook, or the file read with the sheet named `sheet_name` made active (and cleared
  // when `mode` says so) or a new sheet inserted at `sheet_pos` (or last).
  void OpenTarget(TXLSFile& file, const std::string& file_name, std::u16string_view sheet_name,
                  int sheet_pos, TInsertInSheet mode, TTarget& target) const;
  // A new workbook with one sheet per grid of the grid workbook (and the sheets long grids
  // continue on); the first sheet of the last grid is left active. Returns the name of the last
  // grid's last continuation sheet (empty without one); `written` gets every grid's sheets.
  std::u16string ExportGridWorkbook(TXLSFile& file, const std::string& file_name,
                                    std::vector<TWrittenGrid>& written);
  // The chart sheets of ExportChartSheet, one after every data sheet of `written`.
  void AppendChartSheets(TXLSFile& file, std::vector<TWrittenGrid>& written) const;

  TDataGrid* grid_ = nullptr;
  TGridWorkbook* grid_workbook_ = nullptr;
  TXLSAdapter* adapter_ = nullptr;
  int grid_start_row_ = 1;
  int grid_start_col_ = 1;
  int xls_start_row_ = 1;
  int xls_start_col_ = 1;
  std::u16string last_sheet_name_;
  bool last_into_existing_ = false;
  int last_sheet_count_ = 0;
  std::u16string last_written_sheet_name_;
  int last_row_count_ = 0;
};

}  // namespace quarvel
