#pragma once

// TGridXlsExport: writes a grid (or every grid of a TGridWorkbook) into a workbook file: a new
// file, or a sheet added to or replaced in the file that is already there.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "grid/data_grid.h"
#include "grid/grid_workbook.h"
#include "gridexport/grid_xls_options.h"
#include "xls/adapter/cell_format.h"
#include "xls/adapter/locale_settings.h"

namespace quarvel {

class TXLSAdapter;

/// Opens `FileName` with the desktop's default program for it (xdg-open), without waiting and
/// without a shell; a launcher that cannot be started is ignored.
void OpenWithDefaultProgram(const std::string& FileName);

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
  using TGetCommentBoxSizeEvent = std::function<void(
      TGridXlsExport& Sender, const std::u16string& Comment, int& Height, int& Width)>;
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
  /// file behind, with the engine's message.
  bool XLSExport(const std::string& FileName, std::u16string_view SheetName = {}, int SheetPos = -1,
                 int SelectSheet = 1, TInsertInSheet InsertInSheet = InsertInSheet_Clear);

  /// After a successful XLSExport: the name of the sheet written last (the active one).
  const std::u16string& LastSheetName() const { return last_sheet_name_; }
  /// After a successful XLSExport: whether the sheet went into a workbook that was there.
  bool LastIntoExistingFile() const { return last_into_existing_; }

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
  /// Import only.
  int Zoom() const { return zoom_; }
  void SetZoom(int Value) { zoom_ = Value < 10 ? 10 : (Value > 400 ? 400 : Value); }
  std::u16string Version() const { return u"1.0"; }

  /// The grid's wide-character text (the grid model keeps only that, so both sources agree).
  bool UseUnicode = false;
  /// Number formats of recognised dates and times; empty: the locale's short formats.
  std::u16string DateFormat;
  std::u16string TimeFormat;
  /// The locale the grid's texts are written in (LocaleFromName): its separators and date order
  /// type them, while the number formats written stay the user's. Empty: the user's locale.
  std::optional<TLocaleSettings> DataLocale;
  TGridXlsOptions Options;
  /// Import only.
  bool AutoResizeGrid = true;
  bool ZoomSaved = true;

  TDateTimeFormatEvent OnDateTimeFormat;
  TCellFormatEvent OnCellFormat;
  TExportColumnFormatEvent OnExportColumnFormat;
  TGetCellFormulaEvent OnGetCellFormula;
  /// Not called: grid comments are not exported yet.
  TGetCommentBoxSizeEvent OnGetCommentBoxSize;
  TProgressEvent OnProgress;
  /// Without it, omWarn keeps an existing file (as a No would).
  TOverwriteQuestion OnOverwriteQuestion;
  /// How ExportShowInExcel opens the saved file.
  TOpenFileProc OpenFile = OpenWithDefaultProgram;

 private:
  friend class TSheetExport;

  TDataGrid* grid_ = nullptr;
  TGridWorkbook* grid_workbook_ = nullptr;
  TXLSAdapter* adapter_ = nullptr;
  int grid_start_row_ = 1;
  int grid_start_col_ = 1;
  int xls_start_row_ = 1;
  int xls_start_col_ = 1;
  int zoom_ = 100;
  std::u16string last_sheet_name_;
  bool last_into_existing_ = false;
};

}  // namespace quarvel
