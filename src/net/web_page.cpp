#include "net/web_page.h"

#include <cstdlib>

#include "common/text_decode.h"
#include "common/utf.h"

namespace quarvel {
namespace {

// How much of the body is looked at: a page's start and its head, not the whole answer.
constexpr size_t kSniffBytes = 1024;
constexpr size_t kTitleSearchBytes = 64 * 1024;

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool IsSpace(char16_t c) { return c <= u' ' || c == 0x7F || c == 0xA0; }

// Whether `text` starts with the ASCII `word`, in any case.
bool StartsWithWord(std::u16string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[i]) != static_cast<char16_t>(word[i])) return false;
  }
  return true;
}

// Where `word` (lower-case ASCII) first occurs in `text` from `from`, in any case.
size_t FindWord(std::u16string_view text, std::string_view word, size_t from = 0) {
  for (size_t i = from; i + word.size() <= text.size(); ++i) {
    if (StartsWithWord(text.substr(i), word)) return i;
  }
  return std::u16string_view::npos;
}

// A tag name ends at white space, ">", "/" or the end of what was read.
bool EndsName(std::u16string_view text, size_t at) {
  return at >= text.size() || IsSpace(text[at]) || text[at] == u'>' || text[at] == u'/';
}

// The first `limit` bytes of `bytes`, not cutting a character in two: a UTF-16 text keeps an even
// count, a UTF-8 one drops a sequence the cut would split (else the whole prefix would no longer
// read as UTF-8).
std::u16string DecodedStart(std::span<const uint8_t> bytes, size_t limit) {
  if (bytes.size() <= limit) return DecodeText(bytes, TNulRule::LeftOut);
  const bool utf16 = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                           (bytes[0] == 0xFE && bytes[1] == 0xFF));
  size_t end = utf16 ? limit & ~size_t{1} : limit;
  if (!utf16) {
    size_t back = end;
    while (back > 0 && end - back < 4 && (bytes[back - 1] & 0xC0) == 0x80) --back;
    if (back > 0 && bytes[back - 1] >= 0xC0) {
      const uint8_t lead = bytes[back - 1];
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (back - 1 + length > end) end = back - 1;
    }
  }
  return DecodeText(bytes.first(end), TNulRule::LeftOut);
}

size_t SkipSpace(std::u16string_view text, size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

// The character an entity ("amp", "#39", "#x2019") stands for; none for others.
std::u16string Entity(std::u16string_view name) {
  static constexpr struct {
    std::string_view name;
    char16_t value;
  } kNamed[] = {{"amp", u'&'},  {"lt", u'<'},    {"gt", u'>'},
                {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u' '}};
  for (const auto& named : kNamed) {
    if (name.size() == named.name.size() && StartsWithWord(name, named.name)) {
      return std::u16string(1, named.value);
    }
  }
  if (name.size() < 2 || name[0] != u'#') return {};
  const bool hex = name[1] == u'x' || name[1] == u'X';
  const std::string digits = Utf16ToUtf8(name.substr(hex ? 2 : 1));
  if (digits.empty() || digits.size() > 7) return {};
  char* end = nullptr;
  const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
  if (*end != '\0' || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return {};
  }
  if (code < 0x10000) return std::u16string(1, static_cast<char16_t>(code));
  const unsigned long rest = code - 0x10000;
  return {static_cast<char16_t>(0xD800 + (rest >> 10)),
          static_cast<char16_t>(0xDC00 + (rest & 0x3FF))};
}

}  // namespace

bool IsWebPage(std::string_view content_type, std::span<const uint8_t> body) {
  // The media type is what comes before the parameters ("text/html; charset=utf-8").
  std::u16string type = WidenLatin1(content_type.substr(0, content_type.find(';')));
  while (!type.empty() && IsSpace(type.back())) type.pop_back();
  const std::u16string_view media = std::u16string_view(type).substr(SkipSpace(type, 0));
  for (const std::string_view html : {"text/html", "application/xhtml+xml"}) {
    if (media.size() == html.size() && StartsWithWord(media, html)) return true;
  }

  const std::u16string text = DecodedStart(body, kSniffBytes);
  const std::u16string_view view(text);
  size_t at = SkipSpace(view, 0);
  // An XML declaration and comments may come before the document type.
  for (;;) {
    if (StartsWithWord(view.substr(at), "<?xml")) {
      const size_t end = view.find(u"?>", at);
      if (end == std::u16string_view::npos) return false;
      at = SkipSpace(view, end + 2);
    } else if (StartsWithWord(view.substr(at), "<!--")) {
      const size_t end = view.find(u"-->", at + 4);
      if (end == std::u16string_view::npos) return false;
      at = SkipSpace(view, end + 3);
    } else {
      break;
    }
  }
  const std::u16string_view start = view.substr(at);
  if (StartsWithWord(start, "<html")) return EndsName(start, 5);
  if (StartsWithWord(start, "<!doctype")) {
    const size_t name = SkipSpace(start, 9);
    return name > 9 && StartsWithWord(start.substr(name), "html") && EndsName(start, name + 4);
  }
  return false;
}

std::string WebPageTitle(std::span<const uint8_t> body) {
  const std::u16string text = DecodedStart(body, kTitleSearchBytes);
  const std::u16string_view view(text);
  size_t open = 0;
  for (;;) {
    open = FindWord(view, "<title", open);
    if (open == std::u16string_view::npos) return {};
    if (EndsName(view, open + 6)) break;
    open += 6;  // "<titles>" is another element
  }
  const size_t content = view.find(u'>', open);
  if (content == std::u16string_view::npos) return {};
  const size_t close = FindWord(view, "</title", content + 1);
  const std::u16string_view raw = view.substr(
      content + 1, (close == std::u16string_view::npos ? view.size() : close) - content - 1);

  // Entities decoded and every run of white space or control characters made one space.
  std::u16string title;
  bool space = false;
  auto append = [&](std::u16string_view part) {
    for (const char16_t c : part) {
      if (IsSpace(c)) {
        space = !title.empty();
        continue;
      }
      if (space) title.push_back(u' ');
      space = false;
      title.push_back(c);
    }
  };
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == u'&') {
      const size_t semicolon = raw.find(u';', i + 1);
      if (semicolon != std::u16string_view::npos && semicolon - i <= 10) {
        const std::u16string value = Entity(raw.substr(i + 1, semicolon - i - 1));
        if (!value.empty()) {
          append(value);
          i = semicolon + 1;
          continue;
        }
      }
    }
    append(raw.substr(i, 1));
    ++i;
  }

  // Cut by characters, never inside a surrogate pair.
  size_t units = 0;
  size_t characters = 0;
  while (units < title.size() && characters < kMaxWebPageTitle) {
    units += (title[units] >= 0xD800 && title[units] <= 0xDBFF && units + 1 < title.size()) ? 2 : 1;
    ++characters;
  }
  if (units < title.size()) {
    title.resize(units);
    while (!title.empty() && title.back() == u' ') title.pop_back();
    title += u'…';
  }
  return Utf16ToUtf8(title);
}

}  // namespace quarvel
