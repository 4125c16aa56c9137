#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/stream.h"

namespace quarvel {

class TOle2File;

/// Name of the stream that holds the BIFF8 workbook.
inline constexpr char16_t kWorkbookStreamName[] = u"Workbook";
/// The name Excel 5.0/95 gives it; some BIFF8 writers (Crystal Reports) use it too.
inline constexpr char16_t kBookStreamName[] = u"Book";

/// The workbook stream of a compound document as its directory spells it: "Workbook" in any
/// case, else "Book" in any case; empty when there is neither.
std::u16string FindWorkbookStream(const TOle2File& file);

/// Selects the workbook stream (FindWorkbookStream) and returns its name; fails with
/// ERefusedFile (NoWorkbookStream) when there is none.
std::u16string SelectWorkbookStream(TOle2File& file);

/// The name of the stream a document made of the other streams of a workbook document (as
/// LoadWorkbookDocument and LoadWorkbook keep them) gets its workbook under: the name the
/// stream had, "Workbook" when the document names none.
std::u16string WorkbookStreamToWrite(const TOle2File& file);

/// A compound document taken apart for rewriting: the workbook stream's bytes, and the rest of
/// the document (every other stream, the directory) with an empty workbook stream in it, which
/// keeps the workbook stream's name.
struct TWorkbookDocument {
  std::vector<uint8_t> Workbook;
  std::vector<uint8_t> OtherStreams;
};

/// Reads the workbook stream of the document at the current position of `source` and keeps the
/// rest of the document for saving.
TWorkbookDocument LoadWorkbookDocument(TStream& source);

/// Writes a new document to `out`: the kept streams of `other_streams` with `workbook` as its
/// workbook stream, under the name that stream had.
void SaveWorkbookDocument(const std::vector<uint8_t>& other_streams,
                          std::span<const uint8_t> workbook, TStream& out);

}  // namespace quarvel
