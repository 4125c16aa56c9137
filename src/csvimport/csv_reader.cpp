#include "csvimport/csv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/stream.h"
#include "csvimport/text_decode.h"

namespace quarvel {
namespace {

using Line = std::u16string_view;

constexpr char16_t kQuote = u'"';
constexpr char16_t kSpace = u' ';
constexpr char16_t kVerticalTab = u'\v';
constexpr int kRowGrowth = 1000;  // rows added at a time while loading

// Delimiters tried by the detection, in order of preference.
constexpr std::array<char16_t, 10> kDelimiterCandidates = {u',', u';', u'#', u'\t', u'|',
                                                           u'@', u'*', u'-', u'+',  u'&'};

// One line of the text, with the number of double quotes in it.
struct TLine {
  Line text;
  size_t quotes = 0;
};

// The lines of a text and whether any holds a character that the reader turns into a line break.
struct TLines {
  std::vector<TLine> lines;
  bool hasVerticalTab = false;
  bool hasTilde = false;
};

// What CutLines looks for, by character code below 128.
enum TCharKind : uint8_t { ck_Plain, ck_Quote, ck_VerticalTab, ck_Tilde, ck_Cr, ck_Lf };

constexpr std::array<uint8_t, 128> MakeCharKinds() {
  std::array<uint8_t, 128> kinds{};
  kinds['"'] = ck_Quote;
  kinds['\v'] = ck_VerticalTab;
  kinds['~'] = ck_Tilde;
  kinds['\r'] = ck_Cr;
  kinds['\n'] = ck_Lf;
  return kinds;
}
constexpr std::array<uint8_t, 128> kCharKinds = MakeCharKinds();

// Lines end at CR, LF or CR LF; a line end at the very end adds no empty line.
TLines CutLines(std::u16string_view text) {
  TLines out;
  out.lines.reserve(text.size() / 40 + 1);
  const char16_t* const data = text.data();
  const size_t n = text.size();
  size_t start = 0;
  size_t quotes = 0;
  for (size_t k = 0; k < n; ++k) {
    const char16_t c = data[k];
    const uint8_t kind = c < kCharKinds.size() ? kCharKinds[c] : uint8_t{ck_Plain};
    if (kind == ck_Plain) continue;
    switch (kind) {
      case ck_Quote:
        ++quotes;
        continue;
      case ck_VerticalTab:
        out.hasVerticalTab = true;
        continue;
      case ck_Tilde:
        out.hasTilde = true;
        continue;
      default:
        break;
    }
    out.lines.push_back({Line(data + start, k - start), quotes});
    if (kind == ck_Cr && k + 1 < n && data[k + 1] == u'\n') ++k;
    start = k + 1;
    quotes = 0;
  }
  if (start < n) out.lines.push_back({Line(data + start, n - start), quotes});
  return out;
}

// Joins a line with an odd number of double quotes with the lines after it until the count is
// even. Neither the second-to-last line starts a join nor is the last line joined to another:
// a join needs two lines after the current one. Joined texts live in `joined`.
void JoinMultilineFields(std::vector<TLine>& lines, std::deque<std::u16string>& joined) {
  std::vector<TLine> out;
  out.reserve(lines.size());
  const size_t n = lines.size();
  size_t i = 0;
  while (i < n) {
    TLine current = lines[i++];
    if (n - i < 2) {
      out.push_back(current);
      out.insert(out.end(), lines.begin() + static_cast<ptrdiff_t>(i), lines.end());
      break;
    }
    if (current.quotes % 2 == 1) {
      std::u16string text(current.text);
      while (current.quotes % 2 == 1 && n - i >= 2) {
        const TLine& next = lines[i++];
        current.quotes += next.quotes;
        text.append(u"\r\n").append(next.text);
      }
      current.text = joined.emplace_back(std::move(text));
    }
    out.push_back(current);
  }
  lines.swap(out);
}

// Occurrences of `c` outside quoted stretches (opened and closed by the same double or single
// quote), plus those inside when the line ends within an open stretch.
size_t CountOutsideQuotes(Line line, char16_t c) {
  size_t outside = 0;
  size_t inside = 0;
  char16_t opener = 0;
  for (char16_t ch : line) {
    if (opener == 0) {
      if (ch == u'"' || ch == u'\'') {
        opener = ch;
      } else if (ch == c) {
        ++outside;
      }
    } else if (ch == opener) {
      opener = 0;
    } else if (ch == c) {
      ++inside;
    }
  }
  return outside + (opener != 0 ? inside : 0);
}

size_t CountAll(Line line, char16_t c) {
  return static_cast<size_t>(std::count(line.begin(), line.end(), c));
}

// The closing quote of a quoted field whose opening quote is already removed: the last of an
// odd run of quotes followed by another character, or a quote that ends the text.
size_t FindClosingQuote(std::u16string_view s) {
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == kQuote) {
      if (i + 1 == s.size()) return i;
      ++run;
    } else if (run % 2 == 1) {
      return i - 1;
    } else {
      run = 0;
    }
  }
  return std::u16string_view::npos;
}

