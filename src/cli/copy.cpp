#include "cli/copy.h"

#include <memory>

#include "xls/sheets/workbook_file.h"

namespace quarvel::cli {

std::vector<uint8_t> CopyWorkbook(TStream& source) {
  std::vector<uint8_t> other_streams;
  std::unique_ptr<TWorkbook> workbook = LoadWorkbook(source, other_streams);
  return SaveWorkbook(*workbook, other_streams);
}

void CopyWorkbookFile(const std::string& in_path, const std::string& out_path) {
  std::vector<uint8_t> bytes;
  {
    TFileStream in(in_path, TFileStream::Mode::kRead);
    bytes = CopyWorkbook(in);
  }
  WriteFileAtomically(out_path, bytes);
}

}  // namespace quarvel::cli
