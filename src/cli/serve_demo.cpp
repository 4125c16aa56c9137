#include "cli/serve_demo.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "common/error.h"
#include "common/messages.h"
#include "common/side_task.h"

namespace quarvel::cli {
namespace {

using namespace std::chrono;

constexpr double kPi = 3.14159265358979323846;

std::optional<int> TermMinutes(std::string_view term) {
  static constexpr std::pair<std::string_view, int> kTerms[] = {
      {"15m", 15}, {"30m", 30}, {"1h", 60}, {"2h", 120}, {"6h", 360}, {"8h", 480}, {"24h", 1440}};
  for (const auto& [name, minutes] : kTerms) {
    if (name == term) return minutes;
  }
  return std::nullopt;
}

// "yyyymmdd" as a calendar date.
std::optional<year_month_day> ParseDay(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  int digits[8];
  for (size_t i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    digits[i] = text[i] - '0';
  }
  const year_month_day day{year{digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]},
                           month{unsigned(digits[4] * 10 + digits[5])},
                           std::chrono::day{unsigned(digits[6] * 10 + digits[7])}};
  if (!day.ok()) return std::nullopt;
  return day;
}

// FNV-1a: the same station gives the same series on every run and machine.
uint32_t StationSeed(std::string_view station) {
  uint32_t hash = 2166136261u;
  for (const char c : station) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::optional<std::string> DemoSeries(std::string_view station, std::string_view range,
                                      std::string_view term, TDemoRefusal* refusal) {
  const auto refuse = [refusal](TDemoRefusal why) {
    if (refusal != nullptr) *refusal = why;
    return std::nullopt;
  };
  const std::optional<int> step = TermMinutes(term);
  if (!step || range.size() != 17 || range[8] != '-') return refuse(TDemoRefusal::kBadRequest);
  const auto first = ParseDay(range.substr(0, 8));
  const auto last = ParseDay(range.substr(9));
  if (!first || !last) return refuse(TDemoRefusal::kBadRequest);

  const sys_days start{*first};
  const int64_t days = (sys_days{*last} - start).count() + 1;
  const int64_t intervals = days > 0 ? days * 1440 / *step : 0;
  // Never a shortened series: a client could not tell it from a whole one.
  if (intervals > kDemoMaxIntervals) return refuse(TDemoRefusal::kTooLong);

  const uint32_t seed = StationSeed(station);
  const double base_temp = 5.0 + seed % 150 / 10.0;
  const double phase = seed % 360 * kPi / 180.0;
  const double base_pressure = 995.0 + seed % 300 / 10.0;

  std::string csv = "Timestamp,Temperature,Humidity,Pressure,Wind\n";
  csv.reserve(csv.size() + static_cast<size_t>(intervals) * 48);
  char line[128];
  for (int64_t i = 0; i < intervals; ++i) {
    const int64_t minute = i * *step;
    const sys_days date = start + std::chrono::days{minute / 1440};
    const year_month_day ymd{date};
    const int64_t minute_of_day = minute % 1440;
    const double hours = minute / 60.0;
    const double day_angle = 2 * kPi * minute_of_day / 1440.0;
    const double temperature = base_temp + 6.0 * std::sin(day_angle - kPi / 2 + phase / 8) +
                               2.0 * std::sin(hours / 53.0 + phase);
    const double humidity =
        65.0 - 20.0 * std::sin(day_angle - kPi / 2) + 5.0 * std::cos(hours / 17.0 + phase);
    const double pressure = base_pressure + 6.0 * std::sin(hours / 41.0 + phase);
    const double wind = 1.0 + std::fabs(5.0 * std::sin(hours / 7.0 + phase));
    std::snprintf(line, sizeof line, "%04d-%02u-%02u %02d:%02d,%.1f,%.1f,%.1f,%.1f\n",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(minute_of_day / 60),
                  static_cast<int>(minute_of_day % 60), temperature, humidity, pressure, wind);
    csv += line;
  }
  return csv;
}

void RunServeDemo(int port) {
  // The server's threads inherit a mask with the stop signals blocked; one thread waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  httplib::Server server;
  server.Get(R"(/series/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
    TDemoRefusal refusal = TDemoRefusal::kBadRequest;
    const std::optional<std::string> csv = DemoSeries(
        req.matches[1].str(), req.get_param_value("range"), req.get_param_value("term"), &refusal);
    if (!csv) {
      res.status = 400;
      if (refusal == TDemoRefusal::kTooLong) {
        res.set_content("range too long: at most " + std::to_string(kDemoMaxIntervals) +
                            " intervals in one answer\n",
                        "text/plain");
        return;
      }
      res.set_content(
          "bad range or term: expected range=yyyymmdd-yyyymmdd and term=15m, 30m, "
          "1h, 2h, 6h, 8h or 24h\n",
          "text/plain");
      return;
    }
    res.set_content(*csv, "text/csv");
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.status == 404) res.set_content("not found\n", "text/plain");
  });

  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                              : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) RaiseError(msg::kCannotListen, port);
  std::printf("listening on http://127.0.0.1:%d/\n", bound);
  std::fflush(stdout);

  std::atomic<bool> finished{false};
  TSideTask waiter([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    // stop() only reaches a server that runs already: a signal that came early waits for it.
    while (!finished) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Wakes the waiting thread when the server ended on its own (a blocked signal, never delivered).
  const auto release_waiter = [&] {
    finished = true;
    kill(getpid(), SIGTERM);
  };
  try {
    server.listen_after_bind();
  } catch (...) {
    release_waiter();
    throw;
  }
  release_waiter();
  waiter.Join();
}

}  // namespace quarvel::cli
