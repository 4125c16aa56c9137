#include "app/go_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/utf.h"
#include "net/loopback_server.h"
#include "net/raw_server.h"
#include "test_util.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/xls_file.h"

namespace quarvel {
namespace {

using namespace std::chrono;
using testing::Compressed;
using testing::ErrorOf;
using testing::LoopbackServer;
using testing::RawServer;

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
  TGoInputs inputs{u"Station A|http://x/#DATE|more", kFirstDay, kLastDay, u"24h", false, {}};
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
    ApplyWindowGridSettings(grid_);
    go_.WorkingFolder = dir_;
    ASSERT_GT(server_.Port(), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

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
    // "/page/<name>": pages_[name], a body with its Content-Type, status 200.
    s.Get(R"(/page/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto& [type, body] = pages_[req.matches[1]];
      res.set_content(body, type);
    });
    s.Get("/tofile", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    // One byte every 100 ms for five seconds: never silent, never done.
    s.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/csv",
                                       [n = 0](size_t, httplib::DataSink& sink) mutable {
                                         if (n++ == 50) {
                                           sink.done();
                                           return true;
                                         }
                                         std::this_thread::sleep_for(milliseconds(100));
                                         return sink.write("x", 1);
                                       });
    });
    // Sends part of a table, then nothing for longer than the test's time-out; as a type the
    // server does not compress, whose compressor would hold the part back.
    s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t, httplib::DataSink& sink) {
                                         sink.write("h0,h1\nr1,partial\n", 17);
                                         std::this_thread::sleep_for(milliseconds(1500));
                                         sink.done();
                                         return true;
                                       });
    });
  }

  TGoInputs Link(const std::string& name, const std::string& url_template,
                 const std::u16string& term = u"1h") {
    return TGoInputs{Utf8ToUtf16(name + "|" + url_template), kFirstDay, kLastDay, term, false, {}};
  }
  TGoResult Go(const std::string& name, const std::string& path) {
    return go_.Run(Link(name, server_.Url(path)));
  }

  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
  TGoCommand go_{grid_, UnitedStatesLocale()};
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::map<std::string, int> statuses_;
  std::map<std::string, std::pair<std::string, std::string>> pages_;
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

TEST_F(GoCommandTest, FollowsFiveRedirects) {
  const TGoResult five = Go("L", "/hop/5");
  EXPECT_FALSE(five.DownloadFailed) << five.DownloadError;
  EXPECT_EQ(DataTmp(), "h0,h1\nr1,arrived\n");
  EXPECT_EQ(Cell(1, 1), "arrived");
}

TEST_F(GoCommandTest, WholeTableExportsTheHeaderAndTheTimeColumn) {
  bodies_["series"] = "Timestamp,Temp\n2018-06-08 00:15,7.5\n";
  TGoInputs inputs = Link("Station A", server_.Url("/body/series"));
  inputs.WholeTable = true;
  const TGoResult result = go_.Run(inputs);
  ASSERT_TRUE(result.Exported) << result.DownloadError;
  TXLSFile file;
  file.OpenFile(result.WorkbookPath);
  file.SetActiveSheet(1);
  EXPECT_EQ(ValueToText(file.GetCellValue(1, 1)), "Timestamp");
  EXPECT_EQ(ValueToText(file.GetCellValue(1, 2)), "Temp");
  double time = 0;
  ASSERT_TRUE(GetNumericValue(file.GetCellValue(2, 1), time));
  EXPECT_NEAR(time, 43259.0 + 15.0 / (24 * 60), 1e-9);
  EXPECT_EQ(ValueToText(file.GetCellValue(2, 2)), "7.5");

  // Off again: the next Go leaves the header and the first column out.
  const TGoResult plain = Go("Station A", "/body/series");
  EXPECT_TRUE(plain.AppendedSheet);
  EXPECT_EQ(SheetCells(plain.WorkbookPath, 2, 1, 2),
            (std::vector<std::vector<std::string>>{{"7.5", ""}}));
}

