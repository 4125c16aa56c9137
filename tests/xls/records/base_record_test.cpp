#include "xls/records/base_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "test_util.h"
#include "xls/records/record_classes.h"

namespace quarvel {
namespace {

using testing::Concat;
using testing::ErrorOf;
using testing::Rec;

std::vector<uint8_t> Bof(uint16_t version = 0x0600, uint16_t type = 0x0005) {
  std::vector<uint8_t> d;
  append_u16(d, version);
  append_u16(d, type);
  append_zeros(d, 12);
  return Rec(0x0809, d);
}

// Reads every record of `bytes` the way loaders do.
std::vector<std::unique_ptr<TBaseRecord>> ReadAll(const std::vector<uint8_t>& bytes) {
  TMemoryRecordStream stream(bytes);
  TRecordHeader header;
  std::vector<std::unique_ptr<TBaseRecord>> records;
  uint8_t h[4];
  stream.ReadMem(h, 4);
  header = {get_u16(h, 0), get_u16(h, 2)};
  while (true) {
    records.push_back(CreateRecordFromStream(stream, header));
    if (records.back()->Id == rid::kEOF && stream.NextEof(3)) break;
  }
  return records;
}

std::vector<uint8_t> Written(const TBaseRecord& record) {
  TMemoryRecordStream out;
  record.SaveToStream(out);
  EXPECT_EQ(static_cast<int64_t>(out.Bytes().size()), record.TotalSize());
  return out.Bytes();
}

const std::vector<uint8_t> kEofRec = Rec(0x000A, {});

TEST(RecordFactory, UnknownRecordWithContinuesIsWrittenBackUnchanged) {
  const auto unknown = Concat({Rec(0x1234, {1, 2, 3}), Rec(0x003C, {4, 5}), Rec(0x003C, {}),
                               Rec(0x003C, std::vector<uint8_t>(300, 7))});
  const auto records = ReadAll(Concat({unknown, kEofRec}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Written(*records[0]), unknown);
  EXPECT_EQ(records[0]->TotalSizeNoHeaders(), 3 + 2 + 0 + 300);
  EXPECT_EQ(Written(*records[0]->CopyTo()), unknown);
}

TEST(RecordFactory, StreamEndingInsideAHeaderReadsAsEof) {
  for (size_t tail = 0; tail <= 3; ++tail) {
    auto bytes = Rec(0x0042, {0xB0, 0x04});
    bytes.resize(bytes.size() + tail, 0xAB);
    TMemoryRecordStream stream(bytes);
    uint8_t h[4];
    stream.ReadMem(h, 4);
    TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
    auto record = CreateRecordFromStream(stream, header);
    EXPECT_EQ(record->Id, 0x0042);
    EXPECT_EQ(header.Id, rid::kEOF) << tail;
    EXPECT_EQ(header.Size, 0) << tail;
  }
}

TEST(RecordFactory, RefusalsCarryTheirMessages) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  std::vector<uint8_t> number(14, 0);
  const std::vector<Case> cases = {
      {"encrypted", Concat({Bof(), Rec(0x002F, {0, 0, 1, 0, 1, 0}), kEofRec}),
       "File is password protected"},
      {"BIFF5", Concat({Bof(0x0500), kEofRec}),
       "Template file is saved with an invalid Excel version"},
      {"record past the stream", Concat({Bof(), {0x0A, 0x00, 0x10, 0x00, 1, 2, 3, 4}}),
       "End of stream reached with 12 bytes left to read"},
      {"TABLE after a number", Concat({Rec(0x0203, number), Rec(0x0236, {0, 0, 0, 0}), kEofRec}),
       "Error reading Excel records. File invalid"},
      {"ARRAY after a number", Concat({Rec(0x0203, number), Rec(0x0221, {0, 0, 0, 0}), kEofRec}),
       "Error reading Excel records. File invalid"},
      {"tooltip after a number", Concat({Rec(0x0203, number), Rec(0x0800, {0, 8}), kEofRec}),
       "Error reading Excel records. File invalid"},
      {"STRING after a number", Concat({Rec(0x0203, number), Rec(0x0207, {0, 0, 0}), kEofRec}),
       "Error reading Excel records. File invalid"},
      {"short cell record", Concat({Rec(0x0203, {1, 0, 2}), kEofRec}),
       "Record with ID 0x203 is invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ReadAll(c.bytes); }), c.message) << c.what;
  }
}

TEST(RecordFactory, FollowersStayWithTheirRecords) {
  std::vector<uint8_t> formula(20, 0);
  const auto with_array = Concat({Rec(0x0006, formula), Rec(0x0221, {1, 2, 3, 4, 5, 6})});
  const auto with_tooltip = Concat({Rec(0x01B8, std::vector<uint8_t>(32, 1)),
                                    Rec(0x0800, {0, 8, 1, 1, 1, 1, 1, 1, 1, 1, 'a', 0})});
  const auto string_after_formula = Concat({Rec(0x0006, formula), Rec(0x0207, {1, 0, 0, 'x'})});
  const auto records = ReadAll(Concat({with_array, with_tooltip, string_after_formula, kEofRec}));
  ASSERT_EQ(records.size(), 5u);  // formula+array, link+tooltip, formula, string, EOF
  EXPECT_EQ(Written(*records[0]), with_array);
  EXPECT_EQ(Written(*records[1]), with_tooltip);
  EXPECT_EQ(Written(*records[0]->CopyTo()), with_array);
  EXPECT_NE(dynamic_cast<TFormulaRecord*>(records[2].get()), nullptr);
  auto* string = dynamic_cast<TStringRecord*>(records[3].get());
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(string->Value(), u"x");
  EXPECT_EQ(string->TotalSize(), 0);  // its formula writes it
}

TEST(RecordFactory, FollowerRulesDoNotLookPastAContinueChain) {
  std::vector<uint8_t> formula(20, 0);
  const auto records = ReadAll(Concat(
      {Rec(0x0006, formula), Rec(0x003C, {9}), Rec(0x0236, std::vector<uint8_t>(16, 0)), kEofRec}));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_NE(dynamic_cast<TTableRecord*>(records[1].get()), nullptr);
  EXPECT_EQ(static_cast<TFormulaRecord*>(records[0].get())->Follower, nullptr);
}

TEST(BaseRecord, SecondContinueIsRefused) {
  TBaseRecord record(0x1234, {1});
  record.AddContinue(std::make_unique<TContinueRecord>(rid::kContinue, std::vector<uint8_t>{2}));
  EXPECT_EQ(ErrorOf([&] {
              record.AddContinue(
                  std::make_unique<TContinueRecord>(rid::kContinue, std::vector<uint8_t>{3}));
            }),
            "Trying to add more than one CONTINUE record to the same record");
}

TEST(BaseRecord, CopiesAreDeep) {
  TBaseRecord record(0x1234, {1, 2});
  record.AddContinue(std::make_unique<TContinueRecord>(rid::kContinue, std::vector<uint8_t>{3}));
  auto copy = record.CopyTo();
  copy->Data[0] = 9;
  copy->Continue->Data[0] = 9;
  EXPECT_EQ(record.Data[0], 1);
  EXPECT_EQ(record.Continue->Data[0], 3);
}

// A record holding "ab" + 3 more characters, where the characters cross into CONTINUE
// records that each start with an option byte.
TEST(ReadRecordChars, WidthMayChangeInEveryContinue) {
  struct Case {
    const char* what;
    uint8_t first_options;
    std::vector<uint8_t> first, second;
    std::u16string expected;
    bool wide;
  };
  const std::vector<Case> cases = {
      {"8-bit then 16-bit widens",
       0,
       {'a', 0xE9},
       {1, 0x3A, 0x04, 'c', 0, 'd', 0},
       u"a\u00e9\u043a"
       u"cd",
       true},
      {"16-bit then 8-bit stays 16-bit",
       1,
       {'a', 0, 0xE9, 0},
       {0, 'x', 'y', 0xFF},
       u"a\u00e9xy\u00ff",
       true},
      {"8-bit throughout", 0, {'a', 'b'}, {0, 'c', 'd', 'e'}, u"abcde", false},
  };
  for (const auto& c : cases) {
    TBaseRecord record(0x00FC, c.first);
    record.AddContinue(std::make_unique<TContinueRecord>(rid::kContinue, c.second));
    const TBaseRecord* at = &record;
    size_t pos = 0;
    uint8_t options = c.first_options;
    std::string narrow;
    std::u16string wide;
    ReadRecordChars(at, pos, 5, options, narrow, wide);
    EXPECT_EQ((options & 1) != 0, c.wide) << c.what;
    const std::u16string text = (options & 1) ? wide : std::u16string(narrow.begin(), narrow.end());
    EXPECT_EQ(text, c.expected) << c.what;
    EXPECT_EQ(at, record.Continue.get()) << c.what;
    EXPECT_EQ(pos, c.second.size()) << c.what;
  }
}

TEST(ReadRecordData, CrossesContinuesAndStopsAtTheEnd) {
  TBaseRecord record(0x1234, {1, 2, 3});
  record.AddContinue(std::make_unique<TContinueRecord>(rid::kContinue, std::vector<uint8_t>{4}));
  const TBaseRecord* at = &record;
  size_t pos = 1;
  uint8_t out[3];
  ReadRecordData(at, pos, 3, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{2, 3, 4}));
  EXPECT_EQ(ErrorOf([&] { ReadRecordData(at, pos, 1, out); }), "Error reading record");
  at = &record;
  pos = 4;
  EXPECT_EQ(ErrorOf([&] { ReadRecordData(at, pos, 1, nullptr); }), "Error reading record");
}

TEST(IncWordLimited, RefusesBeyondTheLimitAndLeavesTheData) {
  std::vector<uint8_t> data = {0xFF, 0xFF, 0x05, 0x00};
  EXPECT_EQ(ErrorOf([&] { IncWordLimited(data, 0, 1, 65535); }),
            "Too many entries for this kind of record (65536 out of a maximum of 65535)");
  EXPECT_EQ(ErrorOf([&] { IncWordLimited(data, 2, -6, 65535); }),
            "Too many entries for this kind of record (-1 out of a maximum of 65535)");
  EXPECT_EQ(data, (std::vector<uint8_t>{0xFF, 0xFF, 0x05, 0x00}));
  IncWordLimited(data, 2, 250, 255);
  EXPECT_EQ(get_u16(data, 2), 255);
  EXPECT_EQ(ErrorOf([&] { IncByteLimited(data, 2, 1, 255); }),
            "Too many entries for this kind of record (256 out of a maximum of 255)");
}

TEST(BaseRowColRecord, InsertShiftsOnlyItsOwnSheetAndChecksLimits) {
  TNumberRecord cell(0x0203, {10, 0, 3, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  cell.ArrangeInsertRowsAndCols(5, 2, 3, 1, TSheetInfo{1, 0});  // another sheet
  EXPECT_EQ(cell.Row(), 10);
  cell.ArrangeInsertRowsAndCols(5, 2, 4, 1, TSheetInfo{0, 0});
  EXPECT_EQ(cell.Row(), 12);
  EXPECT_EQ(cell.Column(), 3);  // before the inserted column
  EXPECT_EQ(ErrorOf([&] {
              cell.ArrangeInsertRowsAndCols(0, 0, 0, 253, TSheetInfo{0, 0});
            }),
            "Too many entries for this kind of record (256 out of a maximum of 255)");
  EXPECT_EQ(cell.Row(), 12);
  EXPECT_EQ(cell.Column(), 3);
}

TEST(BaseRecordList, KeepsTheSizeOfWhatItWrites) {
  TBaseRecordList list;
  list.Add(std::make_unique<TBaseRecord>(1, std::vector<uint8_t>{1, 2}));
  list.Add(std::make_unique<TIgnoreRecord>(0x00FF, std::vector<uint8_t>(10)));
  list.Insert(0, std::make_unique<TEOFRecord>(rid::kEOF, std::vector<uint8_t>{}));
  EXPECT_EQ(list.GetTotalSize(), 6 + 0 + 4);
  TBaseRecordList copy;
  copy.CopyFrom(list);
  copy.Delete(1);
  TMemoryRecordStream out;
  copy.SaveToStream(out);
  EXPECT_EQ(static_cast<int64_t>(out.Bytes().size()), copy.GetTotalSize());
  EXPECT_EQ(out.Bytes(), kEofRec);
  EXPECT_EQ(list.GetTotalSize(), 10);
}

TEST(BaseSection, RefusesToSaveWhenNotLoaded) {
  struct Section : TBaseSection {
    void LoadFromStream(TRecordStream&, TRecordHeader&, std::unique_ptr<TBOFRecord>,
                        TSST&) override {}
    void SaveToStream(TRecordStream&) const override { CheckLoaded(); }
  } section;
  TMemoryRecordStream out;
  EXPECT_EQ(ErrorOf([&] { section.SaveToStream(out); }), "A section of the workbook is not loaded");
}

TEST(CheckBuiltRecordSize, RefusesMoreThanARecordHolds) {
  EXPECT_EQ(ErrorOf([] { CheckBuiltRecordSize(0x041E, 8224); }), "");
  EXPECT_EQ(ErrorOf([] { CheckBuiltRecordSize(0x041E, 8225); }),
            "Record with ID 0x41e would hold 8225 bytes of data, more than the 8224 a record "
            "can hold");
}

}  // namespace
}  // namespace quarvel
