#include "xls/records/record_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/stream.h"
#include "ole2/cfb_builder.h"
#include "ole2/ole2_file.h"
#include "test_util.h"

namespace quarvel {
namespace {

using testing::BuildDocument;
using testing::BuiltDocument;
using testing::ErrorOf;
using testing::PatternBytes;

constexpr size_t kLarge = 150000;  // more than two of the record stream's read windows

// A document whose Workbook stream holds PatternBytes(size), its sectors chained out of order
// when `shuffled` (the second and third sector swap places in the file, not in the stream).
BuiltDocument Document(size_t size, bool shuffled) {
  BuiltDocument doc = BuildDocument({{u"Workbook", PatternBytes(size, 7)}});
  if (shuffled) {
    const auto& s = doc.stream_sectors[0];
    put_u32(doc.bytes, doc.FatEntryOffset(s[0]), s[2]);
    put_u32(doc.bytes, doc.FatEntryOffset(s[2]), s[1]);
    put_u32(doc.bytes, doc.FatEntryOffset(s[1]), s[3]);
    std::swap_ranges(doc.bytes.begin() + static_cast<std::ptrdiff_t>(doc.SectorOffset(s[1])),
                     doc.bytes.begin() + static_cast<std::ptrdiff_t>(doc.SectorOffset(s[1]) + 512),
                     doc.bytes.begin() + static_cast<std::ptrdiff_t>(doc.SectorOffset(s[2])));
  }
  return doc;
}

struct ReadCase {
  std::string name;
  size_t size;
  bool shuffled;
};

class RecordStreamReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordStreamReads, PiecesOfEverySizeGiveTheStreamInOrder) {
  const ReadCase& c = GetParam();
  TMemoryStream host(Document(c.size, c.shuffled).bytes);
  TOle2File file(host);
  file.SelectStream(u"Workbook");
  TOle2RecordStream stream(file);
  const std::vector<uint8_t> expected = PatternBytes(c.size, 7);

  // Headers, cell data, a record at the data limit, pieces larger than the window.
  const size_t pieces[] = {4, 10, 8224, 3, 65536, 70000, 1, 511, 513};
  std::vector<uint8_t> got;
  size_t k = 0;
  while (got.size() < c.size) {
    const size_t n = std::min(pieces[k++ % std::size(pieces)], c.size - got.size());
    ASSERT_FALSE(stream.NextEof(0));
    std::vector<uint8_t> piece(n);
    stream.ReadMem(piece.data(), n);
    got.insert(got.end(), piece.begin(), piece.end());
    ASSERT_EQ(stream.Position(), static_cast<int64_t>(got.size()));
  }
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(stream.NextEof(0));
}

INSTANTIATE_TEST_SUITE_P(Streams, RecordStreamReads,
                         ::testing::Values(ReadCase{"MiniStream", 3000, false},
                                           ReadCase{"Ordinary", 9000, false},
                                           ReadCase{"LargerThanTheWindow", kLarge, false},
                                           ReadCase{"SectorsOutOfOrder", kLarge, true}),
                         [](const auto& info) { return info.param.name; });

// Reads `count` bytes at `pos` directly from the document, returning the failure.
std::string DirectReadError(const std::vector<uint8_t>& document, size_t pos, size_t count) {
  TMemoryStream host(document);
  TOle2File file(host);
  file.SelectStream(u"Workbook");
  std::vector<uint8_t> skip(pos);
  file.ReadMem(skip.data(), pos);
  std::vector<uint8_t> buffer(count);
  return ErrorOf([&] { file.ReadMem(buffer.data(), count); });
}

TEST(RecordStreamDamage, ABrokenChainFailsOnlyWhenARecordReachesItAndAsADirectReadWould) {
  BuiltDocument doc = Document(kLarge, false);
  const auto& sectors = doc.stream_sectors[0];
  const size_t readable = 20 * 512;  // the chain ends after 20 sectors, well inside a window
  put_u32(doc.bytes, doc.FatEntryOffset(sectors[19]), kEndOfChain);
  TMemoryStream host(doc.bytes);
  TOle2File file(host);
  file.SelectStream(u"Workbook");
  EXPECT_EQ(file.ReadableLength(), static_cast<int64_t>(readable));
  TOle2RecordStream stream(file);

  std::vector<uint8_t> head(readable - 2);
  stream.ReadMem(head.data(), head.size());
  const auto expected = PatternBytes(kLarge, 7);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), expected.begin()));
  uint8_t header[4];
  const std::string error = ErrorOf([&] { stream.ReadMem(header, sizeof header); });
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error, DirectReadError(doc.bytes, readable - 2, sizeof header));
}

TEST(RecordStreamDamage, ReadingPastTheEndNamesTheMissingBytesAsADirectReadWould) {
  const BuiltDocument doc = Document(9000, false);
  TMemoryStream host(doc.bytes);
  TOle2File file(host);
  file.SelectStream(u"Workbook");
  TOle2RecordStream stream(file);
  std::vector<uint8_t> buffer(9000);
  stream.ReadMem(buffer.data(), 8990);
  const std::string error = ErrorOf([&] { stream.ReadMem(buffer.data(), 16); });
  EXPECT_EQ(error, "End of stream reached with 6 bytes left to read");
  EXPECT_EQ(error, DirectReadError(doc.bytes, 8990, 16));
}

}  // namespace
}  // namespace quarvel
