#include "csvimport/csv_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/text_decode.h"
#include "common/utf.h"
#include "grid/data_grid.h"
#include "test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using Row = std::vector<std::string>;
using namespace std::string_literals;

const std::string kOld = "old";

// The window's grid, every cell of its 5 × 10 holding "old", delimiter ",".
TDataGrid OldGrid() {
  TDataGrid grid;
  ApplyWindowGridSettings(grid);
  for (int r = 0; r < grid.RowCount(); ++r) {
    for (int c = 0; c < grid.ColCount(); ++c) grid.SetCells(c, r, u"old");
  }
  grid.Delimiter = u',';
  return grid;
}

void Load(TDataGrid& grid, const std::string& bytes, int32_t maxRows = -1,
          int32_t ignoreRows = -1) {
  const std::vector<uint8_t> data(bytes.begin(), bytes.end());
  LoadFromCSVBytes(grid, data, maxRows, ignoreRows);
}

std::string Cell(const TDataGrid& grid, int col, int row) {
  return Utf16ToUtf8(grid.Cells(col, row));
}

// Cells 0 … cols − 1 of `row`.
Row RowOf(const TDataGrid& grid, int row, int cols) {
  Row out;
  for (int c = 0; c < cols; ++c) out.push_back(Cell(grid, c, row));
  return out;
}

// Every displayed cell, row by row.
std::vector<Row> AllCells(const TDataGrid& grid) {
  std::vector<Row> out;
  for (int r = 0; r < grid.RowCount(); ++r) out.push_back(RowOf(grid, r, grid.ColCount()));
  return out;
}

// --- One line ---

struct LineCase {
  const char* name;
  std::string line;
  Row cells;  // the cells written, from column 0; the rest keep "old"
  bool trimSpaces = true;
  bool javaCsv = false;
  char16_t delimiter = u',';
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CsvLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CsvLine, GivesCells) {
  const LineCase& c = GetParam();
  TDataGrid grid = OldGrid();
  grid.CSVTrimSpaces = c.trimSpaces;
  grid.JavaCSV = c.javaCsv;
  grid.Delimiter = c.delimiter;
  Load(grid, c.line);
  ASSERT_EQ(grid.RowCount(), 1);
  Row expected = c.cells;
  while (expected.size() < 5) expected.push_back(kOld);
  EXPECT_EQ(RowOf(grid, 0, 5), expected);
  EXPECT_EQ(grid.ColCount(), 5);
}

