#include "xls/sheets/workbook.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"

namespace quarvel {

namespace {

[[noreturn]] void RaiseSheetNumber(int number, int first, int last) {
  RaiseError(msg::kSheetNumberInvalid, number, first, last);
}

// Code names compare without case: ASCII and Latin-1 letters are folded to upper case.
std::u16string Upper(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c -= 0x20;
  }
  return out;
}

// Adds 1 to a number written in decimal digits, however long.
std::u16string Increment(std::u16string digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != u'9') {
      ++digits[i];
      return digits;
    }
    digits[i] = u'0';
  }
  digits.insert(digits.begin(), u'1');
  return digits;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// --- TSheetList ---------------------------------------------------------------------------

void TSheetList::Insert(size_t index, std::unique_ptr<TSheet> sheet) {
  if (index > FList.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(index), std::move(sheet));
}

void TSheetList::DeleteSheets(size_t sheet_index, size_t sheet_count) {
  if (sheet_index > FList.size() || sheet_count > FList.size() - sheet_index) {
    RaiseError("%s", msg::kArgumentOutOfRange);
  }
  const auto first = FList.begin() + static_cast<std::ptrdiff_t>(sheet_index);
  FList.erase(first, first + static_cast<std::ptrdiff_t>(sheet_count));
}

void TSheetList::SaveToStream(TRecordStream& stream) const {
  for (const auto& sheet : FList) sheet->SaveToStream(stream);
}

// --- TWorkbook ----------------------------------------------------------------------------

TWorkbook::TWorkbook() : FGlobals(std::make_unique<TWorkbookGlobals>(&arena_)) {}

TWorkbook::~TWorkbook() {
  // Sheets hold references into the globals' shared strings, which go too.
  if (FGlobals && FGlobals->FSST) FGlobals->FSST->StopCounting();
  FSheets.Clear();
}

void TWorkbook::LoadFromStream(TRecordStream& stream) {
  const TRecordArenaScope scope(&arena_);
  FSheets.Clear();
  FGlobals->Clear();

  TRecordHeader header;
  uint8_t bytes[4];
  stream.ReadMem(bytes, sizeof bytes);
  header.Id = get_u16(bytes, 0);
  header.Size = get_u16(bytes, 2);

  // A zero header ends the stream: what follows the last EOF may be padding.
  while (!stream.NextEof(3) && header.Id != 0) {
    std::unique_ptr<TBaseRecord> record = CreateRecordFromStream(stream, header);
    if (auto* bof = dynamic_cast<TBOFRecord*>(record.get())) {
      std::unique_ptr<TBOFRecord> first(bof);
      record.release();
      TSST& sst = *FGlobals->FSST;
      const uint16_t type = first->GetBOFType();
      if (type == kBofGlobals) {
        FGlobals->LoadFromStream(stream, header, std::move(first), sst);
      } else {
        std::unique_ptr<TSheet> sheet;
        if (type == kBofWorksheet) {
          sheet = std::make_unique<TWorkSheet>(FGlobals.get());
        } else if (type == kBofChart) {
          sheet = std::make_unique<TXlsChart>(FGlobals.get());
        } else {
          sheet = std::make_unique<TXlsUnsupportedSheet>(FGlobals.get());
        }
        TSheet* added = sheet.get();
        FSheets.Add(std::move(sheet));
        added->LoadFromStream(stream, header, std::move(first), sst);
      }
    } else if (dynamic_cast<TEOFRecord*>(record.get()) == nullptr) {
      RaiseError("%s", msg::kExcelFileInvalid);
    }
    const size_t declared = FGlobals->GetSheetCount();
    if (declared > 0 && FSheets.Count() >= declared) break;
  }
  FGlobals->FSST->Sort();
}

void TWorkbook::MakeCodeNames() {
  std::set<std::u16string> used;
  used.insert(Upper(FGlobals->FCodeName));
  for (size_t i = 0; i < FSheets.Count(); ++i) used.insert(Upper(FSheets[i]->CodeName()));

  for (size_t i = 0; i < FSheets.Count(); ++i) {
    TSheet* sheet = FSheets[i];
    if (!sheet->CodeName().empty()) continue;
    const std::u16string name = FGlobals->GetSheetName(i);
    size_t stem_end = name.size();
    while (stem_end > 0 && IsDigit(name[stem_end - 1])) --stem_end;
    const std::u16string stem = name.substr(0, stem_end);
    // The trailing digits as a number: without leading zeros, 0 when there are none.
    size_t digits_start = stem_end;
    while (digits_start < name.size() && name[digits_start] == u'0') ++digits_start;
    std::u16string number(name.begin() + static_cast<std::ptrdiff_t>(digits_start), name.end());
    if (number.empty()) number.push_back(u'0');

    std::u16string candidate = name;
    while (used.count(Upper(candidate)) != 0) {
      number = Increment(number);
      candidate = stem + number;
    }
    sheet->SetCodeName(candidate);
    used.insert(Upper(candidate));
  }
}

