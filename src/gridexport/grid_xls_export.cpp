#include "gridexport/grid_xls_export.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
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
#include "common/stream.h"
#include "common/utf.h"
#include "gridexport/cell_appearance.h"
#include "gridexport/chart_export.h"
#include "gridexport/rtf_to_text.h"
#include "gridexport/text_cleaning.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/xls_adapter.h"
#include "xls/adapter/xls_file.h"
#include "xls/formula/formula_render.h"
#include "xls/records/record_pool.h"

extern char** environ;

namespace quarvel {
namespace {

// Hard borders: the grid line option of value 4 adds missing top and bottom sides, the one of
// value 8 missing left and right sides.
constexpr uint32_t kLineOptionTopBottom = 4;
constexpr uint32_t kLineOptionLeftRight = 8;
constexpr int kPrintNoPrinterSettings = 4;  // page setup flags
constexpr int kPrintPortrait = 2;
constexpr char16_t kPrintTitlesName = 0x07;  // built-in name Print_Titles
constexpr int kMaxSheetColumn = 256;
constexpr int kMaxSheetRow = 65536;
constexpr size_t kMaxCellTextLength = 32767;  // characters a cell of the desktop spreadsheet holds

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

// Border tracking: the bottom border of the cell above and the right border of the cell to the
// left, carried into the next cells because the workbook keeps each edge on each cell.
// Fixed kinds of a column: among the fixed ones at the left (header) or at the right (footer).
enum : uint8_t { kHeader = 1, kFooter = 2 };

struct TBorderTrack {
  bool HasBottom = false;
  bool HasRight = false;
  int BottomColor = 0;
  int RightColor = 0;
};

// Cells typed and ready to get their formats and be stored, handed from the thread that walks
// the grid to the one that stores them, in the order of the walk, a chunk at a time.
struct TCellWork {
  TCellWork(int row, int col, int other) : Row(row), Col(col), Other(other) {}
  TCellWork(int row, int col, const TTextType& type, std::u16string_view text)
      : Row(row), Col(col), Type(type), Text(text) {}

  int Row = 0;
  int Col = 0;
  int Other = -1;  // -1: a cell; else the index of the chunk's other work that runs in its place
  TTextType Type;
  std::u16string_view Text;  // the grid's own text
};

struct TWorkChunk {
  std::vector<TCellWork> Cells;
  std::vector<std::function<void()>> Others;
};

// Thrown in the walk when the storing side gave up.
struct TWalkCancelled {};

class TCellPipe {
 public:
  static constexpr size_t kChunkCells = 4096;
  static constexpr size_t kChunks = 4;

  TCellPipe() {
    for (size_t i = 0; i < kChunks; ++i) {
      chunks_[i].Cells.reserve(kChunkCells);
      free_.push_back(i);
    }
  }

  // --- The walk's side ---

  void Add(int row, int col, const TTextType& type, std::u16string_view text) {
    TWorkChunk& chunk = Filling();
    chunk.Cells.emplace_back(row, col, type, text);
    if (chunk.Cells.size() == kChunkCells) Hand();
  }
  // Work other than storing a typed text, run where the cells are stored, in its turn.
  void AddOther(std::function<void()> work) {
    TWorkChunk& chunk = Filling();
    chunk.Others.push_back(std::move(work));
    chunk.Cells.emplace_back(0, 0, static_cast<int>(chunk.Others.size()) - 1);
    if (chunk.Cells.size() == kChunkCells) Hand();
  }
  // Ends the walk: what it filled goes over, then `error`, when there is one.
  void Close(std::exception_ptr error) {
    if (filling_ != kNone && !chunks_[filling_].Cells.empty()) Hand();
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    error_ = std::move(error);
    ready_changed_.notify_one();
  }

  // --- The storing side ---

  // Runs `store` on each cell handed over and other work in between, until the walk ends;
  // then throws the walk's error, if it had one.
  template <class F>
  void Drain(F&& store) {
    for (;;) {
      size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_changed_.wait(lock, [this] { return !ready_.empty() || closed_; });
        if (ready_.empty()) break;
        index = ready_.front();
        ready_.pop_front();
      }
      TWorkChunk& chunk = chunks_[index];
      for (const TCellWork& work : chunk.Cells) {
        if (work.Other >= 0) {
          chunk.Others[static_cast<size_t>(work.Other)]();
        } else {
          store(work);
        }
      }
      chunk.Cells.clear();
      chunk.Others.clear();
      const std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(index);
      free_changed_.notify_one();
    }
    if (error_) std::rethrow_exception(error_);
  }
  // The storing side gives up: the walk stops at its next chunk.
  void Cancel() {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    free_changed_.notify_one();
  }

 private:
  static constexpr size_t kNone = ~size_t{0};

  TWorkChunk& Filling() {
    if (filling_ == kNone) {
      std::unique_lock<std::mutex> lock(mutex_);
      free_changed_.wait(lock, [this] { return !free_.empty() || cancelled_; });
      if (cancelled_) throw TWalkCancelled{};
      filling_ = free_.back();
      free_.pop_back();
    }
    return chunks_[filling_];
  }
  void Hand() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(filling_);
    filling_ = kNone;
    ready_changed_.notify_one();
  }

  TWorkChunk chunks_[kChunks];
  size_t filling_ = kNone;  // the chunk the walk fills; only the walk touches it
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  std::condition_variable free_changed_;
  std::deque<size_t> ready_;  // handed over, in order
  std::vector<size_t> free_;
  bool closed_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
};

// Cells from which a sheet is walked on a second thread while the first stores the cells.
constexpr int64_t kPipelinedCells = 16384;

}  // namespace

// --- Opening the saved file ---------------------------------------------------------------

