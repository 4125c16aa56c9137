#include "xls/records/references.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/messages.h"
#include "test_util.h"
#include "xls/records/string_test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FromHex;
using testing::SplitRecords;

constexpr uint16_t kExternSheet = 0x0017;
constexpr uint16_t kContinue = 0x003C;

std::vector<TExternRef> Entries(size_t count) {
  std::vector<TExternRef> refs;
  for (size_t i = 0; i < count; ++i) {
    refs.push_back(
        {static_cast<uint16_t>(i % 3), static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1)});
  }
  return refs;
}

// Reads written EXTERNSHEET bytes back the way the globals do.
std::vector<TExternRef> ReadBack(const std::vector<uint8_t>& bytes) {
  TMemoryRecordStream stream(bytes);
  uint8_t h[4];
  stream.ReadMem(h, 4);
  TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
  const auto record = CreateRecordFromStream(stream, header);
  TReferences refs;
  refs.AddExternRef(*record);
  return refs.FExternRefs.FList;
}

// --- EXTERNSHEET writing ------------------------------------------------------------------

struct ExternSheetCase {
  size_t entries;
  std::vector<size_t> data_sizes;  // of the EXTERNSHEET record and each CONTINUE
};

void PrintTo(const ExternSheetCase& c, std::ostream* os) { *os << "entries: " << c.entries; }

class ExternSheetWriting : public ::testing::TestWithParam<ExternSheetCase> {};

TEST_P(ExternSheetWriting, SplitsAfter1370Entries) {
  const ExternSheetCase& c = GetParam();
  TExternRefList list;
  list.FList = Entries(c.entries);
  TMemoryRecordStream out;
  list.SaveToStream(out);
  EXPECT_EQ(list.TotalSize(), static_cast<int64_t>(out.Bytes().size()));

  std::vector<size_t> sizes;
  const auto records = SplitRecords(out.Bytes());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].id, i == 0 ? kExternSheet : kContinue);
    sizes.push_back(records[i].data.size());
  }
  EXPECT_EQ(sizes, c.data_sizes);
  if (c.entries == 0) return;
  EXPECT_EQ(get_u16(records[0].data, 0), c.entries);  // the count of the whole list
  EXPECT_EQ(ReadBack(out.Bytes()), list.FList);
}

INSTANTIATE_TEST_SUITE_P(
    References, ExternSheetWriting,
    ::testing::Values(ExternSheetCase{0, {}}, ExternSheetCase{1, {8}},
                      ExternSheetCase{1370, {8222}}, ExternSheetCase{1371, {8222, 6}},
                      ExternSheetCase{2740, {8222, 8220}}, ExternSheetCase{2741, {8222, 8220, 6}}),
    [](const auto& info) { return "Entries" + std::to_string(info.param.entries); });

TEST(References, ExternSheetReadAcrossAnUnevenContinue) {
  // Two entries, the second split inside its fields by the CONTINUE boundary.
  auto record = testing::Chain<TExternSheetRecord>(
      kExternSheet, {FromHex("0200 0000 0100 0200 0100"), FromHex("0300 0300")});
  TReferences refs;
  refs.AddExternRef(*record);
  EXPECT_EQ(refs.FExternRefs.FList, (std::vector<TExternRef>{{0, 1, 2}, {1, 3, 3}}));
}

TEST(References, ExternSheetShorterThanItsCountFails) {
  TExternSheetRecord record(kExternSheet, FromHex("0200 0000 0100 0200"));
  TReferences refs;
  EXPECT_EQ(ErrorOf([&] { refs.AddExternRef(record); }), msg::kErrorReadingRecord);
  EXPECT_EQ(refs.FExternRefs.Count(), 0u);
}

// --- SUPBOOK and EXTERNNAME ---------------------------------------------------------------

