// Workbook files the engine cannot read fail with a message that names the file and says why,
// and a BIFF8 workbook in a stream named "Book" is read and saved back under that name.

#include "xls/sheets/workbook_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/stream.h"
#include "common/utf.h"
#include "ole2/ole2_file.h"
#include "ole2/workbook_document.h"
#include "test_util.h"
#include "xls/adapter/xls_file.h"
#include "xls/sheets/refused_workbooks.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;

class WorkbookFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "workbook_file_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = (dir_ / name).string();
    WriteFileAtomically(path, bytes);
    return path;
  }

  fs::path dir_;
};

// The text of cell (row, col) of the active sheet; "" for any other value.
std::u16string TextAt(const TXLSFile& file, int row, int col) {
  const TXlsValue value = file.GetCellValue(row, col);
  const auto* text = std::get_if<std::u16string>(&value);
  return text != nullptr ? *text : std::u16string();
}

// The name of the stream a saved file holds its workbook in.
std::u16string WorkbookStreamOfFile(const std::string& path) {
  TFileStream in(path, TFileStream::Mode::kRead);
  TOle2File file(in);
  return FindWorkbookStream(file);
}

TEST_F(WorkbookFile, RefusedFilesNameTheFileAndTheReason) {
  struct Case {
    const char* name;  // also the file's name
    std::vector<uint8_t> bytes;
    TRefusal reason;
    const char* format;    // the message, with the path for its first %s
    unsigned version = 0;  // for kFileOtherVersion
  };
  const Case cases[] = {
      {"text.csv", testing::TextFileBytes(), TRefusal::NotCompoundDocument,
       msg::kFileNotCompoundDocument},
      {"empty.xls", {}, TRefusal::NotCompoundDocument, msg::kFileNotCompoundDocument},
      {"biff2.xls", testing::RecordFileBytes(0x0009), TRefusal::OldVersion, msg::kFileIsBiff2},
      {"biff3.xls", testing::RecordFileBytes(0x0209), TRefusal::OldVersion, msg::kFileIsBiff3},
      {"biff4.xls", testing::RecordFileBytes(0x0409), TRefusal::OldVersion, msg::kFileIsBiff4},
      {"document.doc", testing::DocumentWithStream(u"WordDocument", testing::PatternBytes(600)),
       TRefusal::NoWorkbookStream, msg::kFileNoWorkbookStream},
      {"biff5.xls", testing::Biff5WorkbookBytes(), TRefusal::OldVersion, msg::kFileIsBiff5},
      {"biff5 in Workbook.xls", testing::Biff5WorkbookBytes(u"Workbook"), TRefusal::OldVersion,
       msg::kFileIsBiff5},
      {"biff5 raw.xls", testing::WorkbookStreamOfVersion(0x0500), TRefusal::OldVersion,
       msg::kFileIsBiff5},
      {"version 7.xls",
       testing::DocumentWithStream(u"Workbook", testing::WorkbookStreamOfVersion(0x0700)),
       TRefusal::OldVersion, msg::kFileOtherVersion, 0x0700},
      {"encrypted.xls", testing::EncryptedWorkbookBytes(), TRefusal::PasswordProtected,
       msg::kFilePasswordProtected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    const std::string expected = c.version != 0 ? FormatText(c.format, path.c_str(), c.version)
                                                : FormatText(c.format, path.c_str());
    std::optional<TRefusal> reason;
    std::string message;
    try {
      TXLSFile file;
      file.OpenFile(path);
    } catch (const ERefusedFile& e) {
      reason = e.Reason;
      message = e.what();
    }
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(message, expected);

    // Read from memory, without a name, they fail with the engine's messages of old.
    TMemoryStream stream(c.bytes);
    std::vector<uint8_t> other_streams;
    const std::string unnamed = ErrorOf([&] { LoadWorkbook(stream, other_streams); });
    switch (c.reason) {
      case TRefusal::NotCompoundDocument:
      case TRefusal::NoWorkbookStream:
        EXPECT_EQ(unnamed, FormatText(msg::kFileInvalid, ""));
        break;
      case TRefusal::OldVersion:
        EXPECT_EQ(unnamed, msg::kInvalidExcelVersion);
        break;
      case TRefusal::PasswordProtected:
        EXPECT_EQ(unnamed, msg::kPasswordProtected);
        break;
    }
  }
}

TEST_F(WorkbookFile, OtherFailuresOfAFileNameItBeforeTheEngineMessage) {
  const std::vector<uint8_t> stream = testing::TemplateWorkbookStream();
  // Cut 10 data bytes into the first FONT record, which has 26.
  size_t font = 0;
  for (const testing::RawRecord& r : testing::SplitRecords(stream)) {
    if (r.id == 0x0031) {
      font = r.pos;
      break;
    }
  }
  ASSERT_GT(font, 0u);
  const std::vector<uint8_t> cut(stream.begin(),
                                 stream.begin() + static_cast<ptrdiff_t>(font) + 14);
  const std::vector<uint8_t> bytes = testing::DocumentWithStream(u"Workbook", cut);
  TMemoryStream memory(bytes);
  std::vector<uint8_t> other_streams;
  const std::string engine = ErrorOf([&] { LoadWorkbook(memory, other_streams); });
  ASSERT_EQ(engine, "End of stream reached with 16 bytes left to read");

  const std::string path = Write("cut.xls", bytes);
  TXLSFile file;
  EXPECT_EQ(ErrorOf([&] { file.OpenFile(path); }),
            FormatText(msg::kFileCannotBeRead, path.c_str(), engine.c_str()));
  // A missing file keeps the message of the file system, which names it already.
  const std::string missing = (dir_ / "missing.xls").string();
  const std::string error = ErrorOf([&] { file.OpenFile(missing); });
  EXPECT_EQ(error.find("The file"), std::string::npos) << error;
  EXPECT_NE(error.find(missing), std::string::npos) << error;
}

TEST_F(WorkbookFile, NameFileInErrorsLeavesMessagesNamingTheFileAndOtherExceptionsAsTheyAre) {
  // The name in quotes, as the messages write it, counts.
  EXPECT_EQ(ErrorOf([] { NameFileInErrors("a.xls", [] { RaiseError("%s", "a.xls"); }); }),
            FormatText(msg::kFileCannotBeRead, "a.xls", "a.xls"));
  EXPECT_EQ(ErrorOf([] { NameFileInErrors("a.xls", [] { RaiseError("x \"a.xls\" y"); }); }),
            "x \"a.xls\" y");
  EXPECT_THROW(NameFileInErrors("a.xls", [] { throw std::bad_alloc(); }), std::bad_alloc);
}

// Crystal Reports writes BIFF8 records into a stream named "BOOK"; the workbook is read, and
// saved back under the name its stream had, whatever its case.
TEST_F(WorkbookFile, BiffEightInABookStreamIsReadAndSavedUnderItsName) {
  for (const std::u16string name : {u"Book", u"BOOK", u"book", u"WORKBOOK"}) {
    const std::string label = Utf16ToUtf8(name);
    SCOPED_TRACE(label);
    const std::string in =
        Write(label + ".xls", testing::DocumentWithStream(name, testing::TemplateWorkbookStream()));
    const std::string out = (dir_ / (label + "-saved.xls")).string();
    {
      TXLSFile file;
      file.OpenFile(in);
      file.SetCellValue(2, 3, TXlsValue(std::u16string(u"kept")));
      file.Save(out);
    }
    EXPECT_EQ(WorkbookStreamOfFile(out), name);
    TXLSFile again;
    again.OpenFile(out);
    EXPECT_EQ(TextAt(again, 2, 3), u"kept");

    // The document layer keeps the name too.
    TMemoryStream source(ReadWholeFile(in));
    const TWorkbookDocument parts = LoadWorkbookDocument(source);
    TMemoryStream rewritten;
    SaveWorkbookDocument(parts.OtherStreams, parts.Workbook, rewritten);
    rewritten.Seek(0);
    TOle2File written(rewritten);
    EXPECT_EQ(FindWorkbookStream(written), name);
    EXPECT_EQ(written.FindDir(u"Workbook") != nullptr, name == u"WORKBOOK");
  }
}

// Saved as "Microsoft Excel 97-2003 & 5.0/95": a BIFF5 "Book" beside the BIFF8 "Workbook". The
// engine reads and rewrites "Workbook"; "Book" stays byte for byte.
TEST_F(WorkbookFile, WorkbookStreamIsReadBeforeABookStream) {
  const std::vector<uint8_t> biff5 = testing::WorkbookStreamOfVersion(0x0500);
  const std::string in = Write(
      "both.xls",
      testing::BuildDocument({{u"Book", biff5}, {u"Workbook", testing::TemplateWorkbookStream()}})
          .bytes);
  const std::string out = (dir_ / "both-saved.xls").string();
  {
    TXLSFile file;
    file.OpenFile(in);
    file.SetCellValue(1, 1, TXlsValue(1.5));
    file.Save(out);
  }
  EXPECT_EQ(WorkbookStreamOfFile(out), u"Workbook");
  TMemoryStream saved(ReadWholeFile(out));
  TOle2File file(saved);
  file.SelectStream(u"Book");
  std::vector<uint8_t> book(static_cast<size_t>(file.Length()));
  file.ReadMem(book.data(), book.size());
  EXPECT_EQ(book, biff5);
}

}  // namespace
}  // namespace quarvel
