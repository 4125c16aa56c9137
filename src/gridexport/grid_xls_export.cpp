#include "gridexport/grid_xls_export.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/sheet_limits.h"
#include "common/side_task.h"
#include "common/stream.h"
#include "common/utf.h"
#include "gridexport/cell_appearance.h"
#include "gridexport/cell_plan.h"
#include "gridexport/cell_writer.h"
#include "gridexport/chart_export.h"
#include "gridexport/sheet_rows.h"
#include "gridexport/text_cleaning.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/xls_adapter.h"
#include "xls/adapter/xls_file.h"

namespace quarvel {
namespace {

constexpr int kPrintNoPrinterSettings = 4;  // page setup flags
constexpr int kPrintPortrait = 2;
constexpr char16_t kPrintTitlesName = 0x07;  // built-in name Print_Titles
// Cells from which the walk plans ahead on a thread of its own while the writer stores.
constexpr int64_t kSideWalkCells = 16384;

std::u16string Number(int value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// The omWarn question: the message with the file name in place of its first "%s".
std::u16string OverwriteQuestion(const std::u16string& message, const std::string& file_name) {
  std::u16string text = message;
  const size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, Utf8ToUtf16(file_name));
  return text;
}

// The sheet to show on opening: `wanted`, or the first visible sheet when `wanted` is hidden
// (a workbook cannot be saved showing a hidden sheet).
int VisibleSheet(TXLSFile& file, int wanted) {
  const int active = file.GetActiveSheet();
  const auto visible = [&file](int sheet) {
    file.SetActiveSheet(sheet);
    return file.GetActiveSheetVisible() == sv_Visible;
  };
  int shown = wanted;
  if (wanted >= 1 && wanted <= file.SheetCount() && !visible(wanted)) {
    for (int sheet = 1; sheet <= file.SheetCount(); ++sheet) {
      if (visible(sheet)) {
        shown = sheet;
        break;
      }
    }
  }
  file.SetActiveSheet(active);
  return shown;
}

// The chunks planned ahead of the writing: the walk fills them on its own thread, up to kChunks
// ahead, and the writer takes them in order and gives each back once written. A failure of the
// walk ends its last chunk (TPlanChunk::Failure); a failure of the writer stops the walk.
class TChunkRing {
 public:
  static constexpr size_t kChunks = 4;

  // The walk: plans chunks into free places until the last one or Stop().
  void Fill(TCellPlanner& planner) {
    for (size_t n = 0;; ++n) {
      TPlanChunk& chunk = chunks_[n % kChunks];
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || planned_ - written_ < kChunks; });
        if (stopped_) return;
      }
      planner.Plan(chunk, n == 0 ? TPlanChunk::kFirstCells : TPlanChunk::kCells);
      {
        const std::lock_guard lock(mutex_);
        ++planned_;
      }
      changed_.notify_all();
      if (chunk.Last) return;
    }
  }
  // A chunk for planning and writing on one thread.
  TPlanChunk& First() { return chunks_[0]; }
  // The writer: the next planned chunk, once it is there.
  TPlanChunk& Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return planned_ > written_; });
    return chunks_[written_ % kChunks];
  }
  // The writer is done with the chunk Take() gave.
  void Give() {
    {
      const std::lock_guard lock(mutex_);
      ++written_;
    }
    changed_.notify_all();
  }
  // The walk stops before its next chunk.
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  TPlanChunk chunks_[kChunks];
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t planned_ = 0;  // chunks planned so far
  size_t written_ = 0;  // chunks written so far
  bool stopped_ = false;
};

}  // namespace

// --- One grid into the active sheet -------------------------------------------------------

