/*
 * Copies a workbook by loading it whole into the model and saving it again. Streams of the
 * compound document other than the workbook are collected by LoadWorkbook and handed back to
 * SaveWorkbook unchanged. The file variant holds a lock on the output path for the whole copy. It
 * also names the input file in any load error.
 */
#include "cli/copy.h"

#include <memory>

#include "common/stream.h"
#include "xls/sheets/workbook_file.h"

namespace quarvel::cli {

namespace {

// The copy's bytes; the model goes before they are written, with its records' arena at once.
std::vector<uint8_t> SaveAndRelease(std::unique_ptr<TWorkbook> workbook,
                                    const std::vector<uint8_t>& other_streams) {
  return SaveWorkbook(*workbook, other_streams);
}

}  // namespace

std::vector<uint8_t> CopyWorkbook(TStream& source) {
  std::vector<uint8_t> other_streams;
  std::unique_ptr<TWorkbook> workbook = LoadWorkbook(source, other_streams);
  return SaveAndRelease(std::move(workbook), other_streams);
}

void CopyWorkbookFile(const std::string& in_path, const std::string& out_path) {
  // Taken before the input is read and held until the output has been written.
  const TWorkbookLock lock(out_path);
  std::vector<uint8_t> other_streams;
  std::unique_ptr<TWorkbook> workbook;
  {
    TFileStream in(in_path, TFileStream::Mode::kRead);
    NameFileInErrors(in_path, [&] { workbook = LoadWorkbook(in, other_streams); });
  }
  WriteFileAtomically(out_path, SaveAndRelease(std::move(workbook), other_streams));
}

}  // namespace quarvel::cli
