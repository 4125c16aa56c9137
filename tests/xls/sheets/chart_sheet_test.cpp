/*
 * Tests the writing of line chart sheets. LineChartSheetRecords turns a TLineChartSource into one
 * chart substream, which the tests split into records and read back through SeriesOf.
 * InsertLineChartSheet puts that substream into a workbook, and most workbook checks run only
 * after a save to memory and a reload. Further tests check that refused sources leave the workbook
 * byte-for-byte as it was. The last test checks that a loaded chart sheet keeps its code name
 * ahead of its trailing future records when written back.
 */
#include "xls/sheets/chart_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/messages.h"
#include "ole2/empty_workbook.h"
#include "test_util.h"
#include "xls/records/record_stream.h"
#include "xls/sheets/sheet_test_util.h"
#include "xls/sheets/workbook.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::RawRecord;
using testing::SplitRecords;
using testing::ToHex;

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kSeries = 0x1003;
constexpr uint16_t kBegin = 0x1033;
constexpr uint16_t kEnd = 0x1034;
constexpr uint16_t kBrai = 0x1051;
constexpr uint16_t kSeriesText = 0x100D;
constexpr uint16_t kSerToCrt = 0x1045;
constexpr uint16_t kChartFormat = 0x1014;
constexpr uint16_t kLine = 0x1018;
constexpr uint16_t kAxis = 0x101D;
constexpr uint16_t kLegend = 0x1015;

// What a chart substream says about its series: name, values, categories, as the BRAI records
// link them, in hex, and the SeriesText.
struct TSeenSeries {
  std::string NameLink, ValuesLink, CategoriesLink, Text;
  uint16_t Points = 0;
};

// Walks the records once, and each Series record opens a new entry whose point count sits at
// offset 6. A BRAI record's first byte picks the slot: 0 for the name, 1 for the values, 2 for the
// categories. The link is its second byte in decimal, a colon, then the formula bytes from offset
// 8 in hex. A BRAI with no formula gives just "1:".
std::vector<TSeenSeries> SeriesOf(const std::vector<RawRecord>& records) {
  std::vector<TSeenSeries> out;
  bool in_series = false;  // from Series to its SerToCrt; the legend has a BRAI of its own
  for (const RawRecord& r : records) {
    // A Series record sets the flag and a SerToCrt clears it, so BRAI and SeriesText records after
    // a series is closed (the legend's) are not taken as the series' own.
    if (r.id == kSeries || r.id == kSerToCrt) in_series = r.id == kSeries;
    if (r.id == kSeries) {
      out.emplace_back();
      out.back().Points = get_u16(r.data, 6);
    } else if (r.id == kBrai && in_series) {
      // id, rt, flags, number format, formula size, formula.
      const std::string link = std::to_string(r.data[1]) + ":" +
                               ToHex(std::vector<uint8_t>(r.data.begin() + 8, r.data.end()));
      if (r.data[0] == 0) out.back().NameLink = link;
      if (r.data[0] == 1) out.back().ValuesLink = link;
      if (r.data[0] == 2) out.back().CategoriesLink = link;
    } else if (r.id == kSeriesText && in_series) {
      // The series text is taken as raw bytes after the record's first four.
      out.back().Text = std::string(r.data.begin() + 4, r.data.end());
    }
  }
  return out;
}

// Rows 1 to 96 give each series 96 points. The second series has -1 in its middle field, and the
// later test shows it then gets a name link with no formula, only its SeriesText.
TLineChartSource TwoSeries() {
  TLineChartSource source;
  source.DataSheet = 0;
  source.FirstRow = 1;
  source.LastRow = 96;
  source.CategoryColumn = 0;
  source.Series = {{u"Temperature", 0, 1}, {u"Humidity", -1, 3}};
  return source;
}

// Begin and End must nest: depth may never drop below zero and must end at zero. Only the first
// record may be a BOF, so the output is one substream and not several.
TEST(ChartSheet, RecordsFormOneBalancedLineChartSubstream) {
  const std::vector<RawRecord> records = SplitRecords(LineChartSheetRecords(TwoSeries(), 7));
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.front().id, kBof);
  EXPECT_EQ(get_u16(records.front().data, 2), 0x0020) << "the BOF of a chart";
  EXPECT_EQ(records.back().id, kEof);

  int depth = 0;
  int lines = 0, axes = 0, legends = 0, groups = 0;
  for (const RawRecord& r : records) {
    if (r.id == kBegin) ++depth;
    if (r.id == kEnd) --depth;
    ASSERT_GE(depth, 0);
    if (r.id == kLine) ++lines;
    if (r.id == kAxis) ++axes;
    if (r.id == kLegend) ++legends;
    if (r.id == kChartFormat) ++groups;
    if (&r != &records.front()) {
      EXPECT_NE(r.id, kBof) << "a second BOF";
    }
  }
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(axes, 2) << "a category and a value axis";
  EXPECT_EQ(legends, 1);
}

