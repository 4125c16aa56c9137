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
  TBenchFile() {
    std::string text = "time,value,count,status,level,delta,station,weather,temp,id\r\n";
    for (int n = 1; n < kLines; ++n) AppendLine(text, n);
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

}  // namespace
}  // namespace quarvel
