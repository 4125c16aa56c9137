#include "ole2/workbook_document.h"

#include "ole2/ole2_file.h"

namespace quarvel {

TWorkbookDocument LoadWorkbookDocument(TStream& source) {
  TWorkbookDocument document;
  TOle2File file(source);
  file.SelectStream(kWorkbookStreamName);
  document.Workbook.resize(static_cast<size_t>(file.Length()));
  file.ReadMem(document.Workbook.data(), document.Workbook.size());

  TMemoryStream skeleton;
  file.PrepareForWrite(skeleton, kWorkbookStreamName);
  file.Finish();
  document.OtherStreams = skeleton.TakeBytes();
  return document;
}

void SaveWorkbookDocument(const std::vector<uint8_t>& other_streams,
                          std::span<const uint8_t> workbook, TStream& out) {
  TMemoryStream skeleton(other_streams);
  TOle2File file(skeleton);
  file.PrepareForWrite(out, kWorkbookStreamName);
  file.WriteMem(workbook.data(), workbook.size());
  file.Finish();
}

}  // namespace quarvel