class TSheetExport {
 public:
  /// `rows`: the grid rows the sheet gets, from its first exported row on. `empty_sheet`: the
  /// active sheet holds no cells yet (new, inserted or cleared). Messages name the sheet
  /// `sheet_name` (the name it has once written) and the workbook file `file_name`, or the
  /// grid's source file when it has one.
  TSheetExport(TGridXlsExport& owner, TXLSFile& file, TDataGrid& grid, const TSheetRows& rows,
               int sheet_num, int sheet_tot, bool empty_sheet, std::u16string sheet_name,
               const std::string& file_name)
      : owner_(owner),
        options_(owner.Options),
        file_(file),
        grid_(grid),
        rows_(rows),
        sheet_num_(sheet_num),
        sheet_tot_(sheet_tot),
        empty_sheet_(empty_sheet),
        sheet_name_(std::move(sheet_name)),
        file_name_(file_name) {}

  void Run();

 private:
  // Fails before anything is written when the exported rows or columns do not fit in a sheet.
  void CheckSheetLimits() const;
  // Print settings, outline and grid lines; the palette matcher for the sheet's colours.
  std::unique_ptr<TPaletteMatcher> SheetSettings();
  // Row heights (and hidden rows) and column widths, as the grid shows them.
  void RowSizes();
  void ColumnSizes();
  // Sets the sizes, then the walk plans the cells a chunk at a time and the writer stores each
  // chunk. For a large sheet the walk runs on a second thread, from before the sizes are set
  // and chunks ahead of the writer.
  void WalkAndWrite(TCellPlanner& planner, TCellWriter& writer);

  TGridXlsExport& owner_;
  const TGridXlsOptions& options_;
  TXLSFile& file_;
  TDataGrid& grid_;
  const TSheetRows& rows_;
  int sheet_num_;
  int sheet_tot_;
  bool empty_sheet_;
  std::u16string sheet_name_;
  std::string file_name_;
  // The exported rows and columns: from the start to these ends (exclusive), displayed indexes,
  // or real ones when the hidden ones are exported.
  int row_end_ = 0;
  int col_end_ = 0;
};

void TSheetExport::Run() {
  row_end_ =
      options_.ExportHiddenRows ? grid_.RowCount() + grid_.NumHiddenRows() : grid_.RowCount();
  col_end_ =
      options_.ExportHiddenColumns ? grid_.ColCount() + grid_.NumHiddenColumns() : grid_.ColCount();
  CheckSheetLimits();
  std::unique_ptr<TPaletteMatcher> palette = SheetSettings();
  // The start formats are taken before the sizes are set: a column or row the sizes add starts
  // with the default format, as one without sizes does.
  const int rows = rows_.Count();
  const int cols = std::max(0, col_end_ - owner_.GridStartCol());
  const TStartFormats starts(file_, empty_sheet_, owner_.XlsStartRow(), owner_.XlsStartCol(),
                             owner_.XlsStartRow() + rows - 1, owner_.XlsStartCol() + cols - 1);
  const TLocaleSettings& typing_locale = file_.TypingLocale();
  TCellPlanner planner(owner_, grid_, rows_, starts, std::move(palette), typing_locale, sheet_num_,
                       sheet_tot_, sheet_name_, file_name_);
  TCellWriter writer(file_, typing_locale, owner_.DateFormat, owner_.TimeFormat, sheet_name_,
                     file_name_, grid_.SourceFile);
  WalkAndWrite(planner, writer);
}

