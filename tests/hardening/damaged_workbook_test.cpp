// Damaged workbooks built from a real one: cut short, with broken record headers, with looping or
// leaking compound-document chains and with sizes and counts no file can hold. Each is refused
// with one of the engine's messages, or loads when the damage leaves a valid workbook, within the
// time limit and without allocating what the damaged field claims.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/messages.h"
#include "common/stream.h"
#include "hardening/hardening_util.h"
#include "ole2/cfb_builder.h"
#include "ole2/ole2_file.h"
#include "test_util.h"
#include "xls/adapter/xls_file.h"

namespace quarvel::testing {
namespace {

constexpr uint16_t kBofId = 0x0809;
constexpr uint16_t kSstId = 0x00FC;
constexpr uint16_t kEofId = 0x000A;
constexpr uint16_t kColInfoId = 0x007D;
constexpr uint16_t kMergeCellsId = 0x00E5;
constexpr uint16_t kDimensionsId = 0x0200;

// A small workbook written by Excel: three sheets, one shared string; without the zeros that
// pad its stream after the last EOF.
const std::vector<uint8_t>& BaseStream() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> s = WorkbookStreamOf(ReadBytes(CorpusDir() / "poi" / "Simple.xls"));
    size_t end = 0;
    for (size_t start : RecordStarts(s)) {
      if (start + 4 <= s.size() && get_u16(s, start) == kEofId) end = start + 4;
    }
    s.resize(end);
    return s;
  }();
  return stream;
}

// The stream with zeros after its last record, long enough to live in ordinary sectors.
std::vector<uint8_t> PaddedStream() {
  std::vector<uint8_t> stream = BaseStream();
  if (stream.size() < 3 * 4096) stream.resize(3 * 4096, 0);
  return stream;
}

std::string Describe(const Outcome& o) {
  return o.failed ? "failed: " + o.message : std::string("loaded");
}

// A damaged document either fails with an engine message or loads; one that loads saves into a
// document that loads again, so an export into it never writes what cannot be read back. True
// when it loaded and saved.
bool LoadsOrFailsCleanly(const std::vector<uint8_t>& document, const std::string& what) {
  std::vector<uint8_t> saved;
  const Outcome load = RunTimed([&] {
    TMemoryStream in(document);
    TXLSFile file;
    file.LoadFromStream(in);
    TMemoryStream out;
    file.Save(out);
    saved = out.TakeBytes();
  });
  EXPECT_LT(load.elapsed, kTimeLimit) << what;
  if (load.failed) {
    EXPECT_TRUE(IsEngineMessage(load.message)) << what << ": " << load.message;
    return false;
  }
  const Outcome reload = RunTimed([&] { LoadWorkbookBytes(saved); });
  EXPECT_FALSE(reload.failed) << what << ": the saved copy " << Describe(reload);
  return true;
}

TEST(DamagedWorkbook, BaseLoadsAndHasTheRecordsTheCasesDamage) {
  ASSERT_TRUE(LoadsOrFailsCleanly(DocumentWith(BaseStream()), "the base"));
  EXPECT_LT(FindRecord(BaseStream(), kSstId), BaseStream().size());
  EXPECT_LT(FindRecord(BaseStream(), kDimensionsId), BaseStream().size());
  EXPECT_GT(RecordStarts(BaseStream()).size(), 20u);
}

TEST(DamagedWorkbook, StreamCutAtEveryRecordFailsOrLoads) {
  const std::vector<uint8_t>& base = BaseStream();
  const std::vector<size_t> starts = RecordStarts(base);
  size_t last_bof = 0;
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    if (get_u16(base, starts[k]) == kBofId) last_bof = starts[k];
  }
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    // At the record, in the middle of its header, and in the middle of its data.
    const size_t size = starts[k + 1] - starts[k] - 4;
    for (size_t cut : {starts[k], starts[k] + 2, starts[k] + 4 + size / 2}) {
      const std::vector<uint8_t> stream(base.begin(), base.begin() + static_cast<ptrdiff_t>(cut));
      const bool saved = LoadsOrFailsCleanly(DocumentWith(stream), "cut at " + std::to_string(cut));
      // A stream that ends before the last sheet starts lacks a sheet its globals list.
      if (cut <= last_bof) {
        EXPECT_FALSE(saved) << "cut at " << cut;
      }
    }
  }
}

