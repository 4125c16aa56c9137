// The Go command's steps as a progress handler sees them, and a cancel in each step.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/go_command.h"
#include "common/stream.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/xls_file.h"

namespace quarvel {
namespace {

using namespace std::chrono;

// Answers every request with `body`, in pieces of `piece` bytes.
class TMemoryFetcher : public TUrlFetcher {
 public:
  THttpStatus Get(const std::string&, const THttpClient::TBodySink& sink) override {
    const auto* data = reinterpret_cast<const uint8_t*>(body.data());
    for (size_t at = 0; at < body.size(); at += piece) {
      sink(data + at, std::min(piece, body.size() - at));
    }
    return THttpStatus{200, "OK", "text/csv"};
  }
  std::string body;
  size_t piece = 4096;
};

std::string Series(int rows) {
  std::string body = "Time,Value\n";
  for (int i = 1; i <= rows; ++i) body += "t" + std::to_string(i) + "," + std::to_string(i) + "\n";
  return body;
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GoProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "go_progress.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ApplyWindowGridSettings(grid_);
    go_.WorkingFolder = dir_;
    go_.SetFetcher(&fetcher_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  TGoInputs Inputs() const {
    TGoInputs inputs;
    inputs.SelectedLine = u"Station A|fake://data";
    inputs.FirstDay = year_month_day{year{2018}, month{6}, day{8}};
    inputs.LastDay = inputs.FirstDay;
    inputs.Term = u"15m";
    return inputs;
  }
  std::filesystem::path Book() const { return dir_ / "Station A_20180608-20180608_15m.xls"; }
  int Workbooks() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      count += entry.path().extension() == ".xls";
    }
    return count;
  }

  std::filesystem::path dir_;
  TDataGrid grid_;
  TMemoryFetcher fetcher_;
  TGoCommand go_{grid_, UnitedStatesLocale()};
};

// A table longer than a sheet: every step reports in order, with the bytes, the lines and the
// sheets of this download.
TEST_F(GoProgressTest, StepsComeInOrderWithTheirCounts) {
  fetcher_.body = Series(70000);
  std::vector<TGoProgress> reports;
  go_.OnProgress = [&reports](const TGoProgress& progress) {
    reports.push_back(progress);
    return true;
  };
  const TGoResult result = go_.Run(Inputs());
  ASSERT_TRUE(result.Exported);
  EXPECT_EQ(result.SheetCount, 2);

  ASSERT_FALSE(reports.empty());
  for (size_t i = 1; i < reports.size(); ++i) {
    ASSERT_LE(reports[i - 1].Phase, reports[i].Phase) << i;
  }
  int64_t downloaded = 0;
  std::vector<int> sheets;
  for (const TGoProgress& p : reports) {
    if (p.Phase == TGoPhase::Download) downloaded = p.Done;
    if (p.Phase == TGoPhase::Load) {
      EXPECT_EQ(p.Total, 70001);
      EXPECT_LE(p.Done, p.Total);
    }
    EXPECT_NE(p.Phase, TGoPhase::WaitForWorkbook);  // nobody else holds the workbook
    if (p.Phase == TGoPhase::Export && p.SheetCount > 0) {
      EXPECT_EQ(p.SheetCount, 2);
      if (sheets.empty() || sheets.back() != p.Sheet) sheets.push_back(p.Sheet);
    }
  }
  EXPECT_EQ(downloaded, static_cast<int64_t>(fetcher_.body.size()));
  EXPECT_EQ(sheets, (std::vector<int>{1, 2}));
  // Rows of the reports go up within the export, a few hundred rows apart, not per cell.
  const auto exports = std::count_if(reports.begin(), reports.end(), [](const TGoProgress& p) {
    return p.Phase == TGoPhase::Export;
  });
  EXPECT_GT(exports, 10);
  EXPECT_LT(exports, 70000 / 100);

  // The handler is gone after the Go: the grid and the export no longer call it.
  EXPECT_FALSE(grid_.OnFileProgress);
  EXPECT_FALSE(go_.Export().OnProgress);
}

class GoCancelTest : public GoProgressTest, public ::testing::WithParamInterface<TGoPhase> {};

// A second Go into an existing workbook, cancelled at its first report of one step, writes
// nothing: the workbook stays byte for byte and no other appears.
TEST_P(GoCancelTest, InAnyStepWritesNothing) {
  const TGoPhase phase = GetParam();
  fetcher_.body = Series(3);
  ASSERT_TRUE(go_.Run(Inputs()).Exported);
  const std::string before = FileBytes(Book());
  ASSERT_FALSE(before.empty());

  fetcher_.body = Series(2000);
  fetcher_.piece = 1000;
  std::optional<TWorkbookLock> other;  // another program writing the workbook
  if (phase == TGoPhase::WaitForWorkbook) other.emplace(Book().string());
  // Inside the reader and inside the export, not only as they begin.
  std::vector<TGoPhase> seen;
  std::optional<size_t> cancelled_at;
  go_.OnProgress = [&](const TGoProgress& progress) {
    seen.push_back(progress.Phase);
    if (progress.Phase != phase || (phase == TGoPhase::Load && progress.Done == 0) ||
        (phase == TGoPhase::Export && progress.SheetCount == 0)) {
      return true;
    }
    if (!cancelled_at) cancelled_at = seen.size() - 1;
    return false;
  };
  const TGoResult result = go_.Run(Inputs());
  other.reset();

  EXPECT_TRUE(result.Cancelled);
  EXPECT_FALSE(result.Exported);
  EXPECT_EQ(result.DownloadFailed, phase == TGoPhase::Download);
  // Nothing is reported after the cancel: the Go stopped there.
  ASSERT_TRUE(cancelled_at.has_value());
  EXPECT_EQ(*cancelled_at, seen.size() - 1);
  EXPECT_EQ(FileBytes(Book()), before);
  EXPECT_EQ(Workbooks(), 1);
}

std::string StepName(const ::testing::TestParamInfo<TGoPhase>& info) {
  static const char* const kNames[] = {"Download", "Load", "WaitForWorkbook", "Export"};
  return kNames[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(Steps, GoCancelTest,
                         ::testing::Values(TGoPhase::Download, TGoPhase::Load,
                                           TGoPhase::WaitForWorkbook, TGoPhase::Export),
                         StepName);

// The other program lets the workbook go while the Go waits: the sheet is appended.
TEST_F(GoProgressTest, WaitEndsWhenTheOtherProgramLetsGo) {
  fetcher_.body = Series(3);
  ASSERT_TRUE(go_.Run(Inputs()).Exported);
  std::optional<TWorkbookLock> other(std::in_place, Book().string());
  int waits = 0;
  go_.OnProgress = [&](const TGoProgress& progress) {
    if (progress.Phase == TGoPhase::WaitForWorkbook && ++waits == 3) other.reset();
    return true;
  };
  const TGoResult result = go_.Run(Inputs());
  EXPECT_EQ(waits, 3);
  EXPECT_TRUE(result.Exported);
  EXPECT_TRUE(result.AppendedSheet);
  TXLSFile file;
  file.OpenFile(Book().string());
  EXPECT_EQ(file.SheetCount(), 2);
}

}  // namespace
}  // namespace quarvel