void TSheetExport::WalkAndWrite(TCellPlanner& planner, TCellWriter& writer) {
  const int64_t cells =
      static_cast<int64_t>(rows_.Count()) * static_cast<int64_t>(col_end_ - owner_.GridStartCol());
  // The walk reads only the grid and what it was given, the writing only the chunks: they may
  // run side by side unless a handler could change the grid the planned texts are in.
  const bool side =
      cells >= kSideWalkCells && planner.TextsStayInPlace() && TSideTask::Worthwhile();
  TChunkRing ring;
  std::optional<TSideTask> walk;  // joined on every way out
  if (side) {
    try {
      walk.emplace([&planner, &ring] { ring.Fill(planner); });
    } catch (const std::system_error&) {
      // No second thread to be had: the walk runs on this one.
    }
  }
  const auto sizes = [this] {
    if (!options_.ExportCellSizes) return;
    ColumnSizes();
    RowSizes();
  };
  if (!walk) {
    sizes();
    TPlanChunk& chunk = ring.First();
    do {
      planner.Plan(chunk);
      writer.Write(chunk);
    } while (!chunk.Last);
    return;
  }
  try {
    sizes();
    bool last = false;
    while (!last) {
      const TPlanChunk& chunk = ring.Take();
      writer.Write(chunk);
      last = chunk.Last;
      ring.Give();
    }
  } catch (...) {
    // The walk stops before its next chunk; this thread's failure is the one told.
    ring.Stop();
    walk.reset();
    throw;
  }
  walk->Join();
}

void TSheetExport::CheckSheetLimits() const {
  // The sheet rows and columns the last exported ones land in.
  const int64_t rows = rows_.Count();
  const int64_t cols = std::max(0, col_end_ - owner_.GridStartCol());
  const int64_t last_row = rows == 0 ? 0 : rows + owner_.XlsStartRow() - 1;
  const int64_t last_col = cols == 0 ? 0 : cols + owner_.XlsStartCol() - 1;
  const bool from_file = !grid_.SourceFile.empty();
  const char* const name = from_file ? grid_.SourceFile.c_str() : file_name_.c_str();
  if (last_row > kSheetRows) {
    RaiseError(from_file ? msg::kTableTooManyRows : msg::kExportTooManyRows, name,
               GroupedNumber(last_row).c_str());
  }
  if (last_col > kSheetColumns) {
    RaiseError(from_file ? msg::kTableTooManyColumns : msg::kExportTooManyColumns, name,
               GroupedNumber(last_col).c_str());
  }
}

std::unique_ptr<TPaletteMatcher> TSheetExport::SheetSettings() {
  if (options_.ExportPrintOptions) {
    const TPrintSettings& print = grid_.PrintSettings;
    file_.SetPrintScale(100);
    int flags = file_.GetPrintOptions() & ~kPrintNoPrinterSettings;
    if (print.Orientation == poPortrait) {
      flags |= kPrintPortrait;
    } else {
      flags &= ~kPrintPortrait;
    }
    file_.SetPrintOptions(flags);
    const THeaderFooter texts = BuildHeaderFooter(print);
    file_.SetPageHeader(texts.Header);
    file_.SetPageFooter(texts.Footer);
    const int title_rows = print.RepeatFixedRows ? grid_.FixedRows() : 0;
    const int title_cols = print.RepeatFixedCols ? grid_.FixedCols() : 0;
    if (title_rows > 0 || title_cols > 0) {
      file_.AddRange(TXlsNamedRange{std::u16string(1, kPrintTitlesName),
                                    PrintTitlesFormula(title_rows, title_cols), 0,
                                    file_.GetActiveSheet()});
    }
  }
  file_.SetOutlineSummaryRowsBelowDetail(options_.ExportSummaryRowsBelowDetail);
  file_.SetOutlineSummaryColsRightOfDetail(options_.ExportSummaryRowsBelowDetail);
  file_.SetShowGridLines(options_.ExportShowGridLines);
  return std::make_unique<TPaletteMatcher>(file_, !options_.UseExcelStandardColorPalette);
}

void TSheetExport::RowSizes() {
  // Rows, by their own index: hidden ones keep a sheet row only when they are exported.
  const int margin = options_.ExportCellMargins ? 0 : grid_.CellMarginY;
  int x = owner_.XlsStartRow();
  for (const TGridRowSpan& span : rows_.Spans) {
    for (int r = span.RealFirst; r < span.RealEnd; ++r) {
      if (grid_.IsHiddenRow(r)) {
        if (options_.ExportHiddenRows) file_.SetRowHidden(x++, true);
        continue;
      }
      file_.SetRowHeight(x++, RowHeightTwips(grid_.RowHeights(r), margin));
    }
  }
}

