// Files the engine refuses: the corpus's malformed, non-compound, BIFF5-or-older and encrypted
// workbooks, and damaged copies of a good one. Each fails with one of the engine's messages within
// the time limit, also as the target of an export, which then leaves the file exactly as it was
// and no temporary file beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/stream.h"
#include "gridexport/export_fixture.h"
#include "hardening/hardening_util.h"
#include "ole2/cfb_builder.h"
#include "test_util.h"
#include "xls/adapter/xls_file.h"

namespace quarvel::testing {
namespace {

namespace fs = std::filesystem;

struct RefusedFile {
  std::string name;
  std::string expect;  // the manifest's kind
};

// Saved as "Excel 97-2003 & 5.0/95": its BIFF5 "Book" stream has a BIFF8 "WorkBook" twin, which
// is what the engine reads (the interop check lists it among its exceptions too).
const std::set<std::string> kReadableAfterAll = {"readxl/biff5-rich-text-string.xls"};

// The messages each kind fails with when loaded from memory (no file name); a malformed file
// may end with any of the engine's. A BIFF5 workbook fails on its version, read from its "Book"
// stream; so does a record file of Excel 2.x to 4.0, which has no compound document.
std::set<std::string> ExpectedMessages(const std::string& expect) {
  const std::string no_workbook = FormatText(msg::kFileInvalid, "");
  if (expect == "biff8-encrypted") return {msg::kPasswordProtected};
  if (expect == "biff5-or-older") return {msg::kInvalidExcelVersion};
  if (expect == "not-cfb") return {no_workbook, msg::kInvalidExcelVersion};
  return {};
}

// The message opening the file `path` of the kind `expect` fails with, naming it; "" for a
// malformed file.
std::string ExpectedFileMessage(const std::string& expect, const std::string& path) {
  const char* const name = path.c_str();
  if (expect == "biff8-encrypted") return FormatText(msg::kFilePasswordProtected, name);
  if (expect == "biff5-or-older") return FormatText(msg::kFileIsBiff5, name);
  if (expect != "not-cfb") return "";
  // Excel 2.x to 4.0 files start with their BOF record.
  const std::vector<uint8_t> bytes = ReadBytes(path);
  const uint16_t first = bytes.size() >= 2 ? get_u16(bytes, 0) : 0;
  if (first == 0x0009) return FormatText(msg::kFileIsBiff2, name);
  if (first == 0x0209) return FormatText(msg::kFileIsBiff3, name);
  if (first == 0x0409) return FormatText(msg::kFileIsBiff4, name);
  return FormatText(msg::kFileNotCompoundDocument, name);
}

// The corpus files whose manifest says the engine cannot read them.
std::vector<RefusedFile> RefusedCorpusFiles() {
  static const std::set<std::string> kRefused = {"malformed", "not-cfb", "biff5-or-older",
                                                 "biff8-encrypted"};
  std::vector<RefusedFile> files;
  std::ifstream manifest(CorpusDir() / "MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // the column names
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string file, expect;
    std::getline(fields, file, '\t');
    std::getline(fields, expect, '\t');
    if (kRefused.count(expect) != 0 && kReadableAfterAll.count(file) == 0) {
      files.push_back({file, expect});
    }
  }
  return files;
}

TEST(RefusedCorpusFiles, ManifestListsAllFourKinds) {
  // 9 malformed, 6 not compound documents, 11 BIFF5 or older, 14 encrypted.
  std::map<std::string, int> kinds;
  for (const RefusedFile& f : RefusedCorpusFiles()) ++kinds[f.expect];
  EXPECT_EQ(
      kinds,
      (std::map<std::string, int>{
          {"malformed", 9}, {"not-cfb", 6}, {"biff5-or-older", 11}, {"biff8-encrypted", 14}}));
}

TEST(RefusedCorpusFiles, EachFailsWithAnEngineMessageInTime) {
  for (const RefusedFile& f : RefusedCorpusFiles()) {
    const std::vector<uint8_t> bytes = ReadBytes(CorpusDir() / f.name);
    ASSERT_FALSE(bytes.empty()) << f.name;
    const Outcome o = RunTimed([&] { LoadWorkbookBytes(bytes); });
    EXPECT_TRUE(o.failed) << f.name << " loaded";
    EXPECT_TRUE(IsEngineMessage(o.message)) << f.name << ": " << o.message;
    const std::set<std::string> expected = ExpectedMessages(f.expect);
    if (!expected.empty()) {
      EXPECT_EQ(expected.count(o.message), 1u) << f.name << ": " << o.message;
    }
    EXPECT_LT(o.elapsed, kTimeLimit) << f.name;
  }
}

TEST(RefusedCorpusFiles, OpenedAsFilesEachNamesTheFileAndTheReason) {
  for (const RefusedFile& f : RefusedCorpusFiles()) {
    const std::string path = (CorpusDir() / f.name).string();
    TXLSFile file;
    const Outcome o = RunTimed([&] { file.OpenFile(path); });
    EXPECT_TRUE(o.failed) << f.name << " loaded";
    EXPECT_TRUE(IsEngineMessage(o.message)) << f.name << ": " << o.message;
    const std::string expected = ExpectedFileMessage(f.expect, path);
    if (!expected.empty()) {
      EXPECT_EQ(o.message, expected) << f.name;
    } else {
      EXPECT_TRUE(o.message.starts_with("The file \"" + path + "\" "))
          << f.name << ": " << o.message;
    }
  }
}

// The window's export: the grid appended as a new sheet of an existing file (omNever).
class RefusedExportTarget : public ExportTest {
 protected:
  // Exports into a file holding `bytes`; the export must fail and leave the file as it was.
  // `named`: it fails reading the file, with a message that names it.
  void ExpectUntouched(const std::vector<uint8_t>& bytes, const std::string& what,
                       bool named = true) {
    const std::string path = PathOf("target.xls");
    fs::remove(path);
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    const fs::file_time_type stamp = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(path, stamp);

    const Outcome o = RunTimed([&] { exporter_.XLSExport(path, u"", -1, 1, InsertInSheet_Clear); });
    EXPECT_TRUE(o.failed) << what << " was exported into";
    EXPECT_TRUE(IsEngineMessage(o.message)) << what << ": " << o.message;
    if (named) {
      EXPECT_TRUE(o.message.starts_with("The file \"" + path + "\" ")) << what << ": " << o.message;
    }
    EXPECT_LT(o.elapsed, kTimeLimit) << what;
    EXPECT_EQ(ReadBytes(path), bytes) << what;
    EXPECT_EQ(fs::last_write_time(path), stamp) << what;
    EXPECT_EQ(Listing(), std::set<std::string>{"target.xls"}) << what;
  }

