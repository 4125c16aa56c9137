/*
 * Reads and writes the record substream of one sheet. TSheet keeps non-owning pointers ("links")
 * to well-known records, the code name, and the selected flag in WINDOW2. TWorkSheet sorts a
 * worksheet's records into lists (records before WINDOW2, records from WINDOW2 on, cells, columns,
 * drawing, ranges, notes, links, page breaks) and writes them back in one fixed order;
 * FixTotalSize sums the same parts so that sizes are known before writing. TDrawing collects
 * drawing records together with any embedded chart substream. TXlsUnsupportedSheet and TXlsChart
 * keep their records as read, apart from the code name. Copies are made inside the workbook's
 * record arena and link to their own records again.
 */
#include "xls/sheets/worksheet.h"

#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "ole2/empty_workbook.h"
#include "ole2/ole2_file.h"
#include "ole2/workbook_document.h"
#include "xls/records/cell_records.h"
#include "xls/records/excel_string.h"
#include "xls/records/hlink_record.h"
#include "xls/records/record_ids.h"
#include "xls/records/sst.h"
#include "xls/records/workbook_globals.h"

namespace quarvel {
namespace {

// Clear uses ten of these, so the default width is 2930.
constexpr int kCharWidth = 293;  // 1/256 character units per character of the default width

[[noreturn]] void RaiseFileInvalid() { RaiseError("%s", msg::kExcelFileInvalid); }

// The record ids that go into the cell table one at a time; MULRK and MULBLANK are split into
// cells separately.
bool IsCell(uint16_t record_id) {
  switch (record_id) {
    case rid::kBlank:
    case rid::kBoolErr:
    case rid::kLabel:
    case rid::kLabelSst:
    case rid::kNumber:
    case rid::kRK:
    case rid::kRString:
    case rid::kFormula:
    case rid::kFormulaBiff4:
      return true;
    default:
      return false;
  }
}

// Records the engine drops from worksheets (it regenerates them or does not need them) are kept
// as read in sheets it does not edit and in embedded charts, where they carry content (FBI, for
// one, scales a chart's fonts). Only INDEX and DBCELL, which hold stream offsets that would no
// longer be true, are dropped there too.
std::unique_ptr<TBaseRecord> KeepAsRead(std::unique_ptr<TBaseRecord> record) {
  // Records that are not ignored pass through unchanged.
  if (!record->IsIgnored()) return record;
  if (record->Id == rid::kIndex || record->Id == rid::kDBCell) return nullptr;
  // A plain TBaseRecord with the same id, data and continuations takes the place of the ignored
  // record, so that it is written back.
  auto kept = std::make_unique<TBaseRecord>(record->Id, std::move(record->Data));
  kept->Continue = std::move(record->Continue);
  return kept;
}

template <class T>
std::unique_ptr<T> Downcast(std::unique_ptr<TBaseRecord> record) {
  // There is no check here: the caller picks T from the record id.
  return std::unique_ptr<T>(static_cast<T*>(record.release()));
}

// An absent optional record, such as the code name, counts as zero bytes.
int64_t SizeOf(const TBaseRecord* record) { return record ? record->TotalSize() : 0; }

}  // namespace

// --- TDrawing -----------------------------------------------------------------------------

void TDrawing::LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                              std::unique_ptr<TBaseRecord> first) {
  // `first` was read already and `header` holds the next record's header. The loop returns with
  // `header` at the first record that belongs to no drawing, for the caller to go on from.
  Add(std::move(first));
  bool after_obj = false;
  for (;;) {
    const uint16_t next = header.Id;
    if (next == rid::kBOF && after_obj) {
      // A chart embedded in the sheet: its whole substream, as read.
      int depth = 0;
      // `depth` counts nested BOF/EOF pairs, so the loop stops at the chart's own EOF: BOF gives
      // 1, an inner BOF 2, its EOF 1, and the chart's EOF 0. A dropped record `continue`s to the
      // loop test with the depth unchanged.
      do {
        auto record = KeepAsRead(CreateRecordFromStream(stream, header));
        if (!record) continue;
        if (record->Id == rid::kBOF) ++depth;
        if (record->Id == rid::kEOF) --depth;
        Add(std::move(record));
      } while (depth > 0);  // at the end of the stream every read gives an EOF
      after_obj = false;
      continue;
    }
    // A BOF that does not follow an OBJ ends the drawing, like any other foreign record.
    if (next != rid::kMsoDrawing && next != rid::kObj && next != rid::kTxO) return;
    auto record = CreateRecordFromStream(stream, header);
    after_obj = record->Id == rid::kObj;
    Add(std::move(record));
  }
}

// --- TSheet -------------------------------------------------------------------------------

void TSheet::Clear() {
  // The links point into lists that are cleared, so they are reset too.
  TBaseSection::Clear();
  FCodeName.reset();
  OriginalDimensions = {};
  ForgetLinks();
}

void TSheet::ForgetLinks() {
  // Every link is a non-owning pointer into a record list; nulling all of them leaves none
  // dangling after the lists change.
  for (TBaseRecord** link :
       {&FWindow2, &FPageHeader, &FPageFooter, &FPrintGridLines, &FLeftMargin, &FRightMargin,
        &FTopMargin, &FBottomMargin, &FSetup, &FPrinterDriverSettings, &FWSBool, &FHCenter,
        &FVCenter, &FZoom, &FGuts, &FPane, &FAutoFilterInfo, &FRefMode}) {
    *link = nullptr;
  }
}

// Caches a pointer by record id. If a later record has the same id, it replaces the earlier one.
// Records with other ids are left alone.
void TSheet::LinkRecord(TBaseRecord* record) {
  switch (record->Id) {
    case rid::kWindow2:
      FWindow2 = record;
      break;
    case rid::kScl:
      FZoom = record;
      break;
    case rid::kFooter:
      FPageFooter = record;
      break;
    case rid::kHeader:
      FPageHeader = record;
      break;
    case rid::kPrintGrid:
      FPrintGridLines = record;
      break;
    case rid::kLeftMargin:
      FLeftMargin = record;
      break;
    case rid::kRightMargin:
      FRightMargin = record;
      break;
    case rid::kTopMargin:
      FTopMargin = record;
      break;
    case rid::kBottomMargin:
      FBottomMargin = record;
      break;
    case rid::kSetup:
      FSetup = record;
      break;
    case rid::kPls:
      FPrinterDriverSettings = record;
      break;
    case rid::kWsBool:
      FWSBool = record;
      break;
    case rid::kHCenter:
      FHCenter = record;
      break;
    case rid::kVCenter:
      FVCenter = record;
      break;
    case rid::kPane:
      FPane = record;
      break;
    case rid::kGuts:
      FGuts = record;
      break;
    case rid::kCalcRefMode:
      FRefMode = record;
      break;
    case rid::kAutoFilterInfo:
      FAutoFilterInfo = record;
      break;
    default:
      break;
  }
}

// An absent CODENAME gives an empty string; otherwise the name is parsed from offset 0 of the
// record.
std::u16string TSheet::CodeName() const {
  if (!FCodeName) return std::u16string();
  const TBaseRecord* record = FCodeName.get();
  size_t pos = 0;
  return TExcelString(2, record, pos).GetValue();
}

// Replaces any code name read from the file with a new CODENAME record.
void TSheet::SetCodeName(std::u16string_view name) {
  std::vector<uint8_t> data;
  TExcelString(2, name).AppendTo(data, true);
  FCodeName = std::make_unique<TCodeNameRecord>(rid::kCodeName, std::move(data));
}

namespace {
constexpr uint16_t kWindow2Selected = 0x0200;
constexpr uint16_t kWindow2Shown = 0x0400;
}  // namespace

// The flags are WINDOW2's first word; a missing or too-short WINDOW2 reads as not selected.
bool TSheet::GetSelected() const {
  return FWindow2 != nullptr && FWindow2->Data.size() >= 2 &&
         (FWindow2->GetWord(0) & kWindow2Selected) != 0;
}

void TSheet::SetSelected(bool selected) {
  if (FWindow2 == nullptr || FWindow2->Data.size() < 2) return;
  // Selecting sets the shown bit too, and deselecting clears both: flags 0x0000 become 0x0600 and
  // back again.
  uint16_t flags = FWindow2->GetWord(0);
  flags = selected ? (flags | kWindow2Selected | kWindow2Shown)
                   : (flags & ~(kWindow2Selected | kWindow2Shown));
  FWindow2->SetWord(0, flags);
}

// --- TWorkSheet ---------------------------------------------------------------------------

TRecordArena* TSheet::RecordArena() const {
  // Null when the sheet has no globals.
  return FWorkbookGlobals != nullptr ? FWorkbookGlobals->RecordArena() : nullptr;
}