// The 7 passed here is the extern sheet entry that every 3-D reference in the series formulas must
// carry.
TEST(ChartSheet, SeriesReferToTheirColumnsThroughTheExternSheetEntry) {
  const std::vector<TSeenSeries> series =
      SeriesOf(SplitRecords(LineChartSheetRecords(TwoSeries(), 7)));
  ASSERT_EQ(series.size(), 2u);
  // ptgArea3d: entry 7, rows 1 to 96, column 1 (then 3); ptgRef3d: entry 7, row 0, column 1.
  EXPECT_EQ(series[0].ValuesLink,
            "2:3b0700010060000100"
            "0100");
  EXPECT_EQ(series[0].CategoriesLink,
            "2:3b0700010060000000"
            "0000");
  EXPECT_EQ(series[0].NameLink, "2:3a070000000100");
  EXPECT_EQ(series[0].Text, "Temperature");
  EXPECT_EQ(series[0].Points, 96);
  EXPECT_EQ(series[1].ValuesLink,
            "2:3b0700010060000300"
            "0300");
  EXPECT_EQ(series[1].NameLink, "1:") << "the text alone";
  EXPECT_EQ(series[1].Text, "Humidity");
}

// With no category column the categories link carries no formula.
TEST(ChartSheet, WithoutTimeColumnThePointsAreNumbered) {
  TLineChartSource source = TwoSeries();
  source.CategoryColumn = -1;
  const std::vector<TSeenSeries> series = SeriesOf(SplitRecords(LineChartSheetRecords(source, 0)));
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].CategoriesLink, "1:");
}

// Each case breaks one field of an otherwise valid source. ErrorOf yields a non-empty message only
// when the call fails. The limits tried are 256 series, row 65536, column 256 or 300, and a first
// row past the last.
TEST(ChartSheet, InvalidSourcesAreRefused) {
  struct TCase {
    const char* Why;
    void (*Change)(TLineChartSource&);
  };
  const TCase cases[] = {
      {"no series", [](TLineChartSource& s) { s.Series.clear(); }},
      {"256 series", [](TLineChartSource& s) { s.Series.resize(256, s.Series[0]); }},
      {"rows reversed", [](TLineChartSource& s) { s.FirstRow = 97; }},
      {"row past a sheet", [](TLineChartSource& s) { s.LastRow = 65536; }},
      {"column past a sheet", [](TLineChartSource& s) { s.Series[1].Column = 256; }},
      {"category column past a sheet", [](TLineChartSource& s) { s.CategoryColumn = 300; }},
  };
  for (const TCase& c : cases) {
    TLineChartSource source = TwoSeries();
    c.Change(source);
    EXPECT_NE(ErrorOf([&] { LineChartSheetRecords(source, 0); }), "") << c.Why;
  }
}

// Starts from the empty workbook template and adds sheets only when more than one is asked for.
std::unique_ptr<TWorkbook> TemplateWithSheets(int count) {
  auto source = OpenEmptyWorkbookTemplate();
  std::vector<uint8_t> other_streams;
  std::unique_ptr<TWorkbook> workbook = LoadWorkbook(*source, other_streams);
  if (count > 1) workbook->InsertSheets(-1, 1, count - 1);
  return workbook;
}

// Saves and loads through memory streams, so the checks see what was written rather than the state
// held in memory.
std::unique_ptr<TWorkbook> SavedAndLoaded(TWorkbook& workbook) {
  TMemoryRecordStream out;
  workbook.SaveToStream(out, false);
  auto again = std::make_unique<TWorkbook>();
  TMemoryRecordStream in(out.Bytes());
  again->LoadFromStream(in);
  return again;
}

// The data sheet is 0, so the chart is expected at index 1, and the old sheets 1 and 2 become 2
// and 3. The active sheet and the reference to the last sheet must both move from 2 to 3.
TEST(ChartSheet, InsertedAfterItsDataSheetAsAChartNamedAfterIt) {
  std::unique_ptr<TWorkbook> workbook = TemplateWithSheets(3);
  workbook->FGlobals->SetSheetName(0, u"Data");
  // A reference of the last sheet that must follow it when the chart goes in before it.
  const int later_ref = workbook->FGlobals->FReferences.AddSheet(3, 2, 2);
  workbook->SetActiveSheet(2);

  TLineChartSource source = TwoSeries();
  EXPECT_EQ(InsertLineChartSheet(*workbook, source, u"Data chart"), 1);

  std::unique_ptr<TWorkbook> loaded = SavedAndLoaded(*workbook);
  ASSERT_EQ(loaded->SheetCount(), 4u);
  EXPECT_EQ(loaded->FGlobals->GetSheetName(1), u"Data chart");
  EXPECT_EQ(loaded->FGlobals->GetSheetOptionFlags(1) >> 8, 2) << "BOUNDSHEET type chart";
  EXPECT_NE(dynamic_cast<TXlsChart*>(loaded->FSheets[1]), nullptr);
  EXPECT_EQ(loaded->GetActiveSheet(), 3) << "the active sheet stays the same sheet";

  const TReferences& refs = loaded->FGlobals->FReferences;
  EXPECT_EQ(refs.GetSheet(later_ref), 3);
  // The chart's series name the data sheet's entry.
  std::vector<uint8_t> chart_bytes;
  {
    TMemoryRecordStream out;
    loaded->FSheets[1]->SaveToStream(out);
    chart_bytes = out.Bytes();
  }
  const std::vector<TSeenSeries> series = SeriesOf(SplitRecords(chart_bytes));
  ASSERT_EQ(series.size(), 2u);
  // The extern sheet index is read at offset 1 of the values formula, just after its first byte.
  const int xti = get_u16(testing::FromHex(series[0].ValuesLink.substr(2)), 1);
  EXPECT_EQ(refs.GetSheet(xti), 0);
  EXPECT_EQ(refs.GetSheetName(xti, *loaded->FGlobals), u"Data");
  // The reloaded chart must save to exactly what a fresh call with that index produces.
  EXPECT_EQ(chart_bytes, LineChartSheetRecords(source, static_cast<uint16_t>(xti)));
}

