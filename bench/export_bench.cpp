// The export end to end, as `quarvel-cli export` runs it: a CSV file of 65,536 lines of 10 fields
// (timestamps, decimals, integers, short texts) loaded into a grid set up as the window's, and
// the whole grid exported into a new workbook file.
//
// QUARVEL_EXPORT_BENCH_CSV names a file to keep the CSV in (bench/export_vs_poi.sh hands it to
// Apache POI); otherwise it goes to the temporary folder.
//
// BM_ExportLongCsv: the same lines repeated with later years to 500,000 rows below the header,
// exported with continuation sheets (eight sheets). QUARVEL_EXPORT_LONG_CSV keeps its CSV.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench_data.h"
#include "common/stream.h"
#include "csvimport/csv_reader.h"
#include "grid/data_grid.h"
#include "gridexport/grid_xls_export.h"
#include "xls/adapter/locale_settings.h"

namespace quarvel {
namespace {

constexpr int kLines = 65536;      // every row a BIFF8 sheet has, the header line included
constexpr int kLongRows = 500000;  // data rows of the long series
using bench::kStates;
using bench::kStations;
using bench::Next;

// The header and `rows` lines; the lines after the first 65,535 repeat them a year later each time.
std::string MakeCsv(int rows = kLines - 1) {
  std::string csv = "time,temperature,pressure,count,total,station,sensor,humidity,delta,state\n";
  csv.reserve(static_cast<size_t>(rows) * 80);
  uint32_t state = 20180607;
  char line[256];
  for (int n = 0; n < rows; ++n) {
    const int i = n % (kLines - 1);
    if (i == 0) state = 20180607;
    const int year = 2018 + n / (kLines - 1);
    const int minutes = i * 15;
    const int day = 1 + (minutes / (24 * 60)) % 28;
    const int month = 1 + (minutes / (24 * 60 * 28)) % 12;
    const uint32_t a = Next(state), b = Next(state), c = Next(state);
    std::snprintf(line, sizeof line,
                  "%04d-%02d-%02d %02d:%02d,%d.%02u,%u.%03u,%u,%u,%s,S%u,%u.%u,-%u.%02u,%s\n", year,
                  month, day, (minutes / 60) % 24, minutes % 60, static_cast<int>(a % 60) - 20,
                  b % 100, 900 + a % 200, c % 1000, b % 5000, a % 10000000, kStations[c % 8],
                  a % 100, b % 100, c % 10, a % 50, c % 100, kStates[(a >> 4) % 4]);
    csv += line;
  }
  return csv;
}

// The CSV file, made once per run; a temporary one goes with the program.
class TBenchCsv {
 public:
  TBenchCsv(const char* keep_variable, const char* name, int rows) {
    const char* kept = std::getenv(keep_variable);
    keep_ = kept != nullptr && *kept != '\0';
    path_ =
        keep_
            ? std::string(kept)
            : (std::filesystem::temp_directory_path() / (name + std::to_string(getpid()) + ".csv"))
                  .string();
    const std::string csv = MakeCsv(rows);
    WriteFileAtomically(path_, std::vector<uint8_t>(csv.begin(), csv.end()));
  }
  ~TBenchCsv() {
    if (keep_) return;
    std::error_code error;
    std::filesystem::remove(path_, error);
    std::filesystem::remove(path_ + ".xls", error);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool keep_ = false;
};

const std::string& CsvFile() {
  static const TBenchCsv csv("QUARVEL_EXPORT_BENCH_CSV", "quarvel_export_bench_", kLines - 1);
  return csv.Path();
}

const std::string& LongCsvFile() {
  static const TBenchCsv csv("QUARVEL_EXPORT_LONG_CSV", "quarvel_export_long_", kLongRows);
  return csv.Path();
}

double PeakMemoryMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// One export as `quarvel-cli export` runs it: the CSV into a grid set up as the window's, the
// whole grid (header line included) into a new workbook. Returns the sheets written.
int ExportCsvFile(const std::string& csv, const std::string& out, const TLocaleSettings& locale,
                  bool continuation_sheets) {
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  grid.Delimiter = u',';
  LoadFromCSV(grid, csv, -1, -1);
  TGridXlsExport exporter;
  exporter.Locale = locale;
  exporter.SetGrid(&grid);
  exporter.SetGridStartRow(0);
  exporter.SetGridStartCol(0);
  exporter.Options.ExportOverwrite = omAlways;
  exporter.Options.ExportContinuationSheets = continuation_sheets;
  exporter.XLSExport(out);
  return exporter.LastSheetCount();
}

void SetFileCounters(benchmark::State& state, const std::string& out) {
  state.counters["file_MB"] =
      static_cast<double>(std::filesystem::file_size(out)) / (1024.0 * 1024.0);
  state.counters["peak_rss_MB"] = PeakMemoryMB();
}

void BM_ExportCsv(benchmark::State& state) {
  const std::string csv = CsvFile();
  const std::string out = csv + ".xls";
  // Read once, as the front ends do.
  const TLocaleSettings locale = LocaleFromEnvironment();
  for (auto _ : state) ExportCsvFile(csv, out, locale, false);
  state.counters["cells"] = static_cast<double>(kLines) * 10;
  SetFileCounters(state, out);
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ExportLongCsv(benchmark::State& state) {
  const std::string csv = LongCsvFile();
  const std::string out = csv + ".xls";
  const TLocaleSettings locale = LocaleFromEnvironment();
  int sheets = 0;
  for (auto _ : state) sheets = ExportCsvFile(csv, out, locale, true);
  state.counters["cells"] = static_cast<double>(kLongRows + 1) * 10;
  state.counters["sheets"] = sheets;
  SetFileCounters(state, out);
}
BENCHMARK(BM_ExportLongCsv)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace quarvel