// Parses lines into the cells of a grid; keeps one scratch buffer for fields that need changes.
class TLineParser {
 public:
  // `mayBreak`: whether any field may hold a character that becomes a line break.
  TLineParser(TDataGrid& grid, bool mayBreak)
      : grid_(grid),
        mayBreak_(mayBreak),
        delimiter_(grid.Delimiter),
        trimSpaces_(grid.CSVTrimSpaces),
        javaCsv_(grid.JavaCSV),
        hiddenCols_(grid.SaveHiddenCells ? grid.NumHiddenColumns() : 0),
        startCol_(grid.SaveStartCol()) {}

  void Parse(std::u16string_view s, int row) {
    int col = startCol_;
    size_t found = s.find(delimiter_);
    while (found != std::u16string_view::npos) {
      ptrdiff_t p = static_cast<ptrdiff_t>(found) + 1;  // position of the delimiter, from 1
      if (trimSpaces_) {
        while (s.size() >= 2 && s[0] == kSpace) {
          s.remove_prefix(1);
          --p;
        }
      }
      std::u16string_view field;
      bool quoted = false;
      if (s[0] == kQuote) {
        quoted = true;
        s.remove_prefix(1);
        const size_t close = FindClosingQuote(s);
        if (close != std::u16string_view::npos) {
          field = s.substr(0, close);
          s.remove_prefix(close + 1);
        }
        // Without a closing quote the field is empty and the text stays as it is.
        const size_t next = s.find(delimiter_);
        if (next != std::u16string_view::npos) p = static_cast<ptrdiff_t>(next) + 1;
      } else {
        field = s.substr(0, static_cast<size_t>(std::max<ptrdiff_t>(p - 1, 0)));
      }
      Store(col, row, field, quoted);
      s.remove_prefix(std::min(static_cast<size_t>(std::max<ptrdiff_t>(p, 0)), s.size()));
      ++col;
      found = s.find(delimiter_);
    }
    if (s.empty()) return;
    // The last field loses its leading spaces whatever CSVTrimSpaces says.
    while (s.size() >= 2 && s[0] == kSpace) s.remove_prefix(1);
    bool quoted = false;
    if (s[0] == kQuote) {
      quoted = true;
      s.remove_prefix(1);
      if (!s.empty() && s.back() == kQuote) s.remove_suffix(1);
    }
    Store(col, row, s, quoted);
  }

 private:
  void Store(int col, int row, std::u16string_view field, bool quoted) {
    std::u16string_view text = Convert(field, quoted);
    if (grid_.OnLoadCell) {
      std::u16string value(text);
      grid_.OnLoadCell(col, row, value);
      grid_.SetCells(col, row, value);
    } else {
      grid_.SetCells(col, row, text);
    }
    // The column count only grows.
    const int wanted = col + 1 - hiddenCols_;
    if (wanted > grid_.ColCount()) grid_.SetColCount(wanted);
  }

  // Doubled quotes of a quoted field become one; vertical tabs (JavaCSV: "~") become CR LF.
  std::u16string_view Convert(std::u16string_view field, bool quoted) {
    const char16_t lineBreak = javaCsv_ ? u'~' : kVerticalTab;
    const bool unquote = quoted && field.find(u"\"\"") != std::u16string_view::npos;
    const bool breaks = mayBreak_ && field.find(lineBreak) != std::u16string_view::npos;
    if (!unquote && !breaks) return javaCsv_ && field == u"^" ? std::u16string_view() : field;
    std::u16string& out = scratch_;
    out.clear();
    for (size_t i = 0; i < field.size(); ++i) {
      const char16_t c = field[i];
      if (unquote && c == kQuote && i + 1 < field.size() && field[i + 1] == kQuote) {
        out.push_back(kQuote);
        ++i;
      } else if (c == lineBreak) {
        out.append(u"\r\n");
      } else {
        out.push_back(c);
      }
    }
    if (javaCsv_ && out == u"^") out.clear();
    return out;
  }

  TDataGrid& grid_;
  const bool mayBreak_;
  const char16_t delimiter_;
  const bool trimSpaces_;
  const bool javaCsv_;
  const int hiddenCols_;
  const int startCol_;
  std::u16string scratch_;
};

