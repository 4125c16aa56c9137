#pragma once
// quarvel-cli serve-demo: a loopback HTTP server of made-up measurement series, for trying the Go
// command without a real data source.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::cli {

/// Most intervals one answer holds: a line is at most 48 bytes, so the answer stays within the
/// largest CSV file the reader takes (about 190 years at 15m).
inline constexpr int64_t kDemoMaxIntervals = int64_t{256} * 1024 * 1024 / 48;

/// Why DemoSeries has no answer.
enum class TDemoRefusal { kBadRequest, kTooLong };

/// The CSV answer for `station` over "yyyymmdd-yyyymmdd" in steps of `term`: a header line, then
/// one line per interval from the first day 00:00 up to the end of the last day. None, with
/// `refusal` saying why, when the range or the term is not valid or the range has more than
/// kDemoMaxIntervals intervals: an answer is whole or not given.
std::optional<std::string> DemoSeries(std::string_view station, std::string_view range,
                                      std::string_view term, TDemoRefusal* refusal = nullptr);

/// Serves /series/<station>?range=<yyyymmdd-yyyymmdd>&term=<term> on 127.0.0.1:`port` (0: a free
/// port), prints "listening on http://127.0.0.1:<port>/" and runs until SIGINT or SIGTERM.
void RunServeDemo(int port);

}  // namespace quarvel::cli