TEST(DamagedWorkbook, FlippedByteInEveryRecordHeaderFailsOrLoads) {
  const std::vector<uint8_t>& base = BaseStream();
  const std::vector<size_t> starts = RecordStarts(base);
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    for (size_t b = 0; b < 4; ++b) {
      for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x01}, uint8_t{0x80}}) {
        std::vector<uint8_t> stream = base;
        stream[starts[k] + b] ^= mask;
        LoadsOrFailsCleanly(DocumentWith(stream), "record " + std::to_string(k) + " byte " +
                                                      std::to_string(b) + " ^ " +
                                                      std::to_string(mask));
      }
    }
  }
}

// --- Single damages with a known result -----------------------------------------------------

struct DamageCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;  // the damaged document
  std::string expected;                        // the message; empty: the workbook loads
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::string Invalid() { return msg::kExcelFileInvalid; }

// The padded stream in ordinary sectors, with `patch` applied to the document.
std::vector<uint8_t> PatchedDocument(const std::function<void(BuiltDocument&)>& patch) {
  BuiltDocument doc = BuildDocument({{u"Workbook", PaddedStream()}});
  patch(doc);
  return doc.bytes;
}

// The base stream with `patch` applied to it, in a sound document.
std::vector<uint8_t> PatchedStream(const std::function<void(std::vector<uint8_t>&)>& patch) {
  std::vector<uint8_t> stream = BaseStream();
  patch(stream);
  return DocumentWith(stream);
}

// `records` inserted before the first record of type `before`.
std::vector<uint8_t> WithRecordsBefore(uint16_t before, const std::vector<uint8_t>& records) {
  return PatchedStream([&](std::vector<uint8_t>& s) {
    const size_t at = FindRecord(s, before);
    s.insert(s.begin() + static_cast<ptrdiff_t>(at), records.begin(), records.end());
  });
}

std::vector<uint8_t> Repeated(const std::vector<uint8_t>& record, size_t times) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < times; ++i) append_bytes(out, record);
  return out;
}

// Sectors appended to the document as a DIFAT chain whose every entry names FAT sector `fat`.
std::vector<uint8_t> FloodedDifat(size_t sectors) {
  BuiltDocument doc = BuildDocument({{u"Workbook", PaddedStream()}});
  std::vector<uint8_t>& bytes = doc.bytes;
  const auto first = static_cast<uint32_t>((bytes.size() - 512) / 512);
  for (size_t i = 0; i < sectors; ++i) {
    for (size_t e = 0; e < 127; ++e) append_u32(bytes, doc.fat_sector);
    append_u32(bytes, i + 1 < sectors ? first + static_cast<uint32_t>(i) + 1 : kEndOfChain);
  }
  put_u32(bytes, 68, first);
  put_u32(bytes, 72, static_cast<uint32_t>(sectors));
  return bytes;
}

