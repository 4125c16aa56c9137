// CSV bytes into a grid. The first byte picks the reader settings: bits 0-2 the delimiter
// (0 detects it), bit 3 trimming, bit 4 multi-line cells, bit 5 the Java-style quoting, bit 6
// whether the first row is loaded, bit 7 a line limit and skipped lines.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "csvimport/csv_reader.h"
#include "fuzz_util.h"
#include "grid/data_grid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<char16_t, 8> kDelimiters = {u'\0', u',', u';', u'\t',
                                                          u'|',  u' ', u'"', u'.'};
  const uint8_t options = data[0];
  quarvel::TDataGrid grid;
  grid.Delimiter = kDelimiters[options & 7];
  grid.CSVTrimSpaces = (options & 0x08) != 0;
  grid.CSVMultilineCellImport = (options & 0x10) != 0;
  grid.JavaCSV = (options & 0x20) != 0;
  grid.LoadFirstRow = (options & 0x40) != 0;
  const bool limited = (options & 0x80) != 0;
  const std::span<const uint8_t> text(data + 1, size - 1);
  quarvel::fuzz::RunRefusingQuietly(
      [&] { quarvel::LoadFromCSVBytes(grid, text, limited ? 5 : -1, limited ? 1 : -1); });
  return 0;
}
