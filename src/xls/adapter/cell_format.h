#pragma once

// The cell format description (TXlsFormat, TXlsFont, borders, fill) as the adapter's users see
// it: the exporter builds these and the adapter turns them into the workbook's XF records.

#include "xls/records/xls_format.h"
