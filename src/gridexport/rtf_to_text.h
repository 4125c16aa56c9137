#pragma once

// Plain text of a rich-text (RTF) cell, as the export writes it when raw RTF is not wanted.

#include <string>
#include <string_view>

namespace quarvel {

/// The text an RTF document shows: control words are dropped, \par and \line become LF, \tab a
/// tab, \'hh escapes are Windows-1252 bytes, \uN is code unit N (its \ucN fallback characters
/// skipped), and groups that hold no text (font, colour and style tables, document information,
/// pictures, ignorable {\*...} destinations) are skipped. A last paragraph mark adds no line.
/// Text after the document's closing brace is ignored; unbalanced input ends where it ends.
std::u16string RtfToText(std::u16string_view rtf);

/// True when `text` starts with "{\rtf".
bool IsRtfText(std::u16string_view text);

}  // namespace quarvel
