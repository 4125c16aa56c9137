#pragma once

// quarvel-cli dump: what the record layer reads from a workbook, as JSON.

#include <nlohmann/json.hpp>
#include <string>

#include "common/stream.h"

namespace quarvel::cli {

/// Reads the workbook stream ("Workbook", else "Book") of the compound document in `file` with
/// the record factory and describes its globals (sheets, fonts, number formats, cell formats,
/// palette, shared strings) and, with `with_records`, every record of the stream.
nlohmann::ordered_json DumpWorkbook(TStream& file, bool with_records);

/// The same for the file at `path`; a file the engine cannot read fails with a message that names
/// it.
nlohmann::ordered_json DumpWorkbookFile(const std::string& path, bool with_records);

/// The record's name in the file format documentation, or null when it is not in our table.
const char* RecordName(uint16_t id);

}  // namespace quarvel::cli
