#include "xls/sheets/ranges.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "test_util.h"
#include "xls/records/record_classes.h"
#include "xls/sheets/sheet_test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FromHex;
using testing::Rec;
using testing::SplitRecords;
using testing::Squeeze;
using testing::StreamAt;
using testing::ToHex;
using testing::WrittenBy;

// Left, Top, Right, Bottom from row and column corners, for readable expectations.
TXlsCellRange Block(int row1, int col1, int row2, int col2) {
  return TXlsCellRange{col1, row1, col2, row2};
}

std::vector<TXlsCellRange> AllBlocks(const TRangeList& list) {
  std::vector<TXlsCellRange> out;
  for (int i = 0; i < list.CellMergedListCount(); ++i) out.push_back(list.CellMergedList(i));
  return out;
}

std::vector<uint8_t> Written(const TRangeList& list) {
  auto bytes = WrittenBy([&](TRecordStream& s) { list.SaveToStream(s); });
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), list.TotalSize());
  return bytes;
}

std::unique_ptr<TBaseRecord> MergedRecord(const std::string& hex) {
  return std::make_unique<TCellMergingRecord>(TMergedCells::kRecordId, FromHex(hex));
}

// --- Merging ------------------------------------------------------------------------------

TEST(RangeList, MergingOverlappingBlocksLeavesOneCoveringBlock) {
  TRangeList list;
  list.MergeCells(0, 0, 1, 1);  // A1:B2
  list.MergeCells(1, 1, 2, 2);  // B2:C3
  EXPECT_EQ(AllBlocks(list), std::vector<TXlsCellRange>{Block(0, 0, 2, 2)});
  EXPECT_EQ(ToHex(Written(list)), Squeeze("e500 0a00 0100 0000 0200 0000 0200"));
}

TEST(RangeList, MergingOrdersTheCorners) {
  TRangeList list;
  list.MergeCells(5, 3, 2, 1);
  EXPECT_EQ(AllBlocks(list), std::vector<TXlsCellRange>{Block(2, 1, 5, 3)});
}

TEST(RangeList, MergingRepeatsUntilTheBlockStopsGrowing) {
  TRangeList list;
  list.MergeCells(0, 2, 0, 3);  // C1:D1, only reached once the new block has grown
  list.MergeCells(0, 0, 1, 1);  // A1:B2
  list.MergeCells(1, 1, 2, 2);  // B2:C3 grows to A1:C3, which then overlaps C1:D1
  EXPECT_EQ(AllBlocks(list), std::vector<TXlsCellRange>{Block(0, 0, 2, 3)});
}

TEST(RangeList, DisjointBlocksStaySeparateInTheOrderMerged) {
  TRangeList list;
  list.MergeCells(0, 0, 0, 1);
  list.MergeCells(2, 0, 3, 0);
  EXPECT_EQ(AllBlocks(list), (std::vector<TXlsCellRange>{Block(0, 0, 0, 1), Block(2, 0, 3, 0)}));
}

struct InvalidBlockCase {
  const char* name;
  int row1, col1, row2, col2;
};

void PrintTo(const InvalidBlockCase& c, std::ostream* os) { *os << c.name; }

class RangeListInvalidBlock : public ::testing::TestWithParam<InvalidBlockCase> {};

TEST_P(RangeListInvalidBlock, IsIgnoredAndRemovesNothing) {
  const InvalidBlockCase& c = GetParam();
  TRangeList list;
  list.MergeCells(0, 0, 1, 1);
  list.MergeCells(c.row1, c.col1, c.row2, c.col2);
  EXPECT_EQ(AllBlocks(list), std::vector<TXlsCellRange>{Block(0, 0, 1, 1)});
}

