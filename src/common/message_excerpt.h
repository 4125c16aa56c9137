#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarvel {

/// Characters of a user's text (a formula, an argument, a name) a message quotes at most.
inline constexpr size_t kMessageExcerptLength = 100;

/// A user's text as a message quotes it, in UTF-8: whole up to kMessageExcerptLength characters,
/// else that many followed by "…", never splitting a character.
std::string MessageExcerpt(std::u16string_view text);
/// The same for a UTF-8 text (characters counted as code points).
std::string MessageExcerpt(std::string_view utf8);

}  // namespace quarvel
