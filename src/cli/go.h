#pragma once
// quarvel-cli go: the window's Go command from the command line, in the current folder.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xls/adapter/locale_settings.h"

namespace quarvel::cli {

struct TGoArguments {
  /// Link names: field 1 of lines of the link file; Go runs for each in turn.
  std::vector<std::string> Links;
  std::string LinksFile = "links.ini";
  std::string From;  // YYYY-MM-DD
  std::string To;    // YYYY-MM-DD
  std::string Term;  // 15m, 30m, 1h, 2h, 6h, 8h or 24h
  /// Export the header line and the time column too.
  bool WholeTable = false;
  /// A chart sheet after the data sheet.
  bool ChartSheet = false;
  /// Locale the data is written in, over the links' third fields; empty: those.
  std::string DataLocale;
  /// Limit of each whole download, in seconds; none: no limit.
  std::optional<double> MaxTimeSeconds;
};

/// The range of --max-time: a millisecond, the client's unit, up to some 23 days.
inline constexpr double kMinMaxTimeSeconds = 0.001;
inline constexpr double kMaxMaxTimeSeconds = 2e6;

/// Exit code of a Go whose download failed (no workbook written).
inline constexpr int kExitDownloadFailed = 3;
/// Exit code of a Go that failed otherwise (link missing, export error).
inline constexpr int kExitError = 1;

/// A calendar date written as YYYY-MM-DD; none for anything else.
std::optional<std::chrono::year_month_day> ParseIsoDate(std::string_view text);
/// Whether `text` is one of the window's terms.
bool IsGoTerm(std::string_view text);

/// The usage error in the dates, the term and the time limit, if any: a malformed date, a first
/// day after the last, a term that is not one of the window's, a time limit that is not a number
/// from kMinMaxTimeSeconds to kMaxMaxTimeSeconds.
std::optional<std::string> GoUsageError(const TGoArguments& args);

/// Runs the Go command for each named link in turn, on one grid with one HTTP client and the
/// user's `locale`, and prints each workbook's path; a failure is reported on stderr as
/// "quarvel-cli: <message>" and the next link still runs. Returns the highest exit code of the
/// runs: 0, kExitError or kExitDownloadFailed.
int RunGo(const TGoArguments& args, const TLocaleSettings& locale);

}  // namespace quarvel::cli