TWorkSheet::TWorkSheet(TWorkbookGlobals* globals) : TSheet(globals), FCells(FColumns, RecordArena()) {
  // Print records live among the records read before WINDOW2.
  FPrintRecords = &FMiscRecords1;
}

TWorkSheet::~TWorkSheet() = default;

void TWorkSheet::Clear() {
  TSheet::Clear();
  // Cells go before the lists they may refer to.
  FCells.Clear();
  FColumns.Clear();
  FMiscRecords1.Clear();
  FMiscRecords2.Clear();
  FHPageBreaks.Clear();
  FVPageBreaks.Clear();
  FDrawing.Clear();
  FRanges.Clear();
  FNotes.Clear();
  FHLinks.Clear();
  // These are the values used when the sheet gives no DEFAULTROWHEIGHT or DEFCOLWIDTH.
  FDefRowHeight = 255;
  FDefColWidth = 10 * kCharWidth;
}

void TWorkSheet::LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                                std::unique_ptr<TBOFRecord> first, TSST& sst) {
  // `first` is the sheet's BOF, read already; `header` holds the next record's header and is
  // advanced by every read.
  Clear();
  TBaseRecordList* current = &FMiscRecords1;
  TFormulaRecord* last_formula = nullptr;
  std::vector<std::unique_ptr<TBaseRecord>> early_validations;  // DVAL and DV before WINDOW2
  int default_width_chars = 8;
  bool standard_width_seen = false;
  TRecordData run;  // the data of the last MULRK or MULBLANK, split into cells at once

  for (;;) {
    // The data of the run goes into one reused buffer and is split into cells without a record
    // object being made.
    if (header.Id == rid::kMulRk || header.Id == rid::kMulBlank) {
      const uint16_t run_id = header.Id;
      ReadTransientRecord(stream, header, 6, run);
      FCells.AddMultipleCells(run_id, run);
      continue;
    }
    std::unique_ptr<TBaseRecord> record = CreateRecordFromStream(stream, header);
    const uint16_t type = record->Id;
    // The switch happens before the record is added, so WINDOW2 itself heads the second list.
    if (type == rid::kWindow2) current = &FMiscRecords2;
    LinkRecord(record.get());

    switch (type) {
      case rid::kFormula:
      case rid::kFormulaBiff4:
        last_formula = static_cast<TFormulaRecord*>(record.get());
        break;
      // DEFCOLWIDTH counts characters, so 8 gives 8 × 293 = 2344. Once a DxGCol record has set the
      // width, a DEFCOLWIDTH of 8 no longer overrides it; other values still do.
      case rid::kDefColWidth:
        if (record->Data.size() >= 2) {
          const int width = record->GetWord(0);
          if (!(standard_width_seen && width == 8)) {
            default_width_chars = width;
            FDefColWidth = width * kCharWidth;
          }
        }
        break;
      case rid::kDxGCol:
        // DxGCol already gives 1/256 character units. It counts only while the default width in
        // characters is still 8.
        if (default_width_chars == 8 && record->Data.size() >= 2) {
          standard_width_seen = true;
          FDefColWidth = record->GetWord(0);
        }
        break;
      case rid::kDefaultRowHeight:
        if (record->Data.size() >= 4) FDefRowHeight = record->GetWord(2);
        break;
      case rid::kLabelSst:
        // The string is attached before the ignored check, so ignored labels are attached too.
        static_cast<TLabelSSTRecord*>(record.get())->AttachToSST(sst);
        break;
      // A BOF here would open a substream that no drawing claimed.
      case rid::kBOF:
        RaiseFileInvalid();
      default:
        break;
    }

    if (record->IsIgnored()) continue;
    if (IsCell(type)) {
      FCells.AddCell(Downcast<TCellRecord>(std::move(record)));
      continue;
    }
    switch (type) {
      case rid::kMsoDrawing:
        // The drawing reads on through the records that follow it and leaves `header` at the first
        // one that is not its own.
        FDrawing.LoadFromStream(stream, header, std::move(record));
        break;
      case rid::kDimensions:
        // DIMENSIONS joins no list; only its values are kept, when it has the full 12 bytes.
        if (record->Data.size() >= 12) {
          OriginalDimensions = {record->GetLongWord(0), record->GetLongWord(4), record->GetWord(8),
                                record->GetWord(10)};
        }
        break;
      case rid::kNote:
        FNotes.Add(std::move(record));
        break;
      case rid::kColInfo:
        FColumns.AddRecord(static_cast<const TColInfoRecord&>(*record));
        break;
      case rid::kMulRk:
      case rid::kMulBlank:
        FCells.AddMultipleCells(*record);
        break;
      case rid::kRow:
        FCells.AddRow(Downcast<TRowRecord>(std::move(record)));
        break;
      case rid::kCondFmt:
      case rid::kCondFmt12:
      case rid::kCFEx:
        // Conditional formats of both kinds stay one block, in the order read.
        FRanges.AddCondFmt(std::move(record), stream, header);
        break;
      case rid::kMergeCells:
        FRanges.AddMergedCells(std::move(record));
        break;
      case rid::kHLink:
        FHLinks.Add(Downcast<THLinkRecord>(std::move(record)));
        break;
      case rid::kHorizontalPageBreaks:
        FHPageBreaks.Add(std::move(record));
        break;
      case rid::kVerticalPageBreaks:
        FVPageBreaks.Add(std::move(record));
        break;
      case rid::kShrFmla:
      case rid::kArray:
      case rid::kTable:
        // Kept with the formula it belongs to, and written right after it.
        if (last_formula == nullptr || last_formula->Follower) RaiseFileInvalid();
        last_formula->Follower = std::move(record);
        break;
      case rid::kString:
        // The cached text of the last formula, written with it.
        if (last_formula == nullptr || last_formula->StringRecord) RaiseFileInvalid();
        last_formula->StringRecord = std::move(record);
        break;
      case rid::kEOF:
        FEOF = Downcast<TEOFRecord>(std::move(record));
        break;
      case rid::kCodeName:
        FCodeName = Downcast<TCodeNameRecord>(std::move(record));
        CodeName();  // read now: a damaged name is refused on loading, not when saving
        break;
      case rid::kDVal:
      case rid::kDv:
        // Validation seen before WINDOW2 is set aside and moved behind it after the loop.
        if (current == &FMiscRecords1) {
          early_validations.push_back(std::move(record));
        } else {
          current->Add(std::move(record));
        }
        break;
      default:
        current->Add(std::move(record));
        break;
    }
    if (type == rid::kEOF) break;
  }
  // Validation read before WINDOW2 (some writers put it after the cells) goes after it, where
  // readers look for it; written in front of the cell table it would be lost to them.
  for (auto& record : early_validations) FMiscRecords2.Add(std::move(record));
  // Rows get their heights fixed with the sheet's default height once every row and cell is read.
  FCells.FixRows(static_cast<uint16_t>(FDefRowHeight));
  FBOF = std::move(first);
}