  void SetUp() override {
    ExportTest::SetUp();
    FillGrid(grid_);
    ASSERT_EQ(exporter_.Options.ExportOverwrite, omNever);
  }
};

TEST_F(RefusedExportTarget, CorpusFilesTheEngineCannotReadStayAsTheyWere) {
  for (const RefusedFile& f : RefusedCorpusFiles()) {
    ExpectUntouched(ReadBytes(CorpusDir() / f.name), f.name);
  }
}

TEST_F(RefusedExportTarget, DamagedWorkbooksStayAsTheyWere) {
  const std::vector<uint8_t> base = WorkbookStreamOf(ReadBytes(CorpusDir() / "poi" / "Simple.xls"));
  std::vector<uint8_t> padded = base;
  padded.resize(3 * 4096, 0);

  struct Case {
    const char* what;
    std::vector<uint8_t> document;
    bool named = true;
  };
  std::vector<Case> cases;
  {
    // The stream ends before the last sheet that the globals list.
    size_t last_bof = 0;
    for (size_t start : RecordStarts(base)) {
      if (start + 4 <= base.size() && get_u16(base, start) == 0x0809) last_bof = start;
    }
    const std::vector<uint8_t> cut(base.begin(), base.begin() + static_cast<ptrdiff_t>(last_bof));
    // It loads (as the dump shows it), and the save refuses the sheet list.
    cases.push_back({"stream cut before its last sheet", DocumentWith(cut), false});
  }
  {
    BuiltDocument d = BuildDocument({{u"Workbook", padded}});
    const auto& s = d.stream_sectors[0];
    put_u32(d.bytes, d.FatEntryOffset(s[5]), s[1]);
    cases.push_back({"looping FAT chain", d.bytes});
  }
  {
    BuiltDocument d = BuildDocument({{u"Workbook", padded}});
    put_u32(d.bytes, d.DirEntryOffset(1) + 120, 0xFFFFFFFF);
    cases.push_back({"stream of 4 GB", d.bytes});
  }
  {
    std::vector<uint8_t> stream = base;
    const size_t sst = FindRecord(stream, 0x00FC);
    put_u32(stream, sst + 8, 0x80000000);
    cases.push_back({"2^31 shared strings", DocumentWith(stream)});
  }
  {
    std::vector<uint8_t> document = DocumentWith(base);
    document.resize(document.size() / 2);  // the file ends inside the stream
    cases.push_back({"file cut in half", document});
  }
  for (const Case& c : cases) ExpectUntouched(c.document, c.what, c.named);
}

}  // namespace
}  // namespace quarvel::testing