TEST(References, ExternNamesFollowTheirSupBook) {
  TReferences refs;
  EXPECT_EQ(ErrorOf([&] {
              refs.AddExternName(std::make_unique<TExternNameRecord>(0x0023, FromHex("0000")));
            }),
            msg::kExcelFileInvalid);

  refs.AddSupBook(std::make_unique<TSupBookRecord>(0x01AE, FromHex("0100 013a")));  // add-in
  refs.AddExternName(
      std::make_unique<TExternNameRecord>(0x0023, FromHex("0000 00000000 03 00 414243 0200 1c17")));
  refs.AddSupBook(TSupBookRecord::CreateEmpty(3));
  EXPECT_EQ(refs.LocalSupBook(), 1);
  refs.FExternRefs.Add({1, 0, 0});
  refs.FExternRefs.Add({0, 0xFFFE, 0xFFFE});

  TMemoryRecordStream out;
  refs.SaveToStream(out);
  EXPECT_EQ(refs.TotalSize(), static_cast<int64_t>(out.Bytes().size()));
  std::vector<uint16_t> ids;
  for (const auto& r : SplitRecords(out.Bytes())) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<uint16_t>{0x01AE, 0x0023, 0x01AE, kExternSheet}));
  EXPECT_EQ(testing::ToHex(SplitRecords(out.Bytes())[2].data), "03000104");
}

TEST(References, AddSheetMakesALocalSupBookOnce) {
  TReferences refs;
  refs.AddSupBook(std::make_unique<TSupBookRecord>(0x01AE, FromHex("0100 0100 00 41 0100 00 53")));
  EXPECT_EQ(refs.LocalSupBook(), -1);
  EXPECT_EQ(refs.AddSheet(4, 2, 3), 0);
  EXPECT_EQ(refs.LocalSupBook(), 1);
  EXPECT_EQ(refs.FSupBooks[1]->SheetCount(), 4);
  EXPECT_EQ(refs.SetSheet(1, 4), 1);
  EXPECT_EQ(refs.SetSheet(1, 4), 1);  // found, not added again
  EXPECT_EQ(refs.AddSheet(4, 2, 3), 0);
  EXPECT_EQ(refs.FSupBooks.Count(), 2u);
  EXPECT_EQ(refs.FExternRefs.Count(), 2u);
  EXPECT_EQ(refs.GetSheet(1), 1);
  EXPECT_EQ(refs.GetSheet(0), -1);  // two sheets
  EXPECT_EQ(refs.GetSheet(2), -1);  // no such entry
  int64_t total = 0;
  for (size_t i = 0; i < refs.FSupBooks.Count(); ++i) total += refs.FSupBooks[i]->TotalSize();
  EXPECT_EQ(refs.FSupBooks.GetTotalSize(), total);
}

// --- Sheets inserted and deleted ----------------------------------------------------------

// Entries of the local SUPBOOK (index 0) and one of another workbook (index 1).
std::unique_ptr<TReferences> WithEntries(uint16_t local_sheets,
                                         const std::vector<TExternRef>& entries) {
  auto refs = std::make_unique<TReferences>();
  refs->AddSupBook(TSupBookRecord::CreateEmpty(local_sheets));
  refs->AddSupBook(std::make_unique<TSupBookRecord>(0x01AE, FromHex("0100 0100 00 41 0100 00 53")));
  refs->FExternRefs.FList = entries;
  return refs;
}

struct SheetShiftCase {
  const char* label;
  int before;
  int count;  // negative: deleted
  std::vector<TExternRef> entries;
  std::vector<TExternRef> expected;
  uint16_t local_sheets_after;  // of 5
};

void PrintTo(const SheetShiftCase& c, std::ostream* os) { *os << c.label; }

class ReferencesOnSheetChange : public ::testing::TestWithParam<SheetShiftCase> {};

TEST_P(ReferencesOnSheetChange, MovesOnlyLocalSheetsFromThePlaceOn) {
  const SheetShiftCase& c = GetParam();
  auto owned = WithEntries(5, c.entries);
  TReferences& refs = *owned;
  refs.InsertSheets(c.before, c.count);
  EXPECT_EQ(refs.FExternRefs.FList, c.expected);
  EXPECT_EQ(refs.FSupBooks[0]->SheetCount(), c.local_sheets_after);
}

