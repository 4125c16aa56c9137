#include "gridexport/rtf_to_text.h"

#include <array>
#include <cstdint>
#include <vector>

#include "common/text_decode.h"

namespace quarvel {
namespace {

// Destinations whose contents are not part of the document's text.
constexpr std::array<std::u16string_view, 27> kSkippedDestinations = {u"fonttbl",
                                                                      u"colortbl",
                                                                      u"stylesheet",
                                                                      u"info",
                                                                      u"pict",
                                                                      u"object",
                                                                      u"header",
                                                                      u"headerl",
                                                                      u"headerr",
                                                                      u"headerf",
                                                                      u"footer",
                                                                      u"footerl",
                                                                      u"footerr",
                                                                      u"footerf",
                                                                      u"footnote",
                                                                      u"listtable",
                                                                      u"listoverridetable",
                                                                      u"revtbl",
                                                                      u"rsidtbl",
                                                                      u"filetbl",
                                                                      u"xmlnstbl",
                                                                      u"generator",
                                                                      u"themedata",
                                                                      u"colorschememapping",
                                                                      u"latentstyles",
                                                                      u"datastore",
                                                                      u"fldinst"};

// Control words that stand for one character.
struct TSymbolWord {
  std::u16string_view Word;
  char16_t Char;
};
constexpr std::array<TSymbolWord, 15> kSymbolWords = {{
    {u"par", u'\n'},
    {u"line", u'\n'},
    {u"sect", u'\n'},
    {u"row", u'\n'},
    {u"tab", u'\t'},
    {u"cell", u'\t'},
    {u"emdash", 0x2014},
    {u"endash", 0x2013},
    {u"emspace", u' '},
    {u"enspace", u' '},
    {u"bullet", 0x2022},
    {u"lquote", 0x2018},
    {u"rquote", 0x2019},
    {u"ldblquote", 0x201C},
    {u"rdblquote", 0x201D},
}};

constexpr size_t kMaxWordLength = 32;   // longer letter runs are not control words
constexpr size_t kMaxParamDigits = 10;  // a parameter is a signed 32-bit number

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

class TRtfReader {
 public:
  explicit TRtfReader(std::u16string_view rtf) : in_(rtf) {}

  std::u16string Read() {
    while (pos_ < in_.size()) {
      const char16_t c = in_[pos_];
      if (c == u'{') {
        ++pos_;
        FlushBytes();
        stack_.push_back(state_);
        fallback_ = 0;
      } else if (c == u'}') {
        ++pos_;
        FlushBytes();
        fallback_ = 0;
        if (stack_.empty()) break;  // the document's closing brace
        state_ = stack_.back();
        stack_.pop_back();
        if (stack_.empty()) break;
      } else if (c == u'\\') {
        ReadControl();
      } else if (c == u'\r' || c == u'\n') {
        ++pos_;  // line breaks of the RTF source are not text
      } else {
        ++pos_;
        Text(c);
      }
    }
    FlushBytes();
    if (!out_.empty() && out_.back() == u'\n') out_.pop_back();
    return std::move(out_);
  }

 private:
  struct TState {
    bool Skip = false;  // inside a destination without text
    int Uc = 1;         // fallback characters after \uN
  };

  // One character of text; counts against the fallback of a preceding \uN.
  void Text(char16_t c) {
    if (state_.Skip) return;
    if (fallback_ > 0) {
      --fallback_;
      return;
    }
    FlushBytes();
    out_.push_back(c);
  }

  void Byte(uint8_t b) {
    if (state_.Skip) return;
    if (fallback_ > 0) {
      --fallback_;
      return;
    }
    bytes_.push_back(b);
  }

  void FlushBytes() {
    if (bytes_.empty()) return;
    out_ += DecodeWindows1252(bytes_);
    bytes_.clear();
  }

  void ReadControl() {
    ++pos_;  // the backslash
    if (pos_ >= in_.size()) return;
    const char16_t c = in_[pos_];
    if (IsLetter(c)) {
      ReadWord();
      return;
    }
    ++pos_;
    switch (c) {
      case u'\\':
      case u'{':
      case u'}':
        Text(c);
        break;
      case u'\'': {
        const int hi = pos_ < in_.size() ? HexValue(in_[pos_]) : -1;
        const int lo = pos_ + 1 < in_.size() ? HexValue(in_[pos_ + 1]) : -1;
        if (hi < 0 || lo < 0) {
          if (hi >= 0) ++pos_;  // a cut escape shows nothing
          break;
        }
        pos_ += 2;
        Byte(static_cast<uint8_t>(hi * 16 + lo));
        break;
      }
      case u'*':
        state_.Skip = true;  // an ignorable destination: none holds text we show
        break;
      case u'~':
        Text(0x00A0);
        break;
      case u'_':
        Text(0x2011);
        break;
      case u'\r':
      case u'\n':
        Text(u'\n');  // a backslash before a source line break is \par
        break;
      default:
        break;  // optional hyphen, index entries and other symbols show nothing
    }
  }

  void ReadWord() {
    const size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_]) && pos_ - start < kMaxWordLength) ++pos_;
    const std::u16string_view word = in_.substr(start, pos_ - start);
    bool has_param = false;
    bool negative = false;
    int64_t param = 0;
    if (pos_ < in_.size() && in_[pos_] == u'-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    const size_t digits = pos_;
    while (pos_ < in_.size() && IsDigit(in_[pos_]) && pos_ - digits < kMaxParamDigits) {
      param = param * 10 + (in_[pos_] - u'0');
      ++pos_;
    }
    has_param = pos_ > digits;
    if (negative) param = -param;
    if (pos_ < in_.size() && in_[pos_] == u' ') ++pos_;  // the delimiter belongs to the word
    Word(word, has_param, param);
  }

  void Word(std::u16string_view word, bool has_param, int64_t param) {
    if (word == u"bin") {
      // Binary data: skipped whatever the state, as it may hold braces and backslashes.
      const int64_t count = has_param && param > 0 ? param : 0;
      const size_t left = in_.size() - pos_;
      pos_ += static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
      return;
    }
    if (state_.Skip) return;
    if (word == u"uc") {
      state_.Uc = has_param && param >= 0 ? static_cast<int>(param) : 1;
      return;
    }
    if (fallback_ > 0) {
      --fallback_;  // a control word in a fallback counts as one character
      return;
    }
    if (word == u"u") {
      if (!has_param) return;
      Text(static_cast<char16_t>(param < 0 ? param + 65536 : param));
      fallback_ = state_.Uc;
      return;
    }
    for (std::u16string_view destination : kSkippedDestinations) {
      if (word == destination) {
        state_.Skip = true;
        return;
      }
    }
    for (const TSymbolWord& symbol : kSymbolWords) {
      if (word == symbol.Word) {
        Text(symbol.Char);
        return;
      }
    }
  }

  std::u16string_view in_;
  size_t pos_ = 0;
  TState state_;
  std::vector<TState> stack_;
  int fallback_ = 0;            // fallback characters still to skip after \uN
  std::vector<uint8_t> bytes_;  // \'hh bytes not yet decoded
  std::u16string out_;
};

}  // namespace

bool IsRtfText(std::u16string_view text) { return text.starts_with(u"{\\rtf"); }

std::u16string RtfToText(std::u16string_view rtf) { return TRtfReader(rtf).Read(); }

}  // namespace quarvel
