#include "gridexport/text_cleaning.h"

#include <array>

namespace quarvel {
namespace {

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 0x20 : c; }

// Lower case of the letters of the scripts sheet names are usually written in.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 0x20;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;      // Latin-1 capitals
  if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) return c + 0x20;  // Greek capitals
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;                 // Cyrillic capitals
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  return c;
}

bool StartsWithNoCase(std::u16string_view text, size_t pos, std::u16string_view part) {
  if (text.size() - pos < part.size()) return false;
  for (size_t i = 0; i < part.size(); ++i) {
    if (LowerAscii(text[pos + i]) != LowerAscii(part[i])) return false;
  }
  return true;
}

struct TEntity {
  std::u16string_view Name;
  char16_t Char;
};
constexpr std::array<TEntity, 3> kEntities = {{
    {u"&nbsp;", u' '},
    {u"&amp;", u'&'},
    {u"&quot;", u'"'},
}};

}  // namespace

void NormalizeLineBreaks(std::u16string& text) {
  if (text.find(u'\r') == std::u16string::npos) return;
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\r') {
      text[out++] = c;
    } else if (i + 1 >= text.size() || text[i + 1] != u'\n') {
      text[out++] = u'\n';
    }
  }
  text.resize(out);
}

void ReplaceBrTags(std::u16string& text) {
  static constexpr std::u16string_view kBr = u"<br>";
  if (!ContainsNoCase(text, kBr)) return;
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (StartsWithNoCase(text, i, kBr)) {
      out += u"\r\n";
      i += kBr.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  text = std::move(out);
}

std::u16string HtmlToText(std::u16string_view text) {
  std::u16string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == u'<') {
      const size_t close = text.find(u'>', i + 1);
      if (close != std::u16string_view::npos) {
        const std::u16string_view tag = text.substr(i, close + 1 - i);
        if (SameTextNoCase(tag, u"<br>") || SameTextNoCase(tag, u"<hr>")) plain += u"\r\n";
        i = close + 1;
        continue;
      }
    }
    plain.push_back(text[i++]);
  }
  std::u16string out;
  out.reserve(plain.size());
  for (size_t i = 0; i < plain.size();) {
    if (plain[i] == u'&') {
      bool replaced = false;
      for (const TEntity& entity : kEntities) {
        if (StartsWithNoCase(plain, i, entity.Name)) {
          out.push_back(entity.Char);
          i += entity.Name.size();
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    out.push_back(plain[i++]);
  }
  return out;
}

bool ContainsNoCase(std::u16string_view text, std::u16string_view part) {
  if (part.empty()) return true;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (StartsWithNoCase(text, i, part)) return true;
  }
  return false;
}

bool SameTextNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

}  // namespace quarvel
