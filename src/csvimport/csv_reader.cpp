#include "csvimport/csv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/sheet_limits.h"
#include "common/side_task.h"
#include "common/stream.h"
#include "common/text_decode.h"

namespace quarvel {
namespace {

using Line = std::u16string_view;

constexpr char16_t kQuote = u'"';
constexpr char16_t kSpace = u' ';
constexpr char16_t kVerticalTab = u'\v';
constexpr int kRowGrowth = 1000;            // rows added at a time while loading
// Rows made room for ahead of a load: a sheet's rows.
constexpr size_t kMaxReservedRows = kSheetRows;
// Lines from which a byte text is parsed by two threads: below that, starting one costs more
// than it saves.
constexpr size_t kSplitLines = 8192;

// Delimiters tried by the detection, in order of preference.
constexpr std::array<char16_t, 10> kDelimiterCandidates = {u',', u';', u'#', u'\t', u'|',
                                                           u'@', u'*', u'-', u'+',  u'&'};

// Thrown by the parser at the first field past kMaxCsvFields of a line; `line` is filled in by
// the loop that gave the line (its index in the list of lines).
struct TTooManyFields {
  size_t line = 0;
};

// One line of the text (UTF-16, or the bytes of a text decoded line by line), with the number of
// double quotes in it.
template <typename Char>
struct TLine {
  std::basic_string_view<Char> text;
  size_t quotes = 0;
};

// The lines of a text and whether any holds a character that the reader turns into a line break.
template <typename Char>
struct TLines {
  std::basic_string_view<Char> whole;  // the text the lines were cut from
  std::vector<TLine<Char>> lines;
  bool has_vertical_tab = false;
  bool has_tilde = false;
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

// The offset of the first character CutLines looks for in the sixteen bytes at `p`; 16: none.
size_t FirstLineChar(const uint8_t* p) {
  using TBytes = uint8_t __attribute__((vector_size(16)));
  TBytes v;
  std::memcpy(&v, p, sizeof v);
  const auto hits = (v == '"') | (v == '~') | (v == '\r') | (v == '\n') | (v == '\v');
  uint64_t halves[2];
  std::memcpy(halves, &hits, sizeof halves);
  const auto first = [](uint64_t h) {
    return static_cast<size_t>(std::endian::native == std::endian::little
                                   ? std::countr_zero(h) / 8
                                   : std::countl_zero(h) / 8);
  };
  if (halves[0] != 0) return first(halves[0]);
  if (halves[1] != 0) return 8 + first(halves[1]);
  return 16;
}

// Lines end at CR, LF or CR LF; a line end at the very end adds no empty line. The characters
// looked for are ASCII, so the bytes of UTF-8 and Windows-1252 are cut as their text would be.
// Thrown by CutLines when the text has more than its `max_lines` lines.
struct TTooManyLines {};

template <typename Char>
TLines<Char> CutLines(std::basic_string_view<Char> text, size_t max_lines) {
  TLines<Char> out;
  out.whole = text;
  out.lines.reserve(text.size() / 40 + 1);
  const Char* const data = text.data();
  const size_t n = text.size();
  size_t start = 0;
  size_t quotes = 0;
  for (size_t k = 0; k < n; ++k) {
    if constexpr (sizeof(Char) == 1) {
      // Sixteen bytes at a time up to the next character looked for.
      while (n - k >= 16) {
        const size_t hit = FirstLineChar(data + k);
        k += hit;
        if (hit < 16) break;
      }
      if (k == n) break;
    }
    const Char c = data[k];
    const uint8_t kind = c < kCharKinds.size() ? kCharKinds[c] : uint8_t{ck_Plain};
    if (kind == ck_Plain) continue;
    switch (kind) {
      case ck_Quote:
        ++quotes;
        continue;
      case ck_VerticalTab:
        out.has_vertical_tab = true;
        continue;
      case ck_Tilde:
        out.has_tilde = true;
        continue;
      default:
        break;
    }
    if (out.lines.size() == max_lines) throw TTooManyLines{};
    out.lines.push_back({{data + start, k - start}, quotes});
    if (kind == ck_Cr && k + 1 < n && data[k + 1] == '\n') ++k;
    start = k + 1;
    quotes = 0;
  }
  if (start < n) {
    if (out.lines.size() == max_lines) throw TTooManyLines{};
    out.lines.push_back({{data + start, n - start}, quotes});
  }
  return out;
}

// A line joined from several, and where its first part stands in the text.
template <typename Char>
struct TJoinedLine {
  const Char* origin;
  std::vector<Char> text;
};

// Joins a line with an odd number of double quotes with the lines after it until the count is
// even. Neither the second-to-last line starts a join nor is the last line joined to another:
// a join needs two lines after the current one. Joined texts live in `joined`.
template <typename Char>
void JoinMultilineFields(std::vector<TLine<Char>>& lines, std::deque<TJoinedLine<Char>>& joined) {
  std::vector<TLine<Char>> out;
  out.reserve(lines.size());
  const size_t n = lines.size();
  size_t i = 0;
  while (i < n) {
    TLine<Char> current = lines[i++];
    if (n - i < 2) {
      out.push_back(current);
      out.insert(out.end(), lines.begin() + static_cast<ptrdiff_t>(i), lines.end());
      break;
    }
    if (current.quotes % 2 == 1) {
      std::vector<Char> text(current.text.begin(), current.text.end());
      while (current.quotes % 2 == 1 && n - i >= 2) {
        const TLine<Char>& next = lines[i++];
        current.quotes += next.quotes;
        text.push_back('\r');
        text.push_back('\n');
        text.insert(text.end(), next.text.begin(), next.text.end());
      }
      const std::vector<Char>& kept =
          joined.emplace_back(TJoinedLine<Char>{current.text.data(), std::move(text)}).text;
      current.text = {kept.data(), kept.size()};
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
template <typename Char>
size_t FindClosingQuote(std::basic_string_view<Char> s) {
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
  return std::basic_string_view<Char>::npos;
}

size_t Find(std::u16string_view s, char16_t c) { return s.find(c); }
size_t Find(std::basic_string_view<uint8_t> s, uint8_t c) {
  if (s.empty()) return std::basic_string_view<uint8_t>::npos;
  const void* found = std::memchr(s.data(), c, s.size());
  return found == nullptr ? std::basic_string_view<uint8_t>::npos
                          : static_cast<size_t>(static_cast<const uint8_t*>(found) - s.data());
}

bool IsAscii(std::basic_string_view<uint8_t> text) {
  const uint8_t* p = text.data();
  const uint8_t* const end = p + text.size();
  uint64_t all = 0;
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    all |= word;
  }
  for (; p < end; ++p) all |= *p;
  return (all & 0x8080808080808080ull) == 0;
}

// Parses lines into the cells of a grid; keeps one scratch buffer for fields that need changes.
// Lines come as UTF-16 or, when the delimiter is ASCII, as the bytes of UTF-8 or Windows-1252:
// every character the parser looks for is ASCII, which neither encoding uses inside another
// character, so only the fields are decoded.
// Two parsers may work side by side (a large text in two halves): each starts on a cache line of
// its own (64 bytes), so that neither slows the other by writing next to its fields.
template <typename Char>
class alignas(64) TLineParser {
 public:
  using View = std::basic_string_view<Char>;

  // `may_break`: whether any field may hold a character that becomes a line break; `encoding`:
  // that of byte lines.
  TLineParser(TDataGrid& grid, bool may_break, TTextEncoding encoding)
      : grid_(grid),
        may_break_(may_break),
        encoding_(encoding),
        delimiter_(static_cast<Char>(grid.Delimiter)),
        trim_spaces_(grid.CSVTrimSpaces),
        java_csv_(grid.JavaCSV),
        hidden_cols_(grid.SaveHiddenCells ? grid.NumHiddenColumns() : 0),
        start_col_(grid.SaveStartCol()) {}

  // Stores the fields of line `s` in row `row`.
  void Parse(View s, int row) {
    if constexpr (sizeof(Char) == 1) {
      line_ = s;
      ascii_line_ = IsAscii(s);
      if (ascii_line_) WidenLine();
    }
    // A row's texts take no more code units than its line, and usually as many fields as the
    // row before.
    row_texts_.Reserve(fields_, s.size());
    ParseFields(s, row);
    fields_ = row_texts_.size();
    if (rows_out_ != nullptr) {
      // Every line takes a place, so that the kept rows stay in step with the lines.
      rows_out_->PutRow(kept_rows_++, row_texts_);
    } else if (!row_texts_.empty()) {
      grid_.SetRowCells(start_col_, row, std::move(row_texts_));
    }
    row_texts_.Resize(0);
  }

  // From here on the rows' texts go to `rows` instead of the grid, and the grid is not touched
  // at all, so that the parser may run beside another one that fills the grid.
  void KeepRowsIn(TCellStore& rows) { rows_out_ = &rows; }
  // The column count the kept rows need.
  int WidestKept() const { return widest_kept_; }

 private:
  void ParseFields(View s, int row) {
    int col = start_col_;
    size_t found = Find(s, delimiter_);
    while (found != View::npos) {
      ptrdiff_t p = static_cast<ptrdiff_t>(found) + 1;  // position of the delimiter, from 1
      if (trim_spaces_) {
        while (s.size() >= 2 && s[0] == kSpace) {
          s.remove_prefix(1);
          --p;
        }
      }
      View field;
      View tail;  // what follows a closing quote up to the next delimiter
      bool quoted = false;
      if (s[0] == kQuote) {
        quoted = true;
        const View opened = s;
        s.remove_prefix(1);
        const size_t close = FindClosingQuote(s);
        if (close != View::npos) {
          field = s.substr(0, close);
          s.remove_prefix(close + 1);
        }
        const size_t next = Find(s, delimiter_);
        if (close != View::npos) {
          // Text after the closing quote belongs to the field as it stands, up to the next
          // delimiter or the end of the line ("ab"cd gives abcd).
          tail = s.substr(0, next);
          p = next != View::npos ? static_cast<ptrdiff_t>(next) + 1
                                 : static_cast<ptrdiff_t>(s.size());
        } else if (next != View::npos) {
          // Without a closing quote the field is empty and the text up to the delimiter goes.
          p = static_cast<ptrdiff_t>(next) + 1;
        } else if (p > 0) {
          // No delimiter left: as many characters as stood up to the one found before the quote
          // are dropped, counted as a text line counts them (never part of a character).
          const size_t units = UnitsIn(opened.substr(0, static_cast<size_t>(p)));
          p = static_cast<ptrdiff_t>(PrefixForUnits(s, units));
        }
      } else {
        field = s.substr(0, static_cast<size_t>(std::max<ptrdiff_t>(p - 1, 0)));
      }
      Store(col, row, field, quoted, tail);
      s.remove_prefix(std::min(static_cast<size_t>(std::max<ptrdiff_t>(p, 0)), s.size()));
      ++col;
      found = Find(s, delimiter_);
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
    Store(col, row, s, quoted, {});
  }

  // Without OnLoadCell the row's texts are collected and stored at once by Parse; the handler
  // sees the grid as each cell before has been stored.
  // UTF-16 code units of a part of the line that splits no character.
  size_t UnitsIn(View text) const {
    if constexpr (sizeof(Char) == 1) {
      return Utf16Length(encoding_, std::span<const uint8_t>(text.data(), text.size()));
    } else {
      return text.size();
    }
  }

  // The length of the start of `text` that holds `units` UTF-16 code units.
  size_t PrefixForUnits(View text, size_t units) const {
    if constexpr (sizeof(Char) == 1) {
      return BytesForUtf16Units(encoding_, std::span<const uint8_t>(text.data(), text.size()),
                                units);
    } else {
      return std::min(units, text.size());
    }
  }

  void Store(int col, int row, View field, bool quoted, View tail) {
    // Refused at once: a longer line would only grow the row and the column count in vain.
    if (col - start_col_ >= static_cast<int>(kMaxCsvFields)) throw TTooManyFields{};
    const View text = Convert(field, quoted, tail);
    const int wanted = col + 1 - hidden_cols_;
    if (rows_out_ != nullptr) {
      AddText(text);
      widest_kept_ = std::max(widest_kept_, wanted);
      return;
    }
    if (grid_.OnLoadCell) {
      StoreThroughHandler(col, row, text);
    } else {
      AddText(text);
    }
    // The column count only grows.
    if (wanted > grid_.ColCount()) grid_.SetColCount(wanted);
  }

  [[gnu::noinline]] void StoreThroughHandler(int col, int row, View text) {
    std::u16string value = MakeText(text);
    grid_.OnLoadCell(col, row, value);
    grid_.SetCells(col, row, value);
  }

  std::u16string MakeText(std::u16string_view text) const { return std::u16string(text); }
  std::u16string MakeText(std::basic_string_view<uint8_t> text) const {
    return DecodePiece(encoding_, text);
  }

  void AddText(std::u16string_view text) { row_texts_.Append(text); }
  // The fields of an ASCII line are copied from the line widened at once, the others decoded.
  void AddText(std::basic_string_view<uint8_t> text) {
    if (text.empty()) {
      row_texts_.Append({});
    } else if (ascii_line_ && text.data() != scratch_.data()) {
      // Not changed by Convert: a part of the line.
      row_texts_.Append({line_units_.data() + (text.data() - line_.data()), text.size()});
    } else if (IsAscii(text)) {
      std::copy(text.begin(), text.end(), row_texts_.AppendUnwritten(text.size()));
    } else {
      row_texts_.Append(DecodePiece(encoding_, text));
    }
  }

  // Widens the bytes of an ASCII line into line_units_.
  void WidenLine() {
    if (line_units_.size() < line_.size()) line_units_.resize(line_.size());
    const uint8_t* p = line_.data();
    const size_t n = line_.size();
    char16_t* out = line_units_.data();
    size_t i = 0;
    using TBytes = uint8_t __attribute__((vector_size(8)));
    using TUnits = uint16_t __attribute__((vector_size(16)));
    for (; n - i >= 8; i += 8) {
      TBytes bytes;
      std::memcpy(&bytes, p + i, sizeof bytes);
      const TUnits units = __builtin_convertvector(bytes, TUnits);
      std::memcpy(out + i, &units, sizeof units);
    }
    for (; i < n; ++i) out[i] = p[i];
  }

  static bool IsCaret(View text) { return text.size() == 1 && text[0] == '^'; }

  // Doubled quotes of a quoted field become one, and the `tail` after its closing quote follows
  // as it stands; vertical tabs (JavaCSV: "~") become CR LF.
  View Convert(View field, bool quoted, View tail) {
    if (!quoted && !may_break_ && !java_csv_) return field;
    return ConvertSlow(field, quoted, tail);
  }

  [[gnu::noinline]] View ConvertSlow(View field, bool quoted, View tail) {
    const Char line_break = java_csv_ ? '~' : kVerticalTab;
    bool unquote = false;
    if (quoted) {
      for (size_t i = Find(field, kQuote); i != View::npos && !unquote;) {
        unquote = i + 1 < field.size() && field[i + 1] == kQuote;
        const size_t after = Find(field.substr(i + 1), kQuote);
        i = after == View::npos ? View::npos : i + 1 + after;
      }
    }
    const bool breaks = may_break_ && (Find(field, line_break) != View::npos ||
                                       Find(tail, line_break) != View::npos);
    if (!unquote && !breaks && tail.empty()) return java_csv_ && IsCaret(field) ? View() : field;
    std::basic_string<Char>& out = scratch_;
    out.clear();
    const auto append = [&](View part, bool undouble) {
      for (size_t i = 0; i < part.size(); ++i) {
        const Char c = part[i];
        if (undouble && c == kQuote && i + 1 < part.size() && part[i + 1] == kQuote) {
          out.push_back(kQuote);
          ++i;
        } else if (c == line_break) {
          out.push_back('\r');
          out.push_back('\n');
        } else {
          out.push_back(c);
        }
      }
    };
    append(field, unquote);
    append(tail, false);
    if (java_csv_ && IsCaret(out)) out.clear();
    return out;
  }

  TDataGrid& grid_;
  const bool may_break_;
  const TTextEncoding encoding_;
  const Char delimiter_;
  const bool trim_spaces_;
  const bool java_csv_;
  const int hidden_cols_;
  const int start_col_;
  std::basic_string<Char> scratch_;
  TRowTexts row_texts_;
  size_t fields_ = 0;          // of the row before
  View line_;                  // the line being parsed
  bool ascii_line_ = false;    // its bytes are all ASCII
  std::u16string line_units_;  // an ASCII line widened
  TCellStore* rows_out_ = nullptr;
  size_t kept_rows_ = 0;
  int widest_kept_ = 0;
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

namespace {

// The UTF-16 text of a line: the line itself, or its bytes decoded into `buffer`.
std::u16string_view LineText(std::u16string_view line, TTextEncoding, std::u16string&) {
  return line;
}
std::u16string_view LineText(std::basic_string_view<uint8_t> line, TTextEncoding encoding,
                             std::u16string& buffer) {
  buffer = DecodePiece(encoding, line);
  return buffer;
}

// The number, from 1, of the line of `cut.whole` that starts at `start`: the line ends before it
// counted as CutLines cuts them.
template <typename Char>
size_t LineNumberAt(const TLines<Char>& cut, const Char* start) {
  const Char* p = cut.whole.data();
  size_t number = 1;
  for (; p < start; ++p) {
    if (*p == '\n' || (*p == '\r' && (p + 1 == start || p[1] != '\n'))) ++number;
  }
  return number;
}

// Refuses the load for the line at `index` of the lines, naming it by its place in the text.
template <typename Char>
[[noreturn]] void RefuseWideLine(const TLines<Char>& cut,
                                 const std::deque<TJoinedLine<Char>>& joined, size_t index,
                                 const std::string& name) {
  const Char* start = cut.lines[index].text.data();
  for (const TJoinedLine<Char>& line : joined) {
    if (start == line.text.data()) start = line.origin;
  }
  const bool inside = start >= cut.whole.data() && start <= cut.whole.data() + cut.whole.size();
  const std::string number =
      GroupedNumber(static_cast<long long>(inside ? LineNumberAt(cut, start) : index + 1));
  if (name.empty()) RaiseError(msg::kCsvTextLineTooManyFields, number.c_str());
  RaiseError(msg::kCsvLineTooManyFields, number.c_str(), name.c_str());
}

// Loads the lines of a text. UTF-8 and Windows-1252 are cut into lines as bytes and decoded line by
// line, so the whole text never exists in UTF-16.
template <typename Char>
void LoadLines(TDataGrid& grid, TLines<Char>& cut, TTextEncoding encoding, int32_t MaxRows,
               int32_t IgnoreRows, const std::string& name) {
  std::vector<TLine<Char>>& lines = cut.lines;
  if (IgnoreRows > 0 && static_cast<size_t>(IgnoreRows) < lines.size()) {
    lines.erase(lines.begin(), lines.begin() + IgnoreRows);
  }
  if (lines.empty()) RaiseError("%s", msg::kFileIsEmpty);

  TLoadGuard guard(grid);
  std::deque<TJoinedLine<Char>> joined;
  if (grid.CSVMultilineCellImport) JoinMultilineFields(lines, joined);
  std::u16string buffer;
  if (grid.Delimiter == 0) {
    const std::u16string first(LineText(lines[0].text, encoding, buffer));
    grid.Delimiter = DetectDelimiter(
        first, lines.size() > 1 ? LineText(lines[1].text, encoding, buffer) : Line());
  }

  size_t next = grid.LoadFirstRow ? 0 : 1;
  const size_t limit = MaxRows > 0 ? static_cast<size_t>(MaxRows) : lines.size();
  const size_t toRead = std::min(lines.size() - std::min(next, lines.size()), limit);
  const int startRow = grid.SaveStartRow();
  const bool reportProgress = static_cast<bool>(grid.OnFileProgress);
  if (reportProgress) {
    grid.SetRowCount(startRow + static_cast<int>(lines.size()) + grid.FixedFooters());
  }
  grid.ReserveRows(startRow + static_cast<int>(std::min<size_t>(toRead, kMaxReservedRows)));

  const bool mayBreak = grid.JavaCSV ? cut.has_tilde : cut.has_vertical_tab;
  int row = startRow;
  auto readLines = [&](auto& parser, auto lineText) {
    int lastProgress = -1;
    for (size_t done = 0; done < toRead; ++done) {
      const auto line = lineText(lines[next++].text);
      if (row >= grid.RowCount() - grid.FixedFooters()) grid.SetRowCount(row + kRowGrowth);
      try {
        parser.Parse(line, row);
      } catch (const TTooManyFields&) {
        RefuseWideLine(cut, joined, next - 1, name);
      }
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
  };
  if (std::is_same_v<Char, uint8_t> && grid.Delimiter < 0x80) {
    const auto asIs = [](std::basic_string_view<Char> line) { return line; };
    if (toRead >= kSplitLines && !reportProgress && !grid.OnLoadCell && TSideTask::Worthwhile()) {
      // A large text is parsed in two halves at once: a second thread keeps the rows of the
      // later lines apart, and they go into the grid, in order, once the earlier ones are in.
      const size_t later = next + toRead / 2;
      const size_t laterCount = toRead - toRead / 2;
      alignas(64) TCellStore kept;
      TLineParser<Char> keeper(grid, mayBreak, encoding);
      keeper.KeepRowsIn(kept);
      std::atomic<bool> stop{false};  // the earlier half was refused: the later one is not needed
      TSideTask second([&] {
        kept.Reserve(laterCount);
        for (size_t i = 0; i < laterCount && !stop.load(std::memory_order_relaxed); ++i) {
          try {
            keeper.Parse(lines[later + i].text, 0);
          } catch (TTooManyFields& refused) {
            refused.line = later + i;
            throw;
          }
        }
      });
      TLineParser<Char> parser(grid, mayBreak, encoding);
      for (size_t i = 0; i < toRead / 2; ++i) {
        if (row >= grid.RowCount() - grid.FixedFooters()) grid.SetRowCount(row + kRowGrowth);
        try {
          parser.Parse(lines[next++].text, row++);
        } catch (const TTooManyFields&) {
          stop.store(true, std::memory_order_relaxed);
          RefuseWideLine(cut, joined, next - 1, name);
        }
      }
      try {
        second.Join();
      } catch (const TTooManyFields& refused) {
        RefuseWideLine(cut, joined, refused.line, name);
      }
      if (keeper.WidestKept() > grid.ColCount()) grid.SetColCount(keeper.WidestKept());
      const int keptFrom = row;
      for (size_t i = 0; i < laterCount; ++i) {
        if (row >= grid.RowCount() - grid.FixedFooters()) grid.SetRowCount(row + kRowGrowth);
        ++row;
      }
      grid.SetRowsFrom(grid.SaveStartCol(), keptFrom, std::move(kept));
    } else {
      TLineParser<Char> parser(grid, mayBreak, encoding);
      readLines(parser, asIs);
    }
  } else {
    TLineParser<char16_t> parser(grid, mayBreak, encoding);
    readLines(parser,
              [&](std::basic_string_view<Char> line) { return LineText(line, encoding, buffer); });
  }
  grid.SetRowCount(row + grid.FixedFooters());
  grid.CellsChanged({0, 0, grid.ColCount(), grid.RowCount()});
}

}  // namespace

void LoadFromCSVBytes(TDataGrid& grid, std::span<const uint8_t> bytes, int32_t MaxRows,
                      int32_t IgnoreRows, const std::string& name) {
  if (bytes.empty()) return;
  // A text read whole is held to kMaxCsvLines; one read up to MaxRows lines as before.
  const size_t max_lines = MaxRows > 0 ? SIZE_MAX : kMaxCsvLines;
  // A NUL character is left out and the text goes on after it.
  std::vector<uint8_t> without_nul;
  const TTextBytes text = ClassifyTextWithoutNul(bytes, without_nul);
  try {
    if (text.encoding == TTextEncoding::Other) {
      const std::u16string decoded = DecodeText(bytes, TNulRule::LeftOut);
      TLines<char16_t> cut = CutLines(std::u16string_view(decoded), max_lines);
      LoadLines(grid, cut, text.encoding, MaxRows, IgnoreRows, name);
    } else {
      TLines<uint8_t> cut = CutLines(
          std::basic_string_view<uint8_t>(text.body.data(), text.body.size()), max_lines);
      LoadLines(grid, cut, text.encoding, MaxRows, IgnoreRows, name);
    }
  } catch (const TTooManyLines&) {
    const std::string limit = GroupedNumber(static_cast<long long>(max_lines));
    if (name.empty()) RaiseError(msg::kCsvTextTooManyLines, limit.c_str(), limit.c_str());
    RaiseError(msg::kCsvTooManyLines, name.c_str(), limit.c_str(), limit.c_str());
  }
}

void LoadFromCSV(TDataGrid& grid, const std::string& FileName, int32_t MaxRows, int32_t IgnoreRows,
                 uint64_t MaxFileSize) {
  auto refuse = [&](uint64_t size) {
    RaiseError(msg::kCsvFileTooLarge, FullPath(FileName).c_str(), static_cast<long long>(size),
               static_cast<long long>(MaxFileSize));
  };
  // Refused before reading when the size says so, else as soon as more bytes arrive than the
  // size said (a file that grows meanwhile).
  const TFileBytes file = ReadFileBytes(FileName, MaxFileSize, refuse);
  const std::span<const uint8_t> bytes = file.Bytes();
  LoadFromCSVBytes(grid, bytes, MaxRows, IgnoreRows, FileName);
}

}  // namespace quarvel
