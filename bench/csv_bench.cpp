// The CSV reader on the largest download the export takes: 65,536 lines of 10 fields (time
// stamps, decimals, integers, short texts), about 4 MB, read from a file into the window's grid.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "csvimport/csv_reader.h"
#include "grid/data_grid.h"

namespace quarvel {
namespace {

constexpr int kLines = 65536;  // every row a BIFF8 sheet has
constexpr int kFields = 10;

// One deterministic line of measurements; `n` numbers the line.
void AppendLine(std::string& out, int n) {
  char line[256];
  const int minutes = n * 15;
  const int day = minutes / (24 * 60);
  const int len = std::snprintf(
      line, sizeof line, "2024-%02d-%02d %02d:%02d,%d.%02d,%d,%s,%d.%d,%d,S%d,%s,%d.%d,%d\r\n",
      1 + (day / 28) % 12, 1 + day % 28, (minutes / 60) % 24, minutes % 60, n % 1000, n % 100,
      n * 7 % 10000, (n % 3 == 0) ? "ok" : "check", (n * 13) % 500, (n * 37) % 10, -(n % 250),
      n % 50, (n % 5 == 0) ? "\"rain, light\"" : "dry", n % 40, n % 10, n);
  out.append(line, static_cast<size_t>(len));
}

// The file, written once to a temporary path that the process removes at exit.
class TBenchFile {
 public:
  explicit TBenchFile(int lines = kLines) {
    std::string text = "time,value,count,status,level,delta,station,weather,temp,id\r\n";
    text.reserve(static_cast<size_t>(lines) * 72);
    for (int n = 1; n < lines; ++n) AppendLine(text, n);
    char pattern[] = "/tmp/quarvel-csv-bench-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::abort();
    }
    ::close(fd);
    path_ = pattern;
    size_ = static_cast<int64_t>(text.size());
  }
  ~TBenchFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }
  int64_t Size() const { return size_; }

 private:
  std::string path_;
  int64_t size_ = 0;
};

const TBenchFile& BenchFile() {
  static const TBenchFile file;
  return file;
}

// The "Go" case: a fresh window grid, delimiter ",", the whole file.
void BM_LoadFromCSV(benchmark::State& state) {
  const TBenchFile& file = BenchFile();
  for (auto _ : state) {
    state.PauseTiming();
    auto grid = std::make_unique<TDataGrid>();
    ApplyWindowGridSettings(*grid);
    grid->Delimiter = u',';
    state.ResumeTiming();
    LoadFromCSV(*grid, file.Path(), -1, -1);
    benchmark::DoNotOptimize(grid->Cells(kFields - 1, kLines - 1).size());
    state.PauseTiming();
    if (grid->RowCount() != kLines || grid->ColCount() != kFields) std::abort();
    grid.reset();
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(file.Size() / 1000) + " kB");
  state.SetBytesProcessed(state.iterations() * file.Size());
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["cells/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLines * kFields, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadFromCSV)->Unit(benchmark::kMillisecond);

// The second "Go" on the same grid: every cell exists already and is overwritten.
void BM_ReloadFromCSV(benchmark::State& state) {
  const TBenchFile& file = BenchFile();
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  grid.Delimiter = u',';
  LoadFromCSV(grid, file.Path(), -1, -1);
  for (auto _ : state) LoadFromCSV(grid, file.Path(), -1, -1);
  state.SetBytesProcessed(state.iterations() * file.Size());
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReloadFromCSV)->Unit(benchmark::kMillisecond);

// Resident memory of the process now, from /proc/self/statm.
double ResidentMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// A long series: a file of 65,536 or 1,000,000 lines of ten short fields (the largest about
// 70 MB), loaded into a fresh grid. grid_B_per_cell: the resident memory the loaded grid holds,
// per cell.
void BM_LoadLongCSV(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const TBenchFile file(lines);
  double per_cell = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto grid = std::make_unique<TDataGrid>();
    ApplyWindowGridSettings(*grid);
    grid->Delimiter = u',';
    const double before = ResidentMB();
    state.ResumeTiming();
    LoadFromCSV(*grid, file.Path(), -1, -1);
    state.PauseTiming();
    if (grid->RowCount() != lines || grid->ColCount() != kFields) std::abort();
    per_cell = (ResidentMB() - before) * 1048576.0 / (static_cast<double>(lines) * kFields);
    grid.reset();
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(file.Size() / 1000000) + " MB");
  state.counters["grid_B_per_cell"] = per_cell;
}
BENCHMARK(BM_LoadLongCSV)->Arg(kLines)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace quarvel
