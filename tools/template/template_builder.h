#pragma once

// Builds the empty workbook the engine embeds: a compound document holding a BIFF8
// "Workbook" stream (globals plus one empty sheet) and the two property-set streams.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarvel::tools {

/// Size of the template: a 512-byte header and 26 sectors of 512 bytes.
inline constexpr size_t kEmptyWorkbookTemplateSize = 13824;
/// Size of each of the template's three streams.
inline constexpr size_t kTemplateStreamSize = 4096;

/// The "Workbook" stream: the globals and the sheet "Sheet1", zero-padded to 4096 bytes.
std::vector<uint8_t> BuildWorkbookStream();
/// The "\x05SummaryInformation" property-set stream, zero-padded to 4096 bytes.
std::vector<uint8_t> BuildSummaryInformation();
/// The "\x05DocumentSummaryInformation" property-set stream, zero-padded to 4096 bytes.
std::vector<uint8_t> BuildDocumentSummaryInformation();
/// The whole template, byte for byte.
std::vector<uint8_t> BuildEmptyWorkbookTemplate();

}  // namespace quarvel::tools
