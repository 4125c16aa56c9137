#include "cli/copy.h"

#include <memory>

#include "xls/records/record_pool.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel::cli {

std::vector<uint8_t> CopyWorkbook(TStream& source) {
  std::vector<uint8_t> other_streams;
  std::shared_ptr<TWorkbook> workbook = LoadWorkbook(source, other_streams);
  std::vector<uint8_t> bytes = SaveWorkbook(*workbook, other_streams);
  // Freed on the thread kept for that, while the copy is written.
  ReleaseInBackground([workbook = std::move(workbook)]() mutable { workbook.reset(); });
  return bytes;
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