void TWorkSheet::SaveToStream(TRecordStream& stream) const {
  // The write order here is the sheet's record layout; FixTotalSize must sum exactly these parts,
  // or the positions written to BOUNDSHEET would be wrong.
  CheckLoaded();
  RecalcGuts();  // outline levels changed since the last save
  FBOF->SaveToStream(stream);
  FMiscRecords1.SaveToStream(stream);
  FHPageBreaks.SaveToStream(stream);
  FVPageBreaks.SaveToStream(stream);
  FColumns.SaveToStream(stream);
  FCells.SaveToStream(stream);
  FDrawing.SaveToStream(stream);
  FNotes.SaveToStream(stream);
  FMiscRecords2.SaveToStream(stream);
  FRanges.SaveToStream(stream);
  FHLinks.SaveToStream(stream);
  if (FCodeName) FCodeName->SaveToStream(stream);
  FEOF->SaveToStream(stream);
}

// The same parts as SaveToStream, with an absent BOF, EOF or code name counting as zero.
int64_t TWorkSheet::FixTotalSize(bool /*needs_recalc*/) const {
  return SizeOf(FBOF.get()) + SizeOf(FEOF.get()) + SizeOf(FCodeName.get()) +
         FMiscRecords1.GetTotalSize() + FMiscRecords2.GetTotalSize() + FHPageBreaks.GetTotalSize() +
         FVPageBreaks.GetTotalSize() + FCells.TotalSize() + FRanges.TotalSize() +
         FDrawing.GetTotalSize() + FNotes.GetTotalSize() + FColumns.TotalSize() +
         FHLinks.TotalSize();
}

