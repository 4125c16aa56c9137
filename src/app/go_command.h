#pragma once

// TGoCommand: the program's one job, without any GUI. Fills the date range and the term into the
// selected link's URL template, downloads the answer, keeps it as data.tmp, loads that into an
// emptied grid as comma-separated values and exports the grid to
// "<link>_<first>-<last>_<term>.xls". A download that fails writes no workbook.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "grid/data_grid.h"
#include "gridexport/grid_xls_export.h"
#include "net/http_client.h"
#include "xls/adapter/locale_settings.h"

namespace quarvel {

/// The final status of an answer.
struct THttpStatus {
  long Code = 0;
  std::string Reason;  // "Not Found"; may be empty
  /// The answer's Content-Type ("text/csv; charset=utf-8"); may be empty.
  std::string ContentType;
};

/// Where the Go command's download comes from.
class TUrlFetcher {
 public:
  virtual ~TUrlFetcher() = default;
  /// Hands the body of the answer to `url` to `sink` as it arrives and returns its status;
  /// raises on failure with a reason that reads after the link's name ("the download was
  /// cancelled"), once `sink` has had what arrived before it.
  virtual THttpStatus Get(const std::string& url, const THttpClient::TBodySink& sink) = 0;
};

/// The real download: a THttpClient, kept (with its cookies) for the fetcher's life.
class THttpFetcher : public TUrlFetcher {
 public:
  THttpStatus Get(const std::string& url, const THttpClient::TBodySink& sink) override;
  THttpClient& Client() { return client_; }

 private:
  THttpClient client_;
};

/// The steps of one Go, in the order they run.
enum class TGoPhase { Download, Load, WaitForWorkbook, Export };

/// How far a Go is: `Done` of `Total` bytes received (Total -1 while unknown), rows read, or rows
/// of sheet `Sheet` of `SheetCount` written; nothing counted while waiting for the workbook.
struct TGoProgress {
  TGoPhase Phase = TGoPhase::Download;
  int64_t Done = 0;
  int64_t Total = -1;
  int Sheet = 0;
  int SheetCount = 0;
};

/// What the window hands to one Go.
struct TGoInputs {
  /// The whole selected line of the link list; none when nothing is selected.
  std::optional<std::u16string> SelectedLine;
  std::chrono::year_month_day FirstDay;
  std::chrono::year_month_day LastDay;
  std::u16string Term;
  /// Export from grid row 0 and column 0: the header line and the time column go to the sheet.
  bool WholeTable = false;
  /// Locale the data is written in ("en-US", "de_DE.UTF-8"), for this Go only; empty: field 3
  /// of the selected line, and without that the user's locale with the decimal separator the
  /// downloaded numbers show. "user": the user's locale as it is.
  std::string DataLocale;
  /// A line chart sheet of the value columns follows the data sheet.
  bool ChartSheet = false;
};

/// What one Go did, for the caller to show.
struct TGoResult {
  std::string RequestUrl;
  /// Field 1 of the selected line.
  std::u16string LinkName;
  /// The download failed (no link, no URL, a network error, a time-out, a cancel, an error
  /// status, an empty or too large answer, a web page instead of a table): data.tmp holds what
  /// arrived, the grid is unchanged and no workbook was written.
  bool DownloadFailed = false;
  /// The progress handler cancelled the Go: nothing after the step it was in happened and no
  /// workbook was written (a cancelled download is a failed one as well).
  bool Cancelled = false;
  /// Why, naming the link: "Station A: the server answered 404 Not Found".
  std::string DownloadError;
  /// The final HTTP status; 0 when no answer came.
  long HttpStatus = 0;
  /// The workbook, as given to the export (relative to the working folder when that is
  /// empty); set once the download succeeded.
  std::string WorkbookPath;
  /// XLSExport's result: the workbook was written.
  bool Exported = false;
  /// The sheet written, and whether it was added to a workbook that was already there.
  std::u16string SheetName;
  bool AppendedSheet = false;
  /// The sheets written (more than one when the table continued on further sheets, placed after
  /// `SheetName`; the last of them is `LastSheetName`) and the rows written, header rows apart.
  int SheetCount = 0;
  int RowCount = 0;
  std::u16string LastSheetName;
  /// The decimal separator the downloaded numbers were read with when the table showed one
  /// other than the user's ('.' or ','); 0 when the user's locale or a named data locale read
  /// them.
  char16_t DecimalSeparatorFromData = 0;
};

/// "yyyymmdd".
std::string FormatDay(const std::chrono::year_month_day& day);
/// `Template` with its first "#DATE" replaced by "<first>-<last>", then the first "#TERM" of the
/// result by `Term`.
std::u16string FillUrlTemplate(std::u16string_view Template, const std::u16string& DateRange,
                               const std::u16string& Term);
/// The locale the Go types the download's texts with: `inputs.DataLocale`, else field 3 of the
/// selected line; empty when neither names one.
std::string DataLocaleName(const TGoInputs& inputs);
/// The data locale name that keeps the user's locale and looks at no number of the download.
inline constexpr const char* kUserDataLocale = "user";
/// Rows of the download the Go looks at for the numbers' decimal separator.
inline constexpr int kDecimalScanRows = 10000;
/// "<link name>_<first>-<last>_<term>.xls".
std::u16string WorkbookFileName(const TGoInputs& inputs);

/// The Go command on one grid.
class TGoCommand {
 public:
  /// Works on `grid`, which must outlive the command; `locale` is the user's (the export's
  /// number formats, and how texts are read unless a data locale says otherwise). The export
  /// opens files with OpenWithDefaultProgram.
  TGoCommand(TDataGrid& grid, TLocaleSettings locale);
  TGoCommand(const TGoCommand&) = delete;
  TGoCommand& operator=(const TGoCommand&) = delete;

