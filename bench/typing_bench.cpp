// Cell text typing alone, as the export runs it for every cell: the kinds of text of the export
// benchmark's CSV (timestamps, decimals, integers, negative decimals, short words and codes),
// typed with United States and German settings.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_data.h"
#include "common/utf.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/text_typing.h"

namespace quarvel {
namespace {

constexpr int kRows = 4096;
using bench::kStates;
using bench::kStations;
using bench::Next;

// Ten cells a row, as the export benchmark's lines have them; `decimal` is the locale's.
std::vector<std::u16string> MakeCells(char decimal) {
  std::vector<std::u16string> cells;
  cells.reserve(static_cast<size_t>(kRows) * 10);
  uint32_t state = 20180607;
  char field[64];
  auto add = [&] {
    for (char* c = field; *c != '\0'; ++c) {
      if (*c == '.') *c = decimal;
    }
    cells.push_back(Utf8ToUtf16(field));
  };
  for (int i = 0; i < kRows; ++i) {
    const int minutes = i * 15;
    const uint32_t a = Next(state), b = Next(state), c = Next(state);
    std::snprintf(field, sizeof field, "2018-%02d-%02d %02d:%02d",
                  1 + (minutes / (24 * 60 * 28)) % 12, 1 + (minutes / (24 * 60)) % 28,
                  (minutes / 60) % 24, minutes % 60);
    cells.push_back(Utf8ToUtf16(field));  // the date keeps its "-"
    std::snprintf(field, sizeof field, "%d.%02u", static_cast<int>(a % 60) - 20, b % 100);
    add();
    std::snprintf(field, sizeof field, "%u.%03u", 900 + a % 200, c % 1000);
    add();
    std::snprintf(field, sizeof field, "%u", b % 5000);
    add();
    std::snprintf(field, sizeof field, "%u", a % 10000000);
    add();
    std::snprintf(field, sizeof field, "%s", kStations[c % 8]);
    add();
    std::snprintf(field, sizeof field, "S%u", a % 100);
    add();
    std::snprintf(field, sizeof field, "%u.%u", b % 100, c % 10);
    add();
    std::snprintf(field, sizeof field, "-%u.%02u", a % 50, c % 100);
    add();
    std::snprintf(field, sizeof field, "%s", kStates[(a >> 4) % 4]);
    add();
  }
  return cells;
}

TLocaleSettings GermanSettings() {
  TLocaleSettings locale = UnitedStatesLocale();
  locale.DecimalSeparator = u',';
  locale.ThousandSeparator = u'.';
  locale.CurrencyString = u"€";
  locale.CurrencyFormat = 3;
  locale.NegCurrencyFormat = 8;
  locale.DateSeparator = u'.';
  locale.DateOrder = TDateOrder::DMY;
  locale.ShortDateFormat = u"dd.mm.yyyy";
  locale.ShortTimeFormat = u"hh:mm";
  return locale;
}

void TypeAll(benchmark::State& state, const TLocaleSettings& locale, char decimal) {
  const std::vector<std::u16string> cells = MakeCells(decimal);
  for (auto _ : state) {
    for (const std::u16string& cell : cells) {
      TTypedText typed = TypeCellText(cell, locale);
      benchmark::DoNotOptimize(typed);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}

void BM_TypeCellTextUnitedStates(benchmark::State& state) {
  TypeAll(state, UnitedStatesLocale(), '.');
}
BENCHMARK(BM_TypeCellTextUnitedStates)->Unit(benchmark::kMicrosecond);

void BM_TypeCellTextGerman(benchmark::State& state) { TypeAll(state, GermanSettings(), ','); }
BENCHMARK(BM_TypeCellTextGerman)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarvel
