#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/stream.h"

namespace quarvel {

/// Name of the stream that holds the BIFF8 workbook.
inline constexpr char16_t kWorkbookStreamName[] = u"Workbook";

/// A compound document taken apart for rewriting: the workbook stream's bytes, and the rest of
/// the document (every other stream, the directory) with an empty workbook stream in it.
struct TWorkbookDocument {
  std::vector<uint8_t> Workbook;
  std::vector<uint8_t> OtherStreams;
};

/// Reads the "Workbook" stream of the document at the current position of `source` and keeps the
/// rest of the document for saving.
TWorkbookDocument LoadWorkbookDocument(TStream& source);

/// Writes a new document to `out`: the kept streams of `other_streams` with `workbook` as its
/// "Workbook" stream.
void SaveWorkbookDocument(const std::vector<uint8_t>& other_streams,
                          std::span<const uint8_t> workbook, TStream& out);

}  // namespace quarvel