void TSheetExport::ColumnSizes() {
  const int real_cols = grid_.ColCount() + grid_.NumHiddenColumns();
  int x = owner_.XlsStartCol();
  for (int c = owner_.GridStartCol(); c < real_cols; ++c) {
    if (grid_.IsHiddenColumn(c)) {
      if (!options_.ExportHiddenColumns) continue;
      file_.SetColumnHidden(x, true);
    }
    file_.SetColumnWidth(x++, ColumnWidthUnits(grid_.ColWidths(c)));
  }
}

void ExportSheetRows(TGridXlsExport& owner, TXLSFile& file, TDataGrid& grid, const TSheetRows& rows,
                     int sheet_num, int sheet_tot, bool empty_sheet, std::u16string sheet_name,
                     const std::string& file_name) {
  TSheetExport(owner, file, grid, rows, sheet_num, sheet_tot, empty_sheet, std::move(sheet_name),
               file_name)
      .Run();
}

// --- The export call ----------------------------------------------------------------------

void TGridXlsExport::SetGrid(TDataGrid* Value) {
  grid_ = Value;
  if (Value != nullptr) grid_workbook_ = nullptr;
}

void TGridXlsExport::SetGridWorkbook(TGridWorkbook* Value) {
  grid_workbook_ = Value;
  if (Value != nullptr) grid_ = nullptr;
}

void TGridXlsExport::AppendChartSheets(TXLSFile& file, std::vector<TWrittenGrid>& written) const {
  // From the last grid back, so that each chart leaves the numbers of the sheets before it.
  for (auto grid = written.rbegin(); grid != written.rend(); ++grid) {
    quarvel::AppendChartSheets(file, *grid->Grid, *this, grid->Plan, grid->Sheets);
  }
}

bool TGridXlsExport::XLSExport(const std::string& FileName, std::u16string_view SheetName,
                               int SheetPos, int SelectSheet, TInsertInSheet InsertInSheet) {
  TDataGrid* grid = grid_workbook_ != nullptr ? grid_workbook_->ActiveGrid() : grid_;
  if (grid == nullptr) RaiseError("%s", msg::kNoGridAssigned);
  const bool multi_sheet = grid_workbook_ != nullptr && SheetName.empty() && SheetPos == -1;
  RefuseUnsupported(*grid, multi_sheet, InsertInSheet);
  last_sheet_name_.clear();
  last_sheet_count_ = 0;
  last_row_count_ = 0;
  last_written_sheet_name_.clear();
  last_into_existing_ = false;

  // Another program reading, changing and writing back the same workbook waits its turn.
  const TWorkbookLock lock(FileName);
  TTarget target;
  if (!MayWrite(FileName, target)) return false;
  std::unique_ptr<TXLSFile> file = NewWorkbookObject();
  {
    // Lets the workbook object go on every way out; its own errors then do not matter.
    struct TCloser {
      TXLSFile& File;
      ~TCloser() {
        try {
          File.CloseFile();
          File.Disconnect();
        } catch (...) {
        }
      }
    } closer{*file};

    std::u16string last_continuation;
    std::vector<TWrittenGrid> written_grids;
    if (multi_sheet) {
      last_continuation = ExportGridWorkbook(*file, FileName, written_grids);
    } else {
      OpenTarget(*file, FileName, SheetName, SheetPos, InsertInSheet, target);
      const std::u16string name = !target.SheetName.empty() ? target.SheetName
                                  : SheetName.empty()       ? file->GetActiveSheetName()
                                                            : std::u16string(SheetName);
      TGridSheetsResult written =
          ExportGridSheets(*this, *file, *grid, 1, 1, target.EmptySheet, name, target.FoundSheet,
                           InsertInSheet == InsertInSheet_Clear, {}, FileName);
      if (!SheetName.empty()) file->SetActiveSheetName(name);
      last_sheet_count_ = written.Sheets;
      last_row_count_ = written.DataRows;
      last_continuation = written.LastName;
      written_grids.push_back(
          TWrittenGrid{grid, std::move(written.Plan), std::move(written.SheetNumbers)});
    }
    const std::u16string written_sheet = file->GetActiveSheetName();
    if (Options.ExportChartSheet) AppendChartSheets(*file, written_grids);
    file->SelectSheet(VisibleSheet(*file, SelectSheet));
    // The file this export read, one the policy lets it replace, or one a workbook of all the
    // grids replaces, is replaced whole by the save; a file that appeared meanwhile is refused.
    if (target.Exists && (target.Opened || target.Replace || multi_sheet)) {
      file->SetAllowOverwritingFiles(true);
    }
    file->Save(FileName);
    last_sheet_name_ = written_sheet;
    last_written_sheet_name_ = last_continuation.empty() ? written_sheet : last_continuation;
    last_into_existing_ = target.Opened;
  }
  file.reset();
  if (Options.ExportShowInExcel && OpenFile) OpenFile(FileName);
  return true;
}

