// Loading MULRK/MULBLANK records straight into single cells, and writing runs of cells back:
// plain RK and BLANK cells are packed, anything else is written as it was read.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "sheet_test_util.h"
#include "test_util.h"
#include "xls/records/cell_records.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::FromHex;
using testing::RawRecord;
using testing::SplitRecords;

// A record: type, size, data.
std::vector<uint8_t> Record(uint16_t id, const std::vector<uint8_t>& data) {
  // The header is four bytes, the type word then the data length word, and the data is copied in
  // at offset 4; kEof below shows the same layout with a length of zero.
  std::vector<uint8_t> out(4 + data.size());
  put_u16(out, 0, id);
  put_u16(out, 2, static_cast<uint16_t>(data.size()));
  std::copy(data.begin(), data.end(), out.begin() + 4);
  return out;
}

// Sixteen bytes of data under type 0x0809: two words, then twelve zero bytes.
std::vector<uint8_t> Bof() {
  std::vector<uint8_t> d;
  append_u16(d, 0x0600);
  append_u16(d, 0x0010);
  append_zeros(d, 12);
  return Record(0x0809, d);
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const std::vector<uint8_t> kEof = FromHex("0a00 0000");  // EOF: type, no data
const std::vector<uint8_t> kWindow2 =
    Record(0x023E, FromHex("b606 0000 0000 4000 0000 0000 0000 0000 0000"));
// The ROW record for row 0; its third word, 4, is the column just past the last it claims, so it
// names columns 0 to 3.
const std::vector<uint8_t> kRow0 =
    Record(rid::kRow, FromHex("0000 0000 0400 ff00 0000 0000 00 01 0f00"));

// A cell of row 0: row, column, XF 15, then `value`.
std::vector<uint8_t> Cell(uint16_t id, uint16_t col, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> d;
  append_u16(d, 0);
  append_u16(d, col);
  // Every entry of MulRK0to2 and mulrk2to3 also carries XF 15, so packed runs of these cells
  // compare byte for byte.
  append_u16(d, 15);
  d.insert(d.end(), value.begin(), value.end());
  return Record(id, d);
}

// Every case shares this framing: BOF, the row-0 ROW record, the cells in the given order,
// WINDOW2, then EOF.
std::vector<uint8_t> Sheet(const std::vector<std::vector<uint8_t>>& cells) {
  std::vector<std::vector<uint8_t>> parts = {Bof(), kRow0};
  parts.insert(parts.end(), cells.begin(), cells.end());
  parts.push_back(kWindow2);
  parts.push_back(kEof);
  return Join(parts);
}

// The cell records a saved sheet holds, with any CONTINUE among them, as bytes.
std::vector<uint8_t> WrittenCells(const std::vector<uint8_t>& saved) {
  // CONTINUE is kept so a case can show whether it was written after its cell or dropped; every
  // record whose type is not in this set is filtered out.
  static const std::set<uint16_t> kCellIds = {rid::kRK,       rid::kMulRk,  rid::kBlank,
                                              rid::kMulBlank, rid::kNumber, rid::kBoolErr,
                                              rid::kContinue};
  std::vector<std::vector<uint8_t>> cells;
  for (const RawRecord& r : SplitRecords(saved)) {
    // Each kept record is rebuilt with its header, so the result compares with Join(written),
    // which holds whole records.
    if (kCellIds.count(r.id) != 0) cells.push_back(Record(r.id, r.data));
  }
  return Join(cells);
}

struct RunCase {
  std::string name;
  std::vector<std::vector<uint8_t>> read;
  std::vector<std::vector<uint8_t>> written;
};

class CellRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(CellRuns, AreWrittenPackedOrAsRead) {
  TSST sst;
  auto sheet = testing::LoadWorkSheet(Sheet(GetParam().read), sst);
  // Both sides go through ToHex, so a failing case prints the bytes.
  EXPECT_EQ(testing::ToHex(WrittenCells(testing::SavedSheet(*sheet))),
            testing::ToHex(Join(GetParam().written)));
}

std::vector<uint8_t> RK(uint16_t col, const char* rk) { return Cell(rid::kRK, col, FromHex(rk)); }

std::vector<uint8_t> MulRK0to2() {
  // Row 0, first column 0, three pairs of XF 15 and the RK values of rk0, rk1 and rk2, then last
  // column 2: the record that three packed RKs at columns 0 to 2 must give.
  return Record(rid::kMulRk, FromHex("0000 0000 0f00 0000f03f 0f00 02000000 0f00 06000000 0200"));
}

std::vector<RunCase> RunCases() {
  const auto rk0 = RK(0, "0000f03f");
  const auto rk1 = RK(1, "02000000");
  const auto rk2 = RK(2, "06000000");
  const auto rk3 = RK(3, "0a000000");
  // Two bytes past the RK value: AnRKWithLongerDataBreaksTheRun expects this cell written as read,
  // with rk0 left alone before it and only rk2 and rk3 packed after it.
  const auto long_rk1 = RK(1, "02000000 ffff");
  // Row 0, first column 2, the entries of rk2 and rk3, last column 3.
  const auto mulrk2to3 = Record(rid::kMulRk, FromHex("0000 0200 0f00 06000000 0f00 0a000000 0300"));
  const auto continued = Record(rid::kContinue, FromHex("0102"));
  const auto number0 = Cell(rid::kNumber, 0, FromHex("000000000000f03f"));
  const auto bool1 = Cell(rid::kBoolErr, 1, FromHex("0100"));
  const auto number2 = Cell(rid::kNumber, 2, FromHex("0000000000000040"));
  // An empty value: the record holds only row, column and XF, six data bytes.
  const auto blank0 = Cell(rid::kBlank, 0, std::vector<uint8_t>());
  const auto blank1 = Cell(rid::kBlank, 1, std::vector<uint8_t>());
  // In BlanksAndRKsMakeTwoRuns the MULBLANK is row 0, first column 0, XF 15 twice and last column
  // 1; blanks and RKs make separate runs even where their columns meet.
  return {
      {"PlainRKsArePacked", {rk0, rk1, rk2}, {MulRK0to2()}},
      {"AMulRKIsSplitAndPackedAgain", {MulRK0to2()}, {MulRK0to2()}},
      {"AMulRKDropsItsContinue", {MulRK0to2(), continued}, {MulRK0to2()}},
      {"AnRKWithLongerDataBreaksTheRun", {rk0, long_rk1, rk2, rk3}, {rk0, long_rk1, mulrk2to3}},
      {"AnRKWithAContinueIsWrittenWithIt", {rk0, rk1, continued, rk2}, {rk0, rk1, continued, rk2}},
      {"BlanksAndRKsMakeTwoRuns",
       {blank0, blank1, rk2, rk3},
       {Record(rid::kMulBlank, FromHex("0000 0000 0f00 0f00 0100")), mulrk2to3}},
      {"NumbersAndBooleansAreWrittenAsRead", {number0, bool1, number2}, {number0, bool1, number2}},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, CellRuns, ::testing::ValuesIn(RunCases()),
                         [](const auto& info) { return info.param.name; });

// A damaged file may hold a row of cells far past the last column (255): the runs written for
// it still fit in records of at most 8,224 data bytes, and every cell is written.
TEST(CellRunSaving, LongRunsAreSplitAtTheRecordLimit) {
  for (const uint16_t id : {rid::kRK, rid::kBlank}) {
    SCOPED_TRACE(id);
    std::vector<std::vector<uint8_t>> cells;
    for (uint16_t col = 0; col < 5000; ++col) {
      cells.push_back(id == rid::kRK ? RK(col, "02000000") : Cell(rid::kBlank, col, {}));
    }
    TSST sst;
    auto sheet = testing::LoadWorkSheet(Sheet(cells), sst);
    size_t written = 0;
    size_t joined = 0;
    for (const RawRecord& r : SplitRecords(testing::SavedSheet(*sheet))) {
      // kMaxRecordData is the 8,224-byte limit named above; every record written, packed or not,
      // must stay within it.
      EXPECT_LE(r.data.size(), kMaxRecordData);
      if (r.id == rid::kMulRk || r.id == rid::kMulBlank) {
        // Row, first column and last column take six bytes; each MULRK entry is an XF word plus a
        // four-byte RK (six bytes), each MULBLANK entry an XF word alone. With 8,224 data bytes a
        // MULRK holds (8224-6)/6 = 1369 cells and a MULBLANK 4109, so 5000 RKs need at least four
        // records and 5000 blanks at least two.
        const size_t entry = r.id == rid::kMulRk ? 6 : 2;
        ASSERT_EQ((r.data.size() - 6) % entry, 0u);
        const size_t count = (r.data.size() - 6) / entry;
        // First and last column agree with the count.
        EXPECT_EQ(get_u16(r.data, r.data.size() - 2) - get_u16(r.data, 2) + 1, count);
        written += count;
        ++joined;
      } else if (r.id == id) {
        ++written;
      }
    }
    EXPECT_EQ(written, 5000u);
    // More than one packed record shows the run was split rather than written as one oversized
    // record.
    EXPECT_GT(joined, 1u);
  }
}

// A MULRK or MULBLANK is refused exactly as the general record reader refuses it.
TEST(CellRunLoading, DamagedRunsAreRefusedAsAnyRecordWouldBe) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error;
  };
  const char* kInvalid = "Error reading Excel records. File invalid";
  const std::vector<uint8_t> mulblank = Record(rid::kMulBlank, FromHex("0000 0000 0f00 0f00 0100"));
  const Case cases[] = {
      {Sheet({Record(rid::kMulRk, FromHex("0000 0000 00"))}), "Record with ID 0xbd is invalid"},
      {Sheet({Record(rid::kMulBlank, FromHex("0000"))}), "Record with ID 0xbe is invalid"},
      {Sheet({MulRK0to2(), Record(rid::kString, FromHex("0100 00 78"))}), kInvalid},
      {Sheet({mulblank, Record(rid::kArray, std::vector<uint8_t>(14, 0))}), kInvalid},
      {Sheet({MulRK0to2(), Record(rid::kTable, std::vector<uint8_t>(16, 0))}), kInvalid},
      {Sheet({mulblank, Record(rid::kHLinkTooltip, std::vector<uint8_t>(12, 0))}), kInvalid},
  };
  for (const Case& c : cases) {
    // A fresh TSST for each case, so strings from an earlier load don't carry over.
    TSST sst;
    EXPECT_EQ(ErrorOf([&] { testing::LoadWorkSheet(c.bytes, sst); }), c.error);
  }
}

}  // namespace
}  // namespace quarvel
