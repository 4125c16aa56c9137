/*
 * Checks two things: how ExtractField picks one delimited field out of a line, and how the
 * link-list reader turns raw bytes into lines. The reader tests cover encoding detection, line
 * ends, comment lines, NUL bytes and the error text for an unreadable path. Most reader cases run
 * twice, once through LoadLinkList on a file the fixture writes and once through
 * LoadLinkListFromBytes, and both must give the same list. Each fixture test works in its own
 * temporary directory.
 */
#include "app/link_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/utf.h"
#include "test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;

// Field indexes count from 1, and an index past the last field gives an empty string: "a|b|c" at
// index 4 is "". Two delimiters side by side, or one at either end, give an empty field, and
// surrounding spaces are kept untrimmed.
TEST(ExtractField, SplitsAtTheDelimiterKeepingEverythingElse) {
  struct Case {
    std::u16string text;
    uint8_t index;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {u"a|b|c", 2, u"b"},     {u"a|b|c", 3, u"c"}, {u"a|b|c", 4, u""}, {u"a|b|c", 1, u"a"},
      {u"a||c", 2, u""},       {u"a||c", 3, u"c"},  {u"|b", 1, u""},    {u"|b", 2, u"b"},
      {u"abc", 1, u"abc"},     {u"abc", 2, u""},    {u"", 1, u""},      {u" a | b ", 2, u" b "},
      {u" a | b ", 1, u" a "}, {u"a|", 2, u""},     {u"a|b|", 3, u""},
  };
  for (const Case& c : cases) {
    // The failure message prints the input in UTF-8 and the index as an int, because a uint8_t
    // would stream as a character.
    EXPECT_EQ(ExtractField(c.text, c.index, u'|'), c.expected)
        << Utf16ToUtf8(c.text) << " field " << int(c.index);
  }
  // Exact character codes: a similar character is no delimiter.
  EXPECT_EQ(ExtractField(u"a\uFF5Cb|c", 1, u'|'), u"a\uFF5Cb");
  // The delimiter is an argument, so a line split at ';' gives "y" as its second field.
  EXPECT_EQ(ExtractField(u"x;y", 2, u';'), u"y");
}

class LinkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "links_test.XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place inside pattern's buffer, so after success pattern holds
    // the created path; a null result stops the test before dir_ is used.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::u16string> LoadBytes(const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / "links.ini").string();
    // The stream is a temporary destroyed at the end of this statement, so the file is flushed and
    // closed before LoadLinkList opens it; each call overwrites the previous case's bytes.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return LoadLinkList(path);
  }

  std::filesystem::path dir_;
};

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The cases cover text led by a byte order mark and text without one. Unmarked text that is valid
// UTF-8 decodes as UTF-8, and other unmarked text decodes as Windows-1252.
TEST_F(LinkFileTest, DecodesByByteOrderMark) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::u16string> expected;
  };
  const std::vector<Case> cases = {
      {"UTF-8 with mark",
       Bytes("\xEF\xBB\xBFS\xC3\xBC"
             "d|u\r\nN\xC3\xB6rd|v"),
       {u"S\u00FCd|u", u"N\u00F6rd|v"}},
      {"UTF-16 LE",
       {0xFF, 0xFE, 'S', 0, 0xFC, 0, '|', 0, 'u', 0, '\n', 0, 'b', 0},
       {u"S\u00FC|u", u"b"}},
      {"UTF-16 BE",
       {0xFE, 0xFF, 0, 'S', 0x20, 0xAC, 0, '|', 0, 'u', 0, '\r', 0, 'b'},
       {u"S\u20AC|u", u"b"}},
      {"UTF-8 without mark",
       Bytes("S\xC3\xBC"
             "d|u\n"),
       {u"S\u00FCd|u"}},
      {"Windows-1252",
       Bytes("S\xFC"
             "d\x80|u\n"),
       {u"S\u00FCd\u20AC|u"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadBytes(c.bytes), c.expected) << c.name;
    EXPECT_EQ(LoadLinkListFromBytes(c.bytes), c.expected) << c.name << " (in memory)";
  }
}