void TGridXlsExport::RefuseUnsupported(const TDataGrid& grid, bool multi_sheet,
                                       TInsertInSheet mode) const {
  // The workbook model cannot insert rows or columns into a sheet: a mode that would is refused
  // before anything is read or written. Without a row or column to insert, it writes over the
  // named sheet's cells.
  if (!multi_sheet && mode != InsertInSheet_Clear && mode != InsertInSheet_OverwriteCells) {
    const bool rows =
        mode == InsertInSheet_InsertRows || mode == InsertInSheet_InsertRowsExceptFirstAndSecond;
    const int kept = (mode == InsertInSheet_InsertRowsExceptFirstAndSecond ||
                      mode == InsertInSheet_InsertColsExceptFirstAndSecond)
                         ? 2
                         : 0;
    const int count =
        rows ? grid.RowCount() + (Options.ExportHiddenRows ? grid.NumHiddenRows() : 0) -
                   grid_start_row_ - kept
             : grid.ColCount() + (Options.ExportHiddenColumns ? grid.NumHiddenColumns() : 0) -
                   grid_start_col_ - kept;
    if (count > 0) RaiseError("%s", msg::kInsertInSheetNotSupported);
  }
  if (Options.ExportShowInExcel && !OpenFile) RaiseError("%s", msg::kNoFileOpener);
}

bool TGridXlsExport::MayWrite(const std::string& file_name, TTarget& target) const {
  // The target is never deleted up front: a replaced file goes only when the new one is
  // complete, and a failed export leaves it as it was.
  std::error_code error;
  target.Exists = std::filesystem::exists(file_name, error);
  if (!target.Exists) return true;
  if (Options.ExportOverwrite == omAlways) {
    target.Replace = true;
  } else if (Options.ExportOverwrite == omWarn) {
    if (!OnOverwriteQuestion ||
        !OnOverwriteQuestion(OverwriteQuestion(Options.ExportOverwriteMessage, file_name))) {
      return false;
    }
    target.Replace = true;
  }
  return true;
}

std::unique_ptr<TXLSFile> TGridXlsExport::NewWorkbookObject() const {
  // Texts written in the data's own convention are read with it; the number formats written
  // stay the user's.
  TLocaleSettings user_locale = Locale ? *Locale : LocaleFromEnvironment();
  std::unique_ptr<TXLSFile> file =
      adapter_ != nullptr ? adapter_->GetWorkbook() : std::make_unique<TXLSFile>();
  file->SetTypingLocale(DataLocale ? DataTypingLocale(user_locale, *DataLocale)
                                   : std::move(user_locale));
  file->Connect();
  return file;
}

