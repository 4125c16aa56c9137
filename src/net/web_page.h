#pragma once

// Telling a web page from the table a data link is to answer with: a server that wants a login,
// or shows an error page with status 200, sends HTML.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarvel {

/// Whether an answer is a web page: its Content-Type is text/html or application/xhtml+xml (any
/// parameters, any case), or its text starts, after a byte-order mark, white space, an XML
/// declaration and comments, with "<!DOCTYPE html" or "<html" in any case.
bool IsWebPage(std::string_view content_type, std::span<const uint8_t> body);

/// The text of a page's <title> element: entities decoded, white space and control characters
/// collapsed to single spaces, trimmed, and cut to kMaxWebPageTitle characters with "…"; empty
/// when the page's start holds no title.
std::string WebPageTitle(std::span<const uint8_t> body);

/// The most characters of a title quoted in a message.
inline constexpr size_t kMaxWebPageTitle = 80;

}  // namespace quarvel
