#include "xls/records/bound_sheet_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/messages.h"
#include "test_util.h"
#include "xls/records/string_test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FromHex;
using testing::HexText;
using testing::ToHex;

std::vector<std::u16string> FullNames(const TSheetNameList& list) {
  std::vector<std::u16string> names;
  for (size_t i = 0; i < list.Count(); ++i) names.push_back(list[i].FullName());
  return names;
}

std::vector<std::u16string> SheetNames(const TBoundSheetList& list) {
  std::vector<std::u16string> names;
  for (size_t i = 0; i < list.Count(); ++i) names.push_back(list[i]->SheetName());
  return names;
}

int64_t SumOfRecords(const TBoundSheetList& list) {
  int64_t total = 0;
  for (size_t i = 0; i < list.Count(); ++i) total += list[i]->TotalSize();
  return total;
}

// --- Valid names --------------------------------------------------------------------------

struct ValidNameCase {
  const char* label;
  std::u16string given;
  std::u16string valid;
};

void PrintTo(const ValidNameCase& c, std::ostream* os) { *os << c.label; }

class ValidSheetName : public ::testing::TestWithParam<ValidNameCase> {};

TEST_P(ValidSheetName, CutsAndReplaces) {
  EXPECT_EQ(TSheetNameList::MakeValidSheetName(GetParam().given), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    SheetNames, ValidSheetName,
    ::testing::Values(ValidNameCase{"Punctuation", u"Data/2024: a*b?", u"Data_2024. a_b_"},
                      ValidNameCase{"Brackets", u"[x]\\y", u"_x__y"},
                      ValidNameCase{"Forty", u"abcdefghijklmnopqrstuvwxyz0123456789ABCD",
                                    u"abcdefghijklmnopqrstuvwxyz01234"},
                      ValidNameCase{"ExactlyThirtyOne", u"abcdefghijklmnopqrstuvwxyz01234",
                                    u"abcdefghijklmnopqrstuvwxyz01234"},
                      ValidNameCase{"Empty", u"", u""},
                      ValidNameCase{"OtherCharactersKept", u"Übersicht 'Q1' (€)",
                                    u"Übersicht 'Q1' (€)"},
                      // 30 letters and a character of two code units: cutting at 31 would split it.
                      ValidNameCase{"NoHalfCharacter", u"abcdefghijklmnopqrstuvwxyzabcd\U0001F600x",
                                    u"abcdefghijklmnopqrstuvwxyzabcd"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The name index -----------------------------------------------------------------------

TEST(SheetNameList, KeepsNamesShorterFirstThenByCodeUnit) {
  TSheetNameList list;
  for (const char16_t* name : {u"b", u"Sheet10", u"aa", u"Sheet9", u"B", u"a"}) list.Add(name);
  EXPECT_EQ(FullNames(list),
            (std::vector<std::u16string>{u"B", u"a", u"b", u"aa", u"Sheet9", u"Sheet10"}));
  size_t index = 0;
  EXPECT_TRUE(list.FindFullString(u"Sheet9", index));
  EXPECT_EQ(index, 4u);
  EXPECT_FALSE(list.FindFullString(u"Sheet1", index));
  EXPECT_EQ(index, 4u);  // where it would go
}

TEST(SheetNameList, NamesAreCaseSensitive) {
  TSheetNameList list;
  list.Add(u"Sheet1");
  list.Add(u"sheet1");
  list.Add(u"SHEET1");
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(ErrorOf([&] { list.Add(u"sheet1"); }), "Sheet name already exists: sheet1");
  EXPECT_EQ(list.Count(), 3u);
}

struct UniqueNameCase {
  const char* label;
  std::vector<std::u16string> existing;  // loaded whole
  std::vector<std::u16string> requests;  // AddUniqueName in this order
  std::vector<std::u16string> results;
};

void PrintTo(const UniqueNameCase& c, std::ostream* os) { *os << c.label; }

class GeneratedSheetName : public ::testing::TestWithParam<UniqueNameCase> {};

TEST_P(GeneratedSheetName, GivesTheNextFreeName) {
  const UniqueNameCase& c = GetParam();
  TSheetNameList list;
  for (const auto& name : c.existing) list.Add(name);
  std::vector<std::u16string> results;
  for (const auto& name : c.requests) results.push_back(list.AddUniqueName(name));
  EXPECT_EQ(results, c.results);
  // Every name is in the index exactly once.
  std::vector<std::u16string> all = FullNames(list);
  EXPECT_EQ(all.size(), c.existing.size() + c.requests.size());
  for (const auto& name : results) {
    size_t index = 0;
    EXPECT_TRUE(list.FindFullString(name, index));
  }
}

INSTANTIATE_TEST_SUITE_P(
    SheetNames, GeneratedSheetName,
    ::testing::Values(
        UniqueNameCase{"FreeNameIsKept", {u"Sheet1"}, {u"Sheet"}, {u"Sheet"}},
        UniqueNameCase{
            "SecondGetsNextNumber", {u"Sheet1"}, {u"Sheet", u"Sheet"}, {u"Sheet", u"Sheet2"}},
        UniqueNameCase{"SkipsTakenNumbers",
                       {u"Sheet1", u"Sheet2", u"Sheet3"},
                       {u"Sheet", u"Sheet", u"Sheet"},
                       {u"Sheet", u"Sheet4", u"Sheet5"}},
        UniqueNameCase{"LoadedRootCounts", {u"Sheet"}, {u"Sheet"}, {u"Sheet1"}},
        UniqueNameCase{"OtherCaseIsFree", {u"sheet"}, {u"Sheet"}, {u"Sheet"}},
        // "Sheet1" made from the root "Sheet" is taken although no entry has the root "Sheet1".
        UniqueNameCase{"GeneratedNameIsNotReused",
                       {},
                       {u"Sheet", u"Sheet", u"Sheet1"},
                       {u"Sheet", u"Sheet1", u"Sheet11"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SheetNameList, RenameChecksTheNewNameOnly) {
  TSheetNameList list;
  list.Add(u"Sheet1");
  list.Add(u"Sheet2");
  list.Rename(u"Sheet2", u"Sheet2");  // its own name: nothing happens
  EXPECT_EQ(FullNames(list), (std::vector<std::u16string>{u"Sheet1", u"Sheet2"}));
  EXPECT_EQ(ErrorOf([&] { list.Rename(u"Sheet2", u"Sheet1"); }),
            "Sheet name already exists: Sheet1");
  EXPECT_EQ(FullNames(list), (std::vector<std::u16string>{u"Sheet1", u"Sheet2"}));
  list.Rename(u"Sheet2", u"sheet1");
  EXPECT_EQ(FullNames(list), (std::vector<std::u16string>{u"Sheet1", u"sheet1"}));
  list.DeleteSheet(u"Sheet1");
  EXPECT_EQ(FullNames(list), (std::vector<std::u16string>{u"sheet1"}));
}

// --- BOUNDSHEET records and the sheet list ------------------------------------------------

TEST(BoundSheetList, NewRecordIsWrittenByteForByte) {
  auto narrow = TBoundSheetRecord::CreateNew(0x0001, u"Data");
  EXPECT_EQ(ToHex(narrow->Data), HexText("00000000 0100 04 00 44617461"));
  auto wide = TBoundSheetRecord::CreateNew(0x0200, u"\u0394x");
  EXPECT_EQ(ToHex(wide->Data), HexText("00000000 0002 02 01 9403 7800"));
}

TEST(BoundSheetList, RecordSettersChangeOnlyTheirField) {
  auto record = TBoundSheetRecord::CreateNew(0x0200, u"Chart");
  record->SetOffset(0x01020304);
  record->SetVisibility(sv_VeryHidden);
  EXPECT_EQ(ToHex(record->Data), HexText("04030201 0202 05 00 4368617274"));
  record->SetVisibility(sv_Visible);
  EXPECT_EQ(record->GetOptionFlags(), 0x0200);
  EXPECT_EQ(record->SetSheetName(u"\u03a3"), -3);  // 13 data bytes become 10
  EXPECT_EQ(ToHex(record->Data), HexText("04030201 0002 01 01 a303"));
  EXPECT_EQ(record->StreamPos(), 0x01020304u);
}

TEST(BoundSheetList, RenameKeepsTheListSizeAndRefusesTakenNames) {
  TBoundSheetList list;
  list.Add(TBoundSheetRecord::CreateNew(0, u"Sheet1"));
  list.Add(TBoundSheetRecord::CreateNew(0, u"Sheet2"));
  list.SetSheetName(1, u"A much longer name here");
  EXPECT_EQ(list.TotalSize(), SumOfRecords(list));
  EXPECT_EQ(ErrorOf([&] { list.SetSheetName(1, u"Sheet1"); }), "Sheet name already exists: Sheet1");
  EXPECT_EQ(SheetNames(list), (std::vector<std::u16string>{u"Sheet1", u"A much longer name here"}));
  list.SetSheetName(1, u"sheet1");
  EXPECT_EQ(SheetNames(list), (std::vector<std::u16string>{u"Sheet1", u"sheet1"}));
  EXPECT_EQ(list.TotalSize(), SumOfRecords(list));
  EXPECT_EQ(FullNames(list.FSheetNames), (std::vector<std::u16string>{u"Sheet1", u"sheet1"}));
}

TEST(BoundSheetList, LoadingTwoSheetsOfTheSameNameFails) {
  TBoundSheetList list;
  list.Add(TBoundSheetRecord::CreateNew(0, u"Data"));
  EXPECT_EQ(ErrorOf([&] { list.Add(TBoundSheetRecord::CreateNew(0, u"Data")); }),
            "Sheet name already exists: Data");
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.FSheetNames.Count(), 1u);
}

TEST(BoundSheetList, InsertedSheetsStandBeforeEachOtherInReverse) {
  TBoundSheetList list;
  list.Add(TBoundSheetRecord::CreateNew(0, u"Sheet1"));
  EXPECT_EQ(list.InsertSheet(1, 0x0001, u"Sheet"), u"Sheet");
  EXPECT_EQ(list.InsertSheet(1, 0x0001, u"Sheet"), u"Sheet2");
  EXPECT_EQ(SheetNames(list), (std::vector<std::u16string>{u"Sheet1", u"Sheet2", u"Sheet"}));
  EXPECT_EQ(list[1]->Visibility(), sv_Hidden);
  EXPECT_EQ(list.TotalSize(), SumOfRecords(list));

  list.DeleteSheet(1);
  EXPECT_EQ(SheetNames(list), (std::vector<std::u16string>{u"Sheet1", u"Sheet"}));
  EXPECT_EQ(list.InsertSheet(0, 0, u"Sheet"), u"Sheet2");  // the deleted name is free again
  EXPECT_EQ(list.TotalSize(), SumOfRecords(list));
  EXPECT_EQ(list.FSheetNames.Count(), list.Count());
}

TEST(BoundSheetList, RangeWritesOneRecord) {
  TBoundSheetList list;
  list.Add(TBoundSheetRecord::CreateNew(0, u"A"));
  list.Add(TBoundSheetRecord::CreateNew(0, u"Bcd"));
  TMemoryRecordStream out;
  list.SaveRangeToStream(out, 1);
  EXPECT_EQ(ToHex(out.Bytes()), HexText("8500 0b00 00000000 0000 03 00 426364"));
  EXPECT_EQ(list.TotalRangeSize(1), static_cast<int64_t>(out.Bytes().size()));
}

}  // namespace
}  // namespace quarvel
