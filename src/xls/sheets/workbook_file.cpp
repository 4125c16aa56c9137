/*
 * Opens a compound document, loads its workbook stream into a TWorkbook, and keeps the rest of the
 * document as bytes so that a later save can rebuild the document around a newly written workbook
 * stream. Loading prepares a write of the document into memory under the workbook stream's name
 * and finishes it without writing any records; those bytes are the skeleton. Saving reopens the
 * skeleton, starts a write into the real output under the stream's name, streams the records in,
 * then flushes and finishes. A refusal of input that is not a compound document becomes an
 * old-version refusal when the bytes start with an older BOF, and NameFileInErrors puts the file
 * path into any engine error.
 */
#include "xls/sheets/workbook_file.h"

#include "common/bytes.h"
#include "common/messages.h"
#include "ole2/ole2_file.h"
#include "ole2/workbook_document.h"
#include "xls/records/base_record.h"
#include "xls/records/record_stream.h"

namespace quarvel {
namespace {

// BOF record ids before BIFF5; BIFF5 to BIFF8 share rid::kBOF and tell their version by its
// first data word.
constexpr uint16_t kBofBiff2 = 0x0009;
constexpr uint16_t kBofBiff3 = 0x0209;
constexpr uint16_t kBofBiff4 = 0x0409;
constexpr uint16_t kVersionBiff5 = 0x0500;
constexpr uint16_t kVersionBiff8 = 0x0600;

// When the input starts with a BOF record of another version than BIFF8, fails with it.
void RefuseOldRecordFile(TStream& source, int64_t start) {
  // The six bytes are a record header (id, size) and the record's first data word. A short read
  // returns quietly, so the original refusal stands. A BIFF3 head with id 0x0209 and size 6
  // throws; a size above 32 means the bytes are taken for no record at all.
  uint8_t head[6] = {};
  source.Seek(start);
  if (source.Read(head, sizeof head) != sizeof head) return;
  const uint16_t id = get_u16(head, 0);
  const uint16_t size = get_u16(head, 2);
  const uint16_t version = get_u16(head, 4);
  const bool bof = id == kBofBiff2 || id == kBofBiff3 || id == kBofBiff4 || id == rid::kBOF;
  // A BOF record holds 4 (BIFF2) to 16 (BIFF8) bytes.
  if (!bof || size < 4 || size > 32 || (id == rid::kBOF && version == kVersionBiff8)) return;
  throw ERefusedFile(TRefusal::OldVersion, msg::kInvalidExcelVersion, id, version);
}

}  // namespace

std::unique_ptr<TOle2File> OpenWorkbookDocument(TStream& source) {
  // The position is remembered because the refusal check must read from where the document was
  // meant to start.
  const int64_t start = source.Position();
  try {
    return std::make_unique<TOle2File>(source);
  } catch (const ERefusedFile& e) {
    if (e.Reason == TRefusal::NotCompoundDocument) RefuseOldRecordFile(source, start);
    // When the head is no older BOF, the original refusal is rethrown unchanged.
    throw;
  }
}

std::unique_ptr<TWorkbook> LoadWorkbook(TStream& source, std::vector<uint8_t>& other_streams) {
  auto workbook = std::make_unique<TWorkbook>();
  const std::unique_ptr<TOle2File> file = OpenWorkbookDocument(source);
  const std::u16string name = SelectWorkbookStream(*file);
  TOle2RecordStream records(*file);
  workbook->LoadFromStream(records);

  // Preparing and finishing with no records written leaves every other stream and the directory in
  // `skeleton`; that is what SaveWorkbook later reopens.
  TMemoryStream skeleton;
  file->PrepareForWrite(skeleton, name);
  file->Finish();
  other_streams = skeleton.TakeBytes();
  return workbook;
}

void SaveWorkbook(TWorkbook& workbook, const std::vector<uint8_t>& other_streams, TStream& out,
                  bool needs_recalc) {
  TMemoryStream skeleton(other_streams);
  TOle2File file(skeleton);
  file.PrepareForWrite(out, WorkbookStreamToWrite(file));
  TOle2RecordStream records(file);
  workbook.SaveToStream(records, needs_recalc);
  // Buffered records must reach the document before Finish completes it.
  records.Flush();
  file.Finish();
}

std::vector<uint8_t> SaveWorkbook(TWorkbook& workbook, const std::vector<uint8_t>& other_streams,
                                  bool needs_recalc) {
  TMemoryStream out;
  SaveWorkbook(workbook, other_streams, out, needs_recalc);
  return out.TakeBytes();
}

std::string RefusedFileMessage(const std::string& path, const ERefusedFile& refused) {
  const char* const name = path.c_str();
  switch (refused.Reason) {
    case TRefusal::NotCompoundDocument:
      return FormatText(msg::kFileNotCompoundDocument, name);
    case TRefusal::NoWorkbookStream:
      return FormatText(msg::kFileNoWorkbookStream, name);
    case TRefusal::PasswordProtected:
      return FormatText(msg::kFilePasswordProtected, name);
    case TRefusal::OldVersion:
      break;
  }
  // Only an OldVersion refusal gets here, and its BOF id tells BIFF2 to BIFF4 apart.
  switch (refused.BofId) {
    case kBofBiff2:
      return FormatText(msg::kFileIsBiff2, name);
    case kBofBiff3:
      return FormatText(msg::kFileIsBiff3, name);
    case kBofBiff4:
      return FormatText(msg::kFileIsBiff4, name);
    default:
      break;
  }
  // Excel 5.0 and 95 both write 0x0500; some writers of their format put other bits in the low
  // byte.
  if ((refused.BofVersion & 0xFF00) == kVersionBiff5) return FormatText(msg::kFileIsBiff5, name);
  // Any other first data word is reported as its number.
  return FormatText(msg::kFileOtherVersion, name, static_cast<unsigned>(refused.BofVersion));
}

void NameFileInErrors(const std::string& path, const std::function<void()>& read) {
  try {
    read();
  } catch (const ERefusedFile& e) {
    // The reason and the BOF fields are kept, so callers can still switch on them.
    throw ERefusedFile(e.Reason, RefusedFileMessage(path, e), e.BofId, e.BofVersion);
  } catch (const EQuarvelError& e) {
    const std::string text = e.what();
    // If the text already holds the quoted path, it is rethrown as it is, so the file is not named
    // twice.
    if (text.find("\"" + path + "\"") != std::string::npos) throw;
    throw EQuarvelError(FormatText(msg::kFileCannotBeRead, path.c_str(), text.c_str()));
  }
}

}  // namespace quarvel