// Both charts go in at index 1. The second finds "Sheet1 chart" taken and becomes "Sheet1 chart1",
// which pushes the first chart to index 2.
TEST(ChartSheet, ANameInUseGetsANumber) {
  std::unique_ptr<TWorkbook> workbook = TemplateWithSheets(1);
  InsertLineChartSheet(*workbook, TwoSeries(), u"Sheet1 chart");
  InsertLineChartSheet(*workbook, TwoSeries(), u"Sheet1 chart");
  ASSERT_EQ(workbook->SheetCount(), 3u);
  EXPECT_EQ(workbook->FGlobals->GetSheetName(1), u"Sheet1 chart1");
  EXPECT_EQ(workbook->FGlobals->GetSheetName(2), u"Sheet1 chart");
}

// The saved bytes before and after two refused inserts are compared, so a failure must not leave a
// partly added sheet or reference behind.
TEST(ChartSheet, ARefusedChartLeavesTheWorkbookAsItWas) {
  std::unique_ptr<TWorkbook> workbook = TemplateWithSheets(2);
  TMemoryRecordStream before;
  workbook->SaveToStream(before, false);

  TLineChartSource source = TwoSeries();
  source.Series.clear();
  // An empty series list fails with the kChartSourceInvalid text formatted with 255 and 0.
  EXPECT_EQ(ErrorOf([&] { InsertLineChartSheet(*workbook, source, u"x"); }),
            FormatText(msg::kChartSourceInvalid, 255, 0));
  source = TwoSeries();
  // The template here has only sheets 0 and 1, so data sheet 2 does not exist.
  source.DataSheet = 2;
  EXPECT_NE(ErrorOf([&] { InsertLineChartSheet(*workbook, source, u"x"); }), "");

  TMemoryRecordStream after;
  workbook->SaveToStream(after, false);
  EXPECT_EQ(after.Bytes(), before.Bytes());
}

// A chart sheet read and written back keeps its code name before the future records that end it.
TEST(KeptChartSheet, CodeNameStaysWhereItWasRead) {
  using testing::Rec;
  const std::vector<uint8_t> bof = testing::FromHex("0006 2000 bb0d cc07 0000 0000 0600 0000");
  const std::vector<uint8_t> code_name = Rec(0x01BA, testing::FromHex("0600 00 436861727431"));
  const std::vector<uint8_t> frt = Rec(0x089E, testing::FromHex("9e08 0000 0000 0000 0000 0000"));
  const std::vector<uint8_t> window2 = Rec(0x023E, testing::FromHex("0000 0000 0000 00000000"));
  const auto join = testing::Concat;
  const std::vector<uint8_t> eof = testing::FromHex("0a00 0000");
  // Order read: BOF, record 0x1001, WINDOW2, code name, two future records, EOF. Saving must give
  // the same bytes back.
  const std::vector<uint8_t> read =
      join({Rec(kBof, bof), Rec(0x1001, {0, 0}), window2, code_name, frt, frt, eof});
  TSST sst;
  TXlsChart chart(nullptr);
  testing::LoadSheet(chart, read, sst);
  EXPECT_EQ(ToHex(testing::SavedSheet(chart)), ToHex(read));

  // A code name given to a chart that had none goes before the trailing future records too.
  const std::vector<uint8_t> without =
      join({Rec(kBof, bof), Rec(0x1001, {0, 0}), window2, frt, eof});
  TXlsChart named(nullptr);
  testing::LoadSheet(named, without, sst);
  // The code name is set after loading, and the save must place it before the single future
  // record, as in the read layout.
  named.SetCodeName(u"Chart1");
  EXPECT_EQ(ToHex(testing::SavedSheet(named)),
            ToHex(join({Rec(kBof, bof), Rec(0x1001, {0, 0}), window2, code_name, frt, eof})));
}

}  // namespace
}  // namespace quarvel