INSTANTIATE_TEST_SUITE_P(
    CsvReader, CsvLine,
    ::testing::Values(
        LineCase{"Plain", "a,b,c", {"a", "b", "c"}}, LineCase{"EmptyField", "a,,c", {"a", "", "c"}},
        LineCase{"TrailingDelimiterWritesNoCell", "a,b,", {"a", "b"}},
        LineCase{"LeadingSpacesGoTrailingStay", "  a, b ", {"a", "b "}},
        LineCase{"QuotedDelimiter", "\"x,y\",z", {"x,y", "z"}},
        LineCase{"DoubledQuotes", "\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}},
        LineCase{"UnclosedQuoteInLastField", "\"abc", {"abc"}},
        LineCase{"UnclosedQuoteBeforeDelimiter", "\"abc,def", {"", "def"}},
        // The quote is also the delimiter: the characters up to it go whole, never a part of one.
        LineCase{"UnclosedQuoteDropsWholeCharacters", "\"\xC3\xA9x", {"", "x"}, true, false, u'"'},
        // Text after the closing quote is kept as it stands up to the next delimiter, quotes and
        // blanks included, as Python's csv module reads it.
        LineCase{"TextAfterClosingQuoteKept", "\"ab\"cd,e", {"abcd", "e"}},
        LineCase{"TextAfterClosingQuoteKeepsItsQuotes",
                 "\"he said:\"wonderful.\"\",x",
                 {"he said:wonderful.\"\"", "x"}},
        LineCase{"OnlyTheQuotedPartIsUndoubled", "\"a\"\"b\"c\"\"d,e", {"a\"bc\"\"d", "e"}},
        LineCase{"BlanksAfterClosingQuoteKept", "\"ab\"  ,e", {"ab  ", "e"}},
        LineCase{"VerticalTabAfterClosingQuote", "\"ab\"\vc,e", {"ab\r\nc", "e"}},
        // With no delimiter after the closing quote, the rest of the line belongs to the field.
        LineCase{"TextAfterClosingQuoteWithoutDelimiter",
                 "\"\xC3\xA4,b\"xyz\xC3\xA9w",
                 {"\xC3\xA4,bxyz\xC3\xA9w"}},
        LineCase{"TextAfterClosingQuoteWithFourByteCharacters",
                 "\"\xF0\x9F\x98\x80,\"ab\xF0\x9F\x98\x80"
                 "c,d",
                 {"\xF0\x9F\x98\x80,ab\xF0\x9F\x98\x80"
                  "c",
                  "d"}},
        // The last field only loses its opening quote and a quote that ends it.
        LineCase{"LastFieldKeepsAQuoteInside", "a,\"ab\"cd", {"a", "ab\"cd"}},
        LineCase{"VerticalTabBecomesLineBreak", "a\vb,\v", {"a\r\nb", "\r\n"}},
        LineCase{"QuotedLastFieldWithDoubledQuotes", "a,\"q\"\"r\"", {"a", "q\"r"}},
        LineCase{"QuoteInsideFieldIsOrdinary", "a\"b,c\"", {"a\"b", "c\""}},
        LineCase{"TrailingSpacesStay", "a  ,b", {"a  ", "b"}},
        LineCase{"QuotedFieldEndingTheLine", "x,\"a,b\"", {"x", "a,b"}},
        LineCase{"LastFieldTrimmedWithoutTrimSpaces", "  a,  b", {"  a", "b"}, false},
        LineCase{"SingleSpaceLastFieldStays", "a, ", {"a", " "}},
        LineCase{"JavaTildeAndCaret", "x~y,^,\v", {"x\r\ny", "", "\v"}, true, true},
        LineCase{"NoDelimiterOneField", "a,b;c", {"a,b;c"}, true, false, u'|'},
        // A space delimiter: trimming takes the first delimiter, leaving an empty first field.
        LineCase{"SpaceDelimiterWithLeadingSpaces", "  a b", {"", "a", "b"}, true, false, u' '}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Several lines ---

struct FileCase {
  const char* name;
  std::string bytes;
  std::vector<Row> rows;  // row by row, the first columns; the grid has exactly these rows
  bool multiline = true;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class CsvFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(CsvFile, GivesRows) {
  const FileCase& c = GetParam();
  TDataGrid grid = OldGrid();
  grid.CSVMultilineCellImport = c.multiline;
  Load(grid, c.bytes);
  ASSERT_EQ(grid.RowCount(), static_cast<int>(c.rows.size()));
  for (size_t r = 0; r < c.rows.size(); ++r) {
    EXPECT_EQ(RowOf(grid, static_cast<int>(r), static_cast<int>(c.rows[r].size())), c.rows[r])
        << "row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CsvReader, CsvFile,
    ::testing::Values(
        FileCase{"LineEndsLf", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        FileCase{"LineEndsCr", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
        FileCase{"LineEndsCrLfAndMixed",
                 "a\r\nb\n\rc\r\rd",
                 {{"a"}, {"b"}, {kOld}, {"c"}, {kOld}, {"d"}}},
        FileCase{"EmptyLineTakesARow", "a\n\nb", {{"a"}, {kOld}, {"b"}}},
        FileCase{"LastLineWithoutLineEnd", "a\nb", {{"a"}, {"b"}}},
        FileCase{"OnlyALineEnd", "\n", {{kOld}}},
        FileCase{"JoinInTheMiddle", "a,\"x\ny\",b\nz\n", {{"a", "x\r\ny", "b"}, {"z", kOld}}},
        FileCase{"JoinOverThreeLinesAlwaysWithCrLf",
                 "a,\"x\ry\nz\",b\nw\nv",
                 {{"a", "x\r\ny\r\nz", "b"}, {"w"}, {"v"}}},
        FileCase{"NoJoinIntoTheLastLine",
                 "p\na,\"x\ny\",b\n",
                 {{"p", kOld}, {"a", "x", kOld}, {"y\"", "b", kOld}}},
        FileCase{
            "JoinStopsBeforeTheLastLine", "a,\"x\ny\nz\",b", {{"a", "x\r\ny", kOld}, {"z\"", "b"}}},
        FileCase{"NoJoinOfTwoLines", "a,\"x\ny\",b", {{"a", "x"}, {"y\"", "b"}}},
        FileCase{"NoJoinWhenSwitchedOff",
                 "a,\"x\ny\",b\nz\n",
                 {{"a", "x", kOld}, {"y\"", "b", kOld}, {"z"}},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Whole files ---

TEST(CsvReader, ShorterFileKeepsOldCellsAroundIt) {
  TDataGrid grid = OldGrid();
  Load(grid, "a,b\nc,d\ne,f\n");
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(AllCells(grid), (std::vector<Row>{{"a", "b", kOld, kOld, kOld},
                                              {"c", "d", kOld, kOld, kOld},
                                              {"e", "f", kOld, kOld, kOld}}));
  // A later, longer load brings rows 3 to 9 back with what it does not write.
  Load(grid, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  EXPECT_EQ(grid.RowCount(), 10);
  for (int r = 3; r < 10; ++r) {
    EXPECT_EQ(RowOf(grid, r, 5), (Row{std::to_string(r + 1), kOld, kOld, kOld, kOld}));
  }
}

TEST(CsvReader, OneLineFileIsTheHeaderRow) {
  TDataGrid grid = OldGrid();
  Load(grid, "h1,h2\r\n");
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.FixedRows(), 1);  // FixedRowAlways keeps the header
  EXPECT_EQ(RowOf(grid, 0, 3), (Row{"h1", "h2", kOld}));
  EXPECT_TRUE(grid.IsFixedCell(0, 0));
}

TEST(CsvReader, DecodesByMarkElseUtf8ElseWindows1252) {
  const std::vector<std::pair<std::string, Row>> cases = {
      {"\xEF\xBB\xBF\xC3\xA4,\xE2\x82\xAC", {"\xC3\xA4", "\xE2\x82\xAC"}},
      {"\xC3\xA4,\xE2\x82\xAC", {"\xC3\xA4", "\xE2\x82\xAC"}},
      {"\xE4,\x80", {"\xC3\xA4", "\xE2\x82\xAC"}},
      {"\xFF\xFE\xE4\0,\0\xAC\x20"s, {"\xC3\xA4", "\xE2\x82\xAC"}},
      {"\xFE\xFF\0\xE4\0,\x20\xAC"s, {"\xC3\xA4", "\xE2\x82\xAC"}},
  };
  for (const auto& [bytes, cells] : cases) {
    TDataGrid grid = OldGrid();
    Load(grid, bytes);
    EXPECT_EQ(RowOf(grid, 0, 2), cells) << ::testing::PrintToString(bytes);
  }
}

// A NUL character is left out wherever it stands and the rest of the file is read, in every
// encoding; it neither splits a field nor joins the bytes around it into another character.
TEST(CsvReader, NulIsLeftOutAndTheRestRead) {
  const std::vector<std::pair<std::string, std::vector<Row>>> cases = {
      {"\0a,b\0c\nd,\0\n\0"s, {{"a", "bc"}, {"d"}}},
      {"\xEF\xBB\xBF\xC3\xA4\0,x\ny"s, {{"\xC3\xA4", "x"}, {"y"}}},
      // The bytes around a NUL make no UTF-8 character: the file is Windows-1252.
      {"\xC3\0\xA4,x"s, {{"\xC3\x83\xC2\xA4", "x"}}},
      {"\xE4\0,\x80\nz"s, {{"\xC3\xA4", "\xE2\x82\xAC"}, {"z"}}},
      {"\xFF\xFE"
       "a\0\0\0,\0b\0\n\0c\0"s,
       {{"a", "b"}, {"c"}}},
      {"\xFE\xFF\0\0\0a\0,\0\0\0b"s, {{"a", "b"}}},
      // Marked UTF-8 with a bad byte.
      {"\xEF\xBB\xBF"
       "a\0\xFF,b"s,
       {{"a\xEF\xBF\xBD", "b"}}},
      // A quote after a NUL still closes the field.
      {"\"x,\0\"y,z"s, {{"x,y", "z"}}},
  };
  for (const auto& [bytes, rows] : cases) {
    TDataGrid grid = OldGrid();
    Load(grid, bytes);
    ASSERT_EQ(grid.RowCount(), static_cast<int>(rows.size())) << ::testing::PrintToString(bytes);
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(RowOf(grid, static_cast<int>(r), static_cast<int>(rows[r].size())), rows[r])
          << ::testing::PrintToString(bytes) << ", row " << r;
    }
  }
}

// The bytes of a UTF-16 little-endian file of `units`, with its byte order mark.
std::string Utf16File(const std::u16string& units) {
  std::string out = "\xFF\xFE";
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// UTF-8 and Windows-1252 files are cut and parsed as bytes, UTF-16 files as text: both must give
// the same grid. The lines are long enough for the scan that skips sixteen bytes at a time, and
// a growing prefix moves every special character across those steps.
TEST(CsvReader, BytesAndUtf16GiveTheSameGrid) {
  const std::vector<std::string> lines = {
      "\"a \"\"q\"\" b\",c\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80,  d ,\"e\"",
      "x\vy,z~w,\"open\r\nstill\",^,\"\"",
      "plain,fields,of,some,length,here,and,more,of,them",
      "\"m1\n",
      "m2\"",
      "1\xC2\xA7"
      "2\xC2\xA7"
      "3,\"a\xC2\xA7\"\"b\"",
      "k,\"\xC3\xA4,b\"xyz\xC3\xA9w",
      "k,\"\xC3\xA4\xC3\xA4,b\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9w",
  };
  struct Settings {
    const char* name;
    char16_t delimiter;  // 0: detected
    bool javaCsv;
    bool multiline;
    bool trimSpaces;
  };
  const std::vector<Settings> settings = {
      {"detected", 0, false, true, true},
      {"comma", u',', false, true, false},
      {"java", u',', true, false, true},
      {"nonAsciiDelimiter", u'\u00A7', false, true, true},
  };
  for (size_t prefix = 0; prefix <= 17; ++prefix) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      text += std::string(prefix + i, 'p') + lines[i] + (i % 2 == 0 ? "\r\n" : "\n");
    }
    for (const Settings& s : settings) {
      auto load = [&](const std::string& bytes) {
        TDataGrid grid = OldGrid();
        grid.Delimiter = s.delimiter;
        grid.JavaCSV = s.javaCsv;
        grid.CSVMultilineCellImport = s.multiline;
        grid.CSVTrimSpaces = s.trimSpaces;
        Load(grid, bytes);
        return std::make_pair(AllCells(grid), grid.ColCount());
      };
      const auto asBytes = load(text);
      EXPECT_EQ(asBytes, load(Utf16File(Utf8ToUtf16(text)))) << s.name << ", prefix " << prefix;
      EXPECT_EQ(asBytes, load("\xEF\xBB\xBF" + text)) << s.name << ", prefix " << prefix;
      // A byte that is not UTF-8 makes the whole file Windows-1252.
      const std::string cp1252 = text + "\xE4\x80";
      const std::vector<uint8_t> cp1252Bytes(cp1252.begin(), cp1252.end());
      EXPECT_EQ(load(cp1252), load(Utf16File(DecodeWindows1252(cp1252Bytes))))
          << s.name << ", prefix " << prefix;
    }
  }
}

// A large byte text is parsed in two halves at once. The rows of the later half, the column
// count they need and the cells a reload leaves must come out as a single pass gives them: here
// the single pass is the UTF-16 parser, and the byte parser run with a progress handler (which
// keeps it to one thread).
TEST(CsvReader, LargeTextParsedInTwoHalvesGivesTheSameGrid) {
  constexpr int kLines = 12000;
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 7) {
      case 0:
        text += "\"q," + n + "\",\xC3\xA4" + n + ",\"a \"\"b\"\"\"\r\n";
        break;
      case 1:
        text += n + ",,," + n + "\n";
        break;
      case 2:
        text += "\r\n";
        break;  // an empty line still takes a row
      case 3:
        text += "\"two\nlines " + n + "\",x\n";
        break;
      default:
        text += "p" + n + ",q,r\n";
        break;
    }
    // The widest rows lie in the later half only.
    if (i == kLines - 5) text += "1,2,3,4,5,6,7,8,9,10,11,12,13,14\n";
  }
  struct Start {
    const char* name;
    int oldRows;  // rows of "old" texts in the grid before the load
    bool multiline;
  };
  for (const Start& start : {Start{"fresh", 0, true}, Start{"reload", kLines + 500, true},
                             Start{"one line per row", 3, false}}) {
    auto load = [&](const std::string& bytes, bool oneThread) {
      TDataGrid grid = OldGrid();
      grid.CSVMultilineCellImport = start.multiline;
      grid.SetRowCount(std::max(start.oldRows, grid.RowCount()));
      grid.SetColCount(4);
      for (int r = 0; r < start.oldRows; ++r) {
        for (int c = 0; c < 4; ++c) grid.SetCells(c, r, u"old");
      }
      if (oneThread) grid.OnFileProgress = [](int16_t) {};
      Load(grid, bytes);
      return std::make_tuple(AllCells(grid), grid.ColCount(), grid.RowCount());
    };
    // Reports the first row that differs rather than all twelve thousand.
    const auto expectSame = [&](const auto& a, const auto& b, const char* other) {
      EXPECT_EQ(std::get<1>(a), std::get<1>(b)) << start.name << " against " << other;
      EXPECT_EQ(std::get<2>(a), std::get<2>(b)) << start.name << " against " << other;
      const std::vector<Row>& x = std::get<0>(a);
      const std::vector<Row>& y = std::get<0>(b);
      for (size_t r = 0; r < std::min(x.size(), y.size()); ++r) {
        if (x[r] != y[r]) {
          ADD_FAILURE() << start.name << " against " << other << ": row " << r << " differs";
          EXPECT_EQ(x[r], y[r]);
          return;
        }
      }
    };
    const auto split = load(text, false);
    EXPECT_EQ(std::get<1>(split), 14) << start.name;
    expectSame(split, load(text, true), "one thread");
    expectSame(split, load(Utf16File(Utf8ToUtf16(text)), false), "UTF-16");
  }
}

TEST(CsvReader, EmptyFileChangesNothing) {
  TDataGrid grid = OldGrid();
  grid.SetColCount(3);
  int notified = 0;
  grid.AddCellsChangedListener([&](const TGridRect&) { ++notified; });
  Load(grid, "");
  EXPECT_EQ(grid.RowCount(), 10);
  EXPECT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(Cell(grid, 0, 0), kOld);
  EXPECT_EQ(notified, 0);
}

TEST(CsvReader, TextWithoutLinesIsEmptyFileError) {
  for (const std::string& bytes :
       {"\xEF\xBB\xBF"s, "\xFF\xFE"s, "\0"s, "\0\0\0"s, "\xEF\xBB\xBF\0"s, "\xFE\xFF\0\0"s}) {
    TDataGrid grid = OldGrid();
    int notified = 0;
    grid.AddCellsChangedListener([&](const TGridRect&) { ++notified; });
    EXPECT_EQ(ErrorOf([&] { Load(grid, bytes); }), msg::kFileIsEmpty)
        << ::testing::PrintToString(bytes);
    EXPECT_EQ(grid.RowCount(), 10);
    EXPECT_EQ(Cell(grid, 0, 0), kOld);
    EXPECT_EQ(grid.UpdateCount(), 0);
    EXPECT_EQ(notified, 0);
  }
}

TEST(CsvReader, MaxRowsAndIgnoreRows) {
  const std::string file = "1\n2\n3\n4\n5\n";
  struct Case {
    int32_t maxRows, ignoreRows;
    std::vector<std::string> firstColumn;
  };
  const std::vector<Case> cases = {
      {2, -1, {"1", "2"}},
      {-1, -1, {"1", "2", "3", "4", "5"}},
      {0, 0, {"1", "2", "3", "4", "5"}},
      {-1, 5, {"1", "2", "3", "4", "5"}},  // as many as the file has: nothing removed
      {-1, 9, {"1", "2", "3", "4", "5"}},
      {-1, 4, {"5"}},
      {2, 2, {"3", "4"}},
      {9, -1, {"1", "2", "3", "4", "5"}},
  };
  for (const Case& c : cases) {
    TDataGrid grid = OldGrid();
    Load(grid, file, c.maxRows, c.ignoreRows);
    std::vector<std::string> got;
    for (int r = 0; r < grid.RowCount(); ++r) got.push_back(Cell(grid, 0, r));
    EXPECT_EQ(got, c.firstColumn) << "MaxRows " << c.maxRows << ", IgnoreRows " << c.ignoreRows;
  }
}

TEST(CsvReader, IgnoreRowsCountsBeforeJoining) {
  TDataGrid grid = OldGrid();
  Load(grid, "skip\na,\"x\ny\",b\nz\n", -1, 1);
  EXPECT_EQ(AllCells(grid)[0], (Row{"a", "x\r\ny", "b", kOld, kOld}));
  EXPECT_EQ(grid.RowCount(), 2);
}

TEST(CsvReader, LoadFirstRowOffSkipsTheFirstLine) {
  TDataGrid grid = OldGrid();
  grid.LoadFirstRow = false;
  Load(grid, "head\n1\n2\n");
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(Cell(grid, 0, 0), "1");
  EXPECT_EQ(Cell(grid, 0, 1), "2");
}

TEST(CsvReader, ColumnCountOnlyGrows) {
  TDataGrid grid = OldGrid();
  Load(grid, "1,2,3,4,5,6,7\n");
  EXPECT_EQ(grid.ColCount(), 7);
  EXPECT_EQ(grid.ColWidths(0), 90);  // re-stretched over 630 pixels
  Load(grid, "a,b\n");
  EXPECT_EQ(grid.ColCount(), 7);
  EXPECT_EQ(RowOf(grid, 0, 7), (Row{"a", "b", "3", "4", "5", "6", "7"}));
}

TEST(CsvReader, SaveHiddenCellsSubtractsHiddenColumns) {
  for (bool saveHidden : {false, true}) {
    TDataGrid grid = OldGrid();
    grid.HideColumn(1);
    ASSERT_EQ(grid.ColCount(), 4);
    grid.SaveHiddenCells = saveHidden;
    Load(grid, "a,b,c,d,e,f\n");
    EXPECT_EQ(grid.ColCount(), saveHidden ? 5 : 6);
    EXPECT_EQ(Cell(grid, 1, 0), "b");  // written at its real column, hidden or not
  }
}

TEST(CsvReader, LoadOriginSkipsFixedCellsWhenAsked) {
  TDataGrid grid = OldGrid();
  grid.SetFixedCols(1);
  grid.SaveFixedCells = false;
  Load(grid, "a,b\nc,d\n");
  EXPECT_EQ(RowOf(grid, 0, 3), (Row{kOld, kOld, kOld}));
  EXPECT_EQ(RowOf(grid, 1, 3), (Row{kOld, "a", "b"}));
  EXPECT_EQ(RowOf(grid, 2, 3), (Row{kOld, "c", "d"}));
  EXPECT_EQ(grid.RowCount(), 3);
}

TEST(CsvReader, FooterRowsStayBelowTheData) {
  TDataGrid grid = OldGrid();
  grid.SetFixedFooters(2);
  Load(grid, "a\nb\nc\n");
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_TRUE(grid.IsFixed(0, 3));
  EXPECT_FALSE(grid.IsFixed(0, 2));
}

TEST(CsvReader, RowCountGrowsInStepsOfAThousand) {
  TDataGrid grid = OldGrid();
  std::vector<int> rowCountAt;  // RowCount while row r is being filled
  grid.OnLoadCell = [&](int, int row, std::u16string&) {
    rowCountAt.push_back(grid.RowCount());
    EXPECT_EQ(static_cast<int>(rowCountAt.size()) - 1, row);
  };
  std::string file;
  for (int i = 0; i < 2500; ++i) file += std::to_string(i) + "\n";
  Load(grid, file);
  ASSERT_EQ(rowCountAt.size(), 2500u);
  EXPECT_EQ(rowCountAt[9], 10);
  EXPECT_EQ(rowCountAt[10], 1010);
  EXPECT_EQ(rowCountAt[1009], 1010);
  EXPECT_EQ(rowCountAt[1010], 2010);
  EXPECT_EQ(rowCountAt[2499], 3010);
  EXPECT_EQ(grid.RowCount(), 2500);
  EXPECT_EQ(Cell(grid, 0, 2499), "2499");
}

TEST(CsvReader, OnLoadCellSeesAndChangesEveryCell) {
  TDataGrid grid = OldGrid();
  std::vector<std::string> seen;
  grid.OnLoadCell = [&](int col, int row, std::u16string& value) {
    seen.push_back(std::to_string(col) + "," + std::to_string(row) + "=" + Utf16ToUtf8(value));
    value += u"!";
  };
  Load(grid, "a,\"b\"\"\"\n\nc\v\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"0,0=a", "1,0=b\"", "0,2=c\r\n"}));
  EXPECT_EQ(RowOf(grid, 0, 2), (Row{"a!", "b\"!"}));
  EXPECT_EQ(Cell(grid, 0, 2), "c\r\n!");
}

TEST(CsvReader, ProgressReportsEachNewPercentageRoundedHalfToEven) {
  TDataGrid grid = OldGrid();
  std::vector<int> reports;
  std::vector<int> rowCounts;
  grid.OnFileProgress = [&](int16_t percent) {
    reports.push_back(percent);
    rowCounts.push_back(grid.RowCount());
  };
  Load(grid, "1\n2\n3\n4\n5\n6\n7\n8\n");
  EXPECT_EQ(reports, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
  // The rows are made in advance, so the count does not grow during the load.
  EXPECT_EQ(rowCounts, std::vector<int>(8, 8));

  reports.clear();
  std::string file;
  for (int i = 0; i < 1000; ++i) file += "x\n";
  Load(grid, file, -1, -1);
  ASSERT_EQ(reports.size(), 101u);  // 0 (1 of 1000) to 100, each once
  for (size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i], static_cast<int>(i));

  reports.clear();
  Load(grid, file, 4, -1);  // MaxRows: the percentage of the rows that are read
  EXPECT_EQ(reports, (std::vector<int>{25, 50, 75, 100}));
}

TEST(CsvReader, DelimiterIsDetectedPerLoadAndRestored) {
  TDataGrid grid = OldGrid();
  grid.Delimiter = u'\0';
  Load(grid, "a;b;c\n1;2;3\n");
  EXPECT_EQ(RowOf(grid, 1, 3), (Row{"1", "2", "3"}));
  EXPECT_EQ(grid.Delimiter, u'\0');
  Load(grid, "x|y\n");
  EXPECT_EQ(RowOf(grid, 0, 3), (Row{"x", "y", "c"}));
  EXPECT_EQ(grid.Delimiter, u'\0');
  // Nothing to detect: each line is one field.
  Load(grid, "p,q;r\n");  // one line, B empty: third pass takes ","
  EXPECT_EQ(RowOf(grid, 0, 2), (Row{"p", "q;r"}));
  Load(grid, "plain text\n");
  EXPECT_EQ(RowOf(grid, 0, 2), (Row{"plain text", "q;r"}));
}

struct DetectCase {
  const char* first;
  const char* second;
  char16_t delimiter;
};

TEST(CsvReader, DetectDelimiterPasses) {
  const std::vector<DetectCase> cases = {
      {"a;b;c", "1;2;3", u';'},      // first pass
      {"a,b", "x;y;z", u';'},        // third pass: "," (1 > 0), then ";" (2 > 1)
      {"a,b;c", "d,e;f", u','},      // tie: the earlier candidate
      {"\"x;y\";z", "p;q;r", u';'},  // second pass: 2 and 2 with quotes ignored
      {"'a|b'|c", "d|e", u'|'},      // single quotes hide too
      {"a,\"b,c", "d,e,f", u','},    // open stretch at the end counts inside
      {"a\tb\tc", "1\t2\t3", u'\t'}, {"a-b", "", u'-'},  // one line: third pass
      {"abc", "def", u'\0'},
  };
  for (const DetectCase& c : cases) {
    EXPECT_EQ(DetectDelimiter(Utf8ToUtf16(c.first), Utf8ToUtf16(c.second)), c.delimiter)
        << c.first << " / " << c.second;
  }
}

TEST(CsvReader, NotifiesOnceAtTheEndOfTheLoad) {
  TDataGrid grid = OldGrid();
  std::vector<TGridRect> notes;
  grid.AddCellsChangedListener([&](const TGridRect& r) {
    EXPECT_EQ(grid.UpdateCount(), 0);
    notes.push_back(r);
  });
  Load(grid, "a,b,c,d,e,f\n1\n");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Left, 0);
  EXPECT_EQ(notes[0].Top, 0);
  EXPECT_GE(notes[0].Right, 5);
  EXPECT_GE(notes[0].Bottom, 1);
}

TEST(CsvReader, FailingHandlerEndsTheUpdateAndRestoresTheDelimiter) {
  TDataGrid grid = OldGrid();
  grid.Delimiter = u'\0';
  grid.OnLoadCell = [](int col, int, std::u16string&) {
    if (col == 1) throw EQuarvelError("stop");
  };
  EXPECT_EQ(ErrorOf([&] { Load(grid, "a;b\nc;d\n"); }), "stop");
  EXPECT_EQ(grid.UpdateCount(), 0);
  EXPECT_EQ(grid.Delimiter, u'\0');
  EXPECT_EQ(Cell(grid, 0, 0), "a");
}

// A line of more fields than a sheet has columns is refused, naming the line as the file counts
// it (after joined multi-line fields, in either half of a large text, past ignored lines).
struct WideLineCase {
  const char* name;
  std::string text;
  std::string line;  // "": loaded without refusal
};

std::string Fields(int count) {
  std::string line = "x";
  for (int i = 1; i < count; ++i) line += ",x";
  return line;
}

std::string ShortLines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "1,2\r\n";
  return out;
}

void PrintTo(const WideLineCase& c, std::ostream* os) { *os << c.name; }

class CsvReaderWideLine : public ::testing::TestWithParam<WideLineCase> {};

TEST_P(CsvReaderWideLine, RefusedNamingTheLine) {
  const WideLineCase& c = GetParam();
  TDataGrid grid = OldGrid();
  const std::string error = ErrorOf([&] { Load(grid, c.text); });
  if (c.line.empty()) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(grid.ColCount(), 256);
  } else {
    EXPECT_EQ(error, FormatText(msg::kCsvTextLineTooManyFields, c.line.c_str()));
  }
  EXPECT_EQ(grid.UpdateCount(), 0);
  EXPECT_EQ(grid.Delimiter, u',');
}

INSTANTIATE_TEST_SUITE_P(
    CsvReader, CsvReaderWideLine,
    ::testing::Values(
        WideLineCase{"exactly256", Fields(256) + "\n" + Fields(256) + ",\n", ""},
        WideLineCase{"first257", Fields(257) + "\n", "1"},
        WideLineCase{"emptyFields", std::string(256, ',') + "x\n", "1"},
        WideLineCase{"afterLineEnds", "a\r\nb\rc\n\n" + Fields(300) + "\r\nd\r\n", "5"},
        WideLineCase{"afterJoinedField", "a,\"x\r\ny\",b\r\n" + Fields(257) + "\r\nz\r\n", "3"},
        WideLineCase{"joinedFieldItself", "a,\"x\r\ny\"," + Fields(256) + "\r\nz\r\nw\r\n", "1"},
        WideLineCase{"earlierHalf", ShortLines(100) + Fields(257) + "\r\n" + ShortLines(20000),
                     "101"},
        WideLineCase{"laterHalf", ShortLines(15000) + Fields(400) + "\r\n" + ShortLines(100),
                     "15,001"},
        WideLineCase{"bothHalvesTheEarlierNamed",
                     ShortLines(10) + Fields(257) + "\n" + ShortLines(10000) + Fields(257) + "\n",
                     "11"}),
    [](const ::testing::TestParamInfo<WideLineCase>& info) {
      return std::string(info.param.name);
    });

// A line of 160,000 delimiters costs time in proportion to what is read of it: refused at once.
TEST(CsvReader, VeryWideLineIsRefusedAtOnce) {
  TDataGrid grid = OldGrid();
  const std::string text = "a,b\n" + std::string(160000, ',') + "\n";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { Load(grid, text); }), FormatText(msg::kCsvTextLineTooManyFields, "2"));
  const auto took = std::chrono::steady_clock::now() - start;
  // Milliseconds when linear; the former quadratic growth of the columns took over ten seconds.
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_LE(grid.ColCount(), 256);
}