// CR, LF and CRLF each end one line, and a final terminator adds no entry. An empty line in the
// middle stays an entry, so "a\n\r\nb" is LF and then CRLF, giving one empty line. Empty input
// gives an empty list.
TEST_F(LinkFileTest, CutsLinesAtCrLfAndCrLfKeepingEmptyMiddleLines) {
  struct Case {
    const char* text;
    std::vector<std::u16string> expected;
  };
  const std::vector<Case> cases = {
      {"a|1\nb|2\nc|3", {u"a|1", u"b|2", u"c|3"}},
      {"a|1\rb|2\rc|3\r", {u"a|1", u"b|2", u"c|3"}},
      {"a|1\r\nb|2\r\nc|3\r\n", {u"a|1", u"b|2", u"c|3"}},
      {"a\n\nb\n", {u"a", u"", u"b"}},
      {"a\r\n\r\nb", {u"a", u"", u"b"}},
      {"a\n\r\nb", {u"a", u"", u"b"}},
      {"a\r\rb", {u"a", u"", u"b"}},
      {"\n", {u""}},
      {"a\n\n", {u"a", u""}},
      {"", {}},
      {" spaced | kept \n", {u" spaced | kept "}},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadBytes(Bytes(c.text)), c.expected) << c.text;
}

// Comments start with "#" or ";" as the line's very first character; anywhere else those
// characters are part of a field (URL fragments, names).
TEST_F(LinkFileTest, CommentLinesGiveNoEntry) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::u16string> expected;
  };
  // Removing comments leaves empty lines in place. A byte order mark is stripped before the first
  // character is checked, so "#" right after it still starts a comment.
  const std::vector<Case> cases = {
      {"hash and semicolon", Bytes("# names|urls\na|1\n; old\r\nb|2\n#\n"), {u"a|1", u"b|2"}},
      {"only at the first character",
       Bytes(" # kept\na#b|http://h/#x;y\n\t;kept\n"),
       {u" # kept", u"a#b|http://h/#x;y", u"\t;kept"}},
      {"empty lines stay entries", Bytes("# c\n\na|1\n"), {u"", u"a|1"}},
      {"after a UTF-8 mark", Bytes("\xEF\xBB\xBF# c\na|1"), {u"a|1"}},
      {"UTF-16 LE", {0xFF, 0xFE, '#', 0, '\n', 0, 'a', 0}, {u"a"}},
      {"only comments", Bytes("# a|1\n;b|2\n"), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadBytes(c.bytes), c.expected) << c.name;
    EXPECT_EQ(LoadLinkListFromBytes(c.bytes), c.expected) << c.name << " (in memory)";
  }
}

// A NUL is left out wherever it stands, as the CSV reader leaves it out; the lines after it stay.
TEST_F(LinkFileTest, NulIsLeftOutAndLaterLinesStay) {
  using std::string_literals::operator""s;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::u16string> expected;
  };
  // NULs are removed before the comment check, so "\0# c" is still a comment line. A line of only
  // NULs becomes an empty entry.
  const std::vector<Case> cases = {
      {"line end after it", Bytes("a|1\nb|2\0\nc|3\n"s), {u"a|1", u"b|2", u"c|3"}},
      {"inside a field", Bytes("St\0ation|http://h/\0x\nb|2"s), {u"Station|http://h/x", u"b|2"}},
      {"first", Bytes("\0a|1\n\0\0\nb|2"s), {u"a|1", u"", u"b|2"}},
      {"before a comment mark", Bytes("\0# c\na|1"s), {u"a|1"}},
      {"UTF-8 text around it", Bytes("S\xC3\xBC\0d|1\n"s), {u"S\u00FCd|1"}},
      {"Windows-1252 text around it", Bytes("S\xFC\0d|1\nb|2"s), {u"S\u00FCd|1", u"b|2"}},
      {"UTF-16 LE", {0xFF, 0xFE, 'a', 0, '\n', 0, 0, 0, 'c', 0}, {u"a", u"c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadBytes(c.bytes), c.expected) << c.name;
    EXPECT_EQ(LoadLinkListFromBytes(c.bytes), c.expected) << c.name << " (in memory)";
  }
}

TEST_F(LinkFileTest, MissingOrUnreadableFileNamesItsFullPath) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The working directory is changed so that a relative name resolves inside the temporary folder;
  // the message must still show the absolute path.
  std::filesystem::current_path(dir_);
  const std::string missing = ErrorOf([] { LoadLinkList("links.ini"); });
  std::filesystem::create_directory(dir_ / "folder.ini");
  const std::string folder = ErrorOf([] { LoadLinkList("folder.ini"); });
  // Restored before any expectation, so this test's change of working directory does not carry
  // into later tests.
  std::filesystem::current_path(cwd);
  const std::string full = std::filesystem::canonical(dir_).string();
  EXPECT_EQ(missing, "Cannot open file \"" + full + "/links.ini\": No such file or directory");
  // The text after the path is the system's error string; a directory named links.ini fails on
  // reading, not on opening.
  EXPECT_EQ(folder, "Cannot open file \"" + full + "/folder.ini\": Is a directory");
}

}  // namespace
}  // namespace quarvel
