#include "xls/sheets/chart_sheet.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/sheet_limits.h"
#include "xls/records/bound_sheet_list.h"
#include "xls/records/bound_sheet_record.h"
#include "xls/records/record_ids.h"
#include "xls/records/record_stream.h"
#include "xls/sheets/workbook.h"

namespace quarvel {

namespace {

// Record types of a chart substream.
constexpr uint8_t kPtgRef3d = 0x3A;                // reference class
constexpr uint8_t kPtgArea3d = 0x3B;               // reference class
constexpr uint16_t kSheetTypeChartFlags = 0x0200;  // BOUNDSHEET: visible, type chart
constexpr int kCategoryLabels = 6;  // labels along the time axis
constexpr int kMaxLabelStep = 31999;  // CATSERRANGE: catLabel and catMark at most 31,999

struct TLineColor {
  uint16_t Icv;
  uint32_t Rgb;  // 0xRRGGBB
};
// Line colours: dark ones of the standard palette, which stand out on white paper.
constexpr TLineColor kLineColors[] = {
    {0x0C, 0x0000FF}, {0x0A, 0xFF0000}, {0x11, 0x008000}, {0x14, 0x800080},
    {0x15, 0x008080}, {0x10, 0x800000}, {0x13, 0x808000}, {0x12, 0x000080},
};
constexpr uint16_t kIcvWhite = 0x09;
constexpr uint16_t kIcvBlack = 0x08;
constexpr uint16_t kIcvAxisText = 0x4D;  // the chart's automatic text colour

// Builds the record stream of a substream.
class TRecordWriter {
 public:
  void Record(uint16_t id, const std::vector<uint8_t>& data) {
    const size_t at = bytes_.size();
    bytes_.resize(at + 4 + data.size());
    put_u16(bytes_, at, id);
    put_u16(bytes_, at + 2, static_cast<uint16_t>(data.size()));
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at + 4));
  }
  void Begin() { Record(rid::kBegin, {}); }
  void End() { Record(rid::kEnd, {}); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Record data assembled field by field, little-endian.
class TFields {
 public:
  TFields& U8(uint8_t v) {
    data_.push_back(v);
    return *this;
  }
  TFields& U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    return U8(static_cast<uint8_t>(v >> 8));
  }
  TFields& U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    return U16(static_cast<uint16_t>(v >> 16));
  }
  TFields& Zeros(size_t count) {
    data_.insert(data_.end(), count, 0);
    return *this;
  }
  // A colour as the chart records keep it: red, green, blue, 0.
  TFields& Rgb(uint32_t rgb) {
    U8(static_cast<uint8_t>(rgb >> 16));
    U8(static_cast<uint8_t>(rgb >> 8));
    U8(static_cast<uint8_t>(rgb));
    return U8(0);
  }
  TFields& Bytes(const std::vector<uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  operator const std::vector<uint8_t>&() const { return data_; }
  const std::vector<uint8_t>& Data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

// Formula tokens of a 3-D reference to one cell and to a block, absolute.
std::vector<uint8_t> Ref3d(uint16_t xti, int row, int col) {
  return TFields()
      .U8(kPtgRef3d)
      .U16(xti)
      .U16(static_cast<uint16_t>(row))
      .U16(static_cast<uint16_t>(col))
      .Data();
}

std::vector<uint8_t> Area3d(uint16_t xti, int row1, int row2, int col1, int col2) {
  return TFields()
      .U8(kPtgArea3d)
      .U16(xti)
      .U16(static_cast<uint16_t>(row1))
      .U16(static_cast<uint16_t>(row2))
      .U16(static_cast<uint16_t>(col1))
      .U16(static_cast<uint16_t>(col2))
      .Data();
}

// BRAI: what a series part (0 name, 1 values, 2 categories, 3 bubble sizes) is linked to:
// rt 1 the chart's own text or numbering, rt 2 the cells the formula names.
void WriteBrai(TRecordWriter& w, uint8_t id, const std::vector<uint8_t>& formula) {
  const uint8_t kind = formula.empty() ? 1 : 2;
  w.Record(rid::kBRAI, TFields()
                          .U8(id)
                          .U8(kind)
                          .U16(0)  // number format of the source cells
                          .U16(0)
                          .U16(static_cast<uint16_t>(formula.size()))
                          .Bytes(formula));
}

// SeriesText: a ShortXLUnicodeString of at most 255 characters.
void WriteSeriesText(TRecordWriter& w, std::u16string_view text) {
  const std::u16string_view cut = text.substr(0, 255);
  const bool wide = std::any_of(cut.begin(), cut.end(), [](char16_t c) { return c > 0xFF; });
  TFields f;
  f.U16(0).U8(static_cast<uint8_t>(cut.size())).U8(wide ? 1 : 0);
  for (char16_t c : cut) {
    if (wide) {
      f.U16(c);
    } else {
      f.U8(static_cast<uint8_t>(c));
    }
  }
  w.Record(rid::kSeriesText, f);
}

constexpr uint16_t kLineAxisOn = 0x0004;  // LineFormat of an axis line: the axis is shown

void WriteLineFormat(TRecordWriter& w, uint32_t rgb, uint16_t icv, uint16_t weight,
                     uint16_t flags = 0) {
  w.Record(rid::kLineFormat, TFields()
                                .Rgb(rgb)
                                .U16(0)  // solid
                                .U16(weight)
                                .U16(flags)  // not automatic: the colour given
                                .U16(icv));
}

void WriteFrame(TRecordWriter& w, uint32_t fill, uint16_t fill_icv) {
  w.Record(rid::kFrame, TFields().U16(0).U16(0x0003));  // plain, size and position automatic
  w.Begin();
  WriteLineFormat(w, 0x000000, kIcvBlack, 0xFFFF);  // hairline border
  w.Record(rid::kAreaFormat, TFields()
                                .Rgb(fill)
                                .Rgb(0x000000)
                                .U16(1)  // solid fill
                                .U16(0)
                                .U16(fill_icv)
                                .U16(kIcvBlack));
  w.End();
}

// Pos: a position relative to the parent, the size left to the reader.
void WritePos(TRecordWriter& w, uint16_t top_left_mode, uint16_t bottom_right_mode) {
  w.Record(rid::kPos, TFields().U16(top_left_mode).U16(bottom_right_mode).Zeros(16));
}

// Tick marks outside, labels next to the axis, in the automatic text colour.
void WriteTick(TRecordWriter& w) {
  w.Record(rid::kTick, TFields()
                          .U8(2)  // major ticks outside
                          .U8(0)  // no minor ticks
                          .U8(3)  // labels next to the axis
                          .U8(1)  // transparent label background
                          .Rgb(0x000000)
                          .Zeros(16)
                          .U16(0x0023)  // automatic colour, background and rotation
                          .U16(kIcvAxisText)
                          .U16(0));
}

void WriteAxisLine(TRecordWriter& w) {
  w.Record(rid::kAxisLine, TFields().U16(0));
  WriteLineFormat(w, 0x000000, kIcvBlack, 0xFFFF, kLineAxisOn);
}

void CheckSource(const TLineChartSource& source) {
  const bool rows_ok =
      source.FirstRow >= 0 && source.FirstRow <= source.LastRow && source.LastRow <= kMaxRow;
  bool cols_ok = source.CategoryColumn >= -1 && source.CategoryColumn <= kMaxColumn;
  for (const TChartSeriesSource& s : source.Series) {
    cols_ok = cols_ok && s.Column >= 0 && s.Column <= kMaxColumn && s.NameRow >= -1 &&
              s.NameRow <= kMaxRow;
  }
  if (source.Series.empty() || source.Series.size() > kMaxChartSeries || !rows_ok || !cols_ok) {
    RaiseError(msg::kChartSourceInvalid, static_cast<int>(kMaxChartSeries),
               static_cast<int>(source.Series.size()));
  }
}

}  // namespace

std::vector<uint8_t> LineChartSheetRecords(const TLineChartSource& source, uint16_t extern_sheet) {
  CheckSource(source);
  const int points = source.LastRow - source.FirstRow + 1;
  const auto series_count = static_cast<uint16_t>(source.Series.size());
  TRecordWriter w;

  // The chart sheet's own part: BOF of a chart, page settings, then the chart.
  w.Record(rid::kBOF, TFields()
                         .U16(0x0600)  // BIFF8
                         .U16(0x0020)  // chart
                         .U16(0x0DBB)  // build
                         .U16(0x07CC)  // year
                         .U32(0)
                         .U32(0x00000006));  // lowest version that saved the file
  w.Record(rid::kHeader, {});
  w.Record(rid::kFooter, {});
  w.Record(rid::kHCenter, TFields().U16(0));
  w.Record(rid::kVCenter, TFields().U16(0));
  // Landscape, without printer settings; margins of 0.5 inch for header and footer.
  w.Record(rid::kSetup, TFields()
                           .U16(0)    // paper size
                           .U16(100)  // scale
                           .U16(1)    // first page number
                           .U16(1)    // fit width
                           .U16(1)    // fit height
                           .U16(0x0004)
                           .U16(0)
                           .U16(0)
                           .U32(0)
                           .U32(0x3FE00000)  // 0.5
                           .U32(0)
                           .U32(0x3FE00000)
                           .U16(1));           // copies
  w.Record(rid::kPrintSize, TFields().U16(3));  // as the chart's size says
  w.Record(rid::kUnits, TFields().U16(0));
  // Chart area in points (16.16 fixed point): the reader fits a chart sheet to its window.
  w.Record(rid::kChart, TFields().U32(0).U32(0).U32(720u << 16).U32(450u << 16));
  w.Begin();
  w.Record(rid::kScl, TFields().U16(1).U16(1));
  w.Record(rid::kPlotGrowth, TFields().U32(0x00010000).U32(0x00010000));
  WriteFrame(w, 0xFFFFFF, kIcvWhite);

  for (uint16_t i = 0; i < series_count; ++i) {
    const TChartSeriesSource& s = source.Series[i];
    w.Record(rid::kSeries, TFields()
                              .U16(1)  // categories: numbers (dates are numbers)
                              .U16(1)  // values: numbers
                              .U16(static_cast<uint16_t>(points))
                              .U16(static_cast<uint16_t>(points))
                              .U16(1)
                              .U16(0));
    w.Begin();
    WriteBrai(w, 0,
              s.NameRow >= 0 ? Ref3d(extern_sheet, s.NameRow, s.Column) : std::vector<uint8_t>{});
    WriteSeriesText(w, s.Name);
    WriteBrai(w, 1, Area3d(extern_sheet, source.FirstRow, source.LastRow, s.Column, s.Column));
    WriteBrai(w, 2,
              source.CategoryColumn >= 0 ? Area3d(extern_sheet, source.FirstRow, source.LastRow,
                                                  source.CategoryColumn, source.CategoryColumn)
                                         : std::vector<uint8_t>{});
    WriteBrai(w, 3, {});
    w.Record(rid::kDataFormat, TFields().U16(0xFFFF).U16(i).U16(i).U16(0));
    w.Begin();
    w.Record(rid::kChart3DBarShape, TFields().U16(0));
    const TLineColor& color = kLineColors[i % std::size(kLineColors)];
    WriteLineFormat(w, color.Rgb, color.Icv, 1);  // medium line
    w.Record(rid::kMarkerFormat, TFields()
                                    .Rgb(color.Rgb)
                                    .Rgb(color.Rgb)
                                    .U16(0)       // no marker
                                    .U16(0x0010)  // not automatic, no fill
                                    .U16(color.Icv)
                                    .U16(color.Icv)
                                    .U32(100));
    w.End();
    w.Record(rid::kSerToCrt, TFields().U16(0));
    w.End();
  }

  // Only visible cells are plotted; empty cells leave gaps.
  w.Record(rid::kShtProps, TFields().U16(0x0002).U8(0).U8(0));
  w.Record(rid::kAxesUsed, TFields().U16(1));
  w.Record(rid::kAxisParent, TFields().U16(0).Zeros(16));
  w.Begin();
  WritePos(w, 2, 2);

  // Category (time) axis.
  w.Record(rid::kAxis, TFields().U16(0).Zeros(16));
  w.Begin();
  // A label (and a tick mark) for about every sixth of the points: a label per point would
  // crowd a long series' time axis into unreadable columns of characters.
  const auto every = static_cast<uint16_t>(std::clamp((points + kCategoryLabels - 1) /
                                                          kCategoryLabels, 1, kMaxLabelStep));
  w.Record(rid::kCatSerRange, TFields().U16(1).U16(every).U16(every).U16(0x0001));
  w.Record(rid::kAxcExt, TFields().Zeros(16).U16(0x006F));  // everything automatic, no date axis
  WriteTick(w);
  WriteAxisLine(w);
  w.End();

  // Value axis.
  w.Record(rid::kAxis, TFields().U16(1).Zeros(16));
  w.Begin();
  w.Record(rid::kValueRange, TFields().Zeros(40).U16(0x011F));  // automatic scale
  WriteTick(w);
  WriteAxisLine(w);
  w.End();

  w.Record(rid::kPlotArea, {});
  WriteFrame(w, 0xFFFFFF, kIcvWhite);

  // One chart group: lines, not stacked, with a legend on the right.
  w.Record(rid::kChartFormat, TFields().Zeros(16).U16(0).U16(0));
  w.Begin();
  w.Record(rid::kLine, TFields().U16(0));
  w.Record(rid::kCrtLink, TFields().Zeros(10));
  w.Record(rid::kLegend, TFields()
                            .Zeros(16)
                            .U8(3)          // right
                            .U8(1)          // medium spacing
                            .U16(0x001F));  // placed automatically, entries stacked
  w.Begin();
  WritePos(w, 5, 5);
  w.Record(rid::kText, TFields()
                          .U8(2)  // centred
                          .U8(2)
                          .U16(1)  // transparent
                          .Rgb(0x000000)
                          .Zeros(16)
                          .U16(0x00B1)  // automatic colour and text, legend key shown
                          .U16(kIcvAxisText)
                          .U16(0)    // label placement
                          .U16(0));  // no rotation
  w.Begin();
  WritePos(w, 2, 2);
  WriteBrai(w, 0, {});
  w.End();
  w.End();  // legend
  w.End();  // chart group
  w.End();  // axis parent
  w.End();  // chart

  // Series data: the points are read from the cells the series name, none are cached here.
  w.Record(rid::kDimensions,
           TFields().U32(0).U32(static_cast<uint32_t>(points)).U16(0).U16(series_count).U16(0));
  for (uint16_t kind : {2, 1, 3}) w.Record(rid::kSIIndex, TFields().U16(kind));
  w.Record(rid::kWindow2, TFields().U16(0).U16(0).U16(0).U32(0));
  w.Record(rid::kEOF, {});
  return w.Take();
}

int InsertLineChartSheet(TWorkbook& workbook, const TLineChartSource& source,
                         std::u16string_view name) {
  CheckSource(source);
  const int count = static_cast<int>(workbook.SheetCount());
  if (source.DataSheet < 0 || source.DataSheet >= count) {
    RaiseError(msg::kSheetNumberInvalid, source.DataSheet, 0, count - 1);
  }
  TWorkbookGlobals& globals = *workbook.FGlobals;
  const int position = source.DataSheet + 1;

  // The data sheet keeps its number (the chart goes after it), so its EXTERNSHEET entry is the
  // same before and after the insertion. Build the chart first: a failure changes nothing.
  const std::u16string wanted = TSheetNameList::MakeValidSheetName(name);
  const int active = globals.GetActiveSheet();
  const size_t refs_before = globals.FReferences.FExternRefs.Count();
  const int xti = globals.FReferences.AddSheet(count, source.DataSheet, source.DataSheet);
  std::unique_ptr<TXlsChart> chart;
  try {
    TMemoryRecordStream stream(LineChartSheetRecords(source, static_cast<uint16_t>(xti)));
    uint8_t head[4];
    stream.ReadMem(head, sizeof head);
    TRecordHeader header{get_u16(head, 0), get_u16(head, 2)};
    std::unique_ptr<TBaseRecord> first = CreateRecordFromStream(stream, header);
    auto* bof = dynamic_cast<TBOFRecord*>(first.get());
    if (bof == nullptr) RaiseError("%s", msg::kExcelFileInvalid);
    first.release();
    chart = std::make_unique<TXlsChart>(&globals);
    chart->LoadFromStream(stream, header, std::unique_ptr<TBOFRecord>(bof), *globals.FSST);
    globals.InsertSheets(-1, position, kSheetTypeChartFlags, wanted, 1);
  } catch (...) {
    // Only an entry this call added goes again (an unused local SUPBOOK made for it stays).
    if (globals.FReferences.FExternRefs.Count() > refs_before) {
      globals.FReferences.FExternRefs.FList.resize(refs_before);
    }
    throw;
  }
  workbook.FSheets.Insert(static_cast<size_t>(position), std::move(chart));
  if (globals.FWindow1 != nullptr && active >= position) {
    globals.FWindow1->SetActiveSheet(static_cast<uint16_t>(active + 1));
  }
  return position;
}

}  // namespace quarvel
