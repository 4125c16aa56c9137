#pragma once

// quarvel-cli copy: a workbook loaded whole into the model and saved again.

#include <cstdint>
#include <string>
#include <vector>

#include "common/stream.h"

namespace quarvel::cli {

/// Loads the workbook of the compound document in `source` into the model and returns the
/// document the engine writes for it: the rest of the source document kept, the workbook
/// stream written from the model under its own name.
std::vector<uint8_t> CopyWorkbook(TStream& source);

/// Copies the workbook at `in_path` to `out_path`, which is written completely or not at all.
/// A file the engine cannot read fails with a message that names it.
void CopyWorkbookFile(const std::string& in_path, const std::string& out_path);

}  // namespace quarvel::cli
