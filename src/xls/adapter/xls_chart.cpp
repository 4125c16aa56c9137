#include "xls/adapter/xls_chart.h"

#include "xls/adapter/xls_file.h"
#include "xls/sheets/workbook.h"

namespace quarvel {

int AddLineChartSheet(TXLSFile& file, TLineChartSource source, std::u16string_view name) {
  const int data_sheet = source.DataSheet;
  source.DataSheet -= 1;
  const int index = InsertLineChartSheet(file.Workbook(), source, name);
  if (file.GetActiveSheet() > data_sheet) file.SetActiveSheet(file.GetActiveSheet() + 1);
  file.SetIsFileModified(true);
  return index + 1;
}

}  // namespace quarvel