// A German user and a link whose data is written with dots: the link's third field (or the
// run's own data locale) types the texts, an unknown name is refused before any request.
TEST_F(GoCommandTest, DataLocaleOfTheLinkTypesTheDownload) {
  TGoCommand german_go(grid_, LocaleFromName("de_DE.UTF-8"));
  german_go.WorkingFolder = dir_;
  bodies_["dots"] = "Timestamp,T,P\n2018-06-08 00:15,7.3,\"1,234.5\"\n";
  const auto row2 = [&](const TGoInputs& inputs) {
    const TGoResult result = german_go.Run(inputs);
    EXPECT_TRUE(result.Exported) << result.DownloadError;
    TXLSFile file;
    file.OpenFile(result.WorkbookPath);
    file.SetActiveSheet(file.SheetCount());
    std::vector<std::string> cells;
    for (int col = 1; col <= 3; ++col) cells.push_back(ValueToText(file.GetCellValue(2, col)));
    return cells;
  };
  TGoInputs with_field = Link("A", server_.Url("/body/dots") + "|en-US");
  with_field.WholeTable = true;
  const std::vector<std::string> typed = row2(with_field);
  EXPECT_EQ(typed[1], "7.3");
  EXPECT_EQ(typed[2], "1234.5");
  EXPECT_NEAR(std::stod(typed[0]), 43259.0 + 15.0 / (24 * 60), 1e-9);

  TGoInputs by_option = Link("B", server_.Url("/body/dots"));
  by_option.WholeTable = true;
  by_option.DataLocale = "en_US.UTF-8";
  EXPECT_EQ(row2(by_option), typed);

  // "user" keeps the German rules, which read "7.3" as a grouped 73.
  TGoInputs user = Link("C", server_.Url("/body/dots"));
  user.WholeTable = true;
  user.DataLocale = "user";
  EXPECT_EQ(row2(user)[1], "73");

  targets_.clear();
  EXPECT_EQ(ErrorOf([&] { german_go.Run(Link("D", server_.Url("/body/dots") + "|xx-YY")); }),
            "Unknown locale \"xx-YY\": expected a locale the system has, such as en-US or "
            "de_DE.UTF-8");
  EXPECT_TRUE(targets_.empty());
}

// A link that names no locale is read with the decimal separator its numbers show when that
// differs from the user's, and the result says so; mixed or absent evidence, or one that agrees
// with the user's locale, leaves the user's locale.
TEST_F(GoCommandTest, DecimalSeparatorOfTheDownloadTypesItWhenTheLinkNamesNoLocale) {
  struct TCase {
    const char* User;
    const char* Body;
    std::vector<std::string> Row;  // B2, C2, D2 of the whole table
    char16_t Detected;
  };
  const std::vector<TCase> cases = {
      // The demo's columns for a German user: decimal points, "1,234.5" grouped by commas.
      {"de_DE.UTF-8",
       "T,Wind,Gust,P\n2018-06-08 00:15,2.0,1.2,\"1,234.5\"\n",
       {"2", "1.2", "1234.5"},
       u'.'},
      // Decimal commas for a user of decimal points.
      {"en_US.UTF-8",
       "T,A,B,C\n2018-06-08 00:15,\"7,3\",\"1.234,5\",\"2,0\"\n",
       {"7.3", "1234.5", "2"},
       u','},
      // German data for a German user types as before.
      {"de_DE.UTF-8",
       "T,A,B,C\n2018-06-08 00:15,\"7,3\",\"1.234,5\",\"2,0\"\n",
       {"7.3", "1234.5", "2"},
       0},
      // Mixed: "12.5" points, "7,3" a comma; the German rules stand ("12.5" stays text).
      {"de_DE.UTF-8", "T,A,B,C\n2018-06-08 00:15,12.5,\"7,3\",1\n", {"12.5", "7.3", "1"}, 0},
      // Integers and an ambiguous "1.234" show no decimal separator: the German 1234 stands.
      {"de_DE.UTF-8", "T,A,B,C\n2018-06-08 00:15,12,1.234,7\n", {"12", "1234", "7"}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.User) + " " + c.Body);
    TGoCommand go(grid_, LocaleFromName(c.User));
    go.WorkingFolder = dir_;
    bodies_["table"] = c.Body;
    TGoInputs inputs = Link("E", server_.Url("/body/table"));
    inputs.WholeTable = true;
    const TGoResult result = go.Run(inputs);
    ASSERT_TRUE(result.Exported) << result.DownloadError;
    EXPECT_EQ(result.DecimalSeparatorFromData, c.Detected);
    const std::vector<std::vector<std::string>> cells =
        SheetCells(result.WorkbookPath, SheetCount(result.WorkbookPath), 2, 4);
    EXPECT_EQ(std::vector<std::string>(cells[1].begin() + 1, cells[1].end()), c.Row);
    // The time column is a date in every case.
    EXPECT_NEAR(std::stod(cells[1][0]), 43259.0 + 15.0 / (24 * 60), 1e-9);
    std::filesystem::remove(result.WorkbookPath);
  }
}

