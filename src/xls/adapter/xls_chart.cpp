#include "xls/adapter/xls_chart.h"

#include "common/error.h"
#include "common/messages.h"
#include "xls/adapter/xls_file.h"
#include "xls/sheets/workbook.h"

namespace quarvel {

int AddLineChartSheet(TXLSFile& file, TLineChartSource source, std::u16string_view name) {
  if (!file.FWorkbook) RaiseError("%s", msg::kArgumentOutOfRange);
  const int data_sheet = source.DataSheet;
  source.DataSheet -= 1;
  const int index = InsertLineChartSheet(*file.FWorkbook, source, name);
  if (file.FActiveSheet > data_sheet) ++file.FActiveSheet;
  file.IsFileModified = true;
  return index + 1;
}

}  // namespace quarvel