class DamageTable : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageTable, FailsWithItsMessageOrLoadsInTime) {
  const DamageCase& c = GetParam();
  const std::vector<uint8_t> document = c.make();
  const Outcome o = RunTimed([&] { LoadWorkbookBytes(document); });
  EXPECT_LT(o.elapsed, kTimeLimit);
  if (c.expected.empty()) {
    EXPECT_FALSE(o.failed) << o.message;
  } else {
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.message.substr(0, c.expected.size()), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, DamageTable,
    ::testing::Values(
        DamageCase{"FatChainLoopsBackToTheStreamStart",
                   [] {
                     return PatchedDocument([](BuiltDocument& d) {
                       const auto& s = d.stream_sectors[0];
                       put_u32(d.bytes, d.FatEntryOffset(s[5]), s[1]);
                     });
                   },
                   Invalid()},
        DamageCase{"FatChainLeadsPastTheEndOfTheFile",
                   [] {
                     return PatchedDocument([](BuiltDocument& d) {
                       const auto& s = d.stream_sectors[0];
                       put_u32(d.bytes, d.FatEntryOffset(s[2]), 5000);  // in the FAT, not the file
                     });
                   },
                   Invalid()},
        DamageCase{"DirectoryChainLoops",
                   [] {
                     return PatchedDocument([](BuiltDocument& d) {
                       put_u32(d.bytes, d.FatEntryOffset(d.dir_start), d.dir_start);
                     });
                   },
                   Invalid()},
        DamageCase{"DirectoryTreeLoopsThroughItsSiblings",
                   [] {
                     // The tree is followed on opening: an entry reached twice is refused, as
                     // readers that walk the tree fail on it.
                     return PatchedDocument([](BuiltDocument& d) {
                       put_u32(d.bytes, d.DirEntryOffset(1) + 68, 1);
                       put_u32(d.bytes, d.DirEntryOffset(1) + 72, 0);
                       put_u32(d.bytes, d.DirEntryOffset(1) + 76, 1);
                     });
                   },
                   Invalid()},
        DamageCase{"DirectoryChildPastTheDirectory",
                   [] {
                     return PatchedDocument([](BuiltDocument& d) {
                       put_u32(d.bytes, d.DirEntryOffset(0) + 76, 100000);
                     });
                   },
                   Invalid()},
        DamageCase{"StreamSizeOf4GB",
                   [] {
                     return PatchedDocument([](BuiltDocument& d) {
                       put_u32(d.bytes, d.DirEntryOffset(1) + 120, 0xFFFFFFFF);
                     });
                   },
                   Invalid()},
        DamageCase{"StreamSizeBeyondTheFile",
                   [] {
                     return PatchedDocument([](BuiltDocument& d) {
                       put_u32(d.bytes, d.DirEntryOffset(1) + 120,
                               static_cast<uint32_t>(2 * d.bytes.size()));
                     });
                   },
                   Invalid()},
        DamageCase{"MiniStreamCutoffOf4GB",
                   [] {
                     return PatchedDocument(
                         [](BuiltDocument& d) { put_u32(d.bytes, 56, 0xFFFFFFFF); });
                   },
                   Invalid()},
        DamageCase{"FatSectorCountOf4G",
                   [] {
                     // Only a hint for the room kept for the FAT.
                     return PatchedDocument(
                         [](BuiltDocument& d) { put_u32(d.bytes, 44, 0xFFFFFFFF); });
                   },
                   ""},
        DamageCase{"MiniFatSectorCountOf4G",
                   [] {
                     return PatchedDocument(
                         [](BuiltDocument& d) { put_u32(d.bytes, 64, 0xFFFFFFFF); });
                   },
                   Invalid()},
        DamageCase{"DifatChainLeadsPastTheEndOfTheFile",
                   [] {
                     return PatchedDocument([](BuiltDocument& d) {
                       put_u32(d.bytes, 68, 100000);
                       put_u32(d.bytes, 72, 1);
                     });
                   },
                   Invalid()},
        // 8,000 DIFAT sectors naming 1,016,000 FAT sectors: more than the file has sectors.
        DamageCase{"DifatListsMoreFatSectorsThanTheFileHolds", [] { return FloodedDifat(8000); },
                   ""},
        DamageCase{"SstClaims2Pow31Strings",
                   [] {
                     return PatchedStream([](std::vector<uint8_t>& s) {
                       const size_t sst = FindRecord(s, kSstId);
                       put_u32(s, sst + 4, 0x80000000);
                       put_u32(s, sst + 8, 0x80000000);
                     });
                   },
                   msg::kErrorReadingRecord},
        DamageCase{"SstStringClaimsMoreCharactersAndRunsThanItsRecordHolds",
                   [] {
                     return PatchedStream([](std::vector<uint8_t>& s) {
                       const size_t first = FindRecord(s, kSstId) + 12;
                       put_u16(s, first, 0xFFFF);
                       s[first + 2] = 0x01 | 0x04 | 0x08;  // 16-bit, phonetic block, runs
                     });
                   },
                   msg::kErrorReadingRecord},
        DamageCase{"LastRecordClaims65535Bytes",
                   [] {
                     return PatchedStream([](std::vector<uint8_t>& s) {
                       const std::vector<size_t> starts = RecordStarts(s);
                       put_u16(s, starts[starts.size() - 2] + 2, 0xFFFF);
                     });
                   },
                   "End of stream reached with 65535 bytes left to read"},
        DamageCase{"RecordOfMoreThan8224Bytes",
                   [] {
                     // Longer than a record may be, but all there: kept as read.
                     return WithRecordsBefore(kDimensionsId,
                                              Rec(0x0862, std::vector<uint8_t>(9000, 7)));
                   },
                   ""},
        DamageCase{"ColumnEntriesForAllColumnsAThousandTimes",
                   [] {
                     const std::vector<uint8_t> colinfo =
                         Rec(kColInfoId, FromHex("0000 FFFF 0009 0F00 0000 0000"));
                     return WithRecordsBefore(kDimensionsId, Repeated(colinfo, 1000));
                   },
                   ""},
        DamageCase{"MergedCellsCountBeyondItsRecord",
                   [] {
                     return WithRecordsBefore(
                         kDimensionsId, Rec(kMergeCellsId, FromHex("FFFF 0000 0100 0000 0100")));
                   },
                   msg::kErrorReadingRecord}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel::testing
