#pragma once

// Chart sheets through the adapter's 1-based sheet numbers.

#include <string_view>

#include "xls/sheets/chart_sheet.h"

namespace quarvel {

class TXLSFile;

/// Inserts a line chart sheet right after sheet `source.DataSheet` (from 1 here) of `file`,
/// named after `name`; returns its sheet number (from 1). The active sheet stays the same.
int AddLineChartSheet(TXLSFile& file, TLineChartSource source, std::u16string_view name);

}  // namespace quarvel
