#pragma once

// Chart sheets the engine writes: a line chart whose series refer to columns of a worksheet of
// the same workbook, so that the curve follows the cells when they are edited.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

class TWorkbook;

/// One line of the chart: the cells of one column.
struct TChartSeriesSource {
  /// The series name as text; the chart shows it until the name cell is read.
  std::u16string Name;
  /// Row (from 0) of the cell holding the name in the series' column, or -1: the text alone.
  int NameRow = -1;
  /// Column (from 0) of the values.
  int Column = 0;
};

/// What a line chart shows: rows FirstRow to LastRow (from 0) of sheet DataSheet.
struct TLineChartSource {
  int DataSheet = 0;
  int FirstRow = 0;
  int LastRow = 0;
  /// Column (from 0) of the categories (the times), or -1: the points are numbered.
  int CategoryColumn = -1;
  std::vector<TChartSeriesSource> Series;
};

inline constexpr size_t kMaxChartSeries = 255;  // series a chart group of the file holds

/// The records of a chart sheet substream, BOF to EOF, holding a line chart of `source`;
/// `extern_sheet` is the EXTERNSHEET entry that names the data sheet.
std::vector<uint8_t> LineChartSheetRecords(const TLineChartSource& source, uint16_t extern_sheet);

/// Inserts a chart sheet of `source` right after its data sheet, named after `name` (made
/// valid and unique), and returns its index. Refuses a source without series, with more than
/// 255, or with rows or columns outside a sheet, leaving the workbook as it was.
int InsertLineChartSheet(TWorkbook& workbook, const TLineChartSource& source,
                         std::u16string_view name);

}  // namespace quarvel
