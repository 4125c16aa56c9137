/*
 * Loads, sizes and writes the workbook globals section and edits its sheet list, flags and
 * palette. LoadFromStream sorts each record into the shared strings, sheet list, references,
 * defined names, drawing group or the font, number format and cell format lists, and keeps every
 * other record in FMiscRecords in file order. FMiscRecords also holds one TSubListRecord
 * placeholder per style list, marking where that list sits. WriteBody and TotalSize walk the same
 * parts in the same order. Raw pointers such as FWindow1 and FPaletteCache point at records owned
 * by FMiscRecords, so Clear resets them after emptying that list.
 */
#include "xls/records/workbook_globals.h"

#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "xls/records/record_classes.h"

namespace quarvel {

namespace {

// Records of the style part of the globals that a PALETTE record must follow.

constexpr int kMaxNameSheet = 65001;  // highest itab a defined name takes

// The message goes through "%s" so that its text is never read as a format string.
[[noreturn]] void RaiseFileInvalid() { RaiseError("%s", msg::kExcelFileInvalid); }

// Takes ownership without a type check: callers must first confirm the dynamic type with
// dynamic_cast, as LoadFromStream does before each call.
template <class T>
std::unique_ptr<T> Downcast(std::unique_ptr<TBaseRecord> record) {
  return std::unique_ptr<T>(static_cast<T*>(record.release()));
}

// Position of the placeholder for `list` in `records`, or -1.
int PlaceholderOf(const TBaseRecordList& records, const TBaseRecordList* list) {
  // Matches by pointer identity with the list, so each list has at most one placeholder that this
  // finds, the first.
  for (size_t i = 0; i < records.Count(); ++i) {
    const auto* sub = dynamic_cast<const TSubListRecord*>(records[i]);
    if (sub != nullptr && sub->FSubList == list) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// --- TDrawingGroup ------------------------------------------------------------------------

void TDrawingGroup::LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                                   std::unique_ptr<TBaseRecord> first) {
  // `header` describes the record after `first`; the loop relies on each CreateRecordFromStream
  // call leaving it on the following record, and stops at the first record that is not
  // MSODRAWINGGROUP.
  Add(std::move(first));
  while (header.Id == rid::kMsoDrawingGroup) Add(CreateRecordFromStream(stream, header));
}

// --- TWorkbookGlobals ---------------------------------------------------------------------

TWorkbookGlobals::TWorkbookGlobals(TRecordArena* arena)
    : FSST(std::make_unique<TSST>()), record_arena_(arena) {}

TWorkbookGlobals::~TWorkbookGlobals() = default;

void TWorkbookGlobals::Clear() {
  TBaseSection::Clear();
  FMiscRecords.Clear();  // first: it points at the lists below
  FSST = std::make_unique<TSST>();
  FReferences.Clear();
  FBoundSheets.Clear();
  FNames.Clear();
  FDrawingGroup.Clear();
  // These point into FMiscRecords, which was emptied above, so they must not survive it.
  FWindow1 = nullptr;
  F1904 = nullptr;
  FBookBool = nullptr;
  FPrecision = nullptr;
  FXF.Clear();
  FFonts.Clear();
  FFormats.Clear();
  FPaletteCache = nullptr;
  // 0 puts a later PALETTE at the front of FMiscRecords.
  FPaletteIndex = 0;
  FHasMacro = false;
  FIsXltTemplate = false;
  FCodeName.clear();
}

void TWorkbookGlobals::LoadFromStream(TRecordStream& stream, TRecordHeader& header,
                                      std::unique_ptr<TBOFRecord> first, TSST& /*sst*/) {
  // Reloading starts from empty globals so records of two loads never mix.
  Clear();
  while (true) {
    std::unique_ptr<TBaseRecord> record = CreateRecordFromStream(stream, header);
    TBaseRecord* r = record.get();

    // The font, number format and cell format lists are written where their first record was.
    if (dynamic_cast<TXFRecord*>(r) != nullptr && FXF.Count() == 0) {
      // The test runs before the record is stored, so Count() == 0 holds only for the first record
      // of its kind; the placeholder takes the slot it would have had in FMiscRecords.
      FMiscRecords.Add(std::make_unique<TSubListRecord>(&FXF));
    }
    if (dynamic_cast<TFontRecord*>(r) != nullptr && FFonts.Count() == 0) {
      FMiscRecords.Add(std::make_unique<TSubListRecord>(&FFonts));
    }
    if (dynamic_cast<TFormatRecord*>(r) != nullptr && FFormats.Count() == 0) {
      FMiscRecords.Add(std::make_unique<TSubListRecord>(&FFormats));
    }
    // Only the pointer is cached here; the PALETTE record itself is stored by the final branch
    // below.
    if (auto* palette = dynamic_cast<TPaletteRecord*>(r)) FPaletteCache = palette;
    // XF records go to FXF, so this is the slot just past the XF placeholder and whatever precedes
    // it. With 10 entries, the XF placeholder at 9, the value is 10. Style records then move it
    // further on.
    if (dynamic_cast<TXFRecord*>(r) != nullptr) FPaletteIndex = FMiscRecords.Count();
    if (dynamic_cast<TObProjRecord*>(r) != nullptr) FHasMacro = true;
    if (auto* code_name = dynamic_cast<TCodeNameRecord*>(r)) {
      FCodeName = code_name->GetSheetName();
    }
    // A BOF before the EOF means another substream began inside the globals, which ends the load
    // with an error.
    if (dynamic_cast<TBOFRecord*>(r) != nullptr) RaiseFileInvalid();

    // The flag and cache checks above have already run, and the record is then dropped at the end
    // of this iteration.
    if (r->IsIgnored()) {
      continue;
    } else if (dynamic_cast<TBoundSheetRecord*>(r) != nullptr) {
      FBoundSheets.Add(Downcast<TBoundSheetRecord>(std::move(record)));
    } else if (dynamic_cast<TNameRecord*>(r) != nullptr) {
      FNames.Add(std::move(record));
    } else if (dynamic_cast<TXFRecord*>(r) != nullptr) {
      FXF.Add(std::move(record));
    } else if (dynamic_cast<TFontRecord*>(r) != nullptr) {
      FFonts.Add(std::move(record));
    } else if (dynamic_cast<TFormatRecord*>(r) != nullptr) {
      FFormats.Add(std::move(record));
    } else if (dynamic_cast<TEOFRecord*>(r) != nullptr) {
      FEOF = Downcast<TEOFRecord>(std::move(record));
      break;
    } else if (auto* sst = dynamic_cast<TSSTRecord*>(r)) {
      // The table copies what it needs from the SST record; the record object itself is not kept,
      // since FSST writes the strings.
      FSST->Load(*sst);
    } else if (dynamic_cast<TSupBookRecord*>(r) != nullptr) {
      FReferences.AddSupBook(Downcast<TSupBookRecord>(std::move(record)));
    } else if (dynamic_cast<TExternNameRecord*>(r) != nullptr) {
      FReferences.AddExternName(std::move(record));
    } else if (dynamic_cast<TExternSheetRecord*>(r) != nullptr) {
      FReferences.AddExternRef(*r);
    } else if (dynamic_cast<TDrawingGroupRecord*>(r) != nullptr) {
      // The drawing group reads its own follow-on records from the stream, so `header` is already
      // past them when the loop continues.
      FDrawingGroup.LoadFromStream(stream, header, std::move(record));
    } else if (dynamic_cast<TTemplateRecord*>(r) != nullptr) {
      FIsXltTemplate = true;
    } else {
      // The typed pointers are taken before the move; the record object stays where it is, so they
      // remain valid while FMiscRecords owns it.
      if (auto* window = dynamic_cast<TWindow1Record*>(r)) FWindow1 = window;
      if (auto* date1904 = dynamic_cast<T1904Record*>(r)) F1904 = date1904;
      if (auto* book_bool = dynamic_cast<TBookBoolRecord*>(r)) FBookBool = book_bool;
      if (auto* precision = dynamic_cast<TPrecisionRecord*>(r)) FPrecision = precision;
      const uint16_t id = r->Id;
      FMiscRecords.Add(std::move(record));
      // A new PALETTE goes after the styles, including their Excel 2007 extensions.
      if (dynamic_cast<TStyleRecord*>(r) != nullptr || id == rid::kStyleExt ||
          id == rid::kTableStyles || id == rid::kTableStyle || id == rid::kTableStyleElement) {
        // After the last STYLE or table style record, so a new PALETTE follows them all.
        FPaletteIndex = FMiscRecords.Count();
      }
    }
  }

  // A list whose kind the file did not have still needs its place, for records added later:
  // fonts, then number formats, then cell formats.
  const TBaseRecordList* lists[] = {&FFonts, &FFormats, &FXF};
  // Example: the file has fonts (placeholder at 3) and cell formats (placeholder at 20) but no
  // number formats. For k = 1 the earlier fonts placeholder gives pos 4, and the number format
  // placeholder goes there, shifting the cell format one to 21.
  for (int k = 0; k < 3; ++k) {
    if (PlaceholderOf(FMiscRecords, lists[k]) >= 0) continue;
    int pos = -1;
    // The nearest earlier kind wins and the new placeholder goes right after it; failing that,
    // right before the nearest later kind; failing both, at the end.
    for (int before = k - 1; before >= 0 && pos < 0; --before) {
      const int at = PlaceholderOf(FMiscRecords, lists[before]);
      if (at >= 0) pos = at + 1;
    }
    for (int after = k + 1; after < 3 && pos < 0; ++after) {
      pos = PlaceholderOf(FMiscRecords, lists[after]);
    }
    if (pos < 0) pos = static_cast<int>(FMiscRecords.Count());
    FMiscRecords.Insert(static_cast<size_t>(pos), std::make_unique<TSubListRecord>(lists[k]));
    // Keeps FPaletteIndex on the same record after the insert shifts it. Example: pos 4 with
    // FPaletteIndex 21 gives 22. An index of 0, with no style record seen, stays at the front.
    if (static_cast<size_t>(pos) <= FPaletteIndex && FPaletteIndex > 0) ++FPaletteIndex;
  }
  FBOF = std::move(first);
}

int64_t TWorkbookGlobals::TotalSize() const {
  // The 4 bytes are the TEMPLATE record WriteBody writes: a 2-byte id and a 2-byte zero length.
  return TBaseSection::TotalSize() + (FIsXltTemplate ? 4 : 0) + FSST->TotalSize() +
         FReferences.TotalSize() + FBoundSheets.TotalSize() + FMiscRecords.GetTotalSize() +
         FNames.GetTotalSize() + FDrawingGroup.GetTotalSize() + FXF.GetTotalSize() +
         FFonts.GetTotalSize() + FFormats.GetTotalSize();
}

int64_t TWorkbookGlobals::TotalRangeSize(size_t sheet_index) const {
  // Swaps the full sheet list for the one-sheet list and drops the drawing group, matching
  // WriteBody with `only_sheet` set.
  return TotalSize() - FBoundSheets.TotalSize() + FBoundSheets.TotalRangeSize(sheet_index) -
         FDrawingGroup.GetTotalSize();
}

void TWorkbookGlobals::SaveToStream(TRecordStream& stream) const {
  CheckLoaded();
  WriteBody(stream, nullptr);
}

void TWorkbookGlobals::SaveRangeToStream(TRecordStream& stream, size_t sheet_index) const {
  CheckLoaded();
  CheckSheetIndex(sheet_index);
  WriteBody(stream, &sheet_index);
}

// `only_sheet` null writes the whole workbook; otherwise only that sheet's BOUNDSHEET and no
// drawing group. The order here must stay the one TotalSize and TotalRangeSize add up.
void TWorkbookGlobals::WriteBody(TRecordStream& stream, const size_t* only_sheet) const {
  FBOF->SaveToStream(stream);
  if (FIsXltTemplate) {
    // A header-only record: the TEMPLATE id and a length of 0.
    uint8_t template_record[4];
    put_u16(template_record, 0, rid::kTemplate);
    put_u16(template_record, 2, 0);
    stream.WriteMem(template_record, sizeof template_record);
  }
  FMiscRecords.SaveToStream(stream);
  if (only_sheet != nullptr) {
    FBoundSheets.SaveRangeToStream(stream, *only_sheet);
  } else {
    FBoundSheets.SaveToStream(stream);
  }
  FReferences.SaveToStream(stream);
  FNames.SaveToStream(stream);
  if (only_sheet == nullptr) FDrawingGroup.SaveToStream(stream);
  FSST->SaveToStream(stream);
  FEOF->SaveToStream(stream);
}

// --- Window -------------------------------------------------------------------------------

int TWorkbookGlobals::GetActiveSheet() const {
  return FWindow1 != nullptr ? FWindow1->ActiveSheet() : 0;
}

void TWorkbookGlobals::SetActiveSheet(int value) {
  if (FWindow1 == nullptr) return;
  // The value is cut to 16 bits. The tab strip restarts at sheet 0 and the selection count is set
  // to one sheet.
  FWindow1->SetActiveSheet(static_cast<uint16_t>(value));
  FWindow1->SetFirstSheet(0);
  FWindow1->SetSelectedCount(1);
}

void TWorkbookGlobals::SetFirstSheetVisible(int index) {
  if (FWindow1 != nullptr) FWindow1->SetFirstSheet(static_cast<uint16_t>(index));
}

// --- Workbook flags -----------------------------------------------------------------------

namespace {
// The data word of a flag record, or none when the record is absent or too short.
bool FlagWord(const TBaseRecord* record, uint16_t& word) {
  // Too short to hold a word counts as absent, so getters return false and setters change nothing.
  if (record == nullptr || record->Data.size() < 2) return false;
  word = record->GetWord(0);
  return true;
}
void SetFlagWord(TBaseRecord* record, uint16_t word) {
  if (record != nullptr && record->Data.size() >= 2) record->SetWord(0, word);
}
}  // namespace

bool TWorkbookGlobals::GetIs1904() const {
  uint16_t word = 0;
  // Only a word of exactly 1 means the 1904 date system.
  return FlagWord(F1904, word) && word == 1;
}

void TWorkbookGlobals::SetIs1904(bool value) { SetFlagWord(F1904, value ? 1 : 0); }

bool TWorkbookGlobals::GetPrecisionAsDisplayed() const {
  uint16_t word = 0;
  // Stored inverted: a PRECISION word of 0 means precision as displayed.
  return FlagWord(FPrecision, word) && word == 0;
}

void TWorkbookGlobals::SetPrecisionAsDisplayed(bool value) {
  SetFlagWord(FPrecision, value ? 0 : 1);
}

bool TWorkbookGlobals::GetSaveExternalLinkValues() const {
  uint16_t word = 0;
  // A BOOKBOOL word of 1 means external link values are not saved; any other value counts as
  // saving them, but an absent record still gives false.
  return FlagWord(FBookBool, word) && word != 1;
}

void TWorkbookGlobals::SetSaveExternalLinkValues(bool value) {
  SetFlagWord(FBookBool, value ? 0 : 1);
}

// --- Palette ------------------------------------------------------------------------------

uint32_t TWorkbookGlobals::GetColorPalette(int index) const {
  return FPaletteCache != nullptr ? FPaletteCache->GetColor(index) : DefaultColorPalette(index);
}

void TWorkbookGlobals::SetColorPalette(int index, uint32_t value) {
  if (FPaletteCache != nullptr) {
    FPaletteCache->SetColor(index, value);
    return;
  }
  // Set the colour before the record joins the globals, so a bad index changes nothing.
  std::unique_ptr<TPaletteRecord> palette = TPaletteRecord::CreateStandard();
  palette->SetColor(index, value);
  TPaletteRecord* added = palette.get();
  // Clamped to the list length so the insert position stays in range.
  FMiscRecords.Insert(std::min(FPaletteIndex, FMiscRecords.Count()), std::move(palette));
  // Later calls edit this record in place instead of adding another.
  FPaletteCache = added;
}

// --- Sheet list ---------------------------------------------------------------------------

void TWorkbookGlobals::CheckSheetIndex(size_t index) const {
  // The message gets the index and the valid range 0 to count - 1; with no sheets the upper bound
  // shows as -1.
  if (index >= GetSheetCount()) {
    RaiseError(msg::kSheetNumberInvalid, static_cast<int>(index), 0,
               static_cast<int>(GetSheetCount()) - 1);
  }
}

std::u16string TWorkbookGlobals::GetSheetName(size_t index) const {
  CheckSheetIndex(index);
  return FBoundSheets[index]->SheetName();
}

void TWorkbookGlobals::SetSheetName(size_t index, std::u16string_view value) {
  CheckSheetIndex(index);
  // A name that is empty once made valid is rejected here, before the list is touched.
  const std::u16string name = TSheetNameList::MakeValidSheetName(value);
  if (name.empty()) RaiseError("%s", msg::kEmptySheetName);
  FBoundSheets.SetSheetName(index, name);
}

TXlsSheetVisible TWorkbookGlobals::GetSheetVisible(size_t index) const {
  CheckSheetIndex(index);
  return FBoundSheets[index]->Visibility();
}

void TWorkbookGlobals::SetSheetVisible(size_t index, TXlsSheetVisible value) {
  CheckSheetIndex(index);
  FBoundSheets[index]->SetVisibility(value);
}

uint16_t TWorkbookGlobals::GetSheetOptionFlags(size_t index) const {
  CheckSheetIndex(index);
  return FBoundSheets[index]->GetOptionFlags();
}

void TWorkbookGlobals::SheetSetOffset(size_t index, uint32_t offset) {
  CheckSheetIndex(index);
  FBoundSheets[index]->SetOffset(offset);
}

void TWorkbookGlobals::InsertSheets(int copy_from, int before_sheet, uint16_t option_flags,
                                    std::u16string_view name, int sheet_count) {
  // `before_sheet` may equal the count, which appends; `copy_from` below 0 means no copy, so only
  // its upper bound is checked.
  const int count = static_cast<int>(GetSheetCount());
  if (before_sheet < 0 || before_sheet > count) {
    RaiseError(msg::kSheetNumberInvalid, before_sheet, 0, count);
  }
  if (copy_from >= count) RaiseError(msg::kSheetNumberInvalid, copy_from, -1, count - 1);
  if (sheet_count <= 0) return;

  // Check every limit before anything changes.
  for (size_t i = 0; i < FNames.Count(); ++i) {
    // Itab 0 marks a workbook-wide name; otherwise it is the sheet number + 1. Example: itab 3 is
    // sheet 2, and inserting 2 sheets before sheet 1 makes it 5, which must not pass
    // kMaxNameSheet.
    const int itab = FNames[i]->Itab();
    if (itab != 0 && itab - 1 >= before_sheet && itab + sheet_count > kMaxNameSheet) {
      RaiseError(msg::kTooManyEntries, itab + sheet_count, kMaxNameSheet);
    }
  }
  if (before_sheet + sheet_count > kMaxNameSheet) {
    RaiseError(msg::kTooManyEntries, before_sheet + sheet_count, kMaxNameSheet);
  }
  // The references move only after every limit check has passed, so a failure leaves the workbook
  // unchanged.
  FReferences.InsertSheets(before_sheet, sheet_count);

  for (int k = 0; k < sheet_count; ++k) {
    // Each insert at the same position pushes the earlier ones right, so the sheet made last ends
    // up first.
    FBoundSheets.InsertSheet(static_cast<size_t>(before_sheet), option_flags, name);
  }
  for (size_t i = 0; i < FNames.Count(); ++i) {
    TNameRecord* defined = FNames[i];
    const int itab = defined->Itab();
    if (itab != 0 && itab - 1 >= before_sheet) {
      defined->SetItab(static_cast<uint16_t>(itab + sheet_count));
    }
  }
  if (copy_from >= 0) {
    // `copy_from` is numbered as before the insert. Example: copy_from 4, before_sheet 2, 3 sheets
    // gives source 7.
    const int source = copy_from < before_sheet ? copy_from : copy_from + sheet_count;
    CopyNamesOfSheet(source, before_sheet, sheet_count);
  }
}

void TWorkbookGlobals::CopyNamesOfSheet(int source_sheet, int before_sheet, int sheet_count) {
  // Only the names that existed before are scanned, so copies appended below are never copied
  // again.
  const size_t original_count = FNames.Count();
  for (size_t i = 0; i < original_count; ++i) {
    TNameRecord* defined = FNames[i];
    // A name too short to hold its itab field is left out.
    if (defined->Data.size() < TNameRecord::kItabPos + 2) continue;
    bool copy = defined->RangeSheet() == source_sheet;
    if (!copy && defined->Itab() == 0) {
      // A workbook-wide name whose every sheet reference is to the source sheet alone.
      const std::span<uint8_t> formula = defined->Formula();
      bool any = false;
      bool only_source = true;
      // Copied only when the walk returns true, finds at least one sheet reference, and every one
      // resolves to the source sheet.
      const bool known = ForEachSheetReference(formula, [&](size_t pos) {
        any = true;
        if (FReferences.GetSheet(get_u16(formula, pos)) != source_sheet) only_source = false;
      });
      copy = known && any && only_source;
    }
    if (!copy) continue;

    for (int k = 0; k < sheet_count; ++k) {
      const int target = before_sheet + k;
      auto copied = Downcast<TNameRecord>(defined->CopyTo());
      // Itab is 1-based, so target sheet 2 gets itab 3.
      copied->SetItab(static_cast<uint16_t>(target + 1));
      const std::span<uint8_t> formula = copied->Formula();
      std::vector<size_t> to_target;
      ForEachSheetReference(formula, [&](size_t pos) {
        if (FReferences.GetSheet(get_u16(formula, pos)) == source_sheet) to_target.push_back(pos);
      });
      // Each reference found to the source sheet is rewritten with the reference index SetSheet
      // returns for the target sheet.
      for (size_t pos : to_target) {
        const int ref = FReferences.SetSheet(target, static_cast<int>(GetSheetCount()));
        put_u16(formula, pos, static_cast<uint16_t>(ref));
      }
      // Appended so no existing name changes its position, which formulas use to refer to it.
      FNames.Add(std::move(copied));
    }
  }
}

void TWorkbookGlobals::DeleteSheets(int sheet_index, int sheet_count) {
  // Checked first, so a workbook with a VBA project rejects even a zero-count delete.
  if (FHasMacro) RaiseError("%s", msg::kCantDeleteSheetWithMacros);
  if (sheet_count <= 0) return;
  const int count = static_cast<int>(GetSheetCount());
  if (sheet_index < 0 || sheet_index >= count) {
    RaiseError(msg::kSheetNumberInvalid, sheet_index, 0, count - 1);
  }
  if (sheet_index + sheet_count > count) {
    RaiseError(msg::kSheetNumberInvalid, sheet_index + sheet_count - 1, 0, count - 1);
  }
  // Formulas refer to defined names by their position in the list: removing a name that other
  // names follow would make those formulas point at the wrong names.
  const int deleted_end = sheet_index + sheet_count;
  bool kept_after = false;
  // Walks from the end. Once a kept name has been seen, any earlier name that would be deleted
  // raises. Example: names local to sheets 0 then 2; deleting sheet 2 passes, deleting sheet 0
  // fails.
  for (size_t i = FNames.Count(); i-- > 0;) {
    const int sheet = FNames[i]->RangeSheet();
    const bool deleted = sheet >= sheet_index && sheet < deleted_end;
    if (deleted && kept_after) RaiseError("%s", msg::kCantDeleteSheetWithNames);
    if (!deleted) kept_after = true;
  }

  // A negative count moves references back over the removed sheets.
  FReferences.InsertSheets(sheet_index, -sheet_count);
  // Deleting at the same index repeatedly removes the following sheets in turn.
  for (int k = 0; k < sheet_count; ++k) FBoundSheets.DeleteSheet(static_cast<size_t>(sheet_index));

  // Walking backwards means Delete(i) shifts only entries already visited. Names past the deleted
  // range move their itab down by `sheet_count`.
  for (size_t i = FNames.Count(); i-- > 0;) {
    TNameRecord* defined = FNames[i];
    const int sheet = defined->RangeSheet();
    if (sheet >= sheet_index && sheet < deleted_end) {
      FNames.Delete(i);
    } else if (sheet >= deleted_end) {
      defined->SetItab(static_cast<uint16_t>(defined->Itab() - sheet_count));
    }
  }
}

}  // namespace quarvel
