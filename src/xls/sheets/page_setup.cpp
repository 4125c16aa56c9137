// Page setup and outline settings of a worksheet: header and footer, margins, centring, print
// grid lines, SETUP fields, WSBOOL flags, printer driver data (PLS), outline levels with GUTS,
// and the reference style (REFMODE).

#include <algorithm>
#include <utility>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "xls/records/excel_string.h"
#include "xls/records/record_ids.h"
#include "xls/sheets/worksheet.h"

namespace quarvel {

namespace {

// SETUP data offsets.
namespace setup {
constexpr size_t kPaperSize = 0;
constexpr size_t kScale = 2;
constexpr size_t kFitWidth = 6;
constexpr size_t kFitHeight = 8;
constexpr size_t kOptions = 10;
constexpr size_t kXResolution = 12;
constexpr size_t kYResolution = 14;
constexpr size_t kHeaderMargin = 16;
constexpr size_t kFooterMargin = 24;
constexpr size_t kCopies = 32;
constexpr uint16_t kNoPrinterData = 0x0004;  // options bit 2: the printer fields are not valid
}  // namespace setup

// WSBOOL flags.
namespace wsbool {
constexpr uint16_t kAutomaticStyles = 0x0020;
constexpr uint16_t kRowsBelowDetail = 0x0040;
constexpr uint16_t kColsRightOfDetail = 0x0080;
constexpr uint16_t kFitToPage = 0x0100;
}  // namespace wsbool

constexpr double kDefaultSideMargin = 0.7480314960629921;  // 1.9 cm
constexpr double kDefaultTopMargin = 0.984251968503937;    // 2.5 cm
constexpr size_t kMarginSize = 8;                          // an IEEE double
constexpr size_t kGutsSize = 8;
constexpr int kMaxWord = 65535;

// Fields past the end of a short record read as the default and are not written.
bool Holds(const TBaseRecord* record, size_t offset, size_t width) {
  // A null record holds nothing. Example: a 16-byte SETUP holds kYResolution (14 + 2) but not the
  // header margin (16 + 8).
  return record != nullptr && record->Data.size() >= offset + width;
}

int WordOr(const TBaseRecord* record, size_t offset, int fallback) {
  return Holds(record, offset, 2) ? record->GetWord(offset) : fallback;
}

void SetWordIfHeld(TBaseRecord* record, size_t offset, uint16_t value) {
  if (Holds(record, offset, 2)) record->SetWord(offset, value);
}

// A missing or short record reads as every flag off.
bool FlagOf(const TBaseRecord* record, uint16_t mask) { return (WordOr(record, 0, 0) & mask) != 0; }

// Example: word 0x04C1 with kFitToPage set becomes 0x05C1; without a word to change, nothing
// happens.
void SetFlag(TBaseRecord* record, uint16_t mask, bool value) {
  if (!Holds(record, 0, 2)) return;
  const uint16_t word = record->GetWord(0);
  record->SetWord(0, value ? (word | mask) : static_cast<uint16_t>(word & ~mask));
}

bool PrinterDataValid(const TBaseRecord* setup) {
  // A missing or short SETUP falls back to the not-valid bit, so its printer fields read as their
  // defaults.
  return (WordOr(setup, setup::kOptions, setup::kNoPrinterData) & setup::kNoPrinterData) == 0;
}

// A printer field of SETUP: `not_valid` while the printer fields are marked as not valid.
int PrinterField(const TBaseRecord* setup, size_t offset, int not_valid) {
  // Example: with options bit 2 set, PrintScale reads 100 whatever word sits at offset 2.
  return PrinterDataValid(setup) ? WordOr(setup, offset, not_valid) : not_valid;
}

void CheckWordProperty(int value, const char* property) {
  if (value < 0 || value > kMaxWord) {
    RaiseError(msg::kIndexOutOfRange, value, property, 0, kMaxWord);
  }
}

// Stores a printer field and marks the printer fields as valid.
void SetPrinterField(TBaseRecord* setup, size_t offset, int value, const char* property) {
  // The range check comes first, so a bad value raises even when there is no SETUP to store it in.
  CheckWordProperty(value, property);
  // A SETUP too short for this field is left untouched, valid bit included.
  if (!Holds(setup, offset, 2)) return;
  setup->SetWord(offset, static_cast<uint16_t>(value));
  // Clearing the bit makes every printer field read from the record, including those never set.
  SetWordIfHeld(setup, setup::kOptions,
                static_cast<uint16_t>(WordOr(setup, setup::kOptions, 0) & ~setup::kNoPrinterData));
}

double MarginOf(const TBaseRecord* record, double fallback) {
  // Margin records shorter than a double read as the default.
  return Holds(record, 0, kMarginSize) ? get_f64(record->Data, 0) : fallback;
}

std::u16string TextOf(const TBaseRecord* record) {
  // A missing or empty record gives an empty string without parsing any text.
  if (record == nullptr || record->Data.empty()) return std::u16string();
  const TBaseRecord* current = record;
  size_t pos = 0;
  return TExcelString(2, current, pos).GetValue();
}

bool IsMarginId(uint16_t record_id) {
  // Every id from kLeftMargin through kBottomMargin counts as a margin.
  return record_id >= rid::kLeftMargin && record_id <= rid::kBottomMargin;
}

// The position of `record` in `list`, or -1.
std::ptrdiff_t IndexOf(const TBaseRecordList& list, const TBaseRecord* record) {
  for (size_t i = 0; i < list.Count(); ++i) {
    if (list[i] == record) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// All logical data bytes of a record and its CONTINUE chain.
std::vector<uint8_t> LogicalData(const TBaseRecord& record) {
  std::vector<uint8_t> data;
  // Follows Continue pointers until null, appending each record's Data in chain order.
  for (const TBaseRecord* r = &record; r != nullptr; r = r->Continue.get()) {
    append_bytes(data, r->Data);
  }
  return data;
}

// Outline area size and level word of GUTS for the deepest column level in use.
std::pair<uint16_t, uint16_t> GutsFor(int level) {
  // Example: level 2 gives {53, 3}, level 7 gives {113, 8}, and any level above 7 also gives {113,
  // 8}.
  if (level <= 0) return {0, 0};
  if (level > 7) return {113, 8};
  return {static_cast<uint16_t>(12 * level + 29), static_cast<uint16_t>(level + 1)};
}

}  // namespace

// --- Header and footer --------------------------------------------------------------------

std::u16string TWorkSheet::GetPageHeader() const { return TextOf(FPageHeader); }
std::u16string TWorkSheet::GetPageFooter() const { return TextOf(FPageFooter); }

void TWorkSheet::SetPageHeader(std::u16string_view value) {
  // Without a HEADER record, setting does nothing, and the getter keeps returning empty text.
  if (FPageHeader != nullptr) SetHeaderFooterText(FPageHeader, value);
}

void TWorkSheet::SetPageFooter(std::u16string_view value) {
  if (FPageFooter != nullptr) SetHeaderFooterText(FPageFooter, value);
}

void TWorkSheet::SetHeaderFooterText(TBaseRecord* record, std::u16string_view value) {
  std::vector<uint8_t> data;
  TExcelString(2, value).AppendTo(data, true);
  // The size check runs before anything changes, so a text that is too long leaves the record as
  // it was.
  CheckBuiltRecordSize(record->Id, data.size());
  // The record normally sits before WINDOW2, but a file may place it after.
  TBaseRecordList* list = IndexOf(FMiscRecords1, record) >= 0   ? &FMiscRecords1
                          : IndexOf(FMiscRecords2, record) >= 0 ? &FMiscRecords2
                                                                : nullptr;
  // The old size is taken before Data is replaced, and Continue is reset because the new text fits
  // in one record. AdaptSize then moves the owning list's size by the difference. A record found
  // in neither list changes with no size adjustment.
  const int64_t old_size = record->TotalSize();
  record->Data = std::move(data);
  record->Continue.reset();
  if (list != nullptr) list->AdaptSize(record->TotalSize() - old_size);
}

// --- Grid lines, margins, centring --------------------------------------------------------

bool TWorkSheet::GetPrintGridLines() const {
  // Both a missing record and one too short to hold the word read as true. Only a stored zero
  // gives false.
  return FPrintGridLines == nullptr || WordOr(FPrintGridLines, 0, 1) != 0;
}

void TWorkSheet::SetPrintGridLines(bool value) { SetWordIfHeld(FPrintGridLines, 0, value ? 1 : 0); }

TWorkSheet::TXlsMargins TWorkSheet::GetMargins() const {
  TXlsMargins m;
  m.Left = MarginOf(FLeftMargin, kDefaultSideMargin);
  m.Right = MarginOf(FRightMargin, kDefaultSideMargin);
  m.Top = MarginOf(FTopMargin, kDefaultTopMargin);
  m.Bottom = MarginOf(FBottomMargin, kDefaultTopMargin);
  // Header and footer margins are doubles inside SETUP, at 16 and 24; without them, both read 0.0.
  m.Header =
      Holds(FSetup, setup::kHeaderMargin, 8) ? get_f64(FSetup->Data, setup::kHeaderMargin) : 0.0;
  m.Footer =
      Holds(FSetup, setup::kFooterMargin, 8) ? get_f64(FSetup->Data, setup::kFooterMargin) : 0.0;
  return m;
}

void TWorkSheet::SetMargins(const TXlsMargins& value) {
  struct Side {
    uint16_t id;
    // A reference to the member, so that a new record's address is stored back into the sheet's
    // field.
    TBaseRecord*& link;
    double value;
  };
  Side sides[] = {{rid::kLeftMargin, FLeftMargin, value.Left},
                  {rid::kRightMargin, FRightMargin, value.Right},
                  {rid::kTopMargin, FTopMargin, value.Top},
                  {rid::kBottomMargin, FBottomMargin, value.Bottom}};
  // Check every existing record first, so a failure changes nothing.
  for (const Side& side : sides) {
    // Every existing margin record must be exactly one double; one bad record stops the call
    // before any side is written.
    if (side.link != nullptr && side.link->Data.size() != kMarginSize) {
      RaiseError("%s", msg::kErrorInMarginRecord);
    }
  }
  for (Side& side : sides) {
    if (side.link != nullptr) {
      put_f64(side.link->Data, 0, side.value);
      continue;
    }
    // Insert behind the last margin, VCENTER or DEFAULTROWHEIGHT record, else at the end.
    size_t at = FMiscRecords1.Count();
    // Searches backward. Each new margin record becomes the last match for the next side, so
    // missing sides are added in the order left, right, top, bottom, behind existing ones.
    for (size_t i = FMiscRecords1.Count(); i-- > 0;) {
      const uint16_t type = FMiscRecords1[i]->Id;
      if (IsMarginId(type) || type == rid::kVCenter || type == rid::kDefaultRowHeight) {
        at = i + 1;
        break;
      }
    }
    std::vector<uint8_t> data;
    append_f64(data, side.value);
    auto record = std::make_unique<TMarginRecord>(side.id, std::move(data));
    side.link = record.get();
    FMiscRecords1.Insert(at, std::move(record));
  }
  // Checking the footer double, which ends at 32, covers the header double at 16 too; a shorter
  // SETUP keeps its values.
  if (Holds(FSetup, setup::kFooterMargin, 8)) {
    put_f64(FSetup->Data, setup::kHeaderMargin, value.Header);
    put_f64(FSetup->Data, setup::kFooterMargin, value.Footer);
  }
}

bool TWorkSheet::GetPrintHCentered() const { return WordOr(FHCenter, 0, 0) != 0; }
void TWorkSheet::SetPrintHCentered(bool value) { SetWordIfHeld(FHCenter, 0, value ? 1 : 0); }
bool TWorkSheet::GetPrintVCentered() const { return WordOr(FVCenter, 0, 0) != 0; }
void TWorkSheet::SetPrintVCentered(bool value) { SetWordIfHeld(FVCenter, 0, value ? 1 : 0); }

// --- SETUP --------------------------------------------------------------------------------

int TWorkSheet::GetPrintScale() const { return PrinterField(FSetup, setup::kScale, 100); }
void TWorkSheet::SetPrintScale(int value) {
  // Storing a scale also marks all printer fields valid; see SetPrinterField.
  SetPrinterField(FSetup, setup::kScale, value, "PrintScale");
}

int TWorkSheet::GetPrintPaperSize() const { return PrinterField(FSetup, setup::kPaperSize, 0); }
void TWorkSheet::SetPrintPaperSize(int value) {
  SetPrinterField(FSetup, setup::kPaperSize, value, "PrintPaperSize");
}

int TWorkSheet::GetPrintXResolution() const {
  return PrinterField(FSetup, setup::kXResolution, 100);
}
void TWorkSheet::SetPrintXResolution(int value) {
  SetPrinterField(FSetup, setup::kXResolution, value, "PrintXResolution");
}

int TWorkSheet::GetPrintYResolution() const {
  return PrinterField(FSetup, setup::kYResolution, 100);
}
void TWorkSheet::SetPrintYResolution(int value) {
  SetPrinterField(FSetup, setup::kYResolution, value, "PrintYResolution");
}

int TWorkSheet::GetPrintCopies() const { return PrinterField(FSetup, setup::kCopies, 1); }
void TWorkSheet::SetPrintCopies(int value) {
  SetPrinterField(FSetup, setup::kCopies, value, "PrintCopies");
}

int TWorkSheet::GetPrintNumberOfHorizontalPages() const {
  // Fit-to-page counts are not printer fields, so they read from the record whatever the options
  // bit says.
  return WordOr(FSetup, setup::kFitWidth, 1);
}
void TWorkSheet::SetPrintNumberOfHorizontalPages(int value) {
  CheckWordProperty(value, "PrintNumberOfHorizontalPages");
  SetWordIfHeld(FSetup, setup::kFitWidth, static_cast<uint16_t>(value));
}

int TWorkSheet::GetPrintNumberOfVerticalPages() const {
  return WordOr(FSetup, setup::kFitHeight, 1);
}
void TWorkSheet::SetPrintNumberOfVerticalPages(int value) {
  CheckWordProperty(value, "PrintNumberOfVerticalPages");
  SetWordIfHeld(FSetup, setup::kFitHeight, static_cast<uint16_t>(value));
}

int TWorkSheet::GetPrintOptions() const { return WordOr(FSetup, setup::kOptions, 0); }
void TWorkSheet::SetPrintOptions(int value) {
  // Only the low byte is stored, with no range check: 0x0104 is stored as 0x0004.
  SetWordIfHeld(FSetup, setup::kOptions, static_cast<uint16_t>(value & 0xFF));
}

// --- WSBOOL -------------------------------------------------------------------------------

bool TWorkSheet::GetPrintToFit() const { return FlagOf(FWSBool, wsbool::kFitToPage); }
void TWorkSheet::SetPrintToFit(bool value) { SetFlag(FWSBool, wsbool::kFitToPage, value); }

bool TWorkSheet::GetOutlineSummaryRowsBelowDetail() const {
  return FlagOf(FWSBool, wsbool::kRowsBelowDetail);
}
void TWorkSheet::SetOutlineSummaryRowsBelowDetail(bool value) {
  SetFlag(FWSBool, wsbool::kRowsBelowDetail, value);
}

bool TWorkSheet::GetOutlineSummaryColsRightOfDetail() const {
  return FlagOf(FWSBool, wsbool::kColsRightOfDetail);
}
void TWorkSheet::SetOutlineSummaryColsRightOfDetail(bool value) {
  SetFlag(FWSBool, wsbool::kColsRightOfDetail, value);
}

bool TWorkSheet::GetOutlineAutomaticStyles() const {
  return FlagOf(FWSBool, wsbool::kAutomaticStyles);
}
void TWorkSheet::SetOutlineAutomaticStyles(bool value) {
  SetFlag(FWSBool, wsbool::kAutomaticStyles, value);
}

// --- Printer driver settings --------------------------------------------------------------

TWorkSheet::TPrinterDriverSettings TWorkSheet::GetPrinterDriverSettings() const {
  TPrinterDriverSettings settings;
  // With no PLS, or one under 2 bytes, the result holds default settings and empty Data.
  if (FPrinterDriverSettings == nullptr) return settings;
  const std::vector<uint8_t> data = LogicalData(*FPrinterDriverSettings);
  if (data.size() < 2) return settings;
  // The first word of the joined chain is the environment; every byte after it, across CONTINUE
  // records, becomes Data.
  settings.OperatingEnvironment = get_u16(data, 0);
  settings.Data.assign(data.begin() + 2, data.end());
  return settings;
}

void TWorkSheet::SetPrinterDriverSettings(const TPrinterDriverSettings& value) {
  std::unique_ptr<TPlsRecord> pls;
  // Empty Data removes the PLS and adds none, even when OperatingEnvironment is set.
  if (!value.Data.empty()) {
    // Driver data longer than a record goes on in CONTINUE records.
    std::vector<uint8_t> all;
    append_u16(all, value.OperatingEnvironment);
    append_bytes(all, value.Data);
    // Example: with N = kMaxRecordData and 2N + 10 bytes in all, the PLS takes N bytes and two
    // CONTINUE records take N and 10.
    const size_t first = std::min(all.size(), kMaxRecordData);
    pls = std::make_unique<TPlsRecord>(
        rid::kPls,
        std::vector<uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first)));
    TBaseRecord* last = pls.get();
    for (size_t pos = first; pos < all.size(); pos += kMaxRecordData) {
      const size_t n = std::min(all.size() - pos, kMaxRecordData);
      auto next = std::make_unique<TContinueRecord>(
          rid::kContinue, std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(pos),
                                               all.begin() + static_cast<std::ptrdiff_t>(pos + n)));
      TBaseRecord* added = next.get();
      // Each CONTINUE hangs off the one before it, giving the chain LogicalData walks.
      last->AddContinue(std::move(next));
      last = added;
    }
  }