void OpenWithDefaultProgram(const std::string& FileName) {
  // A name starting with "-" would read as an option.
  const std::string target = !FileName.empty() && FileName[0] == '-' ? "./" + FileName : FileName;
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
  // The opener may run as long as the document is open: reap it without waiting for it here.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// --- One grid into the active sheet -------------------------------------------------------

class TSheetExport {
 public:
  /// `empty_sheet`: the active sheet holds no cells yet (new, inserted or cleared). Messages
  /// name the sheet `sheet_name` (the name it has once written) and the workbook file
  /// `file_name`, or the grid's source file when it has one.
  TSheetExport(TGridXlsExport& owner, TXLSFile& file, TDataGrid& grid, int sheet_num, int sheet_tot,
               bool empty_sheet, std::u16string sheet_name, const std::string& file_name)
      : owner_(owner),
        options_(owner.Options),
        file_(file),
        grid_(grid),
        sheet_num_(sheet_num),
        sheet_tot_(sheet_tot),
        empty_sheet_(empty_sheet),
        typing_locale_(file.TypingLocale()),
        sheet_name_(std::move(sheet_name)),
        file_name_(file_name) {}

  void Run();

 private:
  void Walk(int start_row, int start_col, const std::vector<int>& grid_cols);
  bool MayPipeline() const;
  void SheetSettings();
  // Row heights (and hidden rows) and column widths, as the grid shows them.
  void RowSizes();
  void ColumnSizes();
  void Cell(int r, int c, int grid_col, int grid_row, int row, int col);
  int StartFormatIndex(int row, int col);
  const TXlsFormat& FormatAt(int xf);
  void Appearance(int grid_col, int grid_row, const TCellProperties* props, TXlsFormat& format);
  void Borders(int c, int span_x, TCellBorders sides, TXlsFormat& format);
  void FormatMergedBlock(const TCellProperties* props, int row, int col);
  // The next cells get `format`: the memo of its XF indexes starts anew.
  void NewMemo(const TXlsFormat& format);
  // Where the cells are stored while the walk runs beside: finds a typed cell's XF (with the
  // format and memo of the cells of its run) and stores it.
  void StoreCell(int row, int col, std::u16string_view text, const TTextType& type);
  // A number format asked for by a typed text, kept until the sheet is written, so that a cell
  // handed over refers to it.
  const std::u16string* KeepNumberFormat(const std::u16string& format);
  // Fails before anything is written when the exported rows or columns do not fit in a sheet.
  void CheckSheetLimits(int start_row, int start_col) const;
  // Stores a formula; the parser's refusal fails with a message that names the cell.
  void StoreFormula(int row, int col, std::u16string_view formula);
  /// Raises for a cell text longer than a cell holds, naming the cell.
  [[noreturn]] void RefuseLongText(int row, int col, size_t length) const;

  TGridXlsExport& owner_;
  const TGridXlsOptions& options_;
  TXLSFile& file_;
  TDataGrid& grid_;
  int sheet_num_;
  int sheet_tot_;
  // In a sheet that started empty, no cell exists where the walk reads one, as it writes each
  // cell after reading it, until a merged block's format is written ahead into its other cells.
  bool empty_sheet_;
  const TLocaleSettings& typing_locale_;  // what the walk types texts with
  std::u16string sheet_name_;
  std::string file_name_;
  TXlsFormat format_;  // the format of the cell being written
  // A cell without display or cell properties of its own looks like every such cell of its
  // start format and kind (fixed or not): that look is worked out once per kind and kept.
  struct TPlainKind {
    int Xf = -1;
    bool FixedCell = false;
    bool Fixed = false;
    bool operator==(const TPlainKind&) const = default;
  };
  TPlainKind plain_kind_;
  // Handlers that receive the grid may change it while it is written: with one attached, every
  // cell's look is asked of the grid anew.
  bool grid_handlers_ = false;
  bool hard_borders_ = false;  // the grid lines become borders
  // The fixed kinds of the exported columns (by sheet column from the first exported one) and
  // of the row being written.
  std::vector<uint8_t> column_kinds_;
  bool header_row_ = false;
  bool footer_row_ = false;
  TXlsFormat plain_format_;
  int plain_version_ = 0;  // counts the times plain_format_ was worked out
  // format_ equals plain_format_ apart from the fields that a plain cell's own text and
  // borders change (borders, wrap, the link's font colour and underline).
  bool format_is_plain_ = false;
  // The XF indexes the format of the cells written last got, kept while that format stays: a
  // plain format of the same version with the same borders, wrap, underline and font colour.
  // While the walk runs beside the storing, the memo and that format (memo_format_) belong to
  // the storing side, and the walk hands a new format over in its turn.
  TCellFormatMemo memo_;
  TXlsFormat memo_format_;
  struct TMemoKey {
    int PlainVersion = -1;
    TXlsBorders Borders;
    bool WrapText = false;
    TXlsUnderline Underline{};
    int ColorIndex = 0;
    bool operator==(const TMemoKey&) const = default;
  };
  TMemoKey memo_key_;
  std::u16string date_format_;  // the date and time formats a handler may change
  std::u16string time_format_;
  // Row and column formats do not change while the cells are written.
  int row_format_row_ = 0;
  int row_format_ = -1;
  std::vector<std::optional<int>> column_formats_;

  // Ends (exclusive) of the exported rows and columns: displayed indexes, or real ones when the
  // hidden ones are exported.
  int row_end_ = 0;
  int col_end_ = 0;
  std::unique_ptr<TPaletteMatcher> palette_;
  std::vector<TBorderTrack> borders_;
  std::vector<std::optional<TXlsFormat>> formats_;  // formats read back, by XF index
  // While the walk runs on its own thread: where the cells go, and the row formats read
  // before it started (by sheet row from the first exported one).
  TCellPipe* pipe_ = nullptr;
  std::vector<int> row_formats_;
  std::deque<std::u16string> number_formats_;  // KeepNumberFormat's, in place for good
  const std::u16string* last_number_format_ = nullptr;
  std::u16string raw_;  // per-cell working copies
  std::u16string text_;
  std::u16string formula_;
};

void TSheetExport::Run() {
  // Hidden rows and columns are read by their own index: the grid model keeps them in place,
  // so it needs no resizing to reach them.
  const int real_rows = grid_.RowCount() + grid_.NumHiddenRows();
  const int real_cols = grid_.ColCount() + grid_.NumHiddenColumns();
  row_end_ = options_.ExportHiddenRows ? real_rows : grid_.RowCount();
  col_end_ = options_.ExportHiddenColumns ? real_cols : grid_.ColCount();

  const int start_row = owner_.GridStartRow();
  const int start_col = owner_.GridStartCol();
  CheckSheetLimits(start_row, start_col);
  SheetSettings();
  // Column widths first: the walk reads the column entries, the row heights touch only rows.
  if (options_.ExportCellSizes) ColumnSizes();
  borders_.assign(static_cast<size_t>(std::max(col_end_, real_cols)) + 2, TBorderTrack{});
  column_formats_.assign(static_cast<size_t>(kMaxSheetColumn), std::nullopt);

  hard_borders_ = options_.ExportHardBorders && grid_.GridLineWidth > 0;
  grid_handlers_ = owner_.OnGetCellFormula || owner_.OnCellFormat || owner_.OnExportColumnFormat ||
                   owner_.OnDateTimeFormat;
  std::vector<int> grid_cols;
  for (int c = start_col; c < col_end_; ++c) {
    const int grid_col = options_.ExportHiddenColumns ? c : grid_.RealColIndex(c);
    grid_cols.push_back(grid_col);
    column_kinds_.push_back(static_cast<uint8_t>((grid_.IsHeaderCol(grid_col) ? kHeader : 0) |
                                                 (grid_.IsRightFixedCol(grid_col) ? kFooter : 0)));
  }
  if (!MayPipeline()) {
    if (options_.ExportCellSizes) RowSizes();
    Walk(start_row, start_col, grid_cols);
    return;
  }
  // A large sheet: the walk (the cells' looks and the typing of their texts) runs on a second
  // thread, and this one finds the formats of the cells it hands over and stores them, in the
  // same order as one thread would.
  row_formats_.clear();
  for (int r = start_row; r < row_end_; ++r) {
    row_formats_.push_back(file_.GetRowFormat(r - start_row + owner_.XlsStartRow()));
  }
  GetLocaleSettings();  // read once here, so that the walk only reads it
  // The walk reads formats (the start formats of the cells) while the storing side adds them.
  std::mutex formats_lock;
  struct TShared {
    TXLSFile& File;
    ~TShared() { File.ShareFormats(nullptr); }
  } shared{file_};
  file_.ShareFormats(&formats_lock);
  TCellPipe pipe;
  pipe_ = &pipe;
  std::thread walker;
  try {
    walker = std::thread([&] {
      // The few records the walk makes (formats) leave no pool block half used behind.
      const TRecordPoolBypass unpooled;
      std::exception_ptr error;
      try {
        Walk(start_row, start_col, grid_cols);
      } catch (const TWalkCancelled&) {
      } catch (...) {
        error = std::current_exception();
      }
      pipe.Close(error);
    });
  } catch (const std::system_error&) {
    pipe_ = nullptr;  // no second thread to be had
    if (options_.ExportCellSizes) RowSizes();
    Walk(start_row, start_col, grid_cols);
    return;
  }
  try {
    // The rows get their heights while the walk has begun: it reads no row (their formats are
    // known above, and a height leaves them as they are).
    if (options_.ExportCellSizes) RowSizes();
    pipe.Drain(
        [this](const TCellWork& work) { StoreCell(work.Row, work.Col, work.Text, work.Type); });
  } catch (...) {
    pipe.Cancel();
    walker.join();
    pipe_ = nullptr;
    throw;
  }
  walker.join();
  pipe_ = nullptr;
}

void TSheetExport::CheckSheetLimits(int start_row, int start_col) const {
  // The sheet rows and columns the last exported ones land in.
  const int64_t rows = std::max(0, row_end_ - start_row);
  const int64_t cols = std::max(0, col_end_ - start_col);
  const int64_t last_row = rows == 0 ? 0 : rows + owner_.XlsStartRow() - 1;
  const int64_t last_col = cols == 0 ? 0 : cols + owner_.XlsStartCol() - 1;
  const bool from_file = !grid_.SourceFile.empty();
  const char* const name = from_file ? grid_.SourceFile.c_str() : file_name_.c_str();
  if (last_row > kMaxSheetRow) {
    RaiseError(from_file ? msg::kTableTooManyRows : msg::kExportTooManyRows, name,
               GroupedNumber(last_row).c_str());
  }
  if (last_col > kMaxSheetColumn) {
    RaiseError(from_file ? msg::kTableTooManyColumns : msg::kExportTooManyColumns, name,
               GroupedNumber(last_col).c_str());
  }
}

void TSheetExport::StoreFormula(int row, int col, std::u16string_view formula) {
  try {
    file_.SetCellFormula(row, col, formula);
  } catch (const EQuarvelError& e) {
    const std::string cell = Utf16ToUtf8(SheetCellReference(sheet_name_, row, col));
    if (grid_.SourceFile.empty()) {
      RaiseError(msg::kCellFormulaRefused, cell.c_str(), file_name_.c_str(), e.what());
    }
    RaiseError(msg::kCsvCellFormulaRefused, cell.c_str(), grid_.SourceFile.c_str(), e.what());
  }
}

void TSheetExport::Walk(int start_row, int start_col, const std::vector<int>& grid_cols) {
  for (int r = start_row; r < row_end_; ++r) {
    const int grid_row = options_.ExportHiddenRows ? r : grid_.RealRowIndex(r);
    const int row = r - start_row + owner_.XlsStartRow();
    header_row_ = grid_.IsHeaderRow(grid_row);
    footer_row_ = grid_.IsFooterRow(grid_row);
    for (int c = start_col; c < col_end_; ++c) {
      Cell(r, c, grid_cols[static_cast<size_t>(c - start_col)], grid_row, row,
           c - start_col + owner_.XlsStartCol());
    }
    // Row outline levels would follow here; the grid model has no outline nodes.
  }
}

// The walk may run beside the storing when, between them, the walk touches only the grid, the
// palette and (reading) the formats, and the storing only the cells, shared strings and
// (adding, under a lock while both run) the formats: no handler that could reach either, no
// merged blocks (they read and write cells), nothing written over (the walk would read
// cells), and every cell typed with its look.
bool TSheetExport::MayPipeline() const {
  const int64_t cells = static_cast<int64_t>(row_end_ - owner_.GridStartRow()) *
                        static_cast<int64_t>(col_end_ - owner_.GridStartCol());
  return cells >= kPipelinedCells && empty_sheet_ && !grid_handlers_ && !grid_.OnGetFloatFormat &&
         !owner_.OnProgress && !grid_.HasAnyCellProperties() && options_.ExportCellFormats &&
         options_.ExportCellProperties && std::thread::hardware_concurrency() > 1;
}

void TSheetExport::SheetSettings() {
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
  palette_ = std::make_unique<TPaletteMatcher>(file_, !options_.UseExcelStandardColorPalette);
}

void TSheetExport::RowSizes() {
  // Rows, by their own index: hidden ones keep a sheet row only when they are exported.
  const int margin = options_.ExportCellMargins ? 0 : grid_.CellMarginY;
  const int real_rows = grid_.RowCount() + grid_.NumHiddenRows();
  int x = owner_.XlsStartRow();
  for (int r = owner_.GridStartRow(); r < real_rows; ++r) {
    if (grid_.IsHiddenRow(r)) {
      if (options_.ExportHiddenRows) file_.SetRowHidden(x++, true);
      continue;
    }
    file_.SetRowHeight(x++, RowHeightTwips(grid_.RowHeights(r), margin));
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

int TSheetExport::StartFormatIndex(int row, int col) {
  int xf = empty_sheet_ ? -1 : file_.GetCellFormat(row, col);
  if (xf >= 0) return xf;
  if (row == row_format_row_ && row_format_ <= 0 && col >= 1 &&
      static_cast<size_t>(col) <= column_formats_.size()) {
    // The usual case: the row has no format and the column's is known.
    if (const std::optional<int>& known = column_formats_[static_cast<size_t>(col) - 1]) {
      return *known >= 0 ? *known : file_.DefaultFormatId();
    }
  }
  if (row != row_format_row_) {
    row_format_ = pipe_ != nullptr ? row_formats_[static_cast<size_t>(row - owner_.XlsStartRow())]
                                   : file_.GetRowFormat(row);
    row_format_row_ = row;
  }
  if (row_format_ > 0) return row_format_;
  if (col >= 1 && static_cast<size_t>(col) <= column_formats_.size()) {
    std::optional<int>& known = column_formats_[static_cast<size_t>(col) - 1];
    if (!known) known = file_.GetColumnFormat(col);
    xf = *known;
  } else {
    xf = file_.GetColumnFormat(col);
  }
  return xf >= 0 ? xf : file_.DefaultFormatId();
}

void TSheetExport::NewMemo(const TXlsFormat& format) {
  if (pipe_ == nullptr) {
    memo_.Forget();
    return;
  }
  pipe_->AddOther([this, format] {
    memo_format_ = format;
    memo_.Forget();
  });
}

void TSheetExport::RefuseLongText(int row, int col, size_t length) const {
  // The workbook string could hold it, but the desktop spreadsheet cannot show or keep it.
  const std::string cell = Utf16ToUtf8(SheetCellReference(sheet_name_, row, col));
  const std::string grouped = GroupedNumber(static_cast<long long>(length));
  if (grid_.SourceFile.empty()) {
    RaiseError(msg::kCellTextTooLong, cell.c_str(), file_name_.c_str(), grouped.c_str());
  }
  RaiseError(msg::kCsvCellTextTooLong, cell.c_str(), grid_.SourceFile.c_str(), grouped.c_str());
}

void TSheetExport::StoreCell(int row, int col, std::u16string_view text, const TTextType& type) {
  file_.StoreTypedCellString(row, col,
                             file_.FormatTypedCellString(row, col, text, type, memo_format_, memo_,
                                                         owner_.DateFormat, owner_.TimeFormat));
}

const std::u16string* TSheetExport::KeepNumberFormat(const std::u16string& format) {
  // A column asks for the same one again and again.
  if (last_number_format_ != nullptr && SameText(*last_number_format_, format)) {
    return last_number_format_;
  }
  for (const std::u16string& kept : number_formats_) {
    if (SameText(kept, format)) return last_number_format_ = &kept;
  }
  return last_number_format_ = &number_formats_.emplace_back(format);
}

// Reading an XF back is the same for every cell that has it; the XF list only grows during an
// export, so what was read stays true.
const TXlsFormat& TSheetExport::FormatAt(int xf) {
  const size_t index = xf >= 0 && xf < file_.FormatListCount() ? static_cast<size_t>(xf) : 0;
  if (formats_.size() <= index) formats_.resize(index + 1);
  if (!formats_[index]) formats_[index] = file_.GetFormatList(static_cast<int>(index));
  return *formats_[index];
}

void TSheetExport::Borders(int c, int span_x, TCellBorders sides, TXlsFormat& format) {
  const int last = static_cast<int>(borders_.size()) - 1;
  const int s = std::max(0, std::min(span_x, last - 1 - c));
  TColor colors[4] = {sides.Pen.Color, sides.Pen.Color, sides.Pen.Color, sides.Pen.Color};
  enum { kTop, kLeft, kRight, kBottom };
  if (options_.ExportHardBorders && grid_.GridLineWidth > 0) {
    if (grid_.Options & kLineOptionTopBottom) {
      if (!sides.Top) sides.Top = true, colors[kTop] = grid_.GridLineColor;
      if (!sides.Bottom) sides.Bottom = true, colors[kBottom] = grid_.GridLineColor;
    }
    if (grid_.Options & kLineOptionLeftRight) {
      if (!sides.Left) sides.Left = true, colors[kLeft] = grid_.GridLineColor;
      if (!sides.Right) sides.Right = true, colors[kRight] = grid_.GridLineColor;
    }
  }
  TXlsBorders& b = format.Borders;
  // The entry of the cell's own column holds both the bottom border of the cell above and the
  // right border of the cell to the left; a merged block reads the latter at its first column
  // too, where the cell to its left put it.
  TBorderTrack& here = borders_[static_cast<size_t>(c)];
  TBorderTrack& next = borders_[static_cast<size_t>(c + s + 1)];
  if (sides.Top) {
    b.Top = {fbs_Thin, palette_->Match(colors[kTop])};
  } else if (here.HasBottom) {
    b.Top = {fbs_Thin, here.BottomColor};
  }
  if (sides.Left) {
    b.Left = {fbs_Thin, palette_->Match(colors[kLeft])};
  } else if (here.HasRight) {
    b.Left = {fbs_Thin, here.RightColor};
  }
  if (sides.Bottom) {
    const int color = palette_->Match(colors[kBottom]);
    b.Bottom = {fbs_Thin, color};
    for (int i = c; i <= c + s; ++i) {
      borders_[static_cast<size_t>(i)].HasBottom = true;
      borders_[static_cast<size_t>(i)].BottomColor = color;
    }
  } else {
    for (int i = c; i <= c + s; ++i) borders_[static_cast<size_t>(i)].HasBottom = false;
  }
  if (sides.Right) {
    const int color = palette_->Match(colors[kRight]);
    b.Right = {fbs_Thin, color};
    next.HasRight = true;
    next.RightColor = color;
  } else {
    next.HasRight = false;
  }
}

void TSheetExport::FormatMergedBlock(const TCellProperties* props, int row, int col) {
  if (props == nullptr || !props->IsBaseCell || (props->CellSpanX <= 0 && props->CellSpanY <= 0))
    return;
  const int xf = file_.GetCellFormat(row, col);
  empty_sheet_ = false;
  for (int rr = row; rr <= row + props->CellSpanY; ++rr) {
    for (int cc = col; cc <= col + props->CellSpanX; ++cc) file_.SetCellFormat(rr, cc, xf);
  }
}

// The look of a cell as the grid shows it, over its start format: font, fill, rotation,
// protection, alignment and the grid's float format.
void TSheetExport::Appearance(int grid_col, int grid_row, const TCellProperties* props,
                              TXlsFormat& format) {
  TCellDisplay display = grid_.CellDisplay(grid_col, grid_row);
  if (grid_.IsFixed(grid_col, grid_row) && props == nullptr) {
    display.Color = grid_.FixedGradientTo != clNone ? grid_.FixedGradientTo : grid_.FixedColor;
  }
  TXlsFont& font = format.Font;
  font.ColorIndex = palette_->Match(display.Font.Color);
  font.Size20 = FontSize20(display.Font);
  font.Name = display.Font.Name;
  const auto set_style = [&font](uint8_t flag, bool on) {
    font.Style = on ? (font.Style | flag) : (font.Style & ~flag);
  };
  set_style(flsBold, display.Font.Bold);
  set_style(flsItalic, display.Font.Italic);
  set_style(flsStrikeOut, display.Font.StrikeOut);
  font.Underline = display.Font.Underline ? fu_Single : fu_None;
  if ((ResolveColor(display.Color) & 0xFFFFFF) == clWhite) {
    format.FillPattern.Pattern = 1;
  } else {
    format.FillPattern.Pattern = 2;
    format.FillPattern.FgColorIndex = palette_->Match(display.Color);
  }
  if (const std::optional<int> angle = grid_.CellRotation(grid_col, grid_row)) {
    if (const std::optional<uint8_t> rotation = RotationForAngle(*angle)) {
      format.Rotation = *rotation;
    }
  }
  if (options_.ExportReadonlyCellsAsLocked) format.Locked = grid_.ReadOnly(grid_col, grid_row);
  switch (display.HAlign) {
    case taLeftJustify:
      format.HAlignment = fha_left;
      break;
    case taRightJustify:
      format.HAlignment = fha_right;
      break;
    case taCenter:
      format.HAlignment = fha_center;
      break;
    default:
      format.HAlignment = fha_general;
      break;
  }
  switch (display.VAlign) {
    case vtaTop:
      format.VAlignment = fva_top;
      break;
    case vtaCenter:
      format.VAlignment = fva_center;
      break;
    default:
      format.VAlignment = fva_bottom;
      break;
  }
  if (grid_.NumberFormatMode == nfmSpreadsheet) {
    std::u16string float_format = grid_.FloatFormat;
    if (grid_.OnGetFloatFormat) grid_.OnGetFloatFormat(grid_col, grid_row, float_format);
    if (!float_format.empty()) format.Format = float_format;
  }
}

namespace {

// Characters that let the text cleaning, the line-break test or the link test find something:
// CR, LF, "<" and ":".
constexpr uint64_t kNoticedChars =
    (uint64_t{1} << u'\r') | (uint64_t{1} << u'\n') | (uint64_t{1} << u'<') | (uint64_t{1} << u':');

struct TTextFacts {
  bool LineBreak = false;  // CR or LF
  bool Tag = false;        // "<"
  bool Colon = false;
};

// Whether the text holds "://" or "mailto:": looked for at its colons only.
bool HasLinkMark(std::u16string_view text) {
  constexpr std::u16string_view kMailto = u"mailto";
  for (size_t at = text.find(u':'); at != text.npos; at = text.find(u':', at + 1)) {
    if (text.substr(at + 1, 2) == u"//") return true;
    if (at >= kMailto.size() && text.substr(at - kMailto.size(), kMailto.size()) == kMailto) {
      return true;
    }
  }
  return false;
}

TTextFacts LookAtText(std::u16string_view text) {
  // Without a branch per character: one beyond 63 sets no bit.
  uint64_t seen = 0;
  for (char16_t c : text) seen |= (uint64_t{c < 64} << (c & 63));
  seen &= kNoticedChars;
  TTextFacts facts;
  facts.LineBreak = (seen & ((uint64_t{1} << u'\r') | (uint64_t{1} << u'\n'))) != 0;
  facts.Tag = (seen & (uint64_t{1} << u'<')) != 0;
  facts.Colon = (seen & (uint64_t{1} << u':')) != 0;
  return facts;
}

}  // namespace

void TSheetExport::Cell(int r, int c, int grid_col, int grid_row, int row, int col) {
  // 1. Merged blocks: the block is merged at its base cell; its other cells are not written.
  // Most grids have no cell properties or styles at all: then no cell is looked up.
  const TCellProperties* props =
      grid_.HasAnyCellProperties() ? grid_.CellProperties(grid_col, grid_row) : nullptr;
  int span_x = 0;
  if (props != nullptr) {
    if (!props->IsBaseCell) return;
    if (props->CellSpanX > 0 || props->CellSpanY > 0) {
      file_.MergeCells(row, col, row + props->CellSpanY, col + props->CellSpanX);
      span_x = props->CellSpanX;
    }
  }

  // 2. The format as the grid shows the cell: font, borders, fill and rotation.
  // The format is a member reused from cell to cell, so that its strings keep their capacity.
  TXlsFormat& format = format_;
  const int start_xf = StartFormatIndex(row, col);
  if (props == nullptr && !grid_handlers_ && !grid_.OnGetFloatFormat &&
      !(grid_.HasAnyCellStyle() && grid_.HasCellStyle(grid_col, grid_row))) {
    const uint8_t column_kind = column_kinds_[static_cast<size_t>(c - owner_.GridStartCol())];
    const bool fixed = footer_row_ || (column_kind & kFooter) != 0;
    const TPlainKind kind{start_xf, fixed || header_row_ || (column_kind & kHeader) != 0, fixed};
    if (!(kind == plain_kind_)) {
      plain_format_ = FormatAt(start_xf);
      Appearance(grid_col, grid_row, nullptr, plain_format_);
      plain_kind_ = kind;
      ++plain_version_;
      format_is_plain_ = false;
    }
    if (format_is_plain_) {
      format.Borders = plain_format_.Borders;
      format.WrapText = plain_format_.WrapText;
      format.Font.Underline = plain_format_.Font.Underline;
      format.Font.ColorIndex = plain_format_.Font.ColorIndex;
    } else {
      format = plain_format_;
      format_is_plain_ = true;
    }
    if (hard_borders_) {
      Borders(c, span_x, TCellBorders{}, format);
    } else {
      // No side of its own: the cell only takes the borders its neighbours left it.
      TBorderTrack& here = borders_[static_cast<size_t>(c)];
      if (here.HasBottom) format.Borders.Top = {fbs_Thin, here.BottomColor};
      if (here.HasRight) format.Borders.Left = {fbs_Thin, here.RightColor};
      here.HasBottom = false;
      borders_[static_cast<size_t>(c) + 1].HasRight = false;
    }
  } else {
    format_is_plain_ = false;
    format = FormatAt(start_xf);
    Appearance(grid_col, grid_row, props, format);
    Borders(c, span_x, grid_.CellBorders(grid_col, grid_row), format);
  }
  TXlsFont& font = format.Font;

  // 3-9. The text, cleaned; the formula text is the cleaned text. A text that none of the
  // cleaning steps, links or handlers can change is used as the grid holds it.
  // A handler may change the grid, and with it the text the grid holds: it is read from a copy.
  std::u16string_view raw = grid_.Cells(grid_col, grid_row);
  if (grid_handlers_) raw = raw_.assign(raw);
  const TTextFacts facts = LookAtText(raw);
  const bool rtf = !options_.ExportRawRTF && !raw.empty() && raw[0] == u'{' && IsRtfText(raw);
  const bool link = facts.Colon && options_.ExportHyperlinks != hleNone && HasLinkMark(raw);
  std::u16string_view text = raw;
  std::u16string_view formula = raw;
  if (!facts.Tag && !link && !rtf && !grid_handlers_ &&
      !(facts.LineBreak && raw.find(u'\r') != raw.npos)) {
    if (facts.LineBreak || (grid_.WordWrap && options_.ExportWordWrapped)) format.WrapText = true;
  } else {
    if (rtf) {
      text_ = RtfToText(raw);
    } else {
      text_.assign(raw);
    }
    NormalizeLineBreaks(text_);
    // The formula text is the cleaned text; it is kept apart only when it may be needed.
    const bool keep_formula = text_.starts_with(u'=') || owner_.OnGetCellFormula;
    if (keep_formula) {
      formula_.assign(text_);
    } else {
      formula_.clear();
    }
    if (owner_.OnGetCellFormula) {
      owner_.OnGetCellFormula(grid_, grid_col, grid_row, text_, formula_);
    }
    if (!options_.ExportHTMLTags) ReplaceBrTags(text_);
    if (text_.find(u'\n') != std::u16string::npos || (grid_.WordWrap && options_.ExportWordWrapped))
      format.WrapText = true;
    if (!options_.ExportHTMLTags && text_.find(u"</") != std::u16string::npos)
      text_ = HtmlToText(text_);

    // 10. Links.
    if (link) {
      font.Underline = fu_Single;
      font.ColorIndex = palette_->Match(grid_.URLColor);
      const TGridLink link = grid_.ExtractLink(raw);
      if (!link.Address.empty()) {
        if (!link.Description.empty()) text_ = link.Description;
        THyperLink hyperlink;
        hyperlink.LinkType = link.Address.starts_with(u"file://") ? hl_LocalFile : hl_URL;
        hyperlink.Description = link.Description;
        hyperlink.Text = link.Address;
        if (pipe_ != nullptr) {
          pipe_->AddOther([this, row, col, hyperlink] {
            file_.AddHyperLink(TXlsCellRange{col, row, col, row}, hyperlink);
          });
        } else {
          file_.AddHyperLink(TXlsCellRange{col, row, col, row}, hyperlink);
        }
      }
    }

    // 11-12.
    if (owner_.OnCellFormat) {
      owner_.OnCellFormat(grid_, grid_col, grid_row, col, row, text_, format);
      format_is_plain_ = false;
    }
    text = text_;
    formula = formula_;
  }
  bool as_string = !options_.ExportCellFormats;
  if (owner_.OnExportColumnFormat) {
    owner_.OnExportColumnFormat(owner_, grid_col, grid_row, col, row, text_, as_string);
  }

  // 13-14. The value.
  const bool is_formula = options_.ExportFormulas && formula.starts_with(u'=');
  if (!is_formula && text.size() > kMaxCellTextLength) [[unlikely]] {
    RefuseLongText(row, col, text.size());
  }
  if (!as_string) {
    // The owner's formats, copied only for a handler that may change them.
    std::u16string_view date_format = owner_.DateFormat;
    std::u16string_view time_format = owner_.TimeFormat;
    if (owner_.OnDateTimeFormat) {
      date_format_.assign(owner_.DateFormat);
      time_format_.assign(owner_.TimeFormat);
      owner_.OnDateTimeFormat(grid_, grid_col, grid_row, col, row, text_, date_format_,
                              time_format_);
      date_format = date_format_;
      time_format = time_format_;
    }
    if (is_formula) {
      if (pipe_ != nullptr) {
        // Formats are added where the cells are stored, in the order of the cells.
        pipe_->AddOther([this, row, col, format, formula = std::u16string(formula)] {
          StoreFormula(row, col, formula);
          file_.SetCellFormat(row, col, file_.AddFormat(format));
        });
      } else {
        StoreFormula(row, col, formula);
        if (options_.ExportCellProperties) file_.SetCellFormat(row, col, file_.AddFormat(format));
      }
    } else if (options_.ExportCellProperties) {
      if (format_is_plain_) {
        const TMemoKey key{plain_version_, format.Borders, format.WrapText, format.Font.Underline,
                           format.Font.ColorIndex};
        if (!(key == memo_key_)) {
          NewMemo(format);
          memo_key_ = key;
        }
      } else {
        NewMemo(format);
        memo_key_.PlainVersion = -1;
      }
      if (pipe_ != nullptr) {
        // The text is typed here; its format is found where it is stored.
        const TTypedText typed = TypeCellText(text, typing_locale_, date_format, time_format);
        const TTextType type{typed.Kind, typed.Number, typed.Boolean,
                             typed.NumberFormat ? KeepNumberFormat(*typed.NumberFormat) : nullptr};
        if (text.data() != raw.data()) {
          // A text the walk cleaned lives in a member that the next cell reuses: the cell takes
          // a copy of its own.
          pipe_->AddOther([this, row, col, type, own = std::u16string(text)] {
            StoreCell(row, col, own, type);
          });
        } else {
          pipe_->Add(row, col, type, text);
        }
      } else if (format_is_plain_) {
        file_.SetCellString(row, col, text, format, memo_, date_format, time_format);
      } else {
        file_.SetCellString(row, col, text, format, date_format, time_format);
      }
    } else {
      const TXlsFormat& current = FormatAt(StartFormatIndex(row, col));
      file_.SetCellString(row, col, text, current, date_format, time_format);
    }
    if (props != nullptr) FormatMergedBlock(props, row, col);
  } else {
    if (is_formula) {
      StoreFormula(row, col, formula);
    } else {
      file_.SetCellValue(row, col, TXlsValue(std::u16string(text)));
    }
    if (options_.ExportCellProperties) {
      file_.SetCellFormat(row, col, file_.AddFormat(format));
      if (props != nullptr) FormatMergedBlock(props, row, col);
    }
  }

  // 15-16. Cell pictures and comments would be added here (AddImage, SetCellComment); the
  // workbook adapter does not write drawing objects, and a grid loaded from CSV holds neither.

  // 17.
  if (owner_.OnProgress) {
    owner_.OnProgress(owner_, sheet_num_, sheet_tot_, r - owner_.GridStartRow(),
                      row_end_ - 1 - owner_.GridStartRow());
  }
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

void TGridXlsExport::AppendChartSheets(TXLSFile& file, const TDataGrid* grid) const {
  if (grid != nullptr) {
    AppendChartSheet(file, file.FActiveSheet, *grid, *this);
    return;
  }
  // From the last sheet back, so that each chart leaves the numbers of the sheets before it.
  for (int i = grid_workbook_->SheetCount(); i >= 1; --i) {
    AppendChartSheet(file, i, grid_workbook_->Grid(i - 1), *this);
  }
}

bool TGridXlsExport::XLSExport(const std::string& FileName, std::u16string_view SheetName,
                               int SheetPos, int SelectSheet, TInsertInSheet InsertInSheet) {
  TDataGrid* grid = grid_workbook_ != nullptr ? grid_workbook_->ActiveGrid() : grid_;
  if (grid == nullptr) RaiseError("%s", msg::kNoGridAssigned);
  last_sheet_name_.clear();
  last_into_existing_ = false;

  // Another program reading, changing and writing back the same workbook waits its turn.
  const TWorkbookLock lock(FileName);
  // The target is never deleted up front: a replaced file goes only when the new one is
  // complete, and a failed export leaves it as it was.
  std::error_code error;
  const bool exists = std::filesystem::exists(FileName, error);
  bool replace = false;
  if (exists) {
    if (Options.ExportOverwrite == omAlways) {
      replace = true;
    } else if (Options.ExportOverwrite == omWarn) {
      if (!OnOverwriteQuestion ||
          !OnOverwriteQuestion(OverwriteQuestion(Options.ExportOverwriteMessage, FileName))) {
        return false;
      }
      replace = true;
    }
  }
  const bool multi_sheet = grid_workbook_ != nullptr && SheetName.empty() && SheetPos == -1;

  // Texts written in the data's own convention are read with it; the number formats written
  // stay the user's.
  std::optional<TLocaleSettings> typing_locale;
  if (DataLocale) typing_locale = DataTypingLocale(GetLocaleSettings(), *DataLocale);
  std::unique_ptr<TXLSFile> file =
      adapter_ != nullptr ? adapter_->GetWorkbook() : std::make_unique<TXLSFile>();
  file->FTypingLocale = typing_locale ? &*typing_locale : nullptr;
  file->Connect();
  bool opened = false;
  bool empty_sheet = true;  // the sheet written is new or cleared
  {
    // Closes the workbook object on every way out; its own errors then do not matter.
    struct TCloser {
      TXLSFile& File;
      ~TCloser() {
        try {
          File.CloseFile();
          // Freeing a sheet of many cells takes a while that the caller need not wait for.
          File.DisconnectInBackground();
        } catch (...) {
        }
      }
    } closer{*file};

    if (multi_sheet) {
      const int count = grid_workbook_->SheetCount();
      file->NewFile(count);
      // Temporary names, so that naming the sheets after the grids cannot clash on the way.
      for (int i = 1; i <= count; ++i) {
        file->SetActiveSheet(i);
        file->SetActiveSheetName(u"_xx_@" + Number(i) + u"__" + Number(i));
      }
    } else if (exists && !replace) {
      file->OpenFile(FileName);
      opened = true;
      int found = 0;
      for (int i = 1; i <= file->SheetCount() && found == 0; ++i) {
        file->SetActiveSheet(i);
        if (!SheetName.empty() && SameTextNoCase(file->GetActiveSheetName(), SheetName)) found = i;
      }
      if (found > 0) {
        file->SetActiveSheet(found);
        const bool rows = InsertInSheet == InsertInSheet_InsertRows ||
                          InsertInSheet == InsertInSheet_InsertRowsExceptFirstAndSecond;
        const bool cols = InsertInSheet == InsertInSheet_InsertCols ||
                          InsertInSheet == InsertInSheet_InsertColsExceptFirstAndSecond;
        if (InsertInSheet == InsertInSheet_Clear) {
          file->ClearSheet();
        } else {
          empty_sheet = false;
        }
        if (rows || cols) {
          const int k = (InsertInSheet == InsertInSheet_InsertRowsExceptFirstAndSecond ||
                         InsertInSheet == InsertInSheet_InsertColsExceptFirstAndSecond)
                            ? 1
                            : 0;
          const int count =
              rows ? grid->RowCount() + (Options.ExportHiddenRows ? grid->NumHiddenRows() : 0) -
                         grid_start_row_ - 2 * k
                   : grid->ColCount() +
                         (Options.ExportHiddenColumns ? grid->NumHiddenColumns() : 0) -
                         grid_start_col_ - 2 * k;
          // The workbook model cannot insert rows or columns into a sheet.
          if (count > 0) RaiseError("%s", msg::kInsertInSheetNotSupported);
        }
      } else {
        const int sheets = file->SheetCount();
        const int position = SheetPos >= 1 && SheetPos <= sheets ? SheetPos : sheets + 1;
        file->InsertAndCopySheets(-1, position, 1);
        file->SetActiveSheet(position);
      }
    } else {
      file->NewFile(1);
    }

    if (multi_sheet) {
      TGridWorkbook& book = *grid_workbook_;
      struct TActiveRestorer {
        TGridWorkbook& Book;
        int Active;
        ~TActiveRestorer() {
          if (Active >= 0) Book.SetActiveSheet(Active);
        }
      } restorer{book, book.ActiveSheet()};
      const int count = book.SheetCount();
      for (int i = 1; i <= count; ++i) {
        file->SetActiveSheet(i);
        book.SetActiveSheet(i - 1);
        TSheetExport(*this, *file, book.Grid(i - 1), i, count, true, book.SheetName(i - 1),
                     FileName)
            .Run();
        file->SetActiveSheetName(book.SheetName(i - 1));
      }
    } else {
      TSheetExport(*this, *file, *grid, 1, 1, empty_sheet,
                   SheetName.empty() ? file->GetActiveSheetName() : std::u16string(SheetName),
                   FileName)
          .Run();
    }

    if (!SheetName.empty()) file->SetActiveSheetName(SheetName);
    const std::u16string written_sheet = file->GetActiveSheetName();
    if (Options.ExportChartSheet) AppendChartSheets(*file, multi_sheet ? nullptr : grid);
    file->SelectSheet(VisibleSheet(*file, SelectSheet));
    // The file this export read, one the policy lets it replace, or one a workbook of all the
    // grids replaces, is replaced whole by the save; a file that appeared meanwhile is refused.
    if (exists && (opened || replace || multi_sheet)) file->AllowOverwritingFiles = true;
    file->Save(FileName);
    last_sheet_name_ = written_sheet;
    last_into_existing_ = opened;
  }
  file.reset();
  if (Options.ExportShowInExcel && OpenFile) OpenFile(FileName);
  return true;
}

}  // namespace quarvel