  /// Runs one Go. A failed download is reported in the result, not raised, and nothing after
  /// data.tmp happens; a data.tmp that cannot be written, a reader error ("File is empty") or
  /// an export error is raised, and the later steps do not run. An unknown data locale and a
  /// link name holding a "/" or being "." or ".." are refused before anything is downloaded. The
  /// grid is emptied and set back to its first size (5 columns, 10 rows) before the download is
  /// loaded. A Go that OnProgress cancels returns with `Cancelled` set, having written no
  /// workbook; cancelled while loading, it leaves the rows read so far in the grid.
  TGoResult Run(const TGoInputs& inputs);

  /// Called on the Go's thread as each step moves on (the export may call it from its second
  /// thread); returning false cancels the Go. Set, it also reads the download on one thread and
  /// waits for a workbook another program holds in steps it can cancel.
  std::function<bool(const TGoProgress&)> OnProgress;

  /// The download used from now on; null returns to the built-in HTTP client. Not owned.
  void SetFetcher(TUrlFetcher* fetcher) { fetcher_ = fetcher; }
  /// The built-in HTTP client (time-outs, progress handler). Its body limit is the largest CSV
  /// file the reader takes.
  THttpClient& HttpClient() { return http_.Client(); }
  /// The export component; the window leaves its other settings at their defaults.
  TGridXlsExport& Export() { return export_; }

  /// Folder of data.tmp and the workbook; empty: the current working directory.
  std::filesystem::path WorkingFolder;

  static constexpr const char* kDataFileName = "data.tmp";
  /// The window grid's size before the first load.
  static constexpr int kInitialColCount = 5;
  static constexpr int kInitialRowCount = 10;

 private:
  std::string InFolder(const std::string& name) const;
  /// Reports to OnProgress; false once the Go is cancelled (and ever after in this Go).
  bool Report(const TGoProgress& progress);
  /// Waits, cancellably, until no other program holds the workbook `path`.
  void WaitForWorkbook(const std::string& path);

  std::atomic<bool> cancelled_ = false;

  TDataGrid& grid_;
  THttpFetcher http_;
  TUrlFetcher* fetcher_ = nullptr;
  TGridXlsExport export_;
};

}  // namespace quarvel