  // Removes every PLS from both lists, walking indices downward so a deletion never shifts a
  // record still to be visited.
  for (TBaseRecordList* list : {&FMiscRecords1, &FMiscRecords2}) {
    for (size_t i = list->Count(); i-- > 0;) {
      if ((*list)[i]->Id == rid::kPls) list->Delete(i);
    }
  }
  // Cleared here so the field never points at a deleted record.
  FPrinterDriverSettings = nullptr;
  if (!pls) return;

  // The new PLS goes in front of SETUP. It goes at the end of FMiscRecords1 when SETUP is missing
  // or sits in the other list.
  const std::ptrdiff_t setup_at = FSetup != nullptr ? IndexOf(FMiscRecords1, FSetup) : -1;
  const size_t at = setup_at >= 0 ? static_cast<size_t>(setup_at) : FMiscRecords1.Count();
  FPrinterDriverSettings = pls.get();
  FMiscRecords1.Insert(at, std::move(pls));
  // New driver data marks the SETUP printer fields as valid.
  SetWordIfHeld(FSetup, setup::kOptions,
                static_cast<uint16_t>(WordOr(FSetup, setup::kOptions, 0) & ~setup::kNoPrinterData));
}

// --- Outline levels -----------------------------------------------------------------------

namespace {

// Gives the sheet a GUTS record (zeros, in front of DEFAULTROWHEIGHT) when it has none, and marks
// it for sizing on save.
void EnsureGuts(TWorkSheet& sheet) {
  // A new GUTS of eight zero bytes goes before the first DEFAULTROWHEIGHT, or at the end when
  // there is none.
  if (sheet.FGuts == nullptr) {
    TBaseRecordList& list = sheet.FMiscRecords1;
    size_t at = list.Count();
    for (size_t i = 0; i < list.Count(); ++i) {
      if (list[i]->Id == rid::kDefaultRowHeight) {
        at = i;
        break;
      }
    }
    auto guts = std::make_unique<TGutsRecord>(rid::kGuts, std::vector<uint8_t>(kGutsSize, 0));
    sheet.FGuts = guts.get();
    list.Insert(at, std::move(guts));
  }
  // Set on every call, so the next RecalcGuts recomputes the record even if it already existed.
  sheet.FGutsRecalcNeeded = true;
}

}  // namespace

