#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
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

constexpr const char* kInvalid = "The file \"\" is invalid";
constexpr const char* kFileInvalid = "Error reading Excel records. File invalid";
constexpr const char* kOutOfRange = "Argument out of range";

std::vector<uint8_t> ReadAll(TOle2File& file) {
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Length()));
  file.ReadMem(bytes.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> ReadStream(const std::vector<uint8_t>& document, std::u16string_view name) {
  TMemoryStream stream(document);
  TOle2File file(stream);
  file.SelectStream(name);
  return ReadAll(file);
}

BuiltDocument TwoStreams() {
  return BuildDocument({{u"Workbook", PatternBytes(5000, 1)}, {u"Small", PatternBytes(300, 2)}});
}

TEST(Ole2Open, RejectsWhatIsNotACompoundDocument) {
  std::vector<uint8_t> short_input = TwoStreams().bytes;
  short_input.resize(75);
  std::vector<uint8_t> wrong_signature(512, 0);
  wrong_signature[0] = 0xD1;
  std::vector<uint8_t> almost = TwoStreams().bytes;
  almost[0] = 0xD1;
  for (const auto* input : {&short_input, &wrong_signature, &almost}) {
    TMemoryStream stream(*input);
    EXPECT_EQ(ErrorOf([&] { TOle2File file(stream); }), kInvalid);
  }
}

TEST(Ole2Open, AvoidingExceptionsMarksTheInputAndRestoresThePosition) {
  std::vector<uint8_t> text(600, 'x');
  TMemoryStream stream(text);
  stream.Seek(10);
  TOle2File file(stream, /*avoid_exceptions=*/true);
  EXPECT_TRUE(file.NotXls97());
  EXPECT_EQ(stream.Position(), 10);
}

TEST(Ole2Open, RefusesSectorSizesOutsideTheFormat) {
  for (uint16_t shift : {uint16_t{8}, uint16_t{13}, uint16_t{40}}) {
    std::vector<uint8_t> bytes = TwoStreams().bytes;
    put_u16(bytes, 30, shift);
    TMemoryStream stream(bytes);
    EXPECT_EQ(ErrorOf([&] { TOle2File file(stream); }), kFileInvalid) << shift;
  }
}

TEST(Ole2Open, DocumentMayStartInsideTheHostStream) {
  const BuiltDocument doc = TwoStreams();
  std::vector<uint8_t> host = doc.bytes;
  host.insert(host.begin(), 777, 0x5A);
  TMemoryStream stream(host);
  stream.Seek(777);
  TOle2File file(stream);
  file.SelectStream(u"Workbook");
  EXPECT_EQ(ReadAll(file), PatternBytes(5000, 1));
  file.SelectStream(u"Small");
  EXPECT_EQ(ReadAll(file), PatternBytes(300, 2));
}

// Streams below 4096 bytes live in the mini stream, the others in ordinary sectors.
class Ole2StreamSize : public ::testing::TestWithParam<size_t> {};

TEST_P(Ole2StreamSize, ReadsBackExactlyTheStoredBytes) {
  const size_t size = GetParam();
  const auto data = PatternBytes(size, 7);
  const BuiltDocument doc =
      BuildDocument({{u"Before", PatternBytes(4500, 3)}, {u"Target", data}, {u"After", {1, 2, 3}}});
  TMemoryStream stream(doc.bytes);
  TOle2File file(stream);
  file.SelectStream(u"Target");
  EXPECT_EQ(file.Length(), static_cast<int64_t>(size));
  EXPECT_EQ(ReadAll(file), data);
  EXPECT_TRUE(file.Eof());
}

TEST_P(Ole2StreamSize, ByteByByteReadsEqualOneLargeRead) {
  const size_t size = GetParam();
  const auto data = PatternBytes(size, 9);
  const BuiltDocument doc = BuildDocument({{u"Small", PatternBytes(100, 4)}, {u"Target", data}});
  TMemoryStream stream(doc.bytes);
  TOle2File file(stream);
  file.SelectStream(u"Target");
  std::vector<uint8_t> bytes;
  while (!file.Eof()) {
    uint8_t b;
    file.ReadMem(&b, 1);
    bytes.push_back(b);
  }
  EXPECT_EQ(bytes, data);
}

INSTANTIATE_TEST_SUITE_P(MiniAndOrdinary, Ole2StreamSize,
                         ::testing::Values(1, 63, 64, 65, 1000, 4095, 4096, 4097, 5000, 20000));

TEST(Ole2Read, PastTheEndFailsWithTheMissingCountAndKeepsThePosition) {
  TMemoryStream stream(TwoStreams().bytes);
  TOle2File file(stream);
  file.SelectStream(u"Workbook");
  std::vector<uint8_t> skip(static_cast<size_t>(file.Length() - 4));
  file.ReadMem(skip.data(), skip.size());
  uint8_t buf[10];
  EXPECT_EQ(ErrorOf([&] { file.ReadMem(buf, 10); }),
            "End of stream reached with 6 bytes left to read");
  EXPECT_EQ(file.Position(), file.Length() - 4);
  EXPECT_FALSE(file.NextEof(3));
  EXPECT_TRUE(file.NextEof(4));
  file.ReadMem(buf, 4);
  EXPECT_EQ(ErrorOf([&] { file.ReadMem(buf, 0); }), "");  // an empty read never fails
}

TEST(Ole2Directory, NamesMatchIgnoringTheCaseOfAsciiLettersOnly) {
  const auto data = PatternBytes(4200, 5);
  const BuiltDocument doc = BuildDocument({{u"Workbook", data}, {u"\u00c4rger", {1}}});
  EXPECT_EQ(ReadStream(doc.bytes, u"workbook"), data);
  EXPECT_EQ(ReadStream(doc.bytes, u"WORKBOOK"), data);
  EXPECT_EQ(ReadStream(doc.bytes, u"\u00c4RGER"), std::vector<uint8_t>{1});
  EXPECT_EQ(ErrorOf([&] { ReadStream(doc.bytes, u"\u00e4rger"); }), kInvalid);
  EXPECT_EQ(ErrorOf([&] { ReadStream(doc.bytes, u"Book"); }), kInvalid);
}

TEST(Ole2Directory, OutOfRangeNameLengthMeansAnEmptyName) {
  for (uint8_t length : {uint8_t{1}, uint8_t{66}}) {
    BuiltDocument doc = BuildDocument({{u"Workbook", PatternBytes(4096, 1)}});
    doc.bytes[doc.DirEntryOffset(1) + 64] = length;
    EXPECT_EQ(ErrorOf([&] { ReadStream(doc.bytes, u"Workbook"); }), kInvalid);
    EXPECT_EQ(ReadStream(doc.bytes, u""), PatternBytes(4096, 1)) << int{length};
  }
}

// Damage to the tables: every chain is followed a bounded number of steps, and a sector
// number outside the FAT is refused instead of read.
TEST(Ole2Damage, DifatChainEndingEarlyIsRefused) {
  std::vector<uint8_t> bytes = TwoStreams().bytes;
  put_u32(bytes, 72, 1);            // one DIFAT sector declared
  put_u32(bytes, 68, kEndOfChain);  // but none there
  TMemoryStream stream(bytes);
  EXPECT_EQ(ErrorOf([&] { TOle2File file(stream); }), kFileInvalid);
}

TEST(Ole2Damage, DifatCountBeyondTheDocumentIsRefusedAtOnce) {
  std::vector<uint8_t> bytes = TwoStreams().bytes;
  put_u32(bytes, 72, 0xFFFFFFF0);
  put_u32(bytes, 68, 0);
  TMemoryStream stream(bytes);
  EXPECT_EQ(ErrorOf([&] { TOle2File file(stream); }), kFileInvalid);
}

TEST(Ole2Damage, DifatChainLoopingIsRefused) {
  BuiltDocument doc = TwoStreams();
  // Sector 0 posing as a DIFAT sector that links to itself.
  put_u32(doc.bytes, 72, 3);
  put_u32(doc.bytes, 68, 0);
  put_u32(doc.bytes, BuiltDocument::SectorOffset(0) + 508, 0);
  TMemoryStream stream(doc.bytes);
  EXPECT_EQ(ErrorOf([&] { TOle2File file(stream); }), kFileInvalid);
}

TEST(Ole2Damage, MiniFatChainEndingEarlyIsRefused) {
  std::vector<uint8_t> bytes = TwoStreams().bytes;
  put_u32(bytes, 64, 2);  // the chain holds one sector
  TMemoryStream stream(bytes);
  EXPECT_EQ(ErrorOf([&] { TOle2File file(stream); }), kFileInvalid);
}

TEST(Ole2Damage, LoopingDirectoryChainFailsAtOnce) {
  BuiltDocument doc = TwoStreams();
  put_u32(doc.bytes, doc.FatEntryOffset(doc.dir_start), doc.dir_start);
  TMemoryStream stream(doc.bytes);
  // The directory tree is checked on opening.
  EXPECT_EQ(ErrorOf([&] { TOle2File file(stream); }), kFileInvalid);
}

TEST(Ole2Damage, LoopingStreamChainFailsAtOnce) {
  BuiltDocument doc = TwoStreams();
  const auto& sectors = doc.stream_sectors[0];
  put_u32(doc.bytes, doc.FatEntryOffset(sectors[3]), sectors[1]);
  TMemoryStream stream(doc.bytes);
  TOle2File file(stream);
  EXPECT_EQ(ErrorOf([&] { file.SelectStream(u"Workbook"); }), kFileInvalid);
}

TEST(Ole2Damage, LoopingMiniChainFailsAtOnce) {
  BuiltDocument doc = BuildDocument({{u"Small", PatternBytes(300, 2)}});
  // Mini FAT entry 2 of "Small" points back to its first mini sector.
  put_u32(doc.bytes, BuiltDocument::SectorOffset(doc.mini_fat_start) + 2 * 4, 0);
  TMemoryStream stream(doc.bytes);
  TOle2File file(stream);
  EXPECT_EQ(ErrorOf([&] { file.SelectStream(u"Small"); }), kFileInvalid);
}

TEST(Ole2Damage, SectorOutsideTheFatFailsWhenReachedWithoutReadingIt) {
  BuiltDocument doc = TwoStreams();
  const auto& sectors = doc.stream_sectors[0];
  put_u32(doc.bytes, doc.FatEntryOffset(sectors[2]), 0x00100000);
  TMemoryStream stream(doc.bytes);
  TOle2File file(stream);
  file.SelectStream(u"Workbook");
  std::vector<uint8_t> first(3 * 512);
  file.ReadMem(first.data(), first.size());  // the sectors before the damage read normally
  const auto expected = PatternBytes(5000, 1);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin()));
  uint8_t b;
  EXPECT_EQ(ErrorOf([&] { file.ReadMem(&b, 1); }), kOutOfRange);
}