// Every way a download can fail writes no workbook, leaves an earlier workbook and the grid
// as they were, keeps in data.tmp what arrived, and says why, naming the link.
TEST_F(GoCommandTest, FailedDownloadWritesNoWorkbook) {
  bodies_["good"] = "h0,h1,h2\nr1,good,g2\n";
  bodies_["missing"] = "not found";
  statuses_["missing"] = 404;
  bodies_["broken"] = "<html>Internal Server Error</html>";
  statuses_["broken"] = 500;
  bodies_["empty"] = "";
  bodies_["big"] = std::string(4096, 'x');
  int closed_port = 0;
  {
    LoopbackServer probe([](httplib::Server&) {});
    closed_port = probe.Port();
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";

  struct Case {
    std::string name;
    std::optional<std::string> url;  // none: nothing selected
    std::string message;             // the start of the reason
    std::string arrived;             // data.tmp afterwards
    std::function<void(TGoCommand&)> setup = nullptr;
  };
  const std::vector<Case> cases = {
      {"closed port", closed, "L: the download failed: ", ""},
      {"time-out", server_.Url("/stall"),
       "L: the download failed: Operation timed out after 200 milliseconds", "h0,h1\nr1,partial\n",
       [](TGoCommand& go) { go.HttpClient().ResponseTimeoutMs = 200; }},
      {"six redirects", server_.Url("/hop/6"), "L: the download failed: Maximum (5) redirects", ""},
      {"file scheme", "file:///etc/hostname", "L: the download failed: ", ""},
      {"redirect to file", server_.Url("/tofile"), "L: the download failed: ", ""},
      {"empty URL", "", "L: the link has no URL", ""},
      {"no link", std::nullopt, "No link is selected", ""},
      {"cancel", server_.Url("/body/good"), "L: the download was cancelled", "",
       [](TGoCommand& go) { go.HttpClient().OnProgress = [](int64_t, int64_t) { return false; }; }},
      {"404", server_.Url("/body/missing"), "L: the server answered 404 Not Found", "not found"},
      {"500", server_.Url("/body/broken"), "L: the server answered 500 Internal Server Error",
       bodies_["broken"]},
      {"empty answer", server_.Url("/body/empty"), "L: the server sent no data", ""},
      {"past the size limit", server_.Url("/body/big"),
       "L: the download was stopped: it passed 1000 bytes", "",
       [](TGoCommand& go) { go.HttpClient().MaxBodySize = 1000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataGrid grid;
    ApplyWindowGridSettings(grid);
    TGoCommand go(grid, UnitedStatesLocale());
    go.WorkingFolder = dir_;
    const TGoResult good = go.Run(Link("L", server_.Url("/body/good")));
    ASSERT_TRUE(good.Exported);
    const std::string before = ReadFile(good.WorkbookPath);
    if (c.setup) c.setup(go);

    TGoInputs inputs{std::nullopt, kFirstDay, kLastDay, u"1h", false, {}};
    if (c.url) inputs.SelectedLine = Utf8ToUtf16("L|" + *c.url);
    const TGoResult failed = go.Run(inputs);
    EXPECT_TRUE(failed.DownloadFailed);
    EXPECT_FALSE(failed.Exported);
    EXPECT_EQ(failed.DownloadError.substr(0, c.message.size()), c.message) << failed.DownloadError;
    if (c.name != "past the size limit" && c.name != "cancel") {
      EXPECT_EQ(DataTmp(), c.arrived);
    }
    EXPECT_LE(DataTmp().size(), 1000u);
    EXPECT_EQ(ReadFile(good.WorkbookPath), before);
    EXPECT_EQ(Workbooks(), std::vector<std::string>{"L_20180608-20180610_1h.xls"});
    EXPECT_EQ(Utf16ToUtf8(grid.Cells(1, 1)), "good");
    std::filesystem::remove(good.WorkbookPath);
  }
}

TEST_F(GoCommandTest, WholeDownloadTimeBoundsADrippingServer) {
  go_.HttpClient().MaxTimeMs = 500;
  const auto start = steady_clock::now();
  const TGoResult result = Go("L", "/drip");
  EXPECT_LT(steady_clock::now() - start, milliseconds(2500));
  EXPECT_TRUE(result.DownloadFailed);
  EXPECT_EQ(result.DownloadError.rfind("L: the download failed: ", 0), 0u) << result.DownloadError;
  EXPECT_TRUE(Workbooks().empty());
}

TEST_F(GoCommandTest, LinkNameWithASlashOrNamingAFolderIsRefusedBeforeTheDownload) {
  bodies_["ok"] = "h0,h1\nr1,v\n";
  for (const std::string name : {"../../escaped", "/dev/null", "a/b", "./x"}) {
    targets_.clear();
    EXPECT_EQ(ErrorOf([&] { Go(name, "/body/ok"); }),
              "The link name \"" + name +
                  "\" cannot name a workbook: it holds a \"/\", so the workbook would be written "
                  "outside the working folder");
    EXPECT_TRUE(targets_.empty()) << name;
  }
  for (const std::string name : {".", ".."}) {
    targets_.clear();
    EXPECT_EQ(ErrorOf([&] { Go(name, "/body/ok"); }),
              "The link name \"" + name +
                  "\" cannot name a workbook: \".\" and \"..\" name folders, and the workbook "
                  "named after it would be a hidden file");
    EXPECT_TRUE(targets_.empty()) << name;
  }
  EXPECT_TRUE(Workbooks().empty());
  // Elsewhere dots and backslashes are ordinary characters of a file name.
  EXPECT_TRUE(Go("a..b", "/body/ok").Exported);
  EXPECT_TRUE(Go("a\\b", "/body/ok").Exported);
  EXPECT_TRUE(Go("...", "/body/ok").Exported);
  EXPECT_EQ(Workbooks().size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "_20180608-20180610_1h.xls"));
}

// The link name starts every message of a Go; a long one is quoted by its first 100 characters.
TEST_F(GoCommandTest, MessagesQuoteAtMostAHundredCharactersOfTheLinkName) {
  const std::string name = std::string(5000, 'x') + "/y";
  EXPECT_EQ(ErrorOf([&] { Go(name, "/body/ok"); }),
            "The link name \"" + std::string(100, 'x') +
                "…\" cannot name a workbook: it holds a \"/\", so the workbook would be written "
                "outside the working folder");
  statuses_["gone"] = 404;
  const TGoResult result = Go(std::string(5000, 'x'), "/body/gone");
  EXPECT_TRUE(result.DownloadFailed);
  EXPECT_EQ(result.DownloadError.rfind(std::string(100, 'x') + "…: ", 0), 0u)
      << result.DownloadError.substr(0, 300);
  EXPECT_LT(result.DownloadError.size(), 300u);
}

// A login form or an error page sent with status 200, told by its type or by its start, fails
// like an error status: data.tmp keeps the page for a look, the grid and the workbooks stay,
// and the message names the link and quotes the page's title.
TEST_F(GoCommandTest, WebPageInsteadOfATableIsAFailedDownload) {
  bodies_["good"] = "h0,h1\nr1,good\n";
  const std::string login =
      "<!DOCTYPE html>\n<html><head><title>\n  Please log in\n</title></head><body>"
      "<form>user,password</form></body></html>\n";
  struct Case {
    std::string name;
    std::string type;
    std::string body;
    std::string message;
  };
  const std::string plain = "L: the server sent a web page instead of a table";
  const std::vector<Case> cases = {
      {"login", "text/html; charset=utf-8", login, plain + ": \"Please log in\""},
      {"page sent as CSV", "text/csv", "\xEF\xBB\xBF\r\n<HTML><body>Session expired</body>", plain},
      {"xhtml", "application/xhtml+xml", "<title>Fish &amp; Chips</title>a,b\n",
       plain + ": \"Fish & Chips\""},
      {"long title", "text/html", "<title>" + std::string(200, 'x') + "</title>",
       plain + ": \"" + std::string(80, 'x') + "\xE2\x80\xA6\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pages_["page"] = {c.type, c.body};
    const TGoResult good = Go("L", "/body/good");
    ASSERT_TRUE(good.Exported);
    const std::string before = ReadFile(good.WorkbookPath);
    const TGoResult page = Go("L", "/page/page");
    EXPECT_TRUE(page.DownloadFailed);
    EXPECT_FALSE(page.Exported);
    EXPECT_EQ(page.HttpStatus, 200);
    EXPECT_EQ(page.DownloadError, c.message);
    EXPECT_EQ(DataTmp(), c.body);
    EXPECT_EQ(ReadFile(good.WorkbookPath), before);
    EXPECT_EQ(Cell(1, 1), "good");
    std::filesystem::remove(good.WorkbookPath);
  }
  // A table that holds markup in a field is still a table.
  pages_["table"] = {"text/csv", "h0,h1\nr1,<html>\n"};
  EXPECT_TRUE(Go("L", "/page/table").Exported);
  EXPECT_EQ(Cell(1, 1), "<html>");
}

// A server that sends a stored compressed file whatever was asked (nginx's gzip_static always)
// gives the workbook and the data.tmp the plain answer gives.
TEST_F(GoCommandTest, CompressedAnswerGivesTheWorkbookOfThePlainOne) {
  bodies_["plain"] = "Timestamp,Temperature,Wind\n";
  for (int i = 0; i < 500; ++i) {
    bodies_["plain"] += "2018-06-08 " + std::to_string(i % 24) + ":00," + std::to_string(i % 30) +
                        ".5," + std::to_string(i % 7) + ".0\n";
  }
  const std::filesystem::path plain_folder = dir_ / "plain";
  std::filesystem::create_directory(plain_folder);
  go_.WorkingFolder = plain_folder;
  const TGoResult plain = Go("Station", "/body/plain");
  ASSERT_TRUE(plain.Exported);
  const std::string plain_book = ReadFile(plain.WorkbookPath);

  for (const auto& [encoding, window_bits] :
       std::vector<std::pair<std::string, int>>{{"gzip", 31}, {"deflate", 15}}) {
    SCOPED_TRACE(encoding);
    const std::string packed = Compressed(bodies_["plain"], window_bits);
    RawServer server("HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Encoding: " + encoding +
                     "\r\nContent-Length: " + std::to_string(packed.size()) +
                     "\r\nConnection: close\r\n\r\n" + packed);
    go_.WorkingFolder = dir_ / encoding;
    std::filesystem::create_directory(go_.WorkingFolder);
    const TGoResult result =
        go_.Run(Link("Station", "http://127.0.0.1:" + std::to_string(server.Port()) + "/s?#DATE"));
    ASSERT_TRUE(result.Exported) << result.DownloadError;
    EXPECT_EQ(ReadFile(go_.WorkingFolder / "data.tmp"), bodies_["plain"]);
    EXPECT_EQ(ReadFile(result.WorkbookPath), plain_book);
  }
}

// What a killed Go left of its data.tmp goes with the next Go in the folder; a recent one, one a
// running Go still writes, and other files stay.
TEST_F(GoCommandTest, LeftoversOfAKilledDownloadGoWithTheNextOne) {
  bodies_["ok"] = "h0,h1\nr1,v\n";
  const std::vector<std::string> names = {".data.tmp.Ab12Cd",  ".data.tmp.Xy34Zw",
                                          ".data.tmp.Held01",  ".data.tmp.short",
                                          ".notes.tmp.Ab12Cd", "data.tmp.Ab12Cd"};
  for (const std::string& name : names) std::ofstream(dir_ / name) << "partial";
  const auto two_hours_ago = std::filesystem::file_time_type::clock::now() - hours(2);
  for (const std::string& name : names) {
    if (name != ".data.tmp.Xy34Zw") std::filesystem::last_write_time(dir_ / name, two_hours_ago);
  }
  // A download that has been running for two hours holds its file.
  const int held = ::open((dir_ / ".data.tmp.Held01").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_TRUE(Go("L", "/body/ok").Exported);
  ::close(held);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") || name.starts_with("data.tmp.")) left.push_back(name);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{".data.tmp.Held01", ".data.tmp.Xy34Zw", ".data.tmp.short",
                                      ".notes.tmp.Ab12Cd", "data.tmp.Ab12Cd"}));
}

TEST_F(GoCommandTest, ByteOrderMarkAloneRaisesFileIsEmptyAndSkipsTheExport) {
  bodies_["bom"] = "\xEF\xBB\xBF";
  EXPECT_EQ(ErrorOf([&] { Go("L", "/body/bom"); }), "File is empty");
  EXPECT_EQ(DataTmp(), "\xEF\xBB\xBF");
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

TEST_F(GoCommandTest, SecondGoWithLessDataHoldsExactlyTheSecondDownload) {
  bodies_["more"] = "h0,h1,h2,h3\nr1,a1,b1,c1\nr2,a2,b2,c2\nr3,a3,b3,c3\n";
  bodies_["less"] = "h0,h1\nr1,z1\n";
  const TGoResult first = Go("Station", "/body/more");
  EXPECT_FALSE(first.AppendedSheet);
  EXPECT_EQ(first.SheetName, u"Sheet1");
  const TGoResult second = Go("Station", "/body/less");
  EXPECT_EQ(first.WorkbookPath, second.WorkbookPath);
  EXPECT_TRUE(second.AppendedSheet);
  EXPECT_EQ(second.SheetName, u"Sheet");  // the workbook's name for an added sheet
  // The grid holds the second download alone, in the grid's first size or the data's.
  EXPECT_EQ(Cell(1, 1), "z1");
  EXPECT_EQ(Cell(2, 1), "");
  EXPECT_EQ(Cell(2, 0), "");
  EXPECT_EQ(grid_.RowCount(), 2);
  EXPECT_EQ(grid_.ColCount(), 5);
  ASSERT_EQ(SheetCount(second.WorkbookPath), 2);
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(SheetCells(second.WorkbookPath, 1, 3, 3),
            (Rows{{"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}}));
  EXPECT_EQ(SheetCells(second.WorkbookPath, 2, 3, 3),
            (Rows{{"z1", "", ""}, {"", "", ""}, {"", "", ""}}));
  EXPECT_EQ(DataTmp(), bodies_["less"]);
}

}  // namespace
}  // namespace quarvel
