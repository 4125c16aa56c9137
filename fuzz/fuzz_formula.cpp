// Formula texts (UTF-8) against the globals of a fresh workbook: parsed into tokens, written
// out, and stored as a formula cell the way the export stores "=..." texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/utf.h"
#include "fuzz_util.h"
#include "xls/adapter/xls_file.h"
#include "xls/formula/parse_string.h"
#include "xls/records/workbook_globals.h"
#include "xls/sheets/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text =
      quarvel::Utf8ToUtf16(quarvel::fuzz::AsText(std::span<const uint8_t>(data, size)));
  quarvel::TXLSFile file;
  file.NewFile(2);
  quarvel::fuzz::RunRefusingQuietly([&] {
    quarvel::TParseString parser(text, 0, *file.Workbook().FGlobals);
    parser.Parse();
    std::vector<uint8_t> tokens(static_cast<size_t>(parser.TotalSize()));
    if (parser.CopyToPtr(tokens, 0) != tokens.size()) {
      quarvel::fuzz::FuzzFinding("the tokens written differ from their size", "");
    }
  });
  quarvel::fuzz::RunRefusingQuietly([&] { file.SetCellFormula(1, 1, text); });
  return 0;
}
