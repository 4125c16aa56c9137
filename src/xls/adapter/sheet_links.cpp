/*
 * Keeps the ties between sheets in the workbook itself. MarkContinuation stores a hidden
 * sheet-level name whose formula points at A1 of the continued sheet, and ContinuedSheet reads
 * that name's 3-D reference back through the workbook's reference table. ChartDataSheet follows
 * the references in a chart sheet's BRAI records to the one sheet they all name, and DeleteSheet
 * removes a sheet and moves the active sheet to match. Callers number sheets from 1 while the
 * workbook's lists count from 0, so each function shifts by one.
 */
#include "xls/adapter/sheet_links.h"

#include <cstdint>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "xls/adapter/defined_name.h"
#include "xls/adapter/xls_file.h"
#include "xls/records/references.h"
#include "xls/records/workbook_globals.h"
#include "xls/sheets/workbook.h"

namespace quarvel {
namespace {

constexpr int32_t kNameHidden = 0x0001;   // NAME: fHidden
constexpr uint16_t kBraiRecord = 0x1051;  // BRAI: a series' name, values or categories
constexpr size_t kBraiFormulaPos = 8;     // id, rt, flags, ifmt, cce, then the formula
// ptgRef3d in its reference, value and array classes.
constexpr uint8_t kPtgRef3d = 0x3A;
constexpr uint8_t kPtgRef3dV = 0x5A;
constexpr uint8_t kPtgRef3dA = 0x7A;

// A sheet name as a formula writes it: quoted, with its quotes doubled.
std::u16string QuotedSheetName(std::u16string_view name) {
  std::u16string quoted = u"'";
  for (char16_t c : name) {
    if (c == u'\'') quoted.push_back(u'\'');
    quoted.push_back(c);
  }
  return quoted + u"'";
}

}  // namespace

// The continued sheet's name is only read through the active sheet, so the active sheet is
// switched and restored before the name is added.
void MarkContinuation(TXLSFile& file, int sheet, int continued) {
  const int active = file.GetActiveSheet();
  file.SetActiveSheet(continued);
  const std::u16string formula = u"=" + QuotedSheetName(file.GetActiveSheetName()) + u"!$A$1";
  file.SetActiveSheet(active);
  file.AddRange(TXlsNamedRange{std::u16string(kContinuationName), formula, kNameHidden, sheet});
}

int ContinuedSheet(const TXLSFile& file, int sheet) {
  const TWorkbookGlobals& globals = *file.Workbook().FGlobals;
  for (size_t i = 0; i < globals.FNames.Count(); ++i) {
    TNameRecord& name = *globals.FNames[i];
    if (name.Itab() != sheet || name.IsBuiltIn() || name.Name() != kContinuationName) continue;
    const std::span<const uint8_t> tokens = name.Formula();
    // A ptgRef3d with its two-byte reference index, row and column takes seven bytes; anything
    // shorter or of another token gives 0.
    if (tokens.size() < 7) return 0;
    if (tokens[0] != kPtgRef3d && tokens[0] != kPtgRef3dV && tokens[0] != kPtgRef3dA) return 0;
    const int target = globals.FReferences.GetSheet(get_u16(tokens, 1));
    // A negative sheet index or a reference to the name's own sheet gives 0.
    return target >= 0 && target != sheet - 1 ? target + 1 : 0;
  }
  return 0;
}

int ChartDataSheet(const TXLSFile& file, int sheet) {
  const TWorkbook& book = file.Workbook();
  if (sheet < 1 || static_cast<size_t>(sheet) > book.SheetCount()) return 0;
  const auto* chart = dynamic_cast<const TXlsChart*>(book.FSheets[static_cast<size_t>(sheet - 1)]);
  if (chart == nullptr) return 0;
  const TReferences& references = book.FGlobals->FReferences;
  int data_sheet = -1;
  bool one_sheet = true;
  // The loop stops as soon as a second sheet, an unresolved reference or an unknown token is seen.
  for (size_t i = 0; i < chart->FSheetRecords.Count() && one_sheet; ++i) {
    const TBaseRecord& record = *chart->FSheetRecords[i];
    if (record.Id != kBraiRecord || record.Data.size() <= kBraiFormulaPos) continue;
    const std::span<const uint8_t> tokens(record.Data.data() + kBraiFormulaPos,
                                          record.Data.size() - kBraiFormulaPos);
    const bool known = ForEachSheetReference(tokens, [&](size_t at) {
      // A reference index cut off by the end of the formula counts as unresolved.
      const int target = at + 2 <= tokens.size() ? references.GetSheet(get_u16(tokens, at)) : -1;
      if (target < 0 || (data_sheet >= 0 && target != data_sheet)) one_sheet = false;
      data_sheet = target;
    });
    if (!known) one_sheet = false;
  }
  return one_sheet && data_sheet >= 0 ? data_sheet + 1 : 0;
}

void DeleteSheet(TXLSFile& file, int sheet) {
  const int count = file.SheetCount();
  if (sheet < 1 || sheet > count) RaiseError(msg::kSheetNumberInvalid, sheet, 1, count);
  file.Workbook().DeleteSheets(sheet - 1, 1);
  const int active = file.GetActiveSheet();
  // With three sheets and sheet 3 active, deleting sheet 1 makes it 2, and deleting sheet 3 makes
  // it 2. With sheet 2 active, deleting sheet 2 keeps 2, which is the former sheet 3.
  if (active > sheet || active > count - 1) file.SetActiveSheet(active - 1);
  file.SetIsFileModified(true);
}

}  // namespace quarvel
