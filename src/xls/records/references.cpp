/*
 * Keeps a workbook's external references. These are the SUPBOOK records, each with its EXTERNNAME
 * records, and the EXTERNSHEET list of (SUPBOOK index, first sheet, last sheet) entries. Records
 * read from a file feed AddSupBook, AddExternName and AddExternRef in that order of dependence.
 * SaveToStream writes them back, with the EXTERNSHEET list split over CONTINUE records.
 * FLocalSupBook holds the index of the SUPBOOK for the workbook itself, or -1. Formula code turns
 * an EXTERNSHEET index into a sheet, a display name or a defined name, adds entries with AddSheet,
 * and uses ForEachSheetReference to find the 3-D references inside formula tokens.
 */
#include "xls/records/references.h"

#include <algorithm>
#include <utility>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "xls/records/workbook_globals.h"

namespace quarvel {

namespace {

constexpr size_t kExternRefSize = 6;    // SupBookRecord, FirstSheet, LastSheet
constexpr int kMaxExternRefs = 0xFFFF;  // cXTI is 16 bits

[[noreturn]] void RaiseFileInvalid() { RaiseError("%s", msg::kExcelFileInvalid); }

// True when a sheet name must be quoted in a formula: anything but letters, digits, "_" and
// ".", or a leading digit.
bool NeedsQuotes(std::u16string_view name) {
  // An empty name is always quoted.
  if (name.empty()) return true;
  if (name[0] >= u'0' && name[0] <= u'9') return true;
  return std::any_of(name.begin(), name.end(), [](char16_t c) {
    // Any character above 0x7F counts as plain, so non-ASCII letters never force quotes.
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                       (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' || c > 0x7F;
    return !plain;
  });
}

// Each apostrophe is doubled inside the quotes: O'Neil gives 'O''Neil'.
std::u16string Quoted(std::u16string_view text) {
  std::u16string out = u"'";
  for (char16_t c : text) {
    out += c;
    if (c == u'\'') out += c;
  }
  out += u'\'';
  return out;
}

// A path as stored in a SUPBOOK (volume, directory and special-folder codes) as plain text.
std::u16string PlainPath(std::u16string_view path) {
  std::u16string out;
  size_t i = 0;
  // Volume and folder codes are only recognised right after a leading 0x01.
  if (!path.empty() && path[0] == 0x01) {
    i = 1;
    if (i + 1 < path.size() && path[i] == 0x01) {  // a volume: a drive letter or "@" for UNC
      // Example: 0x01 0x01 'C' "data" 0x03 "B.xls" gives "C:\" here, and the loop below gives
      // "C:\data\B.xls". An '@' in place of the letter gives the UNC prefix "\\".
      out +=
          path[i + 1] == u'@' ? std::u16string(u"\\\\") : std::u16string(1, path[i + 1]) + u":\\";
      i += 2;
    } else if (i < path.size() && path[i] == 0x02) {  // the root of the workbook's own volume
      out += u'\\';
      ++i;
    } else if (i + 1 < path.size() && path[i] == 0x05) {  // a URL, after its length
      i += 2;
    } else if (i < path.size() && path[i] >= 0x06 && path[i] <= 0x08) {  // special folders
      ++i;
    }
  }
  // 0x03 separates folders and 0x04 means the parent folder; any other character below 0x20 is
  // dropped.
  for (; i < path.size(); ++i) {
    const char16_t c = path[i];
    if (c == 0x03) {
      out += u'\\';
    } else if (c == 0x04) {
      out += u"..\\";
    } else if (c >= 0x20) {
      out += c;
    }
  }
  return out;
}

}  // namespace

// --- TExternRefList -----------------------------------------------------------------------

int64_t TExternRefList::TotalSize() const {
  // The size counts the 6-byte entries, plus 4 header bytes and 2 count bytes for the EXTERNSHEET
  // record, plus 4 header bytes for each CONTINUE record.
  const int64_t n = static_cast<int64_t>(FList.size());
  if (n == 0) return 0;
  constexpr int64_t kBytesPerRecord = kExternRefsPerRecord * kExternRefSize;
  // (6n-1)/kBytesPerRecord equals (n-1)/kExternRefsPerRecord, the number of records after the
  // first. So n = kExternRefsPerRecord entries fit one record, and one more adds a CONTINUE.
  return 6 * n + 6 + 4 * ((6 * n - 1) / kBytesPerRecord);
}

void TExternRefList::SaveToStream(TRecordStream& stream) const {
  if (FList.empty()) return;
  std::vector<uint8_t> record;
  size_t next = 0;
  while (next < FList.size()) {
    const size_t count = std::min(kExternRefsPerRecord, FList.size() - next);
    const bool first = next == 0;
    record.clear();
    append_u16(record, first ? rid::kExternSheet : rid::kContinue);
    // Only the first piece carries the 2-byte count, so its length includes it.
    append_u16(record, static_cast<uint16_t>((first ? 2 : 0) + count * kExternRefSize));
    // This is the count of the whole list, not of this piece.
    if (first) append_u16(record, static_cast<uint16_t>(FList.size()));
    for (size_t i = next; i < next + count; ++i) {
      append_u16(record, FList[i].SupBookRecord);
      append_u16(record, FList[i].FirstSheet);
      append_u16(record, FList[i].LastSheet);
    }
    stream.WriteMem(record.data(), record.size());
    next += count;
  }
}

// --- TReferences --------------------------------------------------------------------------

void TReferences::Clear() {
  FSupBooks.Clear();
  FExternRefs.Clear();
  FLocalSupBook = -1;
}

// IsLocal is read before the record is moved away. If several SUPBOOKs are local, the last one
// added is used.
void TReferences::AddSupBook(std::unique_ptr<TSupBookRecord> record) {
  const bool local = record->IsLocal();
  FSupBooks.Add(std::move(record));
  if (local) FLocalSupBook = static_cast<int>(FSupBooks.Count()) - 1;
}

// An EXTERNNAME belongs to the most recent SUPBOOK, so one arriving before any SUPBOOK makes the
// file invalid. Its size is taken before the move and passed to AdaptSize.
void TReferences::AddExternName(std::unique_ptr<TBaseRecord> record) {
  if (FSupBooks.Count() == 0) RaiseFileInvalid();
  const int64_t size = record->TotalSize();
  FSupBooks[FSupBooks.Count() - 1]->FExternNameList.Add(std::move(record));
  FSupBooks.AdaptSize(size);
}

void TReferences::AddExternRef(const TBaseRecord& record) {
  const TBaseRecord* current = &record;
  size_t pos = 0;
  uint8_t field[kExternRefSize];
  ReadRecordData(current, pos, 2, field);
  const uint16_t count = get_u16(field, 0);
  std::vector<TExternRef> refs;
  // The reserve is capped by the record's data size, so a count larger than the record holds does
  // not reserve room for it.
  refs.reserve(std::min<size_t>(count, record.TotalSizeNoHeaders() / kExternRefSize));
  for (uint16_t i = 0; i < count; ++i) {
    ReadRecordData(current, pos, kExternRefSize, field);
    refs.push_back({get_u16(field, 0), get_u16(field, 2), get_u16(field, 4)});
  }
  // Entries are appended only after all are read, so a read that raises leaves FList without any
  // entries from this record.
  FExternRefs.FList.insert(FExternRefs.FList.end(), refs.begin(), refs.end());
}

// A negative sheet_count deletes sheets starting at before_sheet. Example: before_sheet 3 with
// count -2 deletes [3,5); a reference to sheet 4 becomes kDeletedSheetRef and one to sheet 6
// becomes 4. With count 1 and before_sheet 2, sheet 2 becomes 3 and sheet 1 stays as it is.
void TReferences::InsertSheets(int before_sheet, int sheet_count) {
  if (FLocalSupBook < 0 || sheet_count == 0) return;
  TSupBookRecord* local = FSupBooks[static_cast<size_t>(FLocalSupBook)];
  // The stored index must still point at a local SUPBOOK.
  if (!local->IsLocal()) RaiseFileInvalid();

  // Work on copies, so that a reference passing its limit leaves everything as it was.
  std::vector<TExternRef> refs = FExternRefs.FList;
  const int deleted_end = before_sheet - sheet_count;  // deleted range [before_sheet, this)
  for (TExternRef& ref : refs) {
    if (ref.SupBookRecord != FLocalSupBook) continue;
    for (uint16_t* sheet : {&ref.FirstSheet, &ref.LastSheet}) {
      if (sheet_count < 0 && *sheet >= before_sheet && *sheet < deleted_end) {
        *sheet = kDeletedSheetRef;
      }
      // Values of 0xFFFE and above are special and are never shifted.
      if (*sheet < 0xFFFE && *sheet >= before_sheet) {
        IncWordLimited(*sheet, sheet_count, kMaxSheetRef);
      }
    }
  }
  // The local SUPBOOK's sheet count moves by the same amount and is stored only after every limit
  // check has passed.
  uint16_t local_sheets = local->SheetCount();
  IncWordLimited(local_sheets, sheet_count, kMaxSheetRef);

  FExternRefs.FList = std::move(refs);
  local->SetSheetCount(local_sheets);
}

int64_t TReferences::TotalSize() const {
  return FSupBooks.GetTotalSize() + FExternRefs.TotalSize();
}

void TReferences::SaveToStream(TRecordStream& stream) const {
  FSupBooks.SaveToStream(stream);
  FExternRefs.SaveToStream(stream);
}

// A sheet index comes back only for an entry into the local workbook that covers one ordinary
// sheet. Anything else, including an index out of range, gives -1.
int TReferences::GetSheet(int sheet_ref) const {
  if (sheet_ref < 0 || static_cast<size_t>(sheet_ref) >= FExternRefs.Count()) return -1;
  const TExternRef& ref = FExternRefs[static_cast<size_t>(sheet_ref)];
  if (FLocalSupBook < 0 || ref.SupBookRecord != FLocalSupBook) return -1;
  if (ref.FirstSheet != ref.LastSheet || ref.FirstSheet >= 0xFFFE) return -1;
  return ref.FirstSheet;
}

int TReferences::AddSheet(int sheet_count, int first_sheet, int last_sheet) {
  if (first_sheet < 0 || first_sheet > kMaxSheetRef) {
    RaiseError(msg::kTooManyEntries, first_sheet, kMaxSheetRef);
  }
  if (last_sheet < 0 || last_sheet > kMaxSheetRef) {
    RaiseError(msg::kTooManyEntries, last_sheet, kMaxSheetRef);
  }
  // An existing identical entry is reused, so the same sheet range always maps to one index.
  if (FLocalSupBook >= 0) {
    const TExternRef wanted{static_cast<uint16_t>(FLocalSupBook),
                            static_cast<uint16_t>(first_sheet), static_cast<uint16_t>(last_sheet)};
    const auto found = std::find(FExternRefs.FList.begin(), FExternRefs.FList.end(), wanted);
    if (found != FExternRefs.FList.end()) {
      return static_cast<int>(found - FExternRefs.FList.begin());
    }
  }
  // The limit is checked before an empty local SUPBOOK is created, so a failure adds nothing.
  if (FExternRefs.Count() >= static_cast<size_t>(kMaxExternRefs)) {
    RaiseError(msg::kTooManyEntries, static_cast<int>(FExternRefs.Count()) + 1, kMaxExternRefs);
  }
  if (FLocalSupBook < 0) {
    // AddSupBook sets FLocalSupBook when the new record reports IsLocal, and the entry below uses
    // that index.
    AddSupBook(TSupBookRecord::CreateEmpty(static_cast<uint16_t>(sheet_count)));
  }
  FExternRefs.Add({static_cast<uint16_t>(FLocalSupBook), static_cast<uint16_t>(first_sheet),
                   static_cast<uint16_t>(last_sheet)});
  return static_cast<int>(FExternRefs.Count()) - 1;
}

std::u16string TReferences::GetSheetName(int sheet_ref, const TWorkbookGlobals& globals) const {
  // A bad index or a missing SUPBOOK gives "#REF", and an add-in SUPBOOK gives empty text.
  if (sheet_ref < 0 || static_cast<size_t>(sheet_ref) >= FExternRefs.Count()) return u"#REF";
  const TExternRef& ref = FExternRefs[static_cast<size_t>(sheet_ref)];
  if (ref.SupBookRecord >= FSupBooks.Count()) return u"#REF";
  const TSupBookRecord* book = FSupBooks[ref.SupBookRecord];
  if (book->IsAddIn()) return {};

  std::vector<std::u16string> names;
  std::u16string path;
  if (book->IsLocal()) {
    for (size_t i = 0; i < globals.GetSheetCount(); ++i) names.push_back(globals.GetSheetName(i));
  } else {
    names = book->SheetNames();
    path = PlainPath(book->VirtualPath());
  }
  if (ref.FirstSheet >= names.size() || ref.LastSheet >= names.size()) return u"#REF";
  const std::u16string& first = names[ref.FirstSheet];
  const std::u16string& last = names[ref.LastSheet];
  const bool range = ref.LastSheet != ref.FirstSheet;
  const bool quote =
      (!path.empty() && NeedsQuotes(path)) || NeedsQuotes(first) || (range && NeedsQuotes(last));

  std::u16string text;
  if (!path.empty()) {
    // The file name in brackets after its folder: C:\data\[Book.xls]Sheet1
    const size_t slash = path.find_last_of(u'\\');
    const size_t file = slash == std::u16string::npos ? 0 : slash + 1;
    text = path.substr(0, file) + u"[" + path.substr(file) + u"]";
  }
  text += first;
  if (range) text += u":" + last;
  return quote ? Quoted(text) : text;
}

std::u16string TReferences::GetName(int sheet_ref, int name_index,
                                    const TWorkbookGlobals& globals) const {
  if (sheet_ref < 0 || static_cast<size_t>(sheet_ref) >= FExternRefs.Count()) return {};
  const TExternRef& ref = FExternRefs[static_cast<size_t>(sheet_ref)];
  if (ref.SupBookRecord >= FSupBooks.Count() || name_index < 1) return {};
  const TSupBookRecord* book = FSupBooks[ref.SupBookRecord];
  // name_index counts from 1. It selects a workbook-defined name for the local SUPBOOK, or an
  // EXTERNNAME record otherwise. An entry that is not a TExternNameRecord gives empty text.
  const auto index = static_cast<size_t>(name_index - 1);
  if (book->IsLocal()) {
    return index < globals.FNames.Count() ? globals.FNames[index]->Name() : std::u16string();
  }
  if (index >= book->FExternNameList.Count()) return {};
  const auto* name = dynamic_cast<const TExternNameRecord*>(book->FExternNameList[index]);
  return name != nullptr ? name->Name() : std::u16string();
}

// --- Formula tokens -----------------------------------------------------------------------

bool ForEachSheetReference(std::span<const uint8_t> tokens,
                           const std::function<void(size_t)>& on_ref) {
  size_t pos = 0;
  // The walk moves over each token by its size and calls on_ref for each 3-D reference. It returns
  // false on an unknown token or on one cut short by the end of the data.
  while (pos < tokens.size()) {
    const uint8_t ptg = tokens[pos];
    // Classified tokens (reference, value, array) share their size with the reference class.
    const uint8_t base = ptg >= 0x20 ? static_cast<uint8_t>((ptg & 0x1F) | 0x20) : ptg;
    size_t size = 0;  // bytes after the token's first byte
    switch (base) {
      case 0x01:  // ptgExp
      case 0x02:  // ptgTbl
        size = 4;
        break;
      case 0x17: {  // ptgStr: length, option byte, characters
        // The length and option bytes must both be present before they are read.
        if (pos + 2 >= tokens.size()) return false;
        const size_t width = (tokens[pos + 2] & 1) ? 2 : 1;
        size = 2 + width * tokens[pos + 1];
        break;
      }
      case 0x19: {  // ptgAttr: options, a word, and for a choice a jump table
        if (pos + 3 >= tokens.size()) return false;
        size = 3;
        // Option bit 0x04 adds a table of count+1 words. Example: a count of 3 gives a size of 3 +
        // 8 = 11.
        if (tokens[pos + 1] & 0x04) size += 2 * (size_t{get_u16(tokens, pos + 2)} + 1);
        break;
      }
      case 0x1C:  // ptgErr
      case 0x1D:  // ptgBool
        size = 1;
        break;
      case 0x1E:  // ptgInt
        size = 2;
        break;
      case 0x1F:  // ptgNum
        size = 8;
        break;
      case 0x20:  // ptgArray
        size = 7;
        break;
      case 0x21:  // ptgFunc
      case 0x29:  // ptgMemFunc
        size = 2;
        break;
      case 0x22:  // ptgFuncVar
        size = 3;
        break;
      case 0x23:  // ptgName
      case 0x24:  // ptgRef
      case 0x2A:  // ptgRefErr
      case 0x2C:  // ptgRefN
        size = 4;
        break;
      case 0x25:  // ptgArea
      case 0x2B:  // ptgAreaErr
      case 0x2D:  // ptgAreaN
        size = 8;
        break;
      case 0x26:  // ptgMemArea, ptgMemErr, ptgMemNoMem: their sub-expression follows as tokens
      case 0x27:
      case 0x28:
      case 0x39:  // ptgNameX
        size = 6;
        break;
      case 0x3A:  // ptgRef3d
      case 0x3C:  // ptgRefErr3d
        size = 6;
        if (pos + 1 + size > tokens.size()) return false;
        // on_ref gets the offset just past the token byte, and only once the whole payload lies
        // inside tokens.
        on_ref(pos + 1);
        break;
      case 0x3B:  // ptgArea3d
      case 0x3D:  // ptgAreaErr3d
        size = 10;
        if (pos + 1 + size > tokens.size()) return false;
        on_ref(pos + 1);
        break;
      default:
        // Tokens 0x03 to 0x16 carry no bytes after the first.
        if (base >= 0x03 && base <= 0x16) break;  // operators, parentheses, missing argument
        return false;
    }
    pos += 1 + size;
    // A token whose stated size runs past the data ends the walk with false.
    if (pos > tokens.size()) return false;
  }
  return true;
}

}  // namespace quarvel
