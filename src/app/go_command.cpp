#include "app/go_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>
#include <utility>

#include "app/default_program.h"
#include "app/link_list.h"
#include "common/error.h"
#include "common/message_excerpt.h"
#include "common/messages.h"
#include "common/stream.h"
#include "common/utf.h"
#include "csvimport/csv_reader.h"
#include "gridexport/sheet_rows.h"
#include "net/web_page.h"
#include "xls/adapter/decimal_convention.h"
#include "xls/adapter/locale_settings.h"

namespace quarvel {
namespace {

// Replaces the first occurrence of `placeholder`, matched exactly.
std::u16string ReplaceFirst(std::u16string text, std::u16string_view placeholder,
                            std::u16string_view value) {
  const size_t at = text.find(placeholder);
  if (at != std::u16string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

std::u16string SelectedField(const TGoInputs& inputs, uint8_t index) {
  return inputs.SelectedLine ? ExtractField(*inputs.SelectedLine, index, kLinkSeparator)
                             : std::u16string();
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::u16string DateRangeText(const TGoInputs& inputs) {
  return Utf8ToUtf16(FormatDay(inputs.FirstDay) + "-" + FormatDay(inputs.LastDay));
}

bool IsUserDataLocale(std::string_view name) {
  constexpr std::string_view user = kUserDataLocale;
  if (name.size() != user.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if ((name[i] | 0x20) != user[i]) return false;
  }
  return true;
}

// The decimal separator the cells the export types show, from the first rows of the table
// (kDecimalScanRows); 0 when they show none, or both.
char16_t DecimalSeparatorOfTable(const TDataGrid& grid, int first_row, int first_col) {
  TDecimalConventionScan scan;
  const int last_row = std::min(grid.RowCount(), first_row + kDecimalScanRows);
  for (int row = first_row; row < last_row; ++row) {
    for (int col = first_col; col < grid.ColCount(); ++col) scan.Add(grid.Cells(col, row));
  }
  return scan.DecimalSeparator();
}

// Lines of a download, the last one counted also without its line break.
int64_t LineCount(const std::vector<uint8_t>& body) {
  const auto breaks = std::count(body.begin(), body.end(), uint8_t{'\n'});
  return breaks + (body.empty() || body.back() == '\n' ? 0 : 1);
}

// Sets a handler (when given a slot) until Release or the end of the object's life, and takes it
// away again on every way out.
template <typename Handler>
class TScopedHandler {
 public:
  TScopedHandler(Handler* slot, Handler handler) : slot_(slot) {
    if (slot_ != nullptr) *slot_ = std::move(handler);
  }
  ~TScopedHandler() { Release(); }
  TScopedHandler(const TScopedHandler&) = delete;
  TScopedHandler& operator=(const TScopedHandler&) = delete;
  void Release() {
    if (slot_ != nullptr) *slot_ = nullptr;
    slot_ = nullptr;
  }

 private:
  Handler* slot_;
};

// The grid row after the last of each sheet the export spreads the rows from `start` over; empty
// when the export refuses the table (it says why itself).
std::vector<int> SheetEnds(const TDataGrid& grid, const TGridXlsExport& exporter, int start,
                           const std::string& file_name) {
  std::vector<int> ends;
  try {
    const TSheetRowsPlan plan =
        PlanSheetRows(grid, start, grid.RowCount(), false, exporter.XlsStartRow(),
                      exporter.Options.ExportContinuationSheets, file_name);
    for (const TSheetRows& sheet : plan.Sheets) {
      int end = 0;
      for (const TGridRowSpan& span : sheet.Spans) end = std::max(end, span.End);
      ends.push_back(end);
    }
  } catch (const std::exception&) {
    ends.clear();
  }
  return ends;
}

// How often a cancellable wait for a workbook looks again, and how long it waits in all: as long
// as the export itself would.
constexpr auto kWorkbookPoll = std::chrono::milliseconds(50);
constexpr auto kWorkbookWait = std::chrono::seconds(10);
// Rows written between two reports of the export.
constexpr int kExportReportRows = 256;

}  // namespace

THttpStatus THttpFetcher::Get(const std::string& url, const THttpClient::TBodySink& sink) {
  const long code = client_.Get(url, sink);
  return THttpStatus{code, client_.ReasonPhrase(), client_.ContentType()};
}

std::string FormatDay(const std::chrono::year_month_day& day) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

std::u16string FillUrlTemplate(std::u16string_view Template, const std::u16string& DateRange,
                               const std::u16string& Term) {
  return ReplaceFirst(ReplaceFirst(std::u16string(Template), u"#DATE", DateRange), u"#TERM", Term);
}

std::string DataLocaleName(const TGoInputs& inputs) {
  if (!inputs.DataLocale.empty()) return inputs.DataLocale;
  return Utf16ToUtf8(SelectedField(inputs, 3));
}

std::u16string WorkbookFileName(const TGoInputs& inputs) {
  return SelectedField(inputs, 1) + u"_" + DateRangeText(inputs) + u"_" + inputs.Term + u".xls";
}

TGoCommand::TGoCommand(TDataGrid& grid, TLocaleSettings locale) : grid_(grid) {
  export_.SetGrid(&grid_);
  export_.Locale = std::move(locale);
  export_.OpenFile = OpenWithDefaultProgram;
  // A series longer than a sheet goes on on further sheets rather than failing after the
  // whole download.
  export_.Options.ExportContinuationSheets = true;
  http_.Client().MaxBodySize = kMaxCsvFileSize;
}

bool TGoCommand::Report(const TGoProgress& progress) {
  if (cancelled_) return false;
  if (OnProgress && !OnProgress(progress)) cancelled_ = true;
  return !cancelled_;
}

void TGoCommand::WaitForWorkbook(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kWorkbookWait;
  for (;;) {
    try {
      const TWorkbookLock probe(path, std::chrono::milliseconds(0));
      return;  // free now; the export takes it for itself
    } catch (const EQuarvelError&) {
      if (std::chrono::steady_clock::now() >= deadline) {
        RaiseError(msg::kWorkbookInUse, path.c_str(),
                   static_cast<long long>(std::chrono::seconds(kWorkbookWait).count()));
      }
    }
    if (!Report(TGoProgress{TGoPhase::WaitForWorkbook})) return;
    std::this_thread::sleep_for(kWorkbookPoll);
  }
}

std::string TGoCommand::InFolder(const std::string& name) const {
  return WorkingFolder.empty() ? name : (WorkingFolder / name).string();
}

TGoResult TGoCommand::Run(const TGoInputs& inputs) {
  TGoResult result;
  cancelled_ = false;
  const bool reporting = static_cast<bool>(OnProgress);
  result.LinkName = SelectedField(inputs, 1);
  const std::u16string url_template = SelectedField(inputs, 2);
  result.RequestUrl =
      Utf16ToUtf8(FillUrlTemplate(url_template, DateRangeText(inputs), inputs.Term));
  const std::string link = MessageExcerpt(result.LinkName);  // as the messages quote it
  // The workbook is named after the link; a separator would put it elsewhere ("../x", "/dev/x"),
  // and the names of the folder and its parent would make a hidden "._...xls".
  if (result.LinkName.find(u'/') != std::u16string::npos) {
    RaiseError(msg::kLinkNameIsAPath, link.c_str());
  }
  if (result.LinkName == u"." || result.LinkName == u"..") {
    RaiseError(msg::kLinkNameIsADot, link.c_str());
  }
  const std::string locale_name = DataLocaleName(inputs);
  const bool user_locale_only = IsUserDataLocale(locale_name);
  std::optional<TLocaleSettings> data_locale;
  if (!locale_name.empty() && !user_locale_only) data_locale = LocaleFromName(locale_name);

  // The answer goes to disk as it arrives, into a file beside data.tmp that replaces it whole
  // when the transfer has ended, also after a failure (what arrived is kept for diagnosis). The
  // grid is loaded from this Go's own bytes, read back before the rename, so that another Go in
  // the same folder cannot mix its download into this one.
  std::string failure;
  std::vector<uint8_t> body;
  const std::string data_file = InFolder(kDataFileName);
  WriteFileAtomically(data_file, [&](TStream& out) {
    if (!inputs.SelectedLine) {
      failure = msg::kNoLinkSelected;
      return;
    }
    if (url_template.empty()) {
      failure = FormatText(msg::kGoFailed, link.c_str(), msg::kLinkHasNoUrl);
      return;
    }
    TUrlFetcher& fetcher = fetcher_ != nullptr ? *fetcher_ : http_;
    std::string content_type;
    // The client asks between the pieces too, so that a server that sends nothing is left at once.
    int64_t total = -1;
    const TScopedHandler<THttpClient::TProgressHandler> client_progress(
        reporting && &fetcher == &http_ ? &http_.Client().OnProgress : nullptr,
        [this, &total](int64_t received, int64_t size) {
          total = size;
          return Report(TGoProgress{TGoPhase::Download, received, size});
        });
    try {
      const THttpStatus status =
          fetcher.Get(result.RequestUrl, [&](const uint8_t* data, size_t size) {
            out.Write(data, size);
            if (reporting && !Report(TGoProgress{TGoPhase::Download, out.Size(), total})) {
              RaiseError("%s", msg::kDownloadCancelled);
            }
          });
      result.HttpStatus = status.Code;
      content_type = status.ContentType;
      if (status.Code >= 400) {
        const std::string answer =
            FormatText(msg::kServerAnswered, status.Code, status.Reason.c_str());
        failure = FormatText(msg::kGoFailed, link.c_str(), TrimRight(answer).c_str());
      } else if (out.Size() == 0) {
        failure = FormatText(msg::kGoFailed, link.c_str(), msg::kServerSentNothing);
      }
    } catch (const std::exception& e) {
      failure = FormatText(msg::kGoFailed, link.c_str(), e.what());
    }
    if (failure.empty()) {
      body.resize(static_cast<size_t>(out.Size()));
      out.Seek(0);
      out.Read(body.data(), body.size());
      out.Seek(static_cast<int64_t>(body.size()));
      // A login form or an error page sent with a success status is no table.
      if (IsWebPage(content_type, body)) {
        const std::string title = WebPageTitle(body);
        const std::string reason = title.empty()
                                       ? std::string(msg::kServerSentWebPage)
                                       : FormatText(msg::kServerSentTitledWebPage, title.c_str());
        failure = FormatText(msg::kGoFailed, link.c_str(), reason.c_str());
        body = std::vector<uint8_t>();
      }
    }
  });
  if (!failure.empty()) {
    result.DownloadFailed = true;
    result.Cancelled = cancelled_;
    result.DownloadError = failure;
    return result;
  }
  if (!Report(TGoProgress{TGoPhase::Load, 0, LineCount(body)})) {
    result.Cancelled = true;
    return result;
  }

  // No cell of an earlier download may reach this workbook.
  grid_.BeginUpdate();
  grid_.ClearCells();
  grid_.SetColCount(kInitialColCount);
  grid_.SetRowCount(kInitialRowCount);
  grid_.EndUpdate();
  grid_.Delimiter = u',';
  // The reader's progress comes in hundredths of the lines; a cancel leaves it by an exception,
  // with the grid holding the rows read so far.
  TScopedHandler<TDataGrid::TFileProgressEvent> load_progress(
      reporting ? &grid_.OnFileProgress : nullptr,
      [this, lines = LineCount(body)](int16_t percent) {
        if (!Report(TGoProgress{TGoPhase::Load, lines * percent / 100, lines})) {
          RaiseError("%s", msg::kGoCancelled);
        }
      });
  try {
    LoadFromCSVBytes(grid_, body, -1, -1, kDataFileName);
  } catch (...) {
    if (!cancelled_) throw;
    result.Cancelled = true;
    return result;
  }
  load_progress.Release();
  body = std::vector<uint8_t>();

  const int start = inputs.WholeTable ? 0 : 1;
  // Data servers mostly write decimal points whatever the user's locale: a link that names no
  // locale is read with the decimal separator its numbers show, when they show one clearly.
  // Only the separators change; dates, currency and the number formats written stay the user's.
  if (locale_name.empty()) {
    const TLocaleSettings user = export_.Locale ? *export_.Locale : LocaleFromEnvironment();
    const char16_t decimal = DecimalSeparatorOfTable(grid_, start, start);
    if (decimal != 0 && decimal != user.DecimalSeparator) {
      data_locale = WithDecimalSeparator(user, decimal);
      result.DecimalSeparatorFromData = decimal;
    }
  }
  export_.DataLocale = data_locale;
  export_.SetGridStartRow(start);
  export_.SetGridStartCol(start);
  export_.Options.ExportChartSheet = inputs.ChartSheet;
  result.WorkbookPath = InFolder(Utf16ToUtf8(WorkbookFileName(inputs)));
  // The table is whole: the export begins, once no other program holds the workbook.
  if (!Report(TGoProgress{TGoPhase::Export})) {
    result.Cancelled = true;
    return result;
  }
  if (reporting) WaitForWorkbook(result.WorkbookPath);
  // The export's report comes for every cell: it is passed on every few rows and when the sheet
  // changes. A cancel raises inside the export, before its file is saved.
  // The export counts the rows of the whole table; the sheet a row goes to, when the table
  // continues on further sheets, comes from the export's own plan of them.
  const TScopedHandler<TGridXlsExport::TProgressEvent> export_progress(
      reporting ? &export_.OnProgress : nullptr,
      [this, start,
       sheet_ends =
           reporting ? SheetEnds(grid_, export_, start, result.WorkbookPath) : std::vector<int>(),
       last_sheet = 0, last_row = -kExportReportRows](TGridXlsExport&, int sheet, int sheets,
                                                      int row, int rows) mutable {
        if (sheets == 1 && sheet_ends.size() > 1) {
          const auto after = std::upper_bound(sheet_ends.begin(), sheet_ends.end(), start + row);
          sheet = static_cast<int>(
              std::min(after - sheet_ends.begin(), std::ssize(sheet_ends) - 1) + 1);
          sheets = static_cast<int>(sheet_ends.size());
        }
        if (sheet == last_sheet && row - last_row < kExportReportRows && row != rows) return;
        last_sheet = sheet;
        last_row = row;
        if (!Report(TGoProgress{TGoPhase::Export, row, rows, sheet, sheets})) {
          RaiseError("%s", msg::kGoCancelled);
        }
      });
  try {
    if (!cancelled_) {
      result.Exported = export_.XLSExport(result.WorkbookPath, u"", -1, 1, InsertInSheet_Clear);
    }
  } catch (...) {
    if (!cancelled_) throw;
  }
  if (cancelled_) {
    result.Cancelled = true;
    return result;
  }
  if (result.Exported) {
    result.SheetName = export_.LastSheetName();
    result.AppendedSheet = export_.LastIntoExistingFile();
    result.SheetCount = export_.LastSheetCount();
    result.RowCount = export_.LastRowCount();
    result.LastSheetName = export_.LastWrittenSheetName();
  }
  return result;
}

}  // namespace quarvel
