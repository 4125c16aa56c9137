#include "cli/go.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "app/go_command.h"
#include "app/link_list.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "grid/data_grid.h"

namespace quarvel::cli {
namespace {

// The entries of the window's term list.
constexpr std::array<std::string_view, 7> kTerms = {"15m", "30m", "1h", "2h", "6h", "8h", "24h"};

int Digits(std::string_view text) {
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::optional<std::chrono::year_month_day> ParseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
  }
  const std::chrono::year_month_day day{std::chrono::year{Digits(text.substr(0, 4))},
                                        std::chrono::month{unsigned(Digits(text.substr(5, 2)))},
                                        std::chrono::day{unsigned(Digits(text.substr(8, 2)))}};
  if (!day.ok()) return std::nullopt;
  return day;
}

bool IsGoTerm(std::string_view text) {
  for (const std::string_view term : kTerms) {
    if (term == text) return true;
  }
  return false;
}

int RunGo(const TGoArguments& args) {
  const auto first = ParseIsoDate(args.From);
  if (!first) RaiseError(msg::kInvalidGoDate, args.From.c_str());
  const auto last = ParseIsoDate(args.To);
  if (!last) RaiseError(msg::kInvalidGoDate, args.To.c_str());
  if (!IsGoTerm(args.Term)) RaiseError(msg::kInvalidGoTerm, args.Term.c_str());

  const std::u16string name = Utf8ToUtf16(args.Link);
  std::optional<std::u16string> selected;
  for (const std::u16string& line : LoadLinkList(args.LinksFile)) {
    if (ExtractField(line, 1, kLinkSeparator) == name) {
      selected = line;
      break;
    }
  }
  if (!selected) RaiseError(msg::kLinkNotFound, args.Link.c_str(), args.LinksFile.c_str());

  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  TGoCommand go(grid);
  const TGoResult result = go.Run(TGoInputs{selected, *first, *last, Utf8ToUtf16(args.Term)});
  if (result.DownloadFailed) {
    std::fprintf(stderr, "quarvel-cli: download failed: %s\n", result.DownloadError.c_str());
  }
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(result.WorkbookPath, ec);
  std::printf("%s\n", ec ? result.WorkbookPath.c_str() : full.c_str());
  std::fflush(stdout);
  return result.DownloadFailed ? kExitDownloadFailed : 0;
}

}  // namespace quarvel::cli