void TGridXlsExport::OpenTarget(TXLSFile& file, const std::string& file_name,
                                std::u16string_view sheet_name, int sheet_pos, TInsertInSheet mode,
                                TTarget& target) const {
  if (!target.Exists || target.Replace) {
    file.NewFile(1);
    return;
  }
  file.OpenFile(file_name);
  target.Opened = true;
  int found = 0;
  for (int i = 1; i <= file.SheetCount() && found == 0; ++i) {
    file.SetActiveSheet(i);
    if (!sheet_name.empty() && SameTextNoCase(file.GetActiveSheetName(), sheet_name)) found = i;
  }
  if (found == 0) {
    const int sheets = file.SheetCount();
    const int position = sheet_pos >= 1 && sheet_pos <= sheets ? sheet_pos : sheets + 1;
    file.InsertAndCopySheets(-1, position, 1);
    file.SetActiveSheet(position);
    return;
  }
  file.SetActiveSheet(found);
  if (!file.IsWorksheet()) {
    // A chart sheet's name is never a data sheet's: the table goes to a new sheet, of the first
    // free name after the one asked for, placed as a new sheet is.
    std::vector<std::u16string> names;
    for (int i = 1; i <= file.SheetCount(); ++i) {
      file.SetActiveSheet(i);
      names.push_back(file.GetActiveSheetName());
    }
    target.SheetName = FreeSheetName(sheet_name, names);
    const int sheets = file.SheetCount();
    const int position = sheet_pos >= 1 && sheet_pos <= sheets ? sheet_pos : sheets + 1;
    file.InsertAndCopySheets(-1, position, 1);
    file.SetActiveSheet(position);
    file.SetActiveSheetName(target.SheetName);
    return;
  }
  target.FoundSheet = true;
  if (mode == InsertInSheet_Clear) {
    file.ClearSheet();
  } else {
    target.EmptySheet = false;
  }
}

std::u16string TGridXlsExport::ExportGridWorkbook(TXLSFile& file, const std::string& file_name,
                                                  std::vector<TWrittenGrid>& written_grids) {
  TGridWorkbook& book = *grid_workbook_;
  const int count = book.SheetCount();
  file.NewFile(count);
  // Temporary names, so that naming the sheets after the grids cannot clash on the way.
  for (int i = 1; i <= count; ++i) {
    file.SetActiveSheet(i);
    file.SetActiveSheetName(u"_xx_@" + Number(i) + u"__" + Number(i));
  }
  struct TActiveRestorer {
    TGridWorkbook& Book;
    int Active;
    ~TActiveRestorer() {
      if (Active >= 0) Book.SetActiveSheet(Active);
    }
  } restorer{book, book.ActiveSheet()};
  std::vector<std::u16string> names;
  for (int i = 0; i < count; ++i) names.push_back(book.SheetName(i));
  // Sheets a long grid continues on come after its own and move the later ones back.
  int position = 1;
  int last_first = 1;  // the first sheet of the last grid
  std::u16string last_continuation;
  for (int i = 1; i <= count; ++i, ++position) {
    last_first = position;
    file.SetActiveSheet(position);
    book.SetActiveSheet(i - 1);
    TGridSheetsResult written = ExportGridSheets(*this, file, book.Grid(i - 1), i, count, true,
                                                 names[i - 1], false, false, names, file_name);
    file.SetActiveSheet(position);
    file.SetActiveSheetName(names[i - 1]);
    position += written.Sheets - 1;
    last_sheet_count_ += written.Sheets;
    last_row_count_ += written.DataRows;
    last_continuation = written.LastName;
    written_grids.push_back(
        TWrittenGrid{&book.Grid(i - 1), std::move(written.Plan), std::move(written.SheetNumbers)});
  }
  file.SetActiveSheet(last_first);
  return last_continuation;
}

}  // namespace quarvel
