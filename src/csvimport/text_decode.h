#pragma once

// Decoding of the text files the program reads (the downloaded CSV data, links.ini).

#include <cstdint>
#include <span>
#include <string>

namespace quarvel {

/// Decodes a text file's bytes. A byte-order mark selects UTF-8 (EF BB BF), UTF-16 LE (FF FE) or
/// UTF-16 BE (FE FF) and is dropped; without one the bytes are UTF-8 when they are valid UTF-8,
/// else Windows-1252. Invalid sequences after a UTF-8 mark become U+FFFD. A NUL character ends the
/// text; an odd last byte of UTF-16 is ignored.
std::u16string DecodeText(std::span<const uint8_t> bytes);

/// Windows-1252 to UTF-16 (the five unassigned bytes keep their value as code point).
std::u16string DecodeWindows1252(std::span<const uint8_t> bytes);

}  // namespace quarvel