void TWorkbook::SaveToStream(TRecordStream& stream, bool needs_recalc) {
  const TRecordArenaScope scope(&arena_);  // code names and ROW records may be made
  // Sheet sections that do not pair with the BOUNDSHEET records cannot be written back; that is
  // checked before anything below asks the globals about a sheet.
  if (FGlobals->GetSheetCount() != FSheets.Count()) RaiseError("%s", msg::kExcelFileInvalid);
  if (FGlobals->FHasMacro) MakeCodeNames();
  for (size_t i = 0; i < FSheets.Count(); ++i) FSheets[i]->FixRows();

  FGlobals->FSST->FixRefs();
  // Each sheet starts where the ones before it end. Nothing follows the last sheet, so it is
  // not measured: for a large sheet that is a walk over every cell.
  int64_t offset = stream.Position() + FGlobals->TotalSize();
  for (size_t i = 0; i < FSheets.Count(); ++i) {
    FGlobals->SheetSetOffset(i, static_cast<uint32_t>(offset));
    if (i + 1 < FSheets.Count()) offset += FSheets[i]->FixTotalSize(needs_recalc);
  }

  int first_visible = -1;
  for (size_t i = FSheets.Count(); i-- > 0;) {
    if (FGlobals->GetSheetVisible(i) == sv_Visible) {
      first_visible = static_cast<int>(i);
    } else if (FSheets[i]->GetSelected()) {
      RaiseError("%s", msg::kSelectVisibleSheet);
    }
  }
  if (first_visible < 0) RaiseError("%s", msg::kNoVisibleSheets);
  FGlobals->SetFirstSheetVisible(first_visible);

  FGlobals->SaveToStream(stream);
  FSheets.SaveToStream(stream);
}

int TWorkbook::GetActiveSheet() const { return FGlobals->GetActiveSheet(); }

void TWorkbook::SetActiveSheet(int value) {
  const int count = static_cast<int>(FSheets.Count());
  if (value < 0 || value >= count) RaiseSheetNumber(value, 0, count - 1);
  for (size_t i = 0; i < FSheets.Count(); ++i) FSheets[i]->SetSelected(false);
  FGlobals->SetActiveSheet(value);
  FSheets[static_cast<size_t>(value)]->SetSelected(true);
}

bool TWorkbook::IsWorksheet(int index) const {
  return index >= 0 && static_cast<size_t>(index) < FSheets.Count() &&
         FSheets[static_cast<size_t>(index)]->AsWorkSheet() != nullptr;
}

TWorkSheet* TWorkbook::FindWorkSheet(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= FSheets.Count()) return nullptr;
  return FSheets[static_cast<size_t>(index)]->AsWorkSheet();
}

TWorkSheet& TWorkbook::GetWorkSheets(int index) const {
  const int count = static_cast<int>(FSheets.Count());
  if (index < 0 || index >= count) RaiseSheetNumber(index, 0, count - 1);
  auto* sheet = FSheets[static_cast<size_t>(index)]->AsWorkSheet();
  if (sheet == nullptr) RaiseError(msg::kNotAWorksheet, index);
  return *sheet;
}

void TWorkbook::InsertSheets(int copy_from, int insert_before, int sheet_count) {
  const TRecordArenaScope scope(&arena_);
  const int count = static_cast<int>(FSheets.Count());
  if (copy_from >= count) RaiseSheetNumber(copy_from, -1, count - 1);
  if (insert_before < 0 || insert_before > count) RaiseSheetNumber(insert_before, 0, count);
  if (sheet_count <= 0) return;

  // Make the sheets first, so that a failure leaves the workbook as it was. New sheets are not
  // selected: inserting sheets does not change the selection.
  const bool copying = copy_from >= 0;
  std::vector<std::unique_ptr<TSheet>> made;
  for (int k = 0; k < sheet_count; ++k) {
    std::unique_ptr<TSheet> sheet =
        copying
            ? FSheets[static_cast<size_t>(copy_from)]->DoCopyTo()
            : std::unique_ptr<TSheet>(TWorkSheet::CreateFromData(FGlobals.get(), *FGlobals->FSST));
    sheet->SetSelected(false);
    made.push_back(std::move(sheet));
  }
  const uint16_t option_flags =
      copying ? FGlobals->GetSheetOptionFlags(static_cast<size_t>(copy_from)) : 0;
  const int active = FGlobals->GetActiveSheet();
  FGlobals->InsertSheets(copy_from, insert_before, option_flags, u"Sheet", sheet_count);
  for (auto& sheet : made) FSheets.Insert(static_cast<size_t>(insert_before), std::move(sheet));

  // The active sheet stays the sheet it was.
  if (FGlobals->FWindow1 != nullptr && active >= insert_before) {
    FGlobals->FWindow1->SetActiveSheet(static_cast<uint16_t>(active + sheet_count));
  }
}

void TWorkbook::DeleteSheets(int sheet_pos, int sheet_count) {
  const TRecordArenaScope scope(&arena_);  // the memory of the sheets' records is reused
  const int count = static_cast<int>(FSheets.Count());
  if (sheet_pos < 0 || sheet_pos > count) RaiseSheetNumber(sheet_pos, 0, count);
  const int active = FGlobals->GetActiveSheet();
  FGlobals->DeleteSheets(sheet_pos, sheet_count);
  if (sheet_count <= 0) return;
  FSheets.DeleteSheets(static_cast<size_t>(sheet_pos), static_cast<size_t>(sheet_count));

  // Keep the active sheet; when it went, the sheet now at its place (or the last) takes over.
  if (FGlobals->FWindow1 == nullptr) return;
  const int left = static_cast<int>(FSheets.Count());
  if (active >= sheet_pos + sheet_count) {
    FGlobals->FWindow1->SetActiveSheet(static_cast<uint16_t>(active - sheet_count));
  } else if (active >= sheet_pos) {
    if (left > 0) {
      SetActiveSheet(std::min(sheet_pos, left - 1));
    } else {
      FGlobals->SetActiveSheet(0);
    }
  }
}

}  // namespace quarvel
