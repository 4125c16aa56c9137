// Load and save of a full-height workbook: 65,536 rows of 10 columns, half numbers (RK and
// NUMBER cells) and half texts (shared strings, some repeated, some unique).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/stream.h"
#include "common/utf.h"
#include "ole2/empty_workbook.h"
#include "xls/records/sst.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel {
namespace {

constexpr int kRows = 65536;  // every row a BIFF8 sheet has
constexpr int kColumns = 10;

// The value of a cell: even columns hold numbers (integers that fit an RK, and fractions that
// need a NUMBER record), odd columns texts (a unique one per row, and ones from short lists).
TXlsCellValue CellValue(int row, int col) {
  TXlsCellValue value;
  switch (col) {
    case 0:
      value.Value = static_cast<double>(row);
      break;
    case 2:
      value.Value = row * 1.25 + 0.001;
      break;
    case 4:
      value.Value = static_cast<double>(row % 97) * 1000.0;
      break;
    case 6:
      value.Value = -row / 7.0;
      break;
    case 8:
      value.Value = 45000.0 + row / 96.0;  // dates every quarter of an hour
      break;
    case 1:
      value.Value = Utf8ToUtf16("Row " + std::to_string(row + 1));
      break;
    case 3:
      value.Value = Utf8ToUtf16("Station " + std::to_string(row % 50));
      break;
    case 5:
      value.Value = std::u16string(row % 2 == 0 ? u"ok" : u"check");
      break;
    case 7:
      value.Value = Utf8ToUtf16("Messwert " + std::to_string(row % 1000) + " \xC2\xB5g/m\xC2\xB3");
      break;
    default:
      value.Value = Utf8ToUtf16("Note " + std::to_string(row % 7));
      break;
  }
  return value;
}

// The test workbook as a compound document, built once through the model from the template.
const std::vector<uint8_t>& BigWorkbook() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> other_streams;
    auto source = OpenEmptyWorkbookTemplate();
    std::unique_ptr<TWorkbook> workbook = LoadWorkbook(*source, other_streams);
    TWorkSheet& sheet = workbook->GetWorkSheets(0);
    TSST& sst = *workbook->FGlobals->FSST;
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kColumns; ++col) {
        sheet.FCells.SetValueX2(row, col, CellValue(row, col), nullptr, false, sst);
      }
    }
    return SaveWorkbook(*workbook, other_streams);
  }();
  return bytes;
}

void SetCounters(benchmark::State& state) {
  const auto bytes = static_cast<int64_t>(BigWorkbook().size());
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["cells"] = static_cast<double>(kRows) * kColumns;
}

// What `quarvel-cli copy` and appending a sheet to an existing file do: load the whole
// workbook from its bytes and save it again.
void BM_LoadAndSave(benchmark::State& state) {
  const std::vector<uint8_t>& input = BigWorkbook();
  for (auto _ : state) {
    TMemoryStream source(input);
    std::vector<uint8_t> other_streams;
    std::unique_ptr<TWorkbook> workbook = LoadWorkbook(source, other_streams);
    std::vector<uint8_t> output = SaveWorkbook(*workbook, other_streams);
    benchmark::DoNotOptimize(output.data());
    if (output.size() != input.size()) state.SkipWithError("the saved workbook differs in size");
  }
  SetCounters(state);
}
BENCHMARK(BM_LoadAndSave)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  const std::vector<uint8_t>& input = BigWorkbook();
  for (auto _ : state) {
    TMemoryStream source(input);
    std::vector<uint8_t> other_streams;
    std::unique_ptr<TWorkbook> workbook = LoadWorkbook(source, other_streams);
    benchmark::DoNotOptimize(workbook.get());
  }
  SetCounters(state);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
  const std::vector<uint8_t>& input = BigWorkbook();
  TMemoryStream source(input);
  std::vector<uint8_t> other_streams;
  std::unique_ptr<TWorkbook> workbook = LoadWorkbook(source, other_streams);
  for (auto _ : state) {
    std::vector<uint8_t> output = SaveWorkbook(*workbook, other_streams);
    benchmark::DoNotOptimize(output.data());
  }
  SetCounters(state);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarvel

