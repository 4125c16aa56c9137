#include "app/go_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/utf.h"
#include "net/loopback_server.h"
#include "test_util.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/xls_file.h"

namespace quarvel {
namespace {

using namespace std::chrono;
using testing::ErrorOf;
using testing::LoopbackServer;

constexpr year_month_day kFirstDay{year{2018}, month{6}, day{8}};
constexpr year_month_day kLastDay{year{2018}, month{6}, day{10}};

TEST(GoCommandNames, UrlTemplateGetsTheFirstPlaceholdersOnly) {
  struct Case {
    std::u16string tmpl;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {u"http://h/s?range=#DATE&term=#TERM", u"http://h/s?range=20180608-20180610&term=1h"},
      {u"#DATE/#DATE/#TERM/#TERM", u"20180608-20180610/#DATE/1h/#TERM"},
      {u"#date/#term/#Date", u"#date/#term/#Date"},
      {u"x/#TERM/#DATE", u"x/1h/20180608-20180610"},
      {u"no placeholder", u"no placeholder"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillUrlTemplate(c.tmpl, u"20180608-20180610", u"1h"), c.expected)
        << Utf16ToUtf8(c.tmpl);
  }
}

TEST(GoCommandNames, WorkbookIsNamedAfterLinkDatesAndTerm) {
  TGoInputs inputs{u"Station A|http://x/#DATE|more", kFirstDay, kLastDay, u"24h"};
  EXPECT_EQ(WorkbookFileName(inputs), u"Station A_20180608-20180610_24h.xls");
  inputs.SelectedLine.reset();
  EXPECT_EQ(WorkbookFileName(inputs), u"_20180608-20180610_24h.xls");
  // Nothing checks the order of the days; years below 1000 keep four digits.
  inputs.FirstDay = year_month_day{year{987}, month{12}, day{31}};
  inputs.SelectedLine = u" a b ";
  EXPECT_EQ(WorkbookFileName(inputs), u" a b _09871231-20180610_24h.xls");
}

// A Go command on a grid as the window sets it up, in a folder of its own, against a loopback
// server: "/body/<name>" answers bodies_[name] with statuses_[name] (200 unless set).
class GoCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "go_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    SetLocaleSettings(UnitedStatesLocale());
    ApplyWindowGridSettings(grid_);
    go_.WorkingFolder = dir_;
    ASSERT_GT(server_.Port(), 0);
  }
  void TearDown() override {
    TLocaleSettings unread;
    unread.DecimalSeparator = 0;
    SetLocaleSettings(unread);
    std::filesystem::remove_all(dir_);
  }

  void Routes(httplib::Server& s) {
    s.Get(R"(/body/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      targets_.push_back(req.target);
      cookies_.push_back(req.get_header_value("Cookie"));
      const std::string name = req.matches[1];
      res.status = statuses_.count(name) ? statuses_[name] : 200;
      res.set_content(bodies_[name], "text/csv");
      if (name == "login") res.set_header("Set-Cookie", "sid=42; Path=/");
    });
    s.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content("h0,h1\nr1,arrived\n", "text/csv");
      } else {
        res.set_redirect(server_.Url("/hop/" + std::to_string(left - 1)));
        res.set_content("x,redirect body\n", "text/plain");
      }
    });
    s.Get("/tofile", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    // Sends part of a table, then nothing for longer than the test's time-out.
    s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/csv", [](size_t, httplib::DataSink& sink) {
        sink.write("h0,h1\nr1,partial\n", 17);
        std::this_thread::sleep_for(milliseconds(1500));
        sink.done();
        return true;
      });
    });
  }

  TGoInputs Link(const std::string& name, const std::string& url_template,
                 const std::u16string& term = u"1h") {
    return TGoInputs{Utf8ToUtf16(name + "|" + url_template), kFirstDay, kLastDay, term};
  }
  TGoResult Go(const std::string& name, const std::string& path) {
    return go_.Run(Link(name, server_.Url(path)));
  }

  std::string DataTmp() const {
    std::ifstream in(dir_ / "data.tmp", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Workbooks() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().extension() == ".xls") names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Cells A1.. of sheet `sheet` (from 1) of a workbook, as texts, row by row.
  static std::vector<std::vector<std::string>> SheetCells(const std::string& path, int sheet,
                                                          int rows, int cols) {
    TXLSFile file;
    file.OpenFile(path);
    file.SetActiveSheet(sheet);
    std::vector<std::vector<std::string>> cells(rows, std::vector<std::string>(cols));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) cells[r][c] = ValueToText(file.GetCellValue(r + 1, c + 1));
    }
    return cells;
  }
  static int SheetCount(const std::string& path) {
    TXLSFile file;
    file.OpenFile(path);
    return file.SheetCount();
  }
  std::string Cell(int col, int row) const { return Utf16ToUtf8(grid_.Cells(col, row)); }

  std::filesystem::path dir_;
  TDataGrid grid_;
  TGoCommand go_{grid_};
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::map<std::string, int> statuses_;
  std::vector<std::string> targets_;
  std::vector<std::string> cookies_;
  LoopbackServer server_{[this](httplib::Server& s) { Routes(s); }};
};

TEST_F(GoCommandTest, DownloadsLoadsAndExportsUnderTheLinksName) {
  bodies_["series"] = "Timestamp,Temp,Note\n2018-06-08 00:00,12.5,calm\n2018-06-08 01:00,11,wind\n";
  const TGoResult result =
      go_.Run(Link("Station A", server_.Url("/body/series?range=#DATE&term=#TERM")));
  EXPECT_FALSE(result.DownloadFailed) << result.DownloadError;
  EXPECT_EQ(result.RequestUrl, server_.Url("/body/series?range=20180608-20180610&term=1h"));
  ASSERT_EQ(targets_.size(), 1u);
  EXPECT_EQ(targets_[0], "/body/series?range=20180608-20180610&term=1h");
  EXPECT_EQ(DataTmp(), bodies_["series"]);
  EXPECT_EQ(grid_.Delimiter, u',');
  EXPECT_EQ(Cell(0, 0), "Timestamp");
  EXPECT_EQ(Cell(2, 2), "wind");

  EXPECT_EQ(result.WorkbookPath, (dir_ / "Station A_20180608-20180610_1h.xls").string());
  EXPECT_TRUE(result.Exported);
  EXPECT_EQ(Workbooks(), std::vector<std::string>{"Station A_20180608-20180610_1h.xls"});
  // Row 0 and column 0 of the grid stay out of the sheet.
  EXPECT_EQ(SheetCells(result.WorkbookPath, 1, 3, 3),
            (std::vector<std::vector<std::string>>{
                {"12.5", "calm", ""}, {"11", "wind", ""}, {"", "", ""}}));
}

TEST_F(GoCommandTest, PlaceholdersAreFilledOnceInWhicheverOrder) {
  bodies_["t"] = "h\n";
  struct Case {
    std::string path;
    std::string received;  // what reaches the server ("#" starts a fragment, never sent)
  };
  const std::vector<Case> cases = {
      {"/body/t?r=#DATE&t=#TERM", "/body/t?r=20180608-20180610&t=24h"},
      {"/body/t?t=#TERM&r=#DATE&again=#DATE", "/body/t?t=24h&r=20180608-20180610&again="},
      {"/body/t?r=#date&t=#term", "/body/t?r="},
  };
  for (const Case& c : cases) {
    targets_.clear();
    go_.Run(Link("L", server_.Url(c.path), u"24h"));
    ASSERT_EQ(targets_.size(), 1u) << c.path;
    EXPECT_EQ(targets_[0], c.received) << c.path;
  }
}

TEST_F(GoCommandTest, CookiesOfOneAnswerGoWithTheNextGo) {
  bodies_["login"] = "h\n";
  bodies_["data"] = "h\n";
  Go("L", "/body/login");
  Go("L", "/body/data");
  ASSERT_EQ(cookies_.size(), 2u);
  EXPECT_EQ(cookies_[0], "");
  EXPECT_EQ(cookies_[1], "sid=42");
}

TEST_F(GoCommandTest, FollowsFiveRedirectsAndDropsTheSixth) {
  const TGoResult five = Go("L", "/hop/5");
  EXPECT_FALSE(five.DownloadFailed) << five.DownloadError;
  EXPECT_EQ(DataTmp(), "h0,h1\nr1,arrived\n");
  EXPECT_EQ(Cell(1, 1), "arrived");

  grid_.SetCells(1, 1, u"kept");
  const TGoResult six = Go("L", "/hop/6");
  EXPECT_TRUE(six.DownloadFailed);
  EXPECT_NE(six.DownloadError.find("redirects"), std::string::npos) << six.DownloadError;
  EXPECT_EQ(DataTmp(), "");
  EXPECT_EQ(Cell(1, 1), "kept");
  EXPECT_EQ(SheetCells(six.WorkbookPath, 2, 1, 1)[0][0], "kept");
}

TEST_F(GoCommandTest, RedirectToAFileAddressIsRefused) {
  grid_.SetCells(1, 1, u"kept");
  const TGoResult result = Go("L", "/tofile");
  EXPECT_TRUE(result.DownloadFailed);
  EXPECT_NE(result.DownloadError.find("file"), std::string::npos) << result.DownloadError;
  EXPECT_EQ(DataTmp(), "");
  EXPECT_EQ(Cell(1, 1), "kept");
}

TEST_F(GoCommandTest, ErrorAnswerIsLoadedAndExportedLikeData) {
  bodies_["missing"] = "Code,Text\n404,Not Found\n";
  statuses_["missing"] = 404;
  const TGoResult result = Go("L", "/body/missing");
  EXPECT_FALSE(result.DownloadFailed);
  EXPECT_EQ(DataTmp(), bodies_["missing"]);
  EXPECT_EQ(Cell(0, 1), "404");
  EXPECT_EQ(SheetCells(result.WorkbookPath, 1, 1, 1)[0][0], "Not Found");
}

TEST_F(GoCommandTest, EmptyAnswerLeavesTheGridAndStillExports) {
  grid_.SetCells(1, 1, u"earlier");
  bodies_["empty"] = "";
  const TGoResult result = Go("L", "/body/empty");
  EXPECT_FALSE(result.DownloadFailed);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "data.tmp"));
  EXPECT_EQ(DataTmp(), "");
  EXPECT_EQ(grid_.RowCount(), 10);
  EXPECT_EQ(Cell(1, 1), "earlier");
  EXPECT_EQ(SheetCells(result.WorkbookPath, 1, 1, 1)[0][0], "earlier");
}

TEST_F(GoCommandTest, FailedRequestIsDroppedAndTheCommandGoesOn) {
  const TGoInputs nothing_selected{std::nullopt, kFirstDay, kLastDay, u"15m"};
  const TGoResult result = go_.Run(nothing_selected);
  EXPECT_TRUE(result.DownloadFailed);
  EXPECT_FALSE(result.DownloadError.empty());
  EXPECT_EQ(result.RequestUrl, "");
  EXPECT_EQ(DataTmp(), "");
  EXPECT_EQ(Workbooks(), std::vector<std::string>{"_20180608-20180610_15m.xls"});
}

TEST_F(GoCommandTest, TimeOutKeepsTheBytesThatArrived) {
  go_.HttpClient().ResponseTimeoutMs = 200;
  const auto start = steady_clock::now();
  const TGoResult result = Go("L", "/stall");
  EXPECT_LT(steady_clock::now() - start, milliseconds(1400));
  EXPECT_TRUE(result.DownloadFailed);
  EXPECT_EQ(result.DownloadError,
            "Operation timed out after 200 milliseconds with no data received");
  EXPECT_EQ(DataTmp(), "h0,h1\nr1,partial\n");
  EXPECT_EQ(Cell(1, 1), "partial");
  EXPECT_EQ(SheetCells(result.WorkbookPath, 1, 1, 1)[0][0], "partial");
}

TEST_F(GoCommandTest, ByteOrderMarkAloneRaisesFileIsEmptyAndSkipsTheExport) {
  grid_.SetCells(1, 1, u"earlier");
  bodies_["bom"] = "\xEF\xBB\xBF";
  EXPECT_EQ(ErrorOf([&] { Go("L", "/body/bom"); }), "File is empty");
  EXPECT_EQ(DataTmp(), "\xEF\xBB\xBF");
  EXPECT_EQ(Cell(1, 1), "earlier");
  EXPECT_TRUE(Workbooks().empty());
}

TEST_F(GoCommandTest, UnwritableDataFileStopsBeforeLoadAndExport) {
  grid_.SetCells(1, 1, u"earlier");
  bodies_["data"] = "h0,h1\nr1,new\n";
  std::filesystem::create_directory(dir_ / "data.tmp");
  EXPECT_EQ(ErrorOf([&] { Go("L", "/body/data"); }),
            "Cannot create file \"" + (dir_ / "data.tmp").string() + "\": Is a directory");
  EXPECT_EQ(Cell(1, 1), "earlier");
  EXPECT_TRUE(Workbooks().empty());
}

TEST_F(GoCommandTest, SecondGoKeepsEarlierCellsAndAppendsASheet) {
  bodies_["more"] = "h0,h1,h2\nr1,a1,b1\nr2,a2,b2\n";
  bodies_["less"] = "h0,h1\nr1,z1\n";
  const TGoResult first = Go("Station", "/body/more");
  const TGoResult second = Go("Station", "/body/less");
  EXPECT_EQ(first.WorkbookPath, second.WorkbookPath);
  EXPECT_EQ(Cell(1, 1), "z1");
  EXPECT_EQ(Cell(2, 1), "b1");
  EXPECT_EQ(Cell(2, 0), "h2");
  // The reader cuts the rows to the new data; the columns it does not reach keep their cells.
  EXPECT_EQ(grid_.RowCount(), 2);
  ASSERT_EQ(SheetCount(second.WorkbookPath), 2);
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(SheetCells(second.WorkbookPath, 1, 2, 2), (Rows{{"a1", "b1"}, {"a2", "b2"}}));
  EXPECT_EQ(SheetCells(second.WorkbookPath, 2, 2, 3), (Rows{{"z1", "b1", ""}, {"", "", ""}}));
  EXPECT_EQ(go_.Response(), (std::vector<uint8_t>(bodies_["less"].begin(), bodies_["less"].end())));
}

}  // namespace
}  // namespace quarvel