INSTANTIATE_TEST_SUITE_P(
    References, ReferencesOnSheetChange,
    ::testing::Values(
        SheetShiftCase{"InsertTwoBeforeOne",
                       1,
                       2,
                       {{0, 0, 0}, {0, 1, 1}, {0, 0, 4}, {1, 1, 1}, {0, 0xFFFE, 0xFFFE}},
                       {{0, 0, 0}, {0, 3, 3}, {0, 0, 6}, {1, 1, 1}, {0, 0xFFFE, 0xFFFE}},
                       7},
        SheetShiftCase{"InsertAtTheEnd", 5, 1, {{0, 4, 4}}, {{0, 4, 4}}, 6},
        SheetShiftCase{
            "DeleteOneAtOne",
            1,
            -1,
            {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 0, 2}, {0, 1, 3}, {1, 2, 2}},
            {{0, 0, 0}, {0, 0xFFFF, 0xFFFF}, {0, 1, 1}, {0, 0, 1}, {0, 0xFFFF, 2}, {1, 2, 2}},
            4},
        SheetShiftCase{"DeleteTwoAtThree",
                       3,
                       -2,
                       {{0, 2, 4}, {0, 4, 4}, {0, 0xFFFF, 0xFFFF}},
                       {{0, 2, 0xFFFF}, {0, 0xFFFF, 0xFFFF}, {0, 0xFFFF, 0xFFFF}},
                       3}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(References, SheetNumberPastItsLimitChangesNothing) {
  auto owned = WithEntries(5, {{0, 1, 1}, {0, 2, 64999}});
  TReferences& refs = *owned;
  EXPECT_EQ(ErrorOf([&] { refs.InsertSheets(1, 2); }),
            "Too many entries for this kind of record (65001 out of a maximum of 65000)");
  EXPECT_EQ(refs.FExternRefs.FList, (std::vector<TExternRef>{{0, 1, 1}, {0, 2, 64999}}));
  EXPECT_EQ(refs.FSupBooks[0]->SheetCount(), 5);
}

TEST(References, LocalSupBookThatIsNotLocalFails) {
  auto owned = WithEntries(2, {{0, 1, 1}});
  TReferences& refs = *owned;
  refs.FSupBooks[0]->SetWord(2, 0x3A01);  // now an add-in SUPBOOK
  EXPECT_EQ(ErrorOf([&] { refs.InsertSheets(0, 1); }), msg::kExcelFileInvalid);
  EXPECT_EQ(refs.FExternRefs.FList, (std::vector<TExternRef>{{0, 1, 1}}));
}

TEST(References, WithoutLocalSupBookNothingMoves) {
  TReferences refs;
  refs.AddSupBook(std::make_unique<TSupBookRecord>(0x01AE, FromHex("0100 0100 00 41 0100 00 53")));
  refs.FExternRefs.Add({0, 0, 0});
  refs.InsertSheets(0, 3);
  EXPECT_EQ(refs.FExternRefs.FList, (std::vector<TExternRef>{{0, 0, 0}}));
}

// --- Formula tokens -----------------------------------------------------------------------

struct TokenCase {
  const char* label;
  const char* tokens;
  bool known;
  std::vector<size_t> ref_offsets;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.label; }

class SheetReferenceTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(SheetReferenceTokens, FindsTheExternSheetIndexes) {
  const TokenCase& c = GetParam();
  const std::vector<uint8_t> tokens = FromHex(c.tokens);
  std::vector<size_t> found;
  EXPECT_EQ(ForEachSheetReference(tokens, [&](size_t pos) { found.push_back(pos); }), c.known);
  EXPECT_EQ(found, c.ref_offsets);
}

INSTANTIATE_TEST_SUITE_P(
    References, SheetReferenceTokens,
    ::testing::Values(
        TokenCase{"Ref3d", "3a 0200 0000 0100", true, {1}},
        TokenCase{"ValueClassArea3d", "5b 0100 0000 0900 0000 0200", true, {1}},
        // =SUM(Sheet!A1:B2) + 1.5 * "ab" & Sheet2!C3: area, function, number, string, ref.
        TokenCase{"Mixed",
                  "3b 0000 0000 0100 0000 0100 22 01 0400 1f 000000000000f83f 17 02 00 6162 05 "
                  "03 7a 0100 0200 0200 08",
                  true,
                  {1, 32}},
        TokenCase{
            "AttrChooseSkipsItsTable", "19 04 0200 0000 0000 0000 3c 0300 0000 0000", true, {11}},
        TokenCase{"WideString", "17 02 01 4100 4200 3a 0000 0000 0000", true, {8}},
        TokenCase{"NoReferences", "1e 0100 1e 0200 03", true, {}},
        TokenCase{"UnknownTokenStops", "3a 0000 0000 0000 18 01 3a 0100 0000 0000", false, {1}},
        TokenCase{"CutShort", "3b 0000 0000", false, {}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quarvel
