// The size limit of the CSV reader: a larger file is refused before it is read, naming the file
// and the limit, and the grid stays as it was.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/messages.h"
#include "common/stream.h"
#include "csvimport/csv_reader.h"
#include "grid/data_grid.h"
#include "hardening/hardening_util.h"
#include "test_util.h"

namespace quarvel::testing {
namespace {

namespace fs = std::filesystem;

class CsvSizeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "csv_limit_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path dir_;
};

TEST_F(CsvSizeLimit, FileUpToTheLimitLoadsAndOneByteMoreIsRefusedNamingFileAndLimit) {
  const std::string text = "a,b\r\nc,d\r\n";  // 10 bytes
  struct Case {
    uint64_t limit;
    bool loads;
  };
  for (const Case& c : {Case{10, true}, Case{9, false}, Case{0, false}}) {
    const std::string path = Write("data.tmp", text);
    TDataGrid grid;
    grid.Delimiter = u',';
    grid.SetCells(1, 1, u"kept");
    const std::string error = ErrorOf([&] { LoadFromCSV(grid, path, -1, -1, c.limit); });
    if (c.loads) {
      EXPECT_EQ(error, "") << c.limit;
      EXPECT_EQ(grid.Cells(1, 1), u"d") << c.limit;
      continue;
    }
    EXPECT_EQ(error, FormatText(msg::kCsvFileTooLarge, FullPath(path).c_str(), 10LL,
                                static_cast<long long>(c.limit)));
    EXPECT_EQ(grid.Cells(1, 1), u"kept") << "the grid is left as it was";
    EXPECT_EQ(grid.Delimiter, u',');
  }
}

TEST_F(CsvSizeLimit, DefaultLimitIs256MiB) {
  EXPECT_EQ(kMaxCsvFileSize, 256u * 1024 * 1024);
  // A sparse file one byte over the limit is refused without being read.
  const std::string path = (dir_ / "big.csv").string();
  { std::ofstream touch(path); }
  fs::resize_file(path, kMaxCsvFileSize + 1);
  TDataGrid grid;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(ErrorOf([&] { LoadFromCSV(grid, path); }).find("is too large"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeLimit);
}

}  // namespace
}  // namespace quarvel::testing