// A text of more lines than an export takes is refused while it is cut, before the grid changes;
// read up to MaxRows lines, the same text loads as before.
TEST(CsvReader, TextOfTooManyLinesIsRefusedWithTheGridUnchanged) {
  const std::string text(kMaxCsvLines + 1, '\n');
  const std::string limit = GroupedNumber(static_cast<long long>(kMaxCsvLines));
  TDataGrid grid = OldGrid();
  const std::u16string before(grid.Cells(1, 1));
  EXPECT_EQ(ErrorOf([&] { Load(grid, text); }),
            FormatText(msg::kCsvTextTooManyLines, limit.c_str(), limit.c_str()));
  EXPECT_EQ(grid.Cells(1, 1), before);

  TDataGrid head = OldGrid();
  EXPECT_NO_THROW(Load(head, text, 3));
}

class CsvReaderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarvel-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  std::string dir_;
};

TEST_F(CsvReaderFile, LoadsAFileFromDisk) {
  TDataGrid grid = OldGrid();
  LoadFromCSV(grid, Write("data.tmp", "a,b\r\nc,d\r\n"), -1, -1);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(RowOf(grid, 1, 2), (Row{"c", "d"}));
  LoadFromCSV(grid, Write("empty.tmp", ""), -1, -1);
  EXPECT_EQ(grid.RowCount(), 2);
}

