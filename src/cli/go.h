#pragma once
// quarvel-cli go: the window's Go command from the command line, in the current folder.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::cli {

struct TGoArguments {
  /// Link name: field 1 of a line of the link file.
  std::string Link;
  std::string LinksFile = "links.ini";
  std::string From;  // YYYY-MM-DD
  std::string To;    // YYYY-MM-DD
  std::string Term;  // 15m, 30m, 1h, 2h, 6h, 8h or 24h
};

/// Exit code of a Go whose workbook was written although its download failed.
inline constexpr int kExitDownloadFailed = 3;

/// A calendar date written as YYYY-MM-DD; none for anything else.
std::optional<std::chrono::year_month_day> ParseIsoDate(std::string_view text);
/// Whether `text` is one of the window's terms.
bool IsGoTerm(std::string_view text);

/// Runs the Go command for the named link and prints the workbook's path; a failed download is
/// reported on stderr. Returns 0, or kExitDownloadFailed; other failures raise.
int RunGo(const TGoArguments& args);

}  // namespace quarvel::cli
