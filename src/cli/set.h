#pragma once
// quarvel-cli set: stores typed texts and formulas into cells of a workbook file.

#include <string>
#include <vector>

#include "xls/adapter/locale_settings.h"

namespace quarvel::cli {

/// Opens `path` (a new workbook from the template when it does not exist), makes sheet `sheet`
/// active (the first sheet when empty), stores each "REF=TEXT" assignment as the grid export
/// would with the user's `locale` and saves the file again. A formula the parser refuses fails
/// with a message that names its sheet, cell and file.
void SetCellsInFile(const std::string& path, const std::string& sheet,
                    const std::vector<std::string>& assignments, const TLocaleSettings& locale);

}  // namespace quarvel::cli
