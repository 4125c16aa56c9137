#include "cli/copy.h"

#include <memory>

#include "common/stream.h"
#include "xls/records/record_pool.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel::cli {

namespace {

std::vector<uint8_t> SaveAndRelease(std::shared_ptr<TWorkbook> workbook,
                                    const std::vector<uint8_t>& other_streams) {
  std::vector<uint8_t> bytes = SaveWorkbook(*workbook, other_streams);
  // Freed on the thread kept for that, while the copy is written.
  ReleaseInBackground([workbook = std::move(workbook)]() mutable { workbook.reset(); });
  return bytes;
}

}  // namespace

std::vector<uint8_t> CopyWorkbook(TStream& source) {
  std::vector<uint8_t> other_streams;
  std::shared_ptr<TWorkbook> workbook = LoadWorkbook(source, other_streams);
  return SaveAndRelease(std::move(workbook), other_streams);
}

void CopyWorkbookFile(const std::string& in_path, const std::string& out_path) {
  const TWorkbookLock lock(out_path);
  std::vector<uint8_t> other_streams;
  std::shared_ptr<TWorkbook> workbook;
  {
    TFileStream in(in_path, TFileStream::Mode::kRead);
    NameFileInErrors(in_path, [&] { workbook = LoadWorkbook(in, other_streams); });
  }
  WriteFileAtomically(out_path, SaveAndRelease(std::move(workbook), other_streams));
}

}  // namespace quarvel::cli