// Ends the grid's update and gives the delimiter back, however the load ends.
class TLoadGuard {
 public:
  explicit TLoadGuard(TDataGrid& grid) : grid_(grid), delimiter_(grid.Delimiter) {
    grid_.BeginUpdate();
  }
  ~TLoadGuard() {
    grid_.Delimiter = delimiter_;
    grid_.EndUpdate();
  }
  TLoadGuard(const TLoadGuard&) = delete;
  TLoadGuard& operator=(const TLoadGuard&) = delete;

 private:
  TDataGrid& grid_;
  const char16_t delimiter_;
};

}  // namespace

char16_t DetectDelimiter(std::u16string_view first, std::u16string_view second) {
  char16_t chosen = 0;
  size_t best = 0;
  // Equal counts outside quotes in both lines.
  for (char16_t c : kDelimiterCandidates) {
    const size_t a = CountOutsideQuotes(first, c);
    if (a == CountOutsideQuotes(second, c) && a > best) chosen = c, best = a;
  }
  if (best > 0) return chosen;
  // Equal counts, quotes ignored.
  for (char16_t c : kDelimiterCandidates) {
    const size_t a = CountAll(first, c);
    if (a == CountAll(second, c) && a > best) chosen = c, best = a;
  }
  if (best > 0) return chosen;
  // The most occurrences in either line.
  for (char16_t c : kDelimiterCandidates) {
    const size_t a = CountAll(first, c);
    const size_t b = CountAll(second, c);
    if (a > best || b > best) chosen = c, best = std::max(a, b);
  }
  return chosen;
}

void LoadFromCSVBytes(TDataGrid& grid, std::span<const uint8_t> bytes, int32_t MaxRows,
                      int32_t IgnoreRows) {
  if (bytes.empty()) return;
  const std::u16string text = DecodeText(bytes);
  TLines cut = CutLines(text);
  std::vector<TLine>& lines = cut.lines;
  if (IgnoreRows > 0 && static_cast<size_t>(IgnoreRows) < lines.size()) {
    lines.erase(lines.begin(), lines.begin() + IgnoreRows);
  }
  if (lines.empty()) RaiseError("%s", msg::kFileIsEmpty);

  TLoadGuard guard(grid);
  std::deque<std::u16string> joined;
  if (grid.CSVMultilineCellImport) JoinMultilineFields(lines, joined);
  if (grid.Delimiter == 0) {
    grid.Delimiter = DetectDelimiter(lines[0].text, lines.size() > 1 ? lines[1].text : Line());
  }

  size_t next = grid.LoadFirstRow ? 0 : 1;
  const size_t limit = MaxRows > 0 ? static_cast<size_t>(MaxRows) : lines.size();
  const size_t toRead = std::min(lines.size() - std::min(next, lines.size()), limit);
  const int startRow = grid.SaveStartRow();
  const bool reportProgress = static_cast<bool>(grid.OnFileProgress);
  if (reportProgress) {
    grid.SetRowCount(startRow + static_cast<int>(lines.size()) + grid.FixedFooters());
  }

  TLineParser parser(grid, grid.JavaCSV ? cut.hasTilde : cut.hasVerticalTab);
  int row = startRow;
  int lastProgress = -1;
  for (size_t done = 0; done < toRead; ++done) {
    const Line line = lines[next++].text;
    if (row >= grid.RowCount() - grid.FixedFooters()) grid.SetRowCount(row + kRowGrowth);
    parser.Parse(line, row);
    ++row;
    if (reportProgress) {
      // Rounded half to even, as the default floating-point rounding mode does.
      const int progress = static_cast<int>(
          std::nearbyint(static_cast<double>(done + 1) / static_cast<double>(toRead) * 100.0));
      if (progress != lastProgress) {
        lastProgress = progress;
        grid.OnFileProgress(static_cast<int16_t>(progress));
      }
    }
  }
  grid.SetRowCount(row + grid.FixedFooters());
  grid.CellsChanged({0, 0, grid.ColCount(), grid.RowCount()});
}

void LoadFromCSV(TDataGrid& grid, const std::string& FileName, int32_t MaxRows, int32_t IgnoreRows,
                 uint64_t MaxFileSize) {
  auto refuse = [&](uint64_t size) {
    RaiseError(msg::kCsvFileTooLarge, FullPath(FileName).c_str(), static_cast<long long>(size),
               static_cast<long long>(MaxFileSize));
  };
  // Refused before reading; what cannot be sized here is left to the reader's own errors.
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(FileName, error);
  if (!error && size > MaxFileSize) refuse(size);
  const std::vector<uint8_t> bytes = ReadFileNamingPath(FileName);
  if (bytes.size() > MaxFileSize) refuse(bytes.size());  // the file grew meanwhile
  LoadFromCSVBytes(grid, bytes, MaxRows, IgnoreRows);
}

}  // namespace quarvel
