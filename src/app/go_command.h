#pragma once

// TGoCommand: the program's one job, without any GUI. Fills the date range and the term into the
// selected link's URL template, downloads the answer, keeps it as data.tmp, loads that into the
// grid as comma-separated values and exports the grid to "<link>_<first>-<last>_<term>.xls".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "grid/data_grid.h"
#include "gridexport/grid_xls_export.h"
#include "net/http_client.h"

namespace quarvel {

/// Where the Go command's download comes from.
class TUrlFetcher {
 public:
  virtual ~TUrlFetcher() = default;
  /// Writes the body of the answer to `url` into `body` (emptied first); raises on failure,
  /// leaving in `body` what arrived before it.
  virtual void Get(const std::string& url, std::vector<uint8_t>& body) = 0;
};

/// The real download: a THttpClient, kept (with its cookies) for the fetcher's life.
class THttpFetcher : public TUrlFetcher {
 public:
  void Get(const std::string& url, std::vector<uint8_t>& body) override;
  THttpClient& Client() { return client_; }

 private:
  THttpClient client_;
};

/// What the window hands to one Go.
struct TGoInputs {
  /// The whole selected line of the link list; none when nothing is selected.
  std::optional<std::u16string> SelectedLine;
  std::chrono::year_month_day FirstDay;
  std::chrono::year_month_day LastDay;
  std::u16string Term;
};

/// What one Go did, for the caller to show.
struct TGoResult {
  std::string RequestUrl;
  /// The request failed; the command went on with the bytes that had arrived.
  bool DownloadFailed = false;
  std::string DownloadError;
  /// The workbook written, as given to the export (relative to the working folder when that
  /// is empty).
  std::string WorkbookPath;
  /// XLSExport's result.
  bool Exported = false;
};

/// "yyyymmdd".
std::string FormatDay(const std::chrono::year_month_day& day);
/// `Template` with its first "#DATE" replaced by "<first>-<last>", then the first "#TERM" of the
/// result by `Term`.
std::u16string FillUrlTemplate(std::u16string_view Template, const std::u16string& DateRange,
                               const std::u16string& Term);
/// "<link name>_<first>-<last>_<term>.xls".
std::u16string WorkbookFileName(const TGoInputs& inputs);

/// The Go command on one grid.
class TGoCommand {
 public:
  /// Works on `grid`, which must outlive the command.
  explicit TGoCommand(TDataGrid& grid);
  TGoCommand(const TGoCommand&) = delete;
  TGoCommand& operator=(const TGoCommand&) = delete;

  /// Runs one Go. A failed download is reported in the result, not raised; a data.tmp that
  /// cannot be written, a reader error ("File is empty") or an export error is raised, and the
  /// later steps do not run.
  TGoResult Run(const TGoInputs& inputs);

  /// The download used from now on; null returns to the built-in HTTP client. Not owned.
  void SetFetcher(TUrlFetcher* fetcher) { fetcher_ = fetcher; }
  /// The built-in HTTP client (time-outs, progress handler).
  THttpClient& HttpClient() { return http_.Client(); }
  /// The export component; the window leaves its settings at their defaults.
  TGridXlsExport& Export() { return export_; }
  /// The body of the most recent download.
  const std::vector<uint8_t>& Response() const { return response_; }

  /// Folder of data.tmp and the workbook; empty: the current working directory.
  std::filesystem::path WorkingFolder;

  static constexpr const char* kDataFileName = "data.tmp";

 private:
  std::string InFolder(const std::string& name) const;

  TDataGrid& grid_;
  THttpFetcher http_;
  TUrlFetcher* fetcher_ = nullptr;
  TGridXlsExport export_;
  std::vector<uint8_t> response_;
};

}  // namespace quarvel