INSTANTIATE_TEST_SUITE_P(Blocks, RangeListInvalidBlock,
                         ::testing::Values(InvalidBlockCase{"SingleCell", 1, 1, 1, 1},
                                           InvalidBlockCase{"NegativeRow", -1, 0, 1, 1},
                                           InvalidBlockCase{"NegativeColumn", 0, -1, 1, 1},
                                           InvalidBlockCase{"RowPastTheSheet", 1, 0, 65536, 1},
                                           InvalidBlockCase{"ColumnPastTheSheet", 0, 1, 1, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RangeList, WholeSheetEdgesAreValid) {
  TRangeList list;
  list.MergeCells(65534, 254, 65535, 255);
  EXPECT_EQ(AllBlocks(list), std::vector<TXlsCellRange>{Block(65534, 254, 65535, 255)});
}

TEST(RangeList, DamagedBlockFromAFileIsNotSwallowed) {
  TRangeList list;
  // A block reaching column 300, past the sheet's last column.
  list.AddMergedCells(MergedRecord("0100 0000 0100 0000 2c01"));
  list.MergeCells(0, 0, 1, 1);
  EXPECT_EQ(AllBlocks(list), (std::vector<TXlsCellRange>{Block(0, 0, 1, 300), Block(0, 0, 1, 1)}));
}

TEST(RangeList, NewBlocksGoToTheLastMergedEntry) {
  TRangeList list;
  list.AddMergedCells(MergedRecord("0100 0000 0100 0000 0100"));
  auto bytes = Rec(0x01B1, FromHex("01 03 0000 0000 0000"));
  append_bytes(bytes, Rec(0x000A, {}));
  TRecordHeader header;
  auto stream = StreamAt(bytes, header);
  list.AddCondFmt(std::make_unique<TCondFmtRecord>(0x01B0, FromHex("0100 aa")), *stream, header);

  list.MergeCells(4, 4, 5, 5);
  const auto records = SplitRecords(Written(list));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].id, 0x00E5);
  EXPECT_EQ(ToHex(records[0].data), Squeeze("0200 0000 0100 0000 0100 0400 0500 0400 0500"));
  EXPECT_EQ(records[1].id, 0x01B0);
  EXPECT_EQ(records[2].id, 0x01B1);
}

// --- Unmerging and lookup -----------------------------------------------------------------

TEST(RangeList, UnmergeRemovesOnlyEqualBlocks) {
  TRangeList list;
  list.MergeCells(0, 0, 1, 1);
  list.MergeCells(3, 0, 4, 1);
  list.UnMergeCells(0, 0, 1, 2);  // not equal to A1:B2: nothing happens
  EXPECT_EQ(list.CellMergedListCount(), 2);
  list.UnMergeCells(1, 1, 0, 0);  // A1:B2 with its corners the other way round
  EXPECT_EQ(AllBlocks(list), std::vector<TXlsCellRange>{Block(3, 0, 4, 1)});
}

TEST(RangeList, UnmergingEveryBlockWritesNothing) {
  TRangeList list;
  list.MergeCells(0, 0, 1, 1);
  list.UnMergeCells(0, 0, 1, 1);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_TRUE(Written(list).empty());
}

TEST(RangeList, CellMergedBoundsAnswersTheFirstHoldingBlockOrTheCell) {
  TRangeList list;
  // Two overlapping blocks as a file may hold them; the first in list order wins.
  list.AddMergedCells(MergedRecord("0200 0000 0200 0000 0200 0100 0300 0100 0300"));
  struct Case {
    int row, col;
    TXlsCellRange expected;
  } cases[] = {
      {0, 0, Block(0, 0, 2, 2)}, {2, 2, Block(0, 0, 2, 2)}, {3, 3, Block(1, 1, 3, 3)},
      {4, 4, Block(4, 4, 4, 4)}, {0, 3, Block(0, 3, 0, 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.CellMergedBounds(c.row, c.col), c.expected) << c.row << "," << c.col;
  }
}

TEST(RangeList, CellMergedListCountsOverAllEntries) {
  TRangeList list;
  list.AddMergedCells(MergedRecord("0100 0000 0100 0000 0100"));
  list.AddMergedCells(MergedRecord("0200 0500 0600 0000 0000 0800 0900 0200 0300"));
  EXPECT_EQ(list.CellMergedListCount(), 3);
  EXPECT_EQ(list.CellMergedList(0), Block(0, 0, 1, 1));
  EXPECT_EQ(list.CellMergedList(1), Block(5, 0, 6, 0));
  EXPECT_EQ(list.CellMergedList(2), Block(8, 2, 9, 3));
  EXPECT_EQ(list.CellMergedList(3), TXlsCellRange{});
  EXPECT_EQ(list.CellMergedList(-1), TXlsCellRange{});
}

// --- Writing ------------------------------------------------------------------------------

TEST(RangeList, SixHundredBlocksTakeTwoRecords) {
  TRangeList list;
  for (int i = 0; i < 600; ++i) list.MergeCells(2 * i, 0, 2 * i, 1);
  const auto bytes = Written(list);
  const auto records = SplitRecords(bytes);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].data.size(), 4106u);
  EXPECT_EQ(records[1].data.size(), 698u);
  EXPECT_EQ(get_u16(records[0].data, 0), 513);
  EXPECT_EQ(get_u16(records[1].data, 0), 87);
  EXPECT_EQ(list.TotalSize(), 6 * 2 + 8 * 600);
  // The second record starts with block 513 (row 1026) and ends with block 599 (row 1198).
  EXPECT_EQ(ToHex(std::vector<uint8_t>(bytes.begin() + 4110, bytes.begin() + 4124)),
            Squeeze("e500 ba02 5700 0204 0204 0000 0100"));
  EXPECT_EQ(ToHex(std::vector<uint8_t>(records[1].data.end() - 8, records[1].data.end())),
            Squeeze("ae04 ae04 0000 0100"));
}

