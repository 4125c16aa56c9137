#pragma once
// quarvel-cli serve-demo: a loopback HTTP server of made-up measurement series, for trying the Go
// command without a real data source.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::cli {

/// Most intervals one answer holds.
inline constexpr int kDemoMaxIntervals = 65535;

/// The CSV answer for `station` over "yyyymmdd-yyyymmdd" in steps of `term`: a header line, then
/// one line per interval from the first day 00:00 up to the end of the last day. None when the
/// range or the term is not valid.
std::optional<std::string> DemoSeries(std::string_view station, std::string_view range,
                                      std::string_view term);

/// Serves /series/<station>?range=<yyyymmdd-yyyymmdd>&term=<term> on 127.0.0.1:`port` (0: a free
/// port), prints "listening on http://127.0.0.1:<port>/" and runs until SIGINT or SIGTERM.
void RunServeDemo(int port);

}  // namespace quarvel::cli