TEST(Ole2Damage, StreamChainEndingBeforeItsSizeFailsWithTheRangeError) {
  BuiltDocument doc = TwoStreams();
  const auto& sectors = doc.stream_sectors[0];
  put_u32(doc.bytes, doc.FatEntryOffset(sectors[4]), kEndOfChain);
  TMemoryStream stream(doc.bytes);
  TOle2File file(stream);
  file.SelectStream(u"Workbook");
  std::vector<uint8_t> all(static_cast<size_t>(file.Length()));
  EXPECT_EQ(ErrorOf([&] { file.ReadMem(all.data(), all.size()); }), kOutOfRange);
}

TEST(Ole2Read, OperationsAfterPrepareForWriteAreRefused) {
  TMemoryStream stream(TwoStreams().bytes);
  TMemoryStream out;  // outlives the file, which finalises into it
  TOle2File file(stream);
  file.SelectStream(u"Small");
  file.PrepareForWrite(out, u"Workbook");
  constexpr const char* kRefused = "Invalid OLE Stream operation on stream: \"\"";
  uint8_t b;
  EXPECT_EQ(ErrorOf([&] { file.SelectStream(u"Small"); }), kRefused);
  EXPECT_EQ(ErrorOf([&] { file.ReadMem(&b, 1); }), kRefused);
  EXPECT_EQ(ErrorOf([&] { file.NextEof(3); }), kRefused);
  EXPECT_EQ(ErrorOf([&] { file.Eof(); }), kRefused);
}

}  // namespace
}  // namespace quarvel
