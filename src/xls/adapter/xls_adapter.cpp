#include "xls/adapter/xls_adapter.h"

#include "xls/adapter/xls_file.h"

namespace quarvel {

std::unique_ptr<TXLSFile> TXLSAdapter::GetWorkbook() {
  return std::make_unique<TXLSFile>(this, FAllowOverwritingFiles);
}

}  // namespace quarvel
