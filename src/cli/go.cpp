/*
 * Runs the window's Go command from the command line. GoUsageError checks the two ISO days, their
 * order, the term and the optional time limit, returning the first problem as a message. RunGo
 * raises that message, loads the link file, and runs every requested link through one grid and one
 * TGoCommand, finding each link by the name in its first field. A failing link is reported on
 * stderr and the loop moves on to the next one. The exit code is the highest code seen.
 */
#include "cli/go.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/go_command.h"
#include "app/link_list.h"
#include "common/error.h"
#include "common/message_excerpt.h"
#include "common/messages.h"
#include "common/utf.h"
#include "grid/data_grid.h"

namespace quarvel::cli {
namespace {

// The entries of the window's term list.
constexpr std::array<std::string_view, 7> kTerms = {"15m", "30m", "1h", "2h", "6h", "8h", "24h"};

// Performs no digit checks of its own. ParseIsoDate calls it only after verifying every character,
// and "0042" gives 42.
int Digits(std::string_view text) {
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::optional<std::chrono::year_month_day> ParseIsoDate(std::string_view text) {
  // Accepts only the exact form yyyy-mm-dd: ten characters, dashes at positions 4 and 7, and
  // digits everywhere else.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
  }
  const std::chrono::year_month_day day{std::chrono::year{Digits(text.substr(0, 4))},
                                        std::chrono::month{unsigned(Digits(text.substr(5, 2)))},
                                        std::chrono::day{unsigned(Digits(text.substr(8, 2)))}};
  // Rejects well-formed texts naming no real day, such as month 13 or day 30 of month 02.
  if (!day.ok()) return std::nullopt;
  return day;
}

bool IsGoTerm(std::string_view text) {
  for (const std::string_view term : kTerms) {
    if (term == text) return true;
  }
  return false;
}

std::optional<std::string> GoUsageError(const TGoArguments& args) {
  const auto first = ParseIsoDate(args.From);
  if (!first) return FormatText(msg::kInvalidGoDate, MessageExcerpt(args.From).c_str());
  const auto last = ParseIsoDate(args.To);
  if (!last) return FormatText(msg::kInvalidGoDate, MessageExcerpt(args.To).c_str());
  // Equal days pass. Only a first day after the last one is refused.
  if (std::chrono::sys_days(*first) > std::chrono::sys_days(*last)) {
    return FormatText(msg::kGoDaysReversed, args.From.c_str(), args.To.c_str());
  }
  if (!IsGoTerm(args.Term)) {
    return FormatText(msg::kInvalidGoTerm, MessageExcerpt(args.Term).c_str());
  }
  // Written so that "nan" fails too; a limit under a millisecond would read as none.
  if (args.MaxTimeSeconds &&
      !(*args.MaxTimeSeconds >= kMinMaxTimeSeconds && *args.MaxTimeSeconds <= kMaxMaxTimeSeconds)) {
    return FormatText(msg::kInvalidMaxTime, *args.MaxTimeSeconds, kMinMaxTimeSeconds,
                      kMaxMaxTimeSeconds);
  }
  return std::nullopt;
}

int RunGo(const TGoArguments& args, const TLocaleSettings& locale) {
  if (const auto usage = GoUsageError(args)) RaiseError("%s", usage->c_str());
  // Already validated above, so the dereferences below cannot meet an empty optional.
  const auto first = ParseIsoDate(args.From);
  const auto last = ParseIsoDate(args.To);
  const std::vector<std::u16string> lines = LoadLinkList(args.LinksFile);

  // One grid and one client for all links, as pressing Go for each in the window.
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  TGoCommand go(grid, locale);
  if (args.MaxTimeSeconds) {
    // Seconds become rounded milliseconds: 2.5 gives 2500.
    go.HttpClient().MaxTimeMs = static_cast<int>(std::lround(*args.MaxTimeSeconds * 1000));
  }
  int exit_code = 0;
  for (const std::string& link : args.Links) {
    // Each link has its own try, so one failure does not stop the links that follow.
    try {
      const std::u16string name = Utf8ToUtf16(link);
      std::optional<std::u16string> selected;
      for (const std::u16string& line : lines) {
        // The name is the line's first field and is compared exactly. The first matching line
        // wins, and later lines with the same name are never used.
        if (ExtractField(line, 1, kLinkSeparator) == name) {
          selected = line;
          break;
        }
      }
      if (!selected) {
        RaiseError(msg::kLinkNotFound, MessageExcerpt(link).c_str(), args.LinksFile.c_str());
      }

      const TGoInputs inputs{selected,        *first,         *last, Utf8ToUtf16(args.Term),
                             args.WholeTable, args.DataLocale,
                             args.ChartSheet};
      const TGoResult result = go.Run(inputs);
      if (result.DownloadFailed) {
        std::fprintf(stderr, "quarvel-cli: %s\n", result.DownloadError.c_str());
        // A failed download sets a separate exit code. max keeps the highest code across all
        // links.
        exit_code = std::max(exit_code, kExitDownloadFailed);
        continue;
      }
      std::error_code ec;
      // When the absolute path cannot be formed, the path the command returned is printed as it
      // is.
      const std::filesystem::path full = std::filesystem::absolute(result.WorkbookPath, ec);
      std::printf("%s\n", ec ? result.WorkbookPath.c_str() : full.c_str());
      // A series longer than a sheet went on on further sheets: the path line stays as it is.
      if (result.SheetCount > 1) {
        std::printf("%s\n",
                    FormatText(msg::kSheetsAndRows,
                               std::filesystem::path(result.WorkbookPath).filename().c_str(),
                               result.SheetCount, GroupedNumber(result.RowCount).c_str())
                        .c_str());
      }
      // Zero means no note is printed. Any other value is the decimal separator reported for the
      // data, shown beside the workbook's name.
      if (result.DecimalSeparatorFromData != 0) {
        const std::string separator =
            Utf16ToUtf8(std::u16string(1, result.DecimalSeparatorFromData));
        std::printf("%s: %s\n", std::filesystem::path(result.WorkbookPath).filename().c_str(),
                    FormatText(msg::kNumbersReadWith, separator.c_str()).c_str());
      }
      std::fflush(stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quarvel-cli: %s\n", e.what());
      // Any other error, such as an unknown link name, is printed and marks the run with
      // kExitError, unless a higher code was already seen.
      exit_code = std::max(exit_code, kExitError);
    }
  }
  return exit_code;
}

}  // namespace quarvel::cli
