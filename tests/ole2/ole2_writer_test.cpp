/*
 * Tests the writer that saves a workbook document as an OLE2 compound file. Each test loads a
 * source (the embedded empty-workbook template or a document built in memory), replaces its
 * "Workbook" stream through LoadWorkbookDocument and SaveWorkbookDocument, then checks header, FAT
 * and directory bytes at fixed offsets and reads streams back through TOle2File. The layout checks
 * run over several workbook sizes. Further tests cover output after leading bytes of a host
 * stream, streams carried over from the source, call orders that TOle2File refuses, and zero
 * padding of short streams. A last test has Python's olefile open each layout.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/stream.h"
#include "ole2/cfb_builder.h"
#include "ole2/empty_workbook.h"
#include "ole2/ole2_file.h"
#include "ole2/workbook_document.h"
#include "test_util.h"

namespace quarvel {
namespace {

using testing::BuildDocument;
using testing::BuiltDocument;
using testing::ErrorOf;
using testing::PatternBytes;

// Every misuse checked in MisuseIsRefused must raise an engine error with exactly this message.
constexpr const char* kRefused = "Invalid OLE Stream operation on stream: \"\"";

// Opens the compound file that begins at byte `start` of `document` and returns the whole named
// stream, sized from its Length; a test whose file follows a host prefix passes the prefix length
// as `start`.
std::vector<uint8_t> ReadStream(const std::vector<uint8_t>& document, std::u16string_view name,
                                int64_t start = 0) {
  TMemoryStream stream(document);
  stream.Seek(start);
  TOle2File file(stream);
  file.SelectStream(name);
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Length()));
  file.ReadMem(bytes.data(), bytes.size());
  return bytes;
}

// Copies the embedded empty-workbook template into a vector, so it can be both rewritten and
// compared against.
std::vector<uint8_t> TemplateBytes() {
  const auto span = EmptyWorkbookTemplate();
  return {span.begin(), span.end()};
}

// Rewrites `source` with `workbook` as its "Workbook" stream, the way a save does.
std::vector<uint8_t> Rewrite(const std::vector<uint8_t>& source,
                             const std::vector<uint8_t>& workbook) {
  TMemoryStream in(source);
  const TWorkbookDocument document = LoadWorkbookDocument(in);
  TMemoryStream out;
  SaveWorkbookDocument(document.OtherStreams, workbook, out);
  return out.TakeBytes();
}

// The 512-byte header comes first, so sector k begins at 512 + 512 * k; each FAT entry is 4 bytes,
// giving 128 entries per sector.
uint32_t FatEntry(const std::vector<uint8_t>& doc, uint32_t fat_sector, uint32_t index) {
  return get_u32(doc, 512 + 512 * fat_sector + 4 * index);
}

// One expected layout: the sector counts of the workbook stream (S), the FAT (N) and the DIFAT (D)
// for one workbook size.
struct LayoutCase {
  size_t workbook_size;
  uint32_t stream_sectors;  // S
  uint32_t fat_sectors;     // N
  uint32_t difat_sectors;   // D
};

// Lets gtest print a failing parameter as its size and three counts rather than as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.workbook_size << " bytes: S=" << c.stream_sectors << " N=" << c.fat_sectors
      << " D=" << c.difat_sectors;
}

class Ole2WriterLayout : public ::testing::TestWithParam<LayoutCase> {};

// The template holds two 4096-byte property sets (sectors 0-15 after the rewrite), then the
// directory (16), the workbook from sector 17, one spare sector, the DIFAT and the FAT.
TEST_P(Ole2WriterLayout, TemplateRewriteHasTheExpectedLayoutAndReadsBack) {
  const LayoutCase c = GetParam();
  const auto source = TemplateBytes();
  const auto workbook = PatternBytes(c.workbook_size, 11);
  const auto doc = Rewrite(source, workbook);

  const uint32_t s = c.stream_sectors, n = c.fat_sectors, d = c.difat_sectors;
  // The header, 16 property-set sectors, the directory and the spare sector make the 19; for
  // example, 5000 bytes gives 512 * (19 + 10 + 1 + 0) = 15360.
  EXPECT_EQ(doc.size(), 512u * (19 + s + n + d));
  // In the compound file header, offset 44 holds the FAT sector count, 72 the DIFAT sector count
  // and 68 the first DIFAT sector.
  EXPECT_EQ(get_u32(doc, 44), n);
  EXPECT_EQ(get_u32(doc, 72), d);
  // The DIFAT follows the workbook's last sector (16 + S) and the spare sector (17 + S), so it
  // starts at 18 + S; with no DIFAT the field is end-of-chain.
  EXPECT_EQ(get_u32(doc, 68), d > 0 ? 18 + s : kEndOfChain);
  EXPECT_EQ(get_u32(doc, 48), 16u);         // directory sector
  EXPECT_EQ(get_u32(doc, 76), 18 + s + d);  // first FAT sector
  const uint32_t fat = 18 + s + d;
  EXPECT_EQ(FatEntry(doc, fat, 7), kEndOfChain);   // summary information 0-7
  EXPECT_EQ(FatEntry(doc, fat, 15), kEndOfChain);  // document summary information 8-15
  EXPECT_EQ(FatEntry(doc, fat, 16), kEndOfChain);  // directory
  // Entry 17 pointing to 18 shows the workbook chain runs through consecutive sectors, and its
  // last sector, 16 + S, ends the chain.
  EXPECT_EQ(FatEntry(doc, fat, 17), 18u);          // workbook
  EXPECT_EQ(FatEntry(doc, fat, 16 + s), kEndOfChain);
  EXPECT_EQ(FatEntry(doc, fat, 17 + s), kFreeSect);  // the spare sector

  // Workbooks under 4096 bytes are stored zero-padded to 4096, so the 1000-byte case reads back
  // 1000 pattern bytes followed by 3096 zeros.
  std::vector<uint8_t> expected = workbook;
  if (expected.size() < 4096) expected.resize(4096, 0);
  EXPECT_EQ(ReadStream(doc, u"Workbook"), expected);
  // The "\x05" literal is closed before "DocumentSummaryInformation" so that the D is not taken as
  // another hex digit of the escape.
  for (const char16_t* name : {u"\x05SummaryInformation",
                               u"\x05"
                               u"DocumentSummaryInformation"}) {
    EXPECT_EQ(ReadStream(doc, name), ReadStream(source, name));
  }
}

// Names each instance after its workbook size, e.g. Bytes20000.
std::string LayoutName(const ::testing::TestParamInfo<LayoutCase>& info) {
  return "Bytes" + std::to_string(info.param.workbook_size);
}

// 1000 bytes is padded to 4096, which gives 8 sectors. 5000 and 20000 round up to 10 and 40. 55808
// is exactly 109 sectors, and 18 + 109 + 1 = 128 sectors fill one FAT sector. For 8 MB, the
// header's 109 FAT slots fall short of 130, so one DIFAT sector is added.
INSTANTIATE_TEST_SUITE_P(
    WorkbookSizes, Ole2WriterLayout,
    ::testing::Values(LayoutCase{1000, 8, 1, 0}, LayoutCase{5000, 10, 1, 0},
                      LayoutCase{20000, 40, 1, 0}, LayoutCase{55808, 109, 1, 0},
                      // 8 MB: 16,384 sectors need 130 FAT sectors, more than the header holds.
                      LayoutCase{8u << 20, 16384, 130, 1}),
    LayoutName);

TEST(Ole2Writer, TwentyThousandBytesGiveTheDocumentedFile) {
  const auto doc = Rewrite(TemplateBytes(), PatternBytes(20000, 3));
  // With S = 40 the file is 512 * (19 + 40 + 1) = 30720 bytes, and its only FAT sector is 18 + 40
  // = 58.
  EXPECT_EQ(doc.size(), 30720u);
  EXPECT_EQ(get_u32(doc, 76), 58u);
  // Offset 80 is the header's second FAT slot, left free because one FAT sector suffices.
  EXPECT_EQ(get_u32(doc, 80), kFreeSect);
  // Directory entries: summary information at 0, document summary at 8, workbook at 17.
  const size_t dir = 512 + 16 * 512;
  // Directory entries are 128 bytes, with the start sector at offset 116 and the size at 120;
  // entry 1 is the workbook.
  EXPECT_EQ(get_u32(doc, dir + 128 * 1 + 116), 17u);
  EXPECT_EQ(get_u32(doc, dir + 128 * 1 + 120), 20000u);
  EXPECT_EQ(get_u32(doc, dir + 128 * 2 + 116), 0u);
  EXPECT_EQ(get_u32(doc, dir + 128 * 3 + 116), 8u);
  // Bytes after the stream's end up to its last sector are zero.
  for (size_t i = 512 + 17 * 512 + 20000; i < 512 + 57 * 512; ++i) ASSERT_EQ(doc[i], 0) << i;
}

TEST(Ole2Writer, FatFilledExactlyHasNoPadding) {
  const auto doc = Rewrite(TemplateBytes(), PatternBytes(55808, 3));
  // 18 + 109 sectors plus the one FAT sector make 128, so every entry of that FAT sector is used
  // and none is left free as padding.
  ASSERT_EQ(doc.size(), 512u * (19 + 109 + 1));
  EXPECT_EQ(get_u32(doc, doc.size() - 4), kFatSect);  // entry 127: the FAT sector itself
}

TEST(Ole2Writer, DirectoryEntriesKeepNamesColoursLinksAndTimes) {
  const auto source = TemplateBytes();
  const auto doc = Rewrite(source, PatternBytes(9000, 3));
  // The template's directory is in sector 25 and the rewrite's in sector 16; the first four
  // 128-byte entries are compared.
  const size_t src_dir = 512 + 25 * 512, out_dir = 512 + 16 * 512;
  for (size_t e = 0; e < 4; ++e) {
    for (size_t i = 0; i < 128; ++i) {
      // Entry 0 is compared whole, so its start and size fields must also come through unchanged.
      if (i >= 116 && i < 128 && e != 0) continue;  // start sector and size change
      ASSERT_EQ(doc[out_dir + 128 * e + i], source[src_dir + 128 * e + i]) << e << ":" << i;
    }
  }
}

TEST(Ole2Writer, OutputInsideAHostStreamCountsFromItsStart) {
  TMemoryStream in(TemplateBytes());
  const TWorkbookDocument document = LoadWorkbookDocument(in);
  // The output already holds 1234 bytes of 0x77 and is positioned at their end, so the saved file
  // is written after them.
  TMemoryStream out(std::vector<uint8_t>(1234, 0x77));
  out.Seek(1234);
  // At 6000 bytes the workbook is over the 4096-byte padding size, so it must read back equal with
  // no trailing zeros.
  const auto workbook = PatternBytes(6000, 5);
  SaveWorkbookDocument(document.OtherStreams, workbook, out);
  const auto& bytes = out.Bytes();
  // The prefix stays untouched, and the file reads back when parsed from offset 1234, so its
  // sector positions count from where writing began.
  for (size_t i = 0; i < 1234; ++i) ASSERT_EQ(bytes[i], 0x77);
  EXPECT_EQ(ReadStream(bytes, u"Workbook", 1234), workbook);
}

// A source with a mini stream, a second large stream and a small one: everything but the
// replaced stream comes through unchanged.
TEST(Ole2Writer, OtherStreamsInOrdinaryAndMiniSectorsSurvive) {
  // Tiny and Small are under the 4096-byte cutoff and Large is not; the new 12345-byte Workbook
  // differs in size from the source's 7000.
  const BuiltDocument source = BuildDocument({{u"Tiny", PatternBytes(10, 1)},
                                              {u"Workbook", PatternBytes(7000, 2)},
                                              {u"Large", PatternBytes(9999, 3)},
                                              {u"Small", PatternBytes(4095, 4)}});
  const auto workbook = PatternBytes(12345, 6);
  const auto doc = Rewrite(source.bytes, workbook);
  EXPECT_EQ(ReadStream(doc, u"Workbook"), workbook);
  EXPECT_EQ(ReadStream(doc, u"Tiny"), PatternBytes(10, 1));
  EXPECT_EQ(ReadStream(doc, u"Large"), PatternBytes(9999, 3));
  EXPECT_EQ(ReadStream(doc, u"Small"), PatternBytes(4095, 4));
  // And once more through a rewrite of the rewrite.
  const auto again = Rewrite(doc, PatternBytes(100, 8));
  EXPECT_EQ(ReadStream(again, u"Small"), PatternBytes(4095, 4));
  EXPECT_EQ(ReadStream(again, u"Large"), PatternBytes(9999, 3));
}

TEST(Ole2Writer, MisuseIsRefused) {
  const BuiltDocument source = BuildDocument({{u"Workbook", PatternBytes(5000, 2)}});
  {
    TMemoryStream in(source.bytes);
    TMemoryStream out;
    TOle2File file(in);
    EXPECT_EQ(ErrorOf([&] { file.Write16(1); }), kRefused);  // before PrepareForWrite
    // Preparing for "Book" is refused, while the later call shows that "WORKBOOK" is accepted for
    // this source's "Workbook" stream.
    EXPECT_EQ(ErrorOf([&] { file.PrepareForWrite(out, u"Book"); }), kRefused);
  }
  TMemoryStream in(source.bytes);
  TMemoryStream out, other;
  TOle2File file(in);
  file.PrepareForWrite(out, u"WORKBOOK");
  // A second PrepareForWrite on the same file is refused, even with a valid name and a different
  // output.
  EXPECT_EQ(ErrorOf([&] { file.PrepareForWrite(other, u"Workbook"); }), kRefused);
}

TEST(Ole2Writer, PositionCountsBytesWrittenAndShortStreamsArePadded) {
  TMemoryStream in(TemplateBytes());
  TOle2File file(in);
  TMemoryStream out;
  file.PrepareForWrite(out, u"Workbook");
  // Writes are little-endian: 0x0809 lands as 09 08 and 0x01020304 as 04 03 02 01.
  file.Write16(0x0809);
  file.Write32(0x01020304);
  const uint8_t more[3] = {7, 8, 9};
  file.WriteMem(more, 3);
  // Position counts bytes written to the stream, 2 + 4 + 3 = 9, not offsets within the output
  // file.
  EXPECT_EQ(file.Position(), 9);
  // Finish pads the 9-byte stream to 4096 bytes with zeros before the output is read back.
  file.Finish();
  const auto stream = ReadStream(out.Bytes(), u"Workbook");
  ASSERT_EQ(stream.size(), 4096u);
  const std::vector<uint8_t> head(stream.begin(), stream.begin() + 9);
  EXPECT_EQ(head, (std::vector<uint8_t>{0x09, 0x08, 4, 3, 2, 1, 7, 8, 9}));
  for (size_t i = 9; i < stream.size(); ++i) ASSERT_EQ(stream[i], 0);
}

// olefile (Debian's python3-olefile) must open every layout without reporting a defect.
TEST(Ole2Writer, OlefileOpensEveryLayoutCleanly) {
  // A directory named after the process id keeps concurrent test processes from sharing files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quarvel-ole2-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string files;
  for (size_t size : {size_t{1000}, size_t{5000}, size_t{20000}, size_t{55808}, size_t{8u << 20}}) {
    const auto path = dir / ("w" + std::to_string(size) + ".xls");
    WriteFileAtomically(path.string(), Rewrite(TemplateBytes(), PatternBytes(size, 1)));
    // Each argument is path:expected size; sizes under 4096 are expected as 4096 because of the
    // padding.
    files += " " + path.string() + ":" + std::to_string(std::max<size_t>(size, 4096));
  }
  // The script turns any olefile warning into an exit with a message, and asserts each file's
  // three stream names and Workbook size, so any defect or mismatch gives a nonzero status.
  const std::string script = R"(
import logging, sys, olefile
class Fail(logging.Handler):
    def emit(self, record): sys.exit('olefile: ' + record.getMessage())
logging.getLogger('olefile').addHandler(Fail())
logging.getLogger('olefile').setLevel(logging.WARNING)
for arg in sys.argv[1:]:
    path, size = arg.rsplit(':', 1)
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_POTENTIAL)
    names = sorted('/'.join(e) for e in ole.listdir())
    assert names == ['\x05DocumentSummaryInformation', '\x05SummaryInformation', 'Workbook'], names
    assert ole.get_size('Workbook') == int(size), (path, ole.get_size('Workbook'))
    assert len(ole.openstream('Workbook').read()) == int(size)
)";
  const auto script_path = dir / "check.py";
  std::ofstream(script_path) << script;
  // Runs the script with the system Python; rc is the status from std::system and is zero only
  // when every file passed.
  const int rc = std::system(("/usr/bin/python3 " + script_path.string() + files).c_str());
  // The directory is removed before the expectation, so a failing run leaves no files behind
  // either.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace quarvel
