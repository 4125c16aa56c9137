// Records of other writers that a load and save must keep in a place where readers still find
// them: found by copying real files through the engine and isolated here as hand-made sheets.

#include <gtest/gtest.h>

#include <initializer_list>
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

using testing::Rec;

std::vector<uint8_t> Data(std::initializer_list<uint16_t> words, size_t zeros = 0) {
  std::vector<uint8_t> out;
  for (uint16_t w : words) append_u16(out, w);
  append_zeros(out, zeros);
  return out;
}

// Record types of the cases.
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kRow = 0x0208;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kFormulaBiff4 = 0x0406;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kWindow2 = 0x023E;
constexpr uint16_t kSelection = 0x001D;
constexpr uint16_t kCondFmt = 0x01B0;
constexpr uint16_t kCf = 0x01B1;
constexpr uint16_t kCondFmt12 = 0x0879;
constexpr uint16_t kCf12 = 0x087A;
constexpr uint16_t kCfEx = 0x087B;
constexpr uint16_t kSheetExt = 0x0862;
constexpr uint16_t kMergedCells = 0x00E5;
constexpr uint16_t kDVal = 0x01B2;
constexpr uint16_t kDv = 0x01BE;
constexpr uint16_t kDefRowHeight = 0x0225;

std::vector<uint8_t> Record(uint16_t id) {
  switch (id) {
    case kBof:
      return Rec(id, Data({0x0600, 0x0010}, 12));
    case kDimensions:
      return Rec(id, Data({0, 0, 2, 0, 0, 2, 0}));
    case kRow:
      return Rec(id, Data({0, 0, 2, 255, 0, 0, 0x0100, 15}));
    case kNumber:
      return Rec(id, Data({0, 1, 15}, 8));
    case kFormula:
    case kFormulaBiff4:  // a formula of row 0, column 0 returning 3, with the tokens "3"
      return Rec(id, Data({0, 0, 15, 0, 0, 0, 0x4008, 0, 0, 0, 0, 2, 0x031E, 0}));
    case kWindow2:
      return Rec(id, Data({0x06B6, 0, 0, 0x40, 0}, 8));
    case kSelection:
      return Rec(id, Data({3, 0, 0, 0, 1, 0, 0}, 1));
    case kMergedCells:
      return Rec(id, Data({1, 0, 1, 0, 1}));
    case kDVal:
      return Rec(id, Data({0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 1, 0}));
    case kDefRowHeight:  // rows of 1,026 twips unless they say otherwise
      return Rec(id, Data({0, 1026}));
    case kEof:
      return Rec(id, {});
    default:  // conditional formats and sheet extensions: their content is not looked at
      return Rec(id, Data({id, 1, 2, 3}));
  }
}

std::vector<uint8_t> Sheet(const std::vector<uint16_t>& ids) {
  std::vector<uint8_t> out;
  for (uint16_t id : ids) append_bytes(out, Record(id));
  return out;
}

using testing::RecordIds;

// The sheet substream after a load and a save.
std::vector<uint8_t> LoadAndSave(const std::vector<uint8_t>& bytes) {
  TSST sst;
  TWorkSheet sheet(nullptr);
  testing::LoadSheet(sheet, bytes, sst);
  return testing::SavedSheet(sheet);
}

