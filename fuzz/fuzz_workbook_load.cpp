// A compound document from untrusted bytes, loaded whole into the workbook model (globals and
// every sheet), as `quarvel-cli copy` and opening a file do.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/stream.h"
#include "fuzz_util.h"
#include "xls/sheets/workbook_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quarvel::fuzz::RunRefusingQuietly([&] {
    quarvel::TMemoryStream source(std::vector<uint8_t>(data, data + size));
    std::vector<uint8_t> other_streams;
    std::unique_ptr<quarvel::TWorkbook> workbook = quarvel::LoadWorkbook(source, other_streams);
  });
  return 0;
}
