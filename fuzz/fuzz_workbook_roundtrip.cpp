// Load, save, load again. A workbook the engine accepted must save without an error, and what
// it saved must load again. The exceptions are the save refusals the workbook model has for
// files it can load but not write back: sheet sections that do not pair with the BOUNDSHEET
// records, and no visible (or a hidden selected) sheet.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "common/stream.h"
#include "fuzz_util.h"
#include "xls/adapter/xls_file.h"
#include "xls/records/workbook_globals.h"
#include "xls/sheets/workbook.h"

namespace {

bool IsSaveRefusalByDesign(const quarvel::TXLSFile& file, std::string_view message) {
  namespace msg = quarvel::msg;
  const bool unpaired_sheets =
      file.Workbook().FGlobals->GetSheetCount() != file.Workbook().SheetCount();
  if (unpaired_sheets && message == msg::kExcelFileInvalid) return true;
  return message == msg::kNoVisibleSheets || message == msg::kSelectVisibleSheet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quarvel::EQuarvelError;
  quarvel::TXLSFile file;
  const bool loaded = quarvel::fuzz::RunRefusingQuietly([&] {
    quarvel::TMemoryStream source(std::vector<uint8_t>(data, data + size));
    file.LoadFromStream(source);
  });
  if (!loaded) return 0;

  quarvel::TMemoryStream saved;
  try {
    file.Save(saved);
  } catch (const EQuarvelError& e) {
    if (IsSaveRefusalByDesign(file, e.what())) return 0;
    quarvel::fuzz::FuzzFinding("saving a loaded workbook failed", e.what());
  }
  quarvel::TXLSFile again;
  try {
    quarvel::TMemoryStream source(saved.TakeBytes());
    again.LoadFromStream(source);
  } catch (const EQuarvelError& e) {
    quarvel::fuzz::FuzzFinding("a saved workbook does not load again", e.what());
  }
  if (again.SheetCount() != file.SheetCount()) {
    quarvel::fuzz::FuzzFinding("the sheet count changed in a round trip", "");
  }
  return 0;
}
