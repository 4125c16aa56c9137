#include "common/message_excerpt.h"

#include "common/utf.h"

namespace quarvel {

namespace {
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026 in UTF-8
}  // namespace

std::string MessageExcerpt(std::u16string_view text) {
  if (text.size() <= kMessageExcerptLength) return Utf16ToUtf8(text);
  size_t cut = kMessageExcerptLength;
  if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // a pair's first half
  return Utf16ToUtf8(text.substr(0, cut)).append(kEllipsis);
}

std::string MessageExcerpt(std::string_view utf8) {
  size_t characters = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // A character starts at every byte that is not a continuation byte (10xxxxxx).
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (characters++ == kMessageExcerptLength)
      return std::string(utf8.substr(0, i)).append(kEllipsis);
  }
  return std::string(utf8);
}

}  // namespace quarvel
