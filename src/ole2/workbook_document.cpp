/*
 * Finds, reads and rewrites the workbook stream of a compound document. LoadWorkbookDocument reads
 * the stream's bytes, then calls PrepareForWrite and Finish with no Write in between, which keeps
 * a copy of the document whose workbook stream is empty. SaveWorkbookDocument reopens that copy
 * and fills the stream with new bytes under the same name. The name lookup tries "Workbook" before
 * "Book".
 */
#include "ole2/workbook_document.h"

#include <memory>

#include "common/error.h"
#include "common/messages.h"
#include "ole2/ole2_file.h"

namespace quarvel {

std::u16string FindWorkbookStream(const TOle2File& file) {
  // A document of Excel 97 and later that Excel 5.0/95 can open too holds both: the BIFF8
  // records are those of "Workbook".
  for (const std::u16string_view name : {kWorkbookStreamName, kBookStreamName}) {
    const std::unique_ptr<TOle2Directory> dir = file.FindDir(name);
    // Returns the name as the directory stores it, so a rewrite keeps that spelling; an entry of
    // that name that is not a stream, such as a storage, is skipped.
    if (dir && dir->ObjectType() == kTypeStream) return dir->Name();
  }
  return std::u16string();
}

std::u16string SelectWorkbookStream(TOle2File& file) {
  std::u16string name = FindWorkbookStream(file);
  if (name.empty()) {
    throw ERefusedFile(TRefusal::NoWorkbookStream, FormatText(msg::kFileInvalid, ""));
  }
  file.SelectStream(name);
  return name;
}

std::u16string WorkbookStreamToWrite(const TOle2File& file) {
  std::u16string name = FindWorkbookStream(file);
  // A kept document with no workbook stream gets one named "Workbook".
  return name.empty() ? std::u16string(kWorkbookStreamName) : name;
}

TWorkbookDocument LoadWorkbookDocument(TStream& source) {
  TWorkbookDocument document;
  TOle2File file(source);
  const std::u16string name = SelectWorkbookStream(file);
  // SelectStream left the position at 0, so this reads the whole stream.
  document.Workbook.resize(static_cast<size_t>(file.Length()));
  file.ReadMem(document.Workbook.data(), document.Workbook.size());

  TMemoryStream skeleton;
  file.PrepareForWrite(skeleton, name);
  file.Finish();
  document.OtherStreams = skeleton.TakeBytes();
  return document;
}

void SaveWorkbookDocument(const std::vector<uint8_t>& other_streams,
                          std::span<const uint8_t> workbook, TStream& out) {
  TMemoryStream skeleton(other_streams);
  TOle2File file(skeleton);
  file.PrepareForWrite(out, WorkbookStreamToWrite(file));
  file.WriteMem(workbook.data(), workbook.size());
  file.Finish();
}

}  // namespace quarvel
