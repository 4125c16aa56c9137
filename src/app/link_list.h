#pragma once

// The link list: links.ini, one data link per line ("name|URL template[|data locale]"), and the
// field splitting that reads its lines. A line starting with "#" or ";" is a comment.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

/// The separator of the fields of a links.ini line.
inline constexpr char16_t kLinkSeparator = u'|';

/// Field `Index` (from 1) of `Text` split at `Delimiter`; a missing field is empty. Nothing is
/// trimmed and delimiters never appear in the result.
std::u16string ExtractField(std::u16string_view Text, uint8_t Index, char16_t Delimiter);

/// Cuts a text into lines at CR, LF and CR LF. A line end at the very end adds no line; an
/// empty line in the middle is kept; a NUL is left out.
std::vector<std::u16string> SplitLines(std::u16string_view text);

/// Whether a line of the link file is a comment: its first character is "#" or ";".
bool IsLinkComment(std::u16string_view line);

/// The lines of the link file `path`, decoded by its byte-order mark (else UTF-8 or
/// Windows-1252), without its comment lines and NUL characters. A missing or unreadable file raises
/// an error naming its full path and the system's reason.
std::vector<std::u16string> LoadLinkList(const std::string& path);

/// LoadLinkList on the bytes of a link file already in memory.
std::vector<std::u16string> LoadLinkListFromBytes(std::span<const uint8_t> bytes);

}  // namespace quarvel
