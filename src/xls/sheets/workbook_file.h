#pragma once

// Whole workbooks in compound documents: the model read from a document's workbook stream, and
// written into a new document that keeps the document's other streams; and the messages that
// name a workbook file the engine cannot read.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/stream.h"
#include "xls/sheets/workbook.h"

namespace quarvel {

class TOle2File;

/// Opens the compound document at the current position of `source`. Input that is no compound
/// document fails with ERefusedFile: OldVersion when it starts with the BOF record of an Excel
/// 2.x to 5.0/95 file (the worksheets of Excel 2.x to 4.0 were plain record files), else
/// NotCompoundDocument.
std::unique_ptr<TOle2File> OpenWorkbookDocument(TStream& source);

/// Loads the workbook of the compound document at the current position of `source`: its
/// "Workbook" stream (any case), else its "Book" stream; `other_streams` receives the rest of
/// the document (every other stream and the directory), kept for SaveWorkbook.
std::unique_ptr<TWorkbook> LoadWorkbook(TStream& source, std::vector<uint8_t>& other_streams);

/// Writes `workbook` to `out` as the workbook stream of a new compound document made from
/// `other_streams`, under the name the stream had there. The records go straight into the
/// document being written.
void SaveWorkbook(TWorkbook& workbook, const std::vector<uint8_t>& other_streams, TStream& out,
                  bool needs_recalc = false);

/// The same, returning the new document's bytes.
std::vector<uint8_t> SaveWorkbook(TWorkbook& workbook, const std::vector<uint8_t>& other_streams,
                                  bool needs_recalc = false);

/// The message for the workbook file `path` that the engine refuses as `refused` says: what the
/// file is, and why it cannot be read.
std::string RefusedFileMessage(const std::string& path, const ERefusedFile& refused);

/// Runs `read`, which reads the workbook file `path` (opened already). An engine error on the
/// way is raised again with a text that names the file: ERefusedFile with RefusedFileMessage,
/// any other with "The file ... cannot be read: " and its own text, unless that names the file
/// already.
void NameFileInErrors(const std::string& path, const std::function<void()>& read);

}  // namespace quarvel
