#pragma once

// Decoding of the text files the program reads (the downloaded CSV data, links.ini).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarvel {

/// What a NUL character does to a text: ends it (the link list), or is left out while the rest
/// is read (the CSV reader).
enum class TNulRule { EndsText, LeftOut };

/// Decodes a text file's bytes. A byte-order mark selects UTF-8 (EF BB BF), UTF-16 LE (FF FE) or
/// UTF-16 BE (FE FF) and is dropped; without one the bytes are UTF-8 when they are valid UTF-8,
/// else Windows-1252. Invalid sequences after a UTF-8 mark become U+FFFD. A NUL character ends the
/// text or is left out, as `nul` says; an odd last byte of UTF-16 is ignored.
std::u16string DecodeText(std::span<const uint8_t> bytes, TNulRule nul = TNulRule::EndsText);

/// The encodings a text may be decoded in pieces with: valid UTF-8 (marked or not) and
/// Windows-1252. Other: UTF-16 or marked UTF-8 with bad sequences, read with DecodeText only.
enum class TTextEncoding { Utf8, Windows1252, Other };

/// DecodeText's choice for a file's bytes and, for Utf8 and Windows1252, the bytes it decodes
/// (without the mark, up to the first NUL).
struct TTextBytes {
  TTextEncoding encoding = TTextEncoding::Other;
  std::span<const uint8_t> body;
};

/// Chooses the encoding as DecodeText does.
TTextBytes ClassifyText(std::span<const uint8_t> bytes);

/// ClassifyText for DecodeText with TNulRule::LeftOut: the body is the bytes after the mark with
/// every NUL left out, copied into `storage` when there is one (else `storage` stays untouched).
TTextBytes ClassifyTextWithoutNul(std::span<const uint8_t> bytes, std::vector<uint8_t>& storage);

/// The UTF-16 text of `piece`, a part of a Utf8 or Windows1252 body that splits no UTF-8 sequence
/// (no cut next to an ASCII byte does), in a string of no more capacity than it needs.
std::u16string DecodePiece(TTextEncoding encoding, std::span<const uint8_t> piece);

/// The number of UTF-16 code units `piece` (as for DecodePiece) decodes to.
size_t Utf16Length(TTextEncoding encoding, std::span<const uint8_t> piece);

/// The number of leading bytes of `piece` (as for DecodePiece) that decode to `units` UTF-16 code
/// units, or all of them if it is shorter. A character of two units that the count would split is
/// taken whole.
size_t BytesForUtf16Units(TTextEncoding encoding, std::span<const uint8_t> piece, size_t units);

/// Windows-1252 to UTF-16 (the five unassigned bytes keep their value as code point).
std::u16string DecodeWindows1252(std::span<const uint8_t> bytes);

}  // namespace quarvel
