#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "test_util.h"
#include "xls/records/sst.h"
#include "xls/sheets/sheet_test_util.h"
#include "xls/sheets/worksheet.h"

namespace quarvel {
namespace {

using testing::LoadWorkSheet;
using testing::SavedSheet;

using testing::ErrorOf;
using testing::FromHex;
using testing::SplitRecords;
using testing::Squeeze;
using testing::StreamAt;
using testing::ToHex;
using testing::WrittenBy;

namespace id {
constexpr uint16_t kHeader = 0x0014;
constexpr uint16_t kFooter = 0x0015;
constexpr uint16_t kLeftMargin = 0x0026;
constexpr uint16_t kRightMargin = 0x0027;
constexpr uint16_t kTopMargin = 0x0028;
constexpr uint16_t kBottomMargin = 0x0029;
constexpr uint16_t kPls = 0x004D;
constexpr uint16_t kGuts = 0x0080;
constexpr uint16_t kHCenter = 0x0083;
constexpr uint16_t kVCenter = 0x0084;
constexpr uint16_t kSetup = 0x00A1;
constexpr uint16_t kDefColWidth = 0x0055;
constexpr uint16_t kDefRowHeight = 0x0225;
constexpr uint16_t kContinue = 0x003C;
}  // namespace id

using TXlsMargins = TWorkSheet::TXlsMargins;
using TPrinterDriverSettings = TWorkSheet::TPrinterDriverSettings;

std::vector<uint16_t> Ids(const TBaseRecordList& list) {
  std::vector<uint16_t> ids;
  for (size_t i = 0; i < list.Count(); ++i) ids.push_back(list[i]->Id);
  return ids;
}

// Position of the first record of type `rid` in `list`, or -1.
int IndexOf(const TBaseRecordList& list, uint16_t rid) {
  for (size_t i = 0; i < list.Count(); ++i) {
    if (list[i]->Id == rid) return static_cast<int>(i);
  }
  return -1;
}

std::vector<uint8_t> Save(const TSheet& sheet) { return SavedSheet(sheet); }

std::unique_ptr<TWorkSheet> Reload(const std::vector<uint8_t>& bytes, TSST& sst) {
  return LoadWorkSheet(bytes, sst);
}

class PageSetupOnTemplate : public ::testing::Test {
 protected:
  TSST sst;
  std::unique_ptr<TWorkSheet> sheet = TWorkSheet::CreateFromData(nullptr, sst);

