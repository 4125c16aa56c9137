#pragma once

// Whole workbooks in compound documents: the model read from a document's "Workbook" stream,
// and written into a new document that keeps the document's other streams.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/stream.h"
#include "xls/sheets/workbook.h"

namespace quarvel {

/// Loads the workbook of the compound document at the current position of `source`;
/// `other_streams` receives the rest of the document (every other stream and the directory),
/// kept for SaveWorkbook.
std::unique_ptr<TWorkbook> LoadWorkbook(TStream& source, std::vector<uint8_t>& other_streams);

/// Writes `workbook` to `out` as the "Workbook" stream of a new compound document made from
/// `other_streams`. The records go straight into the document being written.
void SaveWorkbook(TWorkbook& workbook, const std::vector<uint8_t>& other_streams, TStream& out,
                  bool needs_recalc = false);

/// The same, returning the new document's bytes.
std::vector<uint8_t> SaveWorkbook(TWorkbook& workbook, const std::vector<uint8_t>& other_streams,
                                  bool needs_recalc = false);

}  // namespace quarvel
