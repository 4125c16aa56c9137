/*
 * Checks that a worksheet loaded from hand-built BIFF8 record bytes saves its records back in the
 * places the engine keeps for them. Most tests build a substream from Rec pieces and the Bof
 * helper, load it with Load, and then inspect Save's output, either as a list of record ids or by
 * searching it for an original byte run. Other tests cover the built-in template sheet, input
 * records that loading refuses, a sheet that was never loaded, copies, a chart sheet, and zoom and
 * pane records added after loading.
 */
#include "xls/sheets/worksheet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "test_util.h"
#include "xls/records/sst.h"
#include "xls/sheets/sheet_test_util.h"

namespace quarvel {
namespace {

using testing::Concat;
using testing::ErrorOf;
using testing::Rec;

// Builds a BIFF8 BOF (version 0x0600) for the given substream type: 0x10 for worksheets here, 0x20
// for the embedded chart and the chart sheet.
std::vector<uint8_t> Bof(uint16_t type) {
  std::vector<uint8_t> d;
  append_u16(d, 0x0600);
  append_u16(d, type);
  append_zeros(d, 12);
  return Rec(0x0809, d);
}

const std::vector<uint8_t> kEof = Rec(0x000A, {});
const std::vector<uint8_t> kWindow2 =
    Rec(0x023E, {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

void Load(TSheet& sheet, const std::vector<uint8_t>& bytes, TSST& sst) {
  testing::LoadSheet(sheet, bytes, sst);
}

std::vector<uint8_t> Save(const TSheet& sheet) { return testing::SavedSheet(sheet); }

using testing::RecordIds;

TEST(WorkSheet, TemplateSheetLoadsIntoTheVerbatimListsAndSavesItsRecords) {
  TSST sst;
  auto sheet = TWorkSheet::CreateFromData(nullptr, sst);
  EXPECT_EQ(sheet->FMiscRecords1.Count(), 18u);  // CALCMODE ... DEFCOLWIDTH; no INDEX
  ASSERT_EQ(sheet->FMiscRecords2.Count(), 3u);   // WINDOW2, SELECTION, PHONETICINFO
  EXPECT_EQ(sheet->FWindow2, sheet->FMiscRecords2[0]);
  EXPECT_NE(sheet->FSetup, nullptr);
  EXPECT_EQ(sheet->FDefColWidth, 8 * 293);
  EXPECT_EQ(sheet->FDefRowHeight, 255);
  EXPECT_TRUE(sheet->GetSelected());

  const auto bytes = Save(*sheet);
  const std::vector<uint16_t> expected = {0x0809, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010,
                                          0x005F, 0x002A, 0x002B, 0x0082, 0x0080, 0x0225,
                                          0x0081, 0x0014, 0x0015, 0x0083, 0x0084, 0x00A1,
                                          0x0055, 0x0200, 0x023E, 0x001D, 0x00EF, 0x000A};
  EXPECT_EQ(RecordIds(bytes), expected);
}

TEST(WorkSheet, UnknownRecordsKeepTheirSideOfWindow2) {
  TSST sst;
  TWorkSheet sheet(nullptr);
  const auto before = Rec(0x7771, {1, 2});
  const auto after = Rec(0x7772, {3});
  const auto colinfo = Rec(0x007D, {1, 0, 2, 0, 0, 9, 15, 0, 0, 0, 0, 0});
  const auto note = Rec(0x001C, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
  Load(sheet, Concat({Bof(0x10), before, colinfo, note, kWindow2, after, kEof}), sst);
  const auto ids = RecordIds(Save(sheet));
  // Index of the first record with this id, or ids.size() when it does not occur.
  auto at = [&](uint16_t rid) { return std::find(ids.begin(), ids.end(), rid) - ids.begin(); };
  EXPECT_LT(at(0x7771), at(0x007D));  // before the columns
  EXPECT_LT(at(0x001C), at(0x023E));  // notes before WINDOW2
  EXPECT_EQ(at(0x7772), at(0x023E) + 1);
}

// With DEFCOLWIDTH 8 the STANDARDWIDTH value 2340 is used as read; with DEFCOLWIDTH 10 the
// expected width is 10 * 293 = 2930, so STANDARDWIDTH does not decide it.
TEST(WorkSheet, DefaultColumnWidthFollowsDefColWidthAndStandardWidth) {
  struct Case {
    uint16_t defcolwidth, standard;
    int expected;
  };
  for (const Case c : {Case{8, 2340, 2340}, Case{10, 2340, 2930}}) {
    TSST sst;
    TWorkSheet sheet(nullptr);
    std::vector<uint8_t> def, std_width;
    append_u16(def, c.defcolwidth);
    append_u16(std_width, c.standard);
    Load(sheet, Concat({Bof(0x10), Rec(0x0055, def), Rec(0x0099, std_width), kWindow2, kEof}), sst);
    EXPECT_EQ(sheet.FDefColWidth, c.expected) << c.defcolwidth;
  }
}

// The formula is 20 zero bytes, with byte 6 at 0 and 0xFFFF at offset 12 for a string result. It
// is followed by a 0x04BC record and a STRING record, and the saved sheet must hold all three as
// one unbroken run.
TEST(WorkSheet, FormulaFollowersStayWithTheirFormula) {
  TSST sst;
  TWorkSheet sheet(nullptr);
  std::vector<uint8_t> formula(20, 0);
  formula[6] = 0;  // string result
  put_u16(formula, 12, 0xFFFF);
  const auto shared = Concat({Rec(0x0006, formula), Rec(0x04BC, std::vector<uint8_t>(10, 4)),
                              Rec(0x0207, {2, 0, 0, 'o', 'k'})});
  Load(sheet, Concat({Bof(0x10), shared, kWindow2, kEof}), sst);
  const auto bytes = Save(sheet);
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), shared.begin(), shared.end()), bytes.end());
}

// Loading refuses each input: a STRING with no formula before it, a 0x04BC record with no formula,
// and a BOF directly after the sheet's own BOF.
TEST(WorkSheet, MisplacedRecordsAreRefused) {
  std::vector<uint8_t> number(14, 0);
  for (const auto& bytes : {Concat({Bof(0x10), Rec(0x0207, {1, 0, 0, 'x'}), kEof}),
                            Concat({Bof(0x10), Rec(0x04BC, std::vector<uint8_t>(10, 0)), kEof}),
                            Concat({Bof(0x10), Bof(0x10), kEof, kEof})}) {
    TSST sst;
    TWorkSheet sheet(nullptr);
    EXPECT_EQ(ErrorOf([&] { Load(sheet, bytes, sst); }),
              "Error reading Excel records. File invalid");
  }
  // A sheet that was never loaded throws on save instead of writing an empty substream.
  TWorkSheet empty(nullptr);
  TMemoryRecordStream out;
  EXPECT_EQ(ErrorOf([&] { empty.SaveToStream(out); }), "A section of the workbook is not loaded");
}

// A nested chart substream, from its BOF 0x20 to its own EOF, sits between drawing records. The
// inner EOF must not end the worksheet, and the whole run must come back byte for byte.
TEST(WorkSheet, DrawingCarriesAnEmbeddedChartUnchanged) {
  TSST sst;
  TWorkSheet sheet(nullptr);
  const auto drawing =
      Concat({Rec(0x00EC, {1, 2, 3, 4}), Rec(0x005D, {5, 6}), Bof(0x20), Rec(0x1060, {7, 7}),
              Rec(0x0200, std::vector<uint8_t>(14, 0)), Rec(0x1033, {}), Rec(0x1034, {}), kEof,
              Rec(0x00EC, {8}), Rec(0x01B6, std::vector<uint8_t>(18, 0)), Rec(0x003C, {0, 'a'})});
  Load(sheet, Concat({Bof(0x10), drawing, kWindow2, kEof}), sst);
  const auto bytes = Save(sheet);
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), drawing.begin(), drawing.end()), bytes.end());
}