struct OrderCase {
  const char* name;
  std::vector<uint16_t> read;
  std::vector<uint16_t> written;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class WorkSheetRecordOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(WorkSheetRecordOrder, SavedSheetKeepsTheRecordsWhereReadersLookForThem) {
  const std::vector<uint8_t> written = LoadAndSave(Sheet(GetParam().read));
  EXPECT_EQ(RecordIds(written), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkSheetRecordOrder,
    ::testing::Values(
        // Some writers give formulas the record type of Excel 4 (0x0406, same layout). They are
        // cells: written in the cell table, after DIMENSIONS, with their STRING record.
        OrderCase{"Biff4FormulaStaysInTheCellTable",
                  {kBof, kDimensions, kRow, kFormulaBiff4, kString, kNumber, kWindow2, kEof},
                  {kBof, kDimensions, kRow, kFormulaBiff4, kString, kNumber, kWindow2, kEof}},
        OrderCase{"FormulaStaysInTheCellTable",
                  {kBof, kDimensions, kRow, kFormula, kString, kNumber, kWindow2, kEof},
                  {kBof, kDimensions, kRow, kFormula, kString, kNumber, kWindow2, kEof}},
        // Excel 2007 conditional formats (CONDFMT12, CFEX with their CF12 records) and the
        // older ones form one block that readers take in one piece and in its order.
        OrderCase{"ConditionalFormatsOfBothKindsStayOneBlock",
                  {kBof, kDimensions, kWindow2, kSelection, kCondFmt, kCf, kCondFmt12, kCf12,
                   kCondFmt12, kCf12, kCf12, kCfEx, kCfEx, kCf12, kSheetExt, kEof},
                  {kBof, kDimensions, kWindow2, kSelection, kSheetExt, kCondFmt, kCf, kCondFmt12,
                   kCf12, kCondFmt12, kCf12, kCf12, kCfEx, kCfEx, kCf12, kEof}},
        // Some writers put data validation after the cells but before WINDOW2; it belongs
        // after WINDOW2, and readers ignore it in front of the cell table.
        OrderCase{"ValidationBeforeWindow2GoesAfterIt",
                  {kBof, kDimensions, kRow, kNumber, kMergedCells, kDVal, kDv, kWindow2, kSelection,
                   kEof},
                  {kBof, kDimensions, kRow, kNumber, kWindow2, kSelection, kDVal, kDv, kMergedCells,
                   kEof}},
        OrderCase{"ValidationAfterWindow2StaysInItsPlace",
                  {kBof, kDimensions, kWindow2, kSelection, kDVal, kDv, kDv, kSheetExt, kEof},
                  {kBof, kDimensions, kWindow2, kSelection, kDVal, kDv, kDv, kSheetExt, kEof}},
        OrderCase{
            "MergedCellsAndConditionalFormatsKeepTheirOrder",
            {kBof, kDimensions, kWindow2, kCondFmt12, kCf12, kMergedCells, kCondFmt, kCf, kEof},
            {kBof, kDimensions, kWindow2, kCondFmt12, kCf12, kMergedCells, kCondFmt, kCf, kEof}}),
    [](const auto& info) { return std::string(info.param.name); });

// A row that has cells but no ROW record is as high as the sheet's default row height says;
// the ROW record it gets on loading must keep it so.
TEST(WorkSheetRows, RowWithoutRowRecordKeepsTheDefaultHeight) {
  TSST sst;
  TWorkSheet sheet(nullptr);
  const std::vector<uint8_t> bytes =
      Sheet({kBof, kDefRowHeight, kDimensions, kNumber, kWindow2, kEof});
  TMemoryRecordStream in(bytes);
  uint8_t h[4];
  in.ReadMem(h, 4);
  TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
  auto bof = std::unique_ptr<TBOFRecord>(
      static_cast<TBOFRecord*>(CreateRecordFromStream(in, header).release()));
  sheet.LoadFromStream(in, header, std::move(bof), sst);

  EXPECT_EQ(sheet.FDefRowHeight, 1026);
  EXPECT_EQ(sheet.GetRowHeight(0), 1026);
  TMemoryRecordStream out;
  sheet.SaveToStream(out);
  const std::vector<uint8_t>& saved = out.Bytes();
  size_t rows = 0;
  for (size_t pos = 0; pos + 4 <= saved.size(); pos += 4 + get_u16(saved, pos + 2)) {
    if (get_u16(saved, pos) != kRow) continue;
    ++rows;
    EXPECT_EQ(get_u16(saved, pos + 4 + 6), 1026) << "height of the written ROW record";
    EXPECT_EQ(saved[pos + 4 + 12] & 0x40, 0) << "the height is not marked as set by hand";
  }
  EXPECT_EQ(rows, 1u);
}

}  // namespace
}  // namespace quarvel