TEST_F(CsvReaderFile, UnreadableFileNamesItsFullPath) {
  TDataGrid grid = OldGrid();
  const std::string missing = dir_ + "/missing.csv";
  EXPECT_EQ(ErrorOf([&] { LoadFromCSV(grid, missing); }),
            FormatText(msg::kCannotOpenFile, missing.c_str(), "No such file or directory"));
  EXPECT_EQ(ErrorOf([&] { LoadFromCSV(grid, dir_); }),
            FormatText(msg::kCannotOpenFile, dir_.c_str(), "Is a directory"));
  EXPECT_EQ(grid.RowCount(), 10);
  EXPECT_EQ(grid.UpdateCount(), 0);
}

TEST_F(CsvReaderFile, WideLineNamesTheFile) {
  TDataGrid grid = OldGrid();
  const std::string path = Write("wide.csv", "a\n" + std::string(300, ',') + "\n");
  EXPECT_EQ(ErrorOf([&] { LoadFromCSV(grid, path); }),
            FormatText(msg::kCsvLineTooManyFields, "2", path.c_str()));
}

TEST_F(CsvReaderFile, TooManyLinesNameTheFile) {
  TDataGrid grid = OldGrid();
  const std::string path = Write("long.csv", std::string(kMaxCsvLines + 1, '\n'));
  const std::string limit = GroupedNumber(static_cast<long long>(kMaxCsvLines));
  EXPECT_EQ(ErrorOf([&] { LoadFromCSV(grid, path); }),
            FormatText(msg::kCsvTooManyLines, path.c_str(), limit.c_str(), limit.c_str()));
}

}  // namespace
}  // namespace quarvel
