#include "app/go_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/link_list.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/stream.h"
#include "common/utf.h"
#include "csvimport/csv_reader.h"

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

std::u16string DateRangeText(const TGoInputs& inputs) {
  return Utf8ToUtf16(FormatDay(inputs.FirstDay) + "-" + FormatDay(inputs.LastDay));
}

}  // namespace

void THttpFetcher::Get(const std::string& url, std::vector<uint8_t>& body) {
  client_.Get(url, body);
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

std::u16string WorkbookFileName(const TGoInputs& inputs) {
  return SelectedField(inputs, 1) + u"_" + DateRangeText(inputs) + u"_" + inputs.Term + u".xls";
}

TGoCommand::TGoCommand(TDataGrid& grid) : grid_(grid) { export_.SetGrid(&grid_); }

std::string TGoCommand::InFolder(const std::string& name) const {
  return WorkingFolder.empty() ? name : (WorkingFolder / name).string();
}

TGoResult TGoCommand::Run(const TGoInputs& inputs) {
  TGoResult result;
  result.RequestUrl =
      Utf16ToUtf8(FillUrlTemplate(SelectedField(inputs, 2), DateRangeText(inputs), inputs.Term));

  // A fresh response per Go; a failed request leaves the bytes that arrived before it.
  response_ = std::vector<uint8_t>();
  TUrlFetcher& fetcher = fetcher_ != nullptr ? *fetcher_ : http_;
  try {
    fetcher.Get(result.RequestUrl, response_);
  } catch (const std::exception& e) {
    result.DownloadFailed = true;
    result.DownloadError = e.what();
  }

  const std::string data_file = InFolder(kDataFileName);
  WriteFileNamingPath(data_file, response_);

  grid_.Delimiter = u',';
  LoadFromCSV(grid_, data_file, -1, -1);

  result.WorkbookPath = InFolder(Utf16ToUtf8(WorkbookFileName(inputs)));
  result.Exported = export_.XLSExport(result.WorkbookPath, u"", -1, 1, InsertInSheet_Clear);
  return result;
}

}  // namespace quarvel