int TWorkSheet::GetRowOutlineLevel(int row) const { return FCells.RowOutlineLevel(row); }

void TWorkSheet::SetRowOulineLevel(int row, int value) {
  EnsureGuts(*this);
  // Only the low three bits are kept: 9 becomes 1, and -1 becomes 7.
  FCells.SetRowOutlineLevel(row, value & 7);
}

int TWorkSheet::GetColOutlineLevel(int col) const {
  const TColInfo* info = FColumns.FindColumn(col);
  return info != nullptr ? info->OutlineLevel() : 0;
}

void TWorkSheet::SetColOulineLevel(int col, int value) {
  EnsureGuts(*this);
  TColInfo* info = FColumns.FindColumn(col);
  if (info == nullptr) {
    // A column without COLINFO gets one with the sheet's default width and XF before its level is
    // set.
    info = &FColumns.Add(
        TColInfo{static_cast<uint16_t>(col), static_cast<uint16_t>(FDefColWidth), kDefaultXF, 0});
  }
  info->SetOutlineLevel(value & 7);
}

void TWorkSheet::RecalcGuts() const {
  if (!FGutsRecalcNeeded) return;
  // The flag is cleared before the size check, so a short GUTS is not tried again on later calls.
  FGutsRecalcNeeded = false;
  if (!Holds(FGuts, 0, kGutsSize)) return;
  FCells.CalcGuts(*FGuts);  // the row part: offsets 0 and 4
  // The column half of GUTS comes from the deepest column level, at offsets 2 and 6.
  const auto cols = GutsFor(FColumns.MaxOutlineLevel());
  FGuts->SetWord(2, cols.first);
  FGuts->SetWord(6, cols.second);
}

// --- Reference style ----------------------------------------------------------------------

bool TWorkSheet::GetIsR1C1() const { return FRefMode != nullptr && WordOr(FRefMode, 0, 1) == 0; }
// Without a REFMODE record, setting does nothing.
void TWorkSheet::SetIsR1C1(bool value) { SetWordIfHeld(FRefMode, 0, value ? 0 : 1); }

}  // namespace quarvel
