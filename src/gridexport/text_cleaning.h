#pragma once

// Cell text clean-up before a text goes into a workbook cell: line breaks and HTML markup.

#include <string>
#include <string_view>

namespace quarvel {

/// Line breaks as the workbook keeps them: CR LF becomes LF, any other CR becomes LF.
void NormalizeLineBreaks(std::u16string& text);

/// Every "<br>" (any case) becomes CR LF.
void ReplaceBrTags(std::u16string& text);

/// Plain text of HTML markup: "<BR>" and "<HR>" (any case) become CR LF, every other tag from
/// "<" to the next ">" goes (a "<" without a ">" after it stays), then "&nbsp;", "&amp;" and
/// "&quot;" (any case) become a blank, "&" and a double quote.
std::u16string HtmlToText(std::u16string_view text);

/// True when `text` holds `part`, ASCII letters compared without case.
bool ContainsNoCase(std::u16string_view text, std::u16string_view part);

/// `a` and `b` equal apart from the case of their letters (Basic Latin, Latin-1, Greek and
/// Cyrillic letters).
bool SameTextNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace quarvel