// The chart sheet is loaded with an INDEX record (0x020B), and both the saved sheet and its copy
// lack that INDEX while every other byte stays as it was.
TEST(UnsupportedSheet, KeepsEveryRecordButIndex) {
  TSST sst;
  TXlsChart chart(nullptr);
  const auto body = Concat({Rec(0x1060, {1, 2}), Rec(0x0200, std::vector<uint8_t>(14, 0)),
                            Rec(0x1033, {}), Rec(0x1034, {})});
  Load(chart, Concat({Bof(0x20), Rec(0x020B, std::vector<uint8_t>(16, 0)), body, kEof}), sst);
  EXPECT_EQ(Save(chart), Concat({Bof(0x20), body, kEof}));
  EXPECT_EQ(Save(*chart.DoCopyTo()), Concat({Bof(0x20), body, kEof}));
}

TEST(WorkSheet, CopyHasItsOwnRecordsAndNoCodeName) {
  TSST sst;
  auto sheet = TWorkSheet::CreateFromData(nullptr, sst);
  sheet->SetCodeName(u"Tabelle1");
  EXPECT_EQ(sheet->CodeName(), u"Tabelle1");
  auto copy = sheet->DoCopyTo();
  EXPECT_EQ(copy->CodeName(), u"");
  EXPECT_NE(copy->FWindow2, nullptr);
  EXPECT_NE(copy->FWindow2, sheet->FWindow2);
  EXPECT_FALSE(copy->GetSelected());
  EXPECT_TRUE(sheet->GetSelected());
  // CODENAME for "Tabelle1" takes 4 header bytes, 3 bytes of character count and option byte, and
  // 8 one-byte characters, so the copy saves 15 bytes fewer.
  EXPECT_EQ(Save(*copy).size(), Save(*sheet).size() - (4 + 3 + 8));  // minus CODENAME
}

// Zoom and pane records go into FMiscRecords2 right after WINDOW2, pane first. The zoom adds 8
// bytes (4 header, 4 body) and the pane adds 14 (4 header, 10 body), and clearing the pane takes
// its 14 bytes back out.
TEST(WorkSheet, ZoomAndPaneRecordsGoRightBehindWindow2) {
  TSST sst;
  auto sheet = TWorkSheet::CreateFromData(nullptr, sst);
  const int64_t size = sheet->TotalSize();
  sheet->AddZoomRecord();
  sheet->SetPaneRecord(true);
  EXPECT_EQ(sheet->FMiscRecords2[1], sheet->FPane);
  EXPECT_EQ(sheet->FMiscRecords2[2], sheet->FZoom);
  EXPECT_EQ(sheet->TotalSize(), size + 8 + 14);
  sheet->SetPaneRecord(false);
  EXPECT_EQ(sheet->FPane, nullptr);
  EXPECT_EQ(sheet->TotalSize(), size + 8);
  const auto ids = RecordIds(Save(*sheet));
  EXPECT_EQ(std::find(ids.begin(), ids.end(), 0x023E)[1], 0x00A0);
}

}  // namespace
}  // namespace quarvel