std::unique_ptr<TSheet> TWorkSheet::DoCopyTo() const {
  // The scope makes the copied records come from the same arena as the originals.
  const TRecordArenaScope scope(RecordArena());  // the copy belongs to the same workbook
  auto copy = std::make_unique<TWorkSheet>(FWorkbookGlobals);
  if (FBOF) copy->FBOF = Downcast<TBOFRecord>(FBOF->CopyTo());
  if (FEOF) copy->FEOF = Downcast<TEOFRecord>(FEOF->CopyTo());
  copy->FMiscRecords1.CopyFrom(FMiscRecords1);
  copy->FMiscRecords2.CopyFrom(FMiscRecords2);
  copy->FHPageBreaks.CopyFrom(FHPageBreaks);
  copy->FVPageBreaks.CopyFrom(FVPageBreaks);
  copy->FDrawing.CopyFrom(FDrawing);
  copy->FColumns.CopyFrom(FColumns);
  copy->FCells.CopyFrom(FCells);
  copy->FRanges.CopyFrom(FRanges);
  copy->FNotes.CopyFrom(FNotes);
  copy->FHLinks.CopyFrom(FHLinks);
  copy->FGutsRecalcNeeded = FGutsRecalcNeeded;
  copy->FDefColWidth = FDefColWidth;
  copy->FDefRowHeight = FDefRowHeight;
  copy->OriginalDimensions = OriginalDimensions;
  // The links are not copied with the records; they are set again from the copy's own lists. The
  // code name is not copied either.
  copy->RefreshRecordLinks();
  copy->SetSelected(false);  // a copy is never the selected sheet
  return copy;
}

void TWorkSheet::RefreshRecordLinks() {
  ForgetLinks();
  for (const TBaseRecordList* list : {&FMiscRecords1, &FMiscRecords2}) {
    // The links are rebuilt from the two lists that hold the records LinkRecord cares about.
    for (size_t i = 0; i < list->Count(); ++i) LinkRecord((*list)[i]);
  }
}

void TWorkSheet::FixRows() { FCells.FixRows(static_cast<uint16_t>(FDefRowHeight)); }

std::unique_ptr<TWorkSheet> TWorkSheet::CreateFromData(TWorkbookGlobals* globals, TSST& sst) {
  auto sheet = std::make_unique<TWorkSheet>(globals);
  sheet->ClearValues(sst);
  return sheet;
}

void TWorkSheet::ClearValues(TSST& sst) {
  const TRecordArenaScope scope(RecordArena());
  // The template's globals end with the first EOF; its only sheet follows.
  auto source = OpenEmptyWorkbookTemplate();
  TOle2File file(*source);
  file.SelectStream(kWorkbookStreamName);
  TOle2RecordStream stream(file);
  TRecordHeader header;
  uint8_t bytes[4];
  // The first header is read by hand, because CreateRecordFromStream expects `header` to be filled
  // already.
  stream.ReadMem(bytes, sizeof bytes);
  header = {get_u16(bytes, 0), get_u16(bytes, 2)};
  for (;;) {
    const auto record = CreateRecordFromStream(stream, header);
    // Every record of the template's globals is read and dropped, up to and including the first
    // EOF.
    if (record->Id == rid::kEOF) break;
  }
  // The record after the globals must be the sheet's BOF.
  if (header.Id != rid::kBOF) RaiseFileInvalid();
  auto bof = Downcast<TBOFRecord>(CreateRecordFromStream(stream, header));
  LoadFromStream(stream, header, std::move(bof), sst);
}

void TWorkSheet::AddZoomRecord() {
  // WINDOW2 heads this list, so index 1 is right after it; with fewer than two records nothing is
  // added.
  if (FMiscRecords2.Count() < 2) return;
  std::vector<uint8_t> data;
  // A 100/100 ratio, that is a zoom of 100%.
  append_u16(data, 100);
  append_u16(data, 100);
  auto zoom = std::make_unique<TSCLRecord>(rid::kScl, std::move(data));
  FZoom = zoom.get();
  FMiscRecords2.Insert(1, std::move(zoom));
}

void TWorkSheet::SetPaneRecord(bool present) {
  if (present) {
    if (FPane != nullptr || FMiscRecords2.Count() < 2) return;
    // Nothing is added when a pane already exists; the new pane has ten zero bytes and goes right
    // after WINDOW2.
    auto pane = std::make_unique<TPaneRecord>(rid::kPane, std::vector<uint8_t>(10, 0));
    FPane = pane.get();
    FMiscRecords2.Insert(1, std::move(pane));
    return;
  }
  if (FPane == nullptr) return;
  // The pane is found by its address, so only the linked record is removed.
  for (size_t i = FMiscRecords2.Count(); i-- > 0;) {
    if (FMiscRecords2[i] == FPane) {
      FMiscRecords2.Delete(i);
      break;
    }
  }
  FPane = nullptr;
}