TEST(RangeList, FullRecordIsStillOneRecord) {
  TRangeList list;
  for (int i = 0; i < 513; ++i) list.MergeCells(i, 0, i, 1);
  EXPECT_EQ(SplitRecords(Written(list)).size(), 1u);
  list.MergeCells(600, 0, 600, 1);
  EXPECT_EQ(SplitRecords(Written(list)).size(), 2u);
}

// --- Loading ------------------------------------------------------------------------------

TEST(RangeList, MergedRecordsRoundTripEntryByEntry) {
  const std::string first = "0200 0000 0100 0000 0200 0300 0300 0000 ff00";
  const std::string second = "0100 0a00 0b00 0400 0400";
  TRangeList list;
  list.AddMergedCells(MergedRecord(first));
  list.AddMergedCells(MergedRecord(second));
  EXPECT_EQ(list.Count(), 2u);
  auto expected = Rec(0x00E5, FromHex(first));
  append_bytes(expected, Rec(0x00E5, FromHex(second)));
  EXPECT_EQ(ToHex(Written(list)), ToHex(expected));
}

TEST(RangeList, MergedRecordMayGoOnInAContinueRecord) {
  auto record = MergedRecord("0200 0000 0100 00");
  record->AddContinue(
      std::make_unique<TContinueRecord>(0x003C, FromHex("00 0200 0300 0300 0000 ff00")));
  TRangeList list;
  list.AddMergedCells(std::move(record));
  EXPECT_EQ(AllBlocks(list), (std::vector<TXlsCellRange>{Block(0, 0, 1, 2), Block(3, 0, 3, 255)}));
}

TEST(RangeList, DamagedMergedRecordFailsAndAddsNothing) {
  struct Case {
    const char* hex;
  } cases[] = {{""}, {"01"}, {"0200 0000 0100 0000 0200 0300"}};
  for (const Case& c : cases) {
    TRangeList list;
    EXPECT_EQ(ErrorOf([&] { list.AddMergedCells(MergedRecord(c.hex)); }), "Error reading record")
        << c.hex;
    EXPECT_EQ(list.CellMergedListCount(), 0) << c.hex;
  }
}

TEST(RangeList, CondFmtKeepsItsCFRecordsAsRead) {
  const auto condfmt = FromHex("0200 0100 0000 0500 0000 0300 0100 0000 0500 0000 0300");
  const auto cf1 = FromHex("01 03 0300 0000 ff ff ff ff 0000 1e0000");
  const auto cf2 = FromHex("02 01 0000 0000 00 00 00 00 0000");
  const auto cont = FromHex("1e02 00");
  auto bytes = Rec(0x01B1, cf1);
  append_bytes(bytes, Rec(0x01B1, cf2));
  append_bytes(bytes, Rec(0x003C, cont));
  append_bytes(bytes, Rec(0x00E5, FromHex("0000")));

  TRecordHeader header;
  auto stream = StreamAt(bytes, header);
  TRangeList list;
  list.AddCondFmt(std::make_unique<TCondFmtRecord>(0x01B0, condfmt), *stream, header);
  EXPECT_EQ(header.Id, 0x00E5);  // the record after the conditional format is next
  EXPECT_EQ(list.CellMergedListCount(), 0);

  auto expected = Rec(0x01B0, condfmt);
  append_bytes(expected, std::vector<uint8_t>(bytes.begin(), bytes.end() - 6));
  EXPECT_EQ(ToHex(Written(list)), ToHex(expected));
}

TEST(RangeList, CopyFromAppendsIndependentCopies) {
  TRangeList source;
  source.MergeCells(0, 0, 1, 1);
  TRecordHeader header{0x000A, 0};
  TMemoryRecordStream empty;
  source.AddCondFmt(std::make_unique<TCondFmtRecord>(0x01B0, FromHex("0000")), empty, header);

  TRangeList copy;
  copy.CopyFrom(source);
  EXPECT_EQ(ToHex(Written(copy)), ToHex(Written(source)));
  copy.MergeCells(5, 5, 6, 6);
  copy.UnMergeCells(0, 0, 1, 1);
  EXPECT_EQ(AllBlocks(source), std::vector<TXlsCellRange>{Block(0, 0, 1, 1)});

  source.CopyFrom(source);  // copying a list onto itself doubles it
  EXPECT_EQ(source.Count(), 4u);
  EXPECT_EQ(source.CellMergedListCount(), 2);
}

TEST(RangeList, ClearDropsEveryEntry) {
  TRangeList list;
  list.MergeCells(0, 0, 1, 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.TotalSize(), 0);
}

}  // namespace
}  // namespace quarvel