  uint16_t SetupWord(size_t offset) const { return sheet->FSetup->GetWord(offset); }
  // Takes a record out of the template's first list and forgets it.
  void Remove(uint16_t rid) {
    sheet->FMiscRecords1.Delete(static_cast<size_t>(IndexOf(sheet->FMiscRecords1, rid)));
    sheet->RefreshRecordLinks();
  }
};

// --- Header and footer --------------------------------------------------------------------

TEST_F(PageSetupOnTemplate, HeaderTextReplacesTheEmptyRecordAndGrowsTheSheet) {
  EXPECT_EQ(sheet->GetPageHeader(), u"");
  const int64_t size = sheet->TotalSize();
  sheet->SetPageHeader(u"&CPage &P");
  EXPECT_EQ(ToHex(sheet->FPageHeader->Data), Squeeze("0900 00 2643 5061 6765 2026 50"));
  EXPECT_EQ(sheet->TotalSize(), size + 12);
  EXPECT_EQ(sheet->GetPageHeader(), u"&CPage &P");

  TSST sst2;
  EXPECT_EQ(Reload(Save(*sheet), sst2)->GetPageHeader(), u"&CPage &P");
}

TEST_F(PageSetupOnTemplate, HeaderAndFooterTextsAreWorkbookStrings) {
  struct Case {
    std::u16string text;
    const char* data;
  } cases[] = {
      {u"", "0000 00"},
      {u"ab", "0200 00 6162"},
      {u"\u00e9", "0100 00 e9"},
      {u"1\u20ac", "0200 01 3100 ac20"},
  };
  for (const Case& c : cases) {
    for (bool header : {true, false}) {
      const int64_t size = sheet->TotalSize();
      TBaseRecord* record = header ? sheet->FPageHeader : sheet->FPageFooter;
      const int64_t old = static_cast<int64_t>(record->Data.size());
      if (header) {
        sheet->SetPageHeader(c.text);
      } else {
        sheet->SetPageFooter(c.text);
      }
      EXPECT_EQ(ToHex(record->Data), Squeeze(c.data));
      EXPECT_EQ(sheet->TotalSize(), size + static_cast<int64_t>(record->Data.size()) - old);
      EXPECT_EQ(header ? sheet->GetPageHeader() : sheet->GetPageFooter(), c.text);
    }
  }
  EXPECT_EQ(Save(*sheet).size(), static_cast<size_t>(sheet->TotalSize()));
}

TEST(PageSetupWithoutRecords, HeaderWithoutARecordIsEmptyAndCannotBeSet) {
  TWorkSheet sheet(nullptr);
  sheet.SetPageHeader(u"x");
  sheet.SetPageFooter(u"y");
  EXPECT_EQ(sheet.GetPageHeader(), u"");
  EXPECT_EQ(sheet.GetPageFooter(), u"");
}

TEST_F(PageSetupOnTemplate, HeaderTooLongForOneRecordIsRefusedUnchanged) {
  const std::u16string text(5000, u'\u20ac');  // 10,003 data bytes
  EXPECT_EQ(ErrorOf([&] { sheet->SetPageHeader(text); }),
            "Record with ID 0x14 would hold 10003 bytes of data, more than the 8224 a record can "
            "hold");
  EXPECT_TRUE(sheet->FPageHeader->Data.empty());
}

// --- Margins ------------------------------------------------------------------------------

TEST_F(PageSetupOnTemplate, TemplateMarginsAreTheDefaultsWithSetupsHeaderAndFooter) {
  const TXlsMargins m = sheet->GetMargins();
  EXPECT_DOUBLE_EQ(m.Left, 0.7480314960629921);
  EXPECT_DOUBLE_EQ(m.Top, 0.984251968503937);
  EXPECT_DOUBLE_EQ(m.Right, 0.7480314960629921);
  EXPECT_DOUBLE_EQ(m.Bottom, 0.984251968503937);
  EXPECT_DOUBLE_EQ(m.Header, 0.5);
  EXPECT_DOUBLE_EQ(m.Footer, 0.5);
}

TEST_F(PageSetupOnTemplate, SettingMarginsInsertsTheRecordsBetweenVCenterAndSetup) {
  const int64_t size = sheet->TotalSize();
  const TXlsMargins m{1.0, 2.0, 0.5, 0.25, 0.125, 3.0};
  sheet->SetMargins(m);
  const auto ids = Ids(sheet->FMiscRecords1);
  const int vcenter = IndexOf(sheet->FMiscRecords1, id::kVCenter);
  ASSERT_GE(vcenter, 0);
  EXPECT_EQ(std::vector<uint16_t>(ids.begin() + vcenter, ids.begin() + vcenter + 7),
            (std::vector<uint16_t>{id::kVCenter, id::kLeftMargin, id::kRightMargin, id::kTopMargin,
                                   id::kBottomMargin, id::kSetup, id::kDefColWidth}));
  EXPECT_EQ(ToHex(sheet->FLeftMargin->Data), "000000000000f03f");
  EXPECT_EQ(ToHex(sheet->FRightMargin->Data), "000000000000e03f");
  EXPECT_EQ(ToHex(sheet->FTopMargin->Data), "0000000000000040");
  EXPECT_EQ(ToHex(sheet->FBottomMargin->Data), "000000000000d03f");
  EXPECT_EQ(sheet->FLeftMargin, sheet->FMiscRecords1[static_cast<size_t>(vcenter) + 1]);
  EXPECT_EQ(sheet->TotalSize(), size + 4 * 12);
  EXPECT_EQ(sheet->GetMargins(), m);

  // Setting them again changes the records in place.
  const TXlsMargins n{0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  sheet->SetMargins(n);
  EXPECT_EQ(sheet->FMiscRecords1.Count(), ids.size());
  EXPECT_EQ(sheet->GetMargins(), n);

  TSST sst2;
  EXPECT_EQ(Reload(Save(*sheet), sst2)->GetMargins(), n);
}

TEST_F(PageSetupOnTemplate, MarginsGoBehindDefaultRowHeightOrAtTheEnd) {
  Remove(id::kVCenter);
  sheet->SetMargins(TXlsMargins{});
  const int rowheight = IndexOf(sheet->FMiscRecords1, id::kDefRowHeight);
  EXPECT_EQ(IndexOf(sheet->FMiscRecords1, id::kLeftMargin), rowheight + 1);
  EXPECT_EQ(IndexOf(sheet->FMiscRecords1, id::kBottomMargin), rowheight + 4);

  TSST sst2;
  auto bare = TWorkSheet::CreateFromData(nullptr, sst2);
  for (uint16_t rid : {id::kVCenter, id::kDefRowHeight}) {
    bare->FMiscRecords1.Delete(static_cast<size_t>(IndexOf(bare->FMiscRecords1, rid)));
  }
  bare->RefreshRecordLinks();
  bare->SetMargins(TXlsMargins{});
  const auto ids = Ids(bare->FMiscRecords1);
  EXPECT_EQ(std::vector<uint16_t>(ids.end() - 4, ids.end()),
            (std::vector<uint16_t>{id::kLeftMargin, id::kRightMargin, id::kTopMargin,
                                   id::kBottomMargin}));
}

TEST_F(PageSetupOnTemplate, DamagedMarginRecordRefusesTheWholeChange) {
  sheet->SetMargins(TXlsMargins{1, 1, 1, 1, 1, 1});
  sheet->FBottomMargin->Data.resize(4);
  EXPECT_EQ(ErrorOf([&] {
              sheet->SetMargins(TXlsMargins{2, 2, 2, 2, 2, 2});
            }),
            "Error in Margin Record");
  EXPECT_EQ(ToHex(sheet->FLeftMargin->Data), "000000000000f03f");
  EXPECT_DOUBLE_EQ(sheet->GetMargins().Header, 1.0);
}

// --- Centring, grid lines, reference style ------------------------------------------------

struct FlagCase {
  const char* name;
  std::function<TBaseRecord*(TWorkSheet&)> record;
  std::function<bool(const TWorkSheet&)> get;
  std::function<void(TWorkSheet&, bool)> set;
  bool on_template;
  uint16_t word_when_true;
  uint16_t word_when_false;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class WordFlag : public ::testing::TestWithParam<FlagCase> {};

TEST_P(WordFlag, GetterAndSetterUseTheRecordsWord) {
  const FlagCase& c = GetParam();
  TSST sst;
  auto sheet = TWorkSheet::CreateFromData(nullptr, sst);
  TBaseRecord* record = c.record(*sheet);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(c.get(*sheet), c.on_template);
  c.set(*sheet, true);
  EXPECT_EQ(record->GetWord(0), c.word_when_true);
  EXPECT_TRUE(c.get(*sheet));
  c.set(*sheet, false);
  EXPECT_EQ(record->GetWord(0), c.word_when_false);
  EXPECT_FALSE(c.get(*sheet));
}

INSTANTIATE_TEST_SUITE_P(
    Records, WordFlag,
    ::testing::Values(
        FlagCase{"HCenter", [](TWorkSheet& s) { return s.FHCenter; },
                 [](const TWorkSheet& s) { return s.GetPrintHCentered(); },
                 [](TWorkSheet& s, bool v) { s.SetPrintHCentered(v); }, false, 1, 0},
        FlagCase{"VCenter", [](TWorkSheet& s) { return s.FVCenter; },
                 [](const TWorkSheet& s) { return s.GetPrintVCentered(); },
                 [](TWorkSheet& s, bool v) { s.SetPrintVCentered(v); }, false, 1, 0},
        FlagCase{"PrintGridLines", [](TWorkSheet& s) { return s.FPrintGridLines; },
                 [](const TWorkSheet& s) { return s.GetPrintGridLines(); },
                 [](TWorkSheet& s, bool v) { s.SetPrintGridLines(v); }, false, 1, 0},
        FlagCase{"R1C1", [](TWorkSheet& s) { return s.FRefMode; },
                 [](const TWorkSheet& s) { return s.GetIsR1C1(); },
                 [](TWorkSheet& s, bool v) { s.SetIsR1C1(v); }, false, 0, 1},
        FlagCase{"PrintToFit", [](TWorkSheet& s) { return s.FWSBool; },
                 [](const TWorkSheet& s) { return s.GetPrintToFit(); },
                 [](TWorkSheet& s, bool v) { s.SetPrintToFit(v); }, false, 0x05C1, 0x04C1},
        FlagCase{"SummaryRowsBelowDetail", [](TWorkSheet& s) { return s.FWSBool; },
                 [](const TWorkSheet& s) { return s.GetOutlineSummaryRowsBelowDetail(); },
                 [](TWorkSheet& s, bool v) { s.SetOutlineSummaryRowsBelowDetail(v); }, true, 0x04C1,
                 0x0481},
        FlagCase{"SummaryColsRightOfDetail", [](TWorkSheet& s) { return s.FWSBool; },
                 [](const TWorkSheet& s) { return s.GetOutlineSummaryColsRightOfDetail(); },
                 [](TWorkSheet& s, bool v) { s.SetOutlineSummaryColsRightOfDetail(v); }, true,
                 0x04C1, 0x0441},
        FlagCase{"AutomaticStyles", [](TWorkSheet& s) { return s.FWSBool; },
                 [](const TWorkSheet& s) { return s.GetOutlineAutomaticStyles(); },
                 [](TWorkSheet& s, bool v) { s.SetOutlineAutomaticStyles(v); }, false, 0x04E1,
                 0x04C1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageSetupWithoutRecords, MissingRecordsGiveDefaultsAndSettersDoNothing) {
  TWorkSheet sheet(nullptr);
  EXPECT_TRUE(sheet.GetPrintGridLines());
  EXPECT_FALSE(sheet.GetPrintHCentered());
  EXPECT_FALSE(sheet.GetPrintVCentered());
  EXPECT_FALSE(sheet.GetIsR1C1());
  EXPECT_FALSE(sheet.GetPrintToFit());
  EXPECT_FALSE(sheet.GetOutlineSummaryRowsBelowDetail());
  EXPECT_EQ(sheet.GetPrintScale(), 100);
  EXPECT_EQ(sheet.GetPrintOptions(), 0);
  EXPECT_EQ(sheet.GetMargins(), (TXlsMargins{0.7480314960629921, 0.984251968503937,
                                             0.7480314960629921, 0.984251968503937, 0, 0}));
  sheet.SetPrintGridLines(false);
  sheet.SetIsR1C1(true);
  sheet.SetPrintScale(50);
  sheet.SetPrintToFit(true);
  EXPECT_TRUE(sheet.GetPrintGridLines());
  EXPECT_FALSE(sheet.GetIsR1C1());
  EXPECT_EQ(sheet.GetPrintScale(), 100);
  EXPECT_FALSE(sheet.GetPrintToFit());
  EXPECT_EQ(sheet.FMiscRecords1.Count(), 0u);
}

// --- SETUP --------------------------------------------------------------------------------

TEST_F(PageSetupOnTemplate, PrinterFieldsReadAsDefaultsWhileMarkedNotValid) {
  ASSERT_EQ(SetupWord(10), 0x0004);
  ASSERT_EQ(SetupWord(2), 255);  // the stored scale, hidden by the flag
  EXPECT_EQ(sheet->GetPrintScale(), 100);
  EXPECT_EQ(sheet->GetPrintPaperSize(), 0);
  EXPECT_EQ(sheet->GetPrintXResolution(), 100);
  EXPECT_EQ(sheet->GetPrintYResolution(), 100);
  EXPECT_EQ(sheet->GetPrintCopies(), 1);
  EXPECT_EQ(sheet->GetPrintOptions(), 4);
  EXPECT_EQ(sheet->GetPrintNumberOfHorizontalPages(), 1);
  EXPECT_EQ(sheet->GetPrintNumberOfVerticalPages(), 1);

  sheet->SetPrintScale(100);
  EXPECT_EQ(SetupWord(2), 100);
  EXPECT_EQ(SetupWord(10), 0x0000);
  EXPECT_EQ(sheet->GetPrintCopies(), 0);  // the template's own value shows now
  EXPECT_EQ(sheet->GetPrintXResolution(), 0);
}

struct SetupFieldCase {
  const char* property;
  size_t offset;
  std::function<void(TWorkSheet&, int)> set;
  std::function<int(const TWorkSheet&)> get;
};

void PrintTo(const SetupFieldCase& c, std::ostream* os) { *os << c.property; }

class SetupField : public ::testing::TestWithParam<SetupFieldCase> {};

TEST_P(SetupField, StoresItsWordAndValidatesThePrinterFields) {
  const SetupFieldCase& c = GetParam();
  TSST sst;
  auto sheet = TWorkSheet::CreateFromData(nullptr, sst);
  c.set(*sheet, 65535);
  EXPECT_EQ(sheet->FSetup->GetWord(c.offset), 65535);
  EXPECT_EQ(sheet->FSetup->GetWord(10), 0);
  EXPECT_EQ(c.get(*sheet), 65535);
  c.set(*sheet, 0);
  EXPECT_EQ(c.get(*sheet), 0);
}

TEST_P(SetupField, RefusesValuesOutsideAWordAndChangesNothing) {
  const SetupFieldCase& c = GetParam();
  TSST sst;
  auto sheet = TWorkSheet::CreateFromData(nullptr, sst);
  const auto before = sheet->FSetup->Data;
  for (int value : {70000, 65536, -1}) {
    EXPECT_EQ(ErrorOf([&] { c.set(*sheet, value); }), "The index \"" + std::to_string(value) +
                                                          "\" of the property \"" + c.property +
                                                          "\" is not in the range 0-65535");
  }
  EXPECT_EQ(sheet->FSetup->Data, before);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SetupField,
    ::testing::Values(
        SetupFieldCase{"PrintScale", 2, [](TWorkSheet& s, int v) { s.SetPrintScale(v); },
                       [](const TWorkSheet& s) { return s.GetPrintScale(); }},
        SetupFieldCase{"PrintPaperSize", 0, [](TWorkSheet& s, int v) { s.SetPrintPaperSize(v); },
                       [](const TWorkSheet& s) { return s.GetPrintPaperSize(); }},
        SetupFieldCase{"PrintXResolution", 12,
                       [](TWorkSheet& s, int v) { s.SetPrintXResolution(v); },
                       [](const TWorkSheet& s) { return s.GetPrintXResolution(); }},
        SetupFieldCase{"PrintYResolution", 14,
                       [](TWorkSheet& s, int v) { s.SetPrintYResolution(v); },
                       [](const TWorkSheet& s) { return s.GetPrintYResolution(); }},
        SetupFieldCase{"PrintCopies", 32, [](TWorkSheet& s, int v) { s.SetPrintCopies(v); },
                       [](const TWorkSheet& s) { return s.GetPrintCopies(); }}),
    [](const auto& info) { return std::string(info.param.property); });

TEST_F(PageSetupOnTemplate, FitToPagesAndOptionsAreStoredAsGiven) {
  sheet->SetPrintNumberOfHorizontalPages(3);
  sheet->SetPrintNumberOfVerticalPages(0);
  EXPECT_EQ(SetupWord(6), 3);
  EXPECT_EQ(SetupWord(8), 0);
  EXPECT_EQ(SetupWord(10), 0x0004);  // not printer fields: the flag stays
  EXPECT_EQ(sheet->GetPrintNumberOfHorizontalPages(), 3);
  EXPECT_EQ(sheet->GetPrintNumberOfVerticalPages(), 0);
  EXPECT_EQ(ErrorOf([&] { sheet->SetPrintNumberOfHorizontalPages(65536); }),
            "The index \"65536\" of the property \"PrintNumberOfHorizontalPages\" is not in the "
            "range 0-65535");
  EXPECT_EQ(SetupWord(6), 3);

  sheet->SetPrintOptions(0x1234);
  EXPECT_EQ(SetupWord(10), 0x0034);
  EXPECT_EQ(sheet->GetPrintOptions(), 0x34);
}

TEST_F(PageSetupOnTemplate, SetupSurvivesSaveAndLoad) {
  sheet->SetPrintScale(85);
  sheet->SetPrintPaperSize(9);
  sheet->SetPrintCopies(2);
  sheet->SetPrintToFit(true);
  TSST sst2;
  auto loaded = Reload(Save(*sheet), sst2);
  EXPECT_EQ(loaded->GetPrintScale(), 85);
  EXPECT_EQ(loaded->GetPrintPaperSize(), 9);
  EXPECT_EQ(loaded->GetPrintCopies(), 2);
  EXPECT_TRUE(loaded->GetPrintToFit());
}

// --- Printer driver settings --------------------------------------------------------------

TEST_F(PageSetupOnTemplate, PrinterDriverSettingsGoInFrontOfSetup) {
  EXPECT_EQ(sheet->GetPrinterDriverSettings(), TPrinterDriverSettings{});
  const int64_t size = sheet->TotalSize();
  const TPrinterDriverSettings pls{1, {0xAA, 0xBB, 0xCC}};
  sheet->SetPrinterDriverSettings(pls);
  const int at = IndexOf(sheet->FMiscRecords1, id::kPls);
  ASSERT_GE(at, 0);
  EXPECT_EQ(sheet->FMiscRecords1[static_cast<size_t>(at) + 1], sheet->FSetup);
  EXPECT_EQ(sheet->FPrinterDriverSettings, sheet->FMiscRecords1[static_cast<size_t>(at)]);
  EXPECT_EQ(ToHex(sheet->FPrinterDriverSettings->Data), "0100aabbcc");
  EXPECT_EQ(SetupWord(10), 0);
  EXPECT_EQ(sheet->TotalSize(), size + 9);
  EXPECT_EQ(sheet->GetPrinterDriverSettings(), pls);

  // Setting again replaces the record; a PLS after WINDOW2 goes too.
  sheet->FMiscRecords2.Add(std::make_unique<TPlsRecord>(id::kPls, FromHex("0100 11")));
  sheet->SetPrinterDriverSettings(TPrinterDriverSettings{2, {0x01}});
  int count = 0;
  for (const auto& r : SplitRecords(Save(*sheet))) count += r.id == id::kPls;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ToHex(sheet->FPrinterDriverSettings->Data), "020001");

  sheet->SetPrinterDriverSettings(TPrinterDriverSettings{});
  EXPECT_EQ(sheet->FPrinterDriverSettings, nullptr);
  EXPECT_EQ(IndexOf(sheet->FMiscRecords1, id::kPls), -1);
  EXPECT_EQ(sheet->TotalSize(), size);
}

TEST_F(PageSetupOnTemplate, LongPrinterDriverDataGoesOnInContinueRecords) {
  TPrinterDriverSettings pls{1, std::vector<uint8_t>(10000)};
  for (size_t i = 0; i < pls.Data.size(); ++i) pls.Data[i] = static_cast<uint8_t>(i * 7);
  const int64_t size = sheet->TotalSize();
  sheet->SetPrinterDriverSettings(pls);
  EXPECT_EQ(sheet->TotalSize(), size + 4 + 8224 + 4 + (10002 - 8224));
  EXPECT_EQ(sheet->GetPrinterDriverSettings(), pls);

  const auto records = SplitRecords(Save(*sheet));
  size_t at = 0;
  while (at < records.size() && records[at].id != id::kPls) ++at;
  ASSERT_LT(at + 2, records.size());
  EXPECT_EQ(records[at].data.size(), 8224u);
  EXPECT_EQ(records[at + 1].id, id::kContinue);
  EXPECT_EQ(records[at + 1].data.size(), 10002u - 8224u);
  EXPECT_EQ(records[at + 2].id, id::kSetup);

  TSST sst2;
  EXPECT_EQ(Reload(Save(*sheet), sst2)->GetPrinterDriverSettings(), pls);
}

TEST(PageSetupWithoutRecords, PrinterDriverSettingsWithoutSetupGoAtTheEnd) {
  TWorkSheet sheet(nullptr);
  sheet.FMiscRecords1.Add(std::make_unique<TBaseRecord>(0x000D, FromHex("0100")));
  sheet.SetPrinterDriverSettings(TPrinterDriverSettings{1, {5}});
  EXPECT_EQ(Ids(sheet.FMiscRecords1), (std::vector<uint16_t>{0x000D, id::kPls}));
}

// --- Outline levels and GUTS --------------------------------------------------------------

TEST_F(PageSetupOnTemplate, RowLevelTwoSizesGutsOnSave) {
  ASSERT_NE(sheet->FGuts, nullptr);
  sheet->SetRowOulineLevel(5, 2);
  EXPECT_EQ(sheet->GetRowOutlineLevel(5), 2);
  EXPECT_EQ(ToHex(sheet->FGuts->Data), "0000000000000000");  // sized when saved
  EXPECT_TRUE(sheet->FGutsRecalcNeeded);
  sheet->RecalcGuts();
  EXPECT_EQ(ToHex(sheet->FGuts->Data), Squeeze("3500 0000 0300 0000"));  // 53, 0, 3, 0
  EXPECT_FALSE(sheet->FGutsRecalcNeeded);
}

TEST_F(PageSetupOnTemplate, GutsFollowsTheDeepestRowAndColumnLevels) {
  struct Case {
    int row_level, col_level;
    const char* guts;
  } cases[] = {
      {1, 0, "2900 0000 0200 0000"},  // 41, 0, 2, 0
      {7, 0, "7100 0000 0800 0000"},  // 113, 0, 8, 0
      {0, 3, "0000 4100 0000 0400"},  // 0, 65, 0, 4
      {2, 1, "3500 2900 0300 0200"}, {0, 0, "0000 0000 0000 0000"},
  };
  for (const Case& c : cases) {
    sheet->SetRowOulineLevel(3, c.row_level);
    sheet->SetColOulineLevel(4, c.col_level);
    sheet->RecalcGuts();
    EXPECT_EQ(ToHex(sheet->FGuts->Data), Squeeze(c.guts)) << c.row_level << "," << c.col_level;
  }
}

TEST_F(PageSetupOnTemplate, OutlineLevelsKeepThreeBits) {
  sheet->SetRowOulineLevel(0, 9);
  sheet->SetColOulineLevel(0, 10);
  EXPECT_EQ(sheet->GetRowOutlineLevel(0), 1);
  EXPECT_EQ(sheet->GetColOutlineLevel(0), 2);
  EXPECT_EQ(sheet->GetColOutlineLevel(1), 0);
  EXPECT_EQ(sheet->GetRowOutlineLevel(1), 0);
}

TEST_F(PageSetupOnTemplate, ColumnLevelCreatesAnEntryWithDefaultSettings) {
  sheet->SetColWidth(2, 4000);
  sheet->SetColHidden(2, true);
  sheet->SetColOulineLevel(2, 1);
  sheet->SetColOulineLevel(6, 2);
  const TColInfo* kept = sheet->FColumns.FindColumn(2);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Options, 0x0101);  // hidden flag kept beside the level
  const TColInfo* created = sheet->FColumns.FindColumn(6);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Width, 2344);
  EXPECT_EQ(created->XF, 15);
  EXPECT_EQ(created->Options, 0x0200);
}

TEST_F(PageSetupOnTemplate, MissingGutsIsCreatedInFrontOfDefaultRowHeight) {
  Remove(id::kGuts);
  ASSERT_EQ(sheet->FGuts, nullptr);
  const int64_t size = sheet->TotalSize();
  sheet->SetColOulineLevel(1, 1);
  ASSERT_NE(sheet->FGuts, nullptr);
  const int at = IndexOf(sheet->FMiscRecords1, id::kGuts);
  EXPECT_EQ(sheet->FMiscRecords1[static_cast<size_t>(at)], sheet->FGuts);
  EXPECT_EQ(IndexOf(sheet->FMiscRecords1, id::kDefRowHeight), at + 1);
  EXPECT_EQ(sheet->TotalSize(), size + 12 + 16);  // GUTS and the new column's COLINFO
  sheet->RecalcGuts();
  EXPECT_EQ(ToHex(sheet->FGuts->Data), Squeeze("0000 2900 0000 0200"));
}

TEST_F(PageSetupOnTemplate, GutsIsLeftAloneWhenNoLevelChanged) {
  sheet->FGuts->SetWord(0, 77);  // as a file may have it
  sheet->RecalcGuts();
  EXPECT_EQ(sheet->FGuts->GetWord(0), 77);
}

}  // namespace
}  // namespace quarvel