// --- Sheets kept as read ------------------------------------------------------------------

void TXlsUnsupportedSheet::Clear() {
  TSheet::Clear();
  FSheetRecords.Clear();
  // SIZE_MAX stands for "no code name read"; it is larger than any count, so SaveToStream picks a
  // position for a new one.
  FCodeNamePos = SIZE_MAX;
}

void TXlsUnsupportedSheet::LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                                          std::unique_ptr<TBOFRecord> first, TSST& sst) {
  Clear();
  // Every record, up to and including EOF, is linked and then stored aside.
  for (;;) {
    std::unique_ptr<TBaseRecord> record = CreateRecordFromStream(stream, header);
    const uint16_t type = record->Id;
    if (type == rid::kBOF) RaiseFileInvalid();
    LinkRecord(record.get());
    if (type == rid::kLabelSst) static_cast<TLabelSSTRecord*>(record.get())->AttachToSST(sst);
    if (type == rid::kEOF) {
      FEOF = Downcast<TEOFRecord>(std::move(record));
      break;
    }
    if (type == rid::kCodeName) {
      FCodeName = Downcast<TCodeNameRecord>(std::move(record));
      CodeName();  // read now: a damaged name is refused on loading, not when saving
      // The code name's position is the number of records before it, so it is written back between
      // the same neighbours.
      FCodeNamePos = FSheetRecords.Count();
      continue;
    }
    // Everything else is written back as read, DIMENSIONS included: a chart's series data
    // starts with it.
    if (auto kept = KeepAsRead(std::move(record))) FSheetRecords.Add(std::move(kept));
  }
  FBOF = std::move(first);
}

void TXlsUnsupportedSheet::SaveToStream(TRecordStream& stream) const {
  CheckLoaded();
  FBOF->SaveToStream(stream);
  if (!FCodeName) {
    FSheetRecords.SaveToStream(stream);
  } else {
    // The code name goes back where it was read; a new one before the future records
    // (CRTMLFRT, 0x089E) that end a chart sheet, where the code name of a chart stands.
    size_t pos = FCodeNamePos;
    if (pos > FSheetRecords.Count()) {
      constexpr uint16_t kCrtMlFrt = 0x089E;
      // A new name goes before the trailing run of CRTMLFRT records: five records of which the
      // last two are CRTMLFRT give position 3.
      pos = FSheetRecords.Count();
      while (pos > 0 && FSheetRecords[pos - 1]->Id == kCrtMlFrt) --pos;
    }
    for (size_t i = 0; i < pos; ++i) FSheetRecords[i]->SaveToStream(stream);
    FCodeName->SaveToStream(stream);
    for (size_t i = pos; i < FSheetRecords.Count(); ++i) FSheetRecords[i]->SaveToStream(stream);
  }
  FEOF->SaveToStream(stream);
}

int64_t TXlsUnsupportedSheet::FixTotalSize(bool /*needs_recalc*/) const {
  return SizeOf(FBOF.get()) + FSheetRecords.GetTotalSize() + SizeOf(FCodeName.get()) +
         SizeOf(FEOF.get());
}

namespace {
template <class T>
std::unique_ptr<TSheet> CopyKeptSheet(const TXlsUnsupportedSheet& sheet) {
  // The copy takes the BOF, EOF and kept records; it does not take the code name or its position.
  const TRecordArenaScope scope(sheet.RecordArena());  // the copy belongs to the same workbook
  auto copy = std::make_unique<T>(sheet.FWorkbookGlobals);
  if (sheet.FBOF) copy->FBOF = Downcast<TBOFRecord>(sheet.FBOF->CopyTo());
  if (sheet.FEOF) copy->FEOF = Downcast<TEOFRecord>(sheet.FEOF->CopyTo());
  copy->FSheetRecords.CopyFrom(sheet.FSheetRecords);
  return copy;
}
}  // namespace

std::unique_ptr<TSheet> TXlsUnsupportedSheet::DoCopyTo() const {
  return CopyKeptSheet<TXlsUnsupportedSheet>(*this);
}

std::unique_ptr<TSheet> TXlsChart::DoCopyTo() const { return CopyKeptSheet<TXlsChart>(*this); }

}  // namespace quarvel
