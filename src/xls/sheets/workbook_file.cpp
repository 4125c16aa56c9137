#include "xls/sheets/workbook_file.h"

#include "ole2/ole2_file.h"
#include "ole2/workbook_document.h"
#include "xls/records/record_stream.h"

namespace quarvel {

std::unique_ptr<TWorkbook> LoadWorkbook(TStream& source, std::vector<uint8_t>& other_streams) {
  auto workbook = std::make_unique<TWorkbook>();
  TOle2File file(source);
  file.SelectStream(kWorkbookStreamName);
  TOle2RecordStream records(file);
  workbook->LoadFromStream(records);

  TMemoryStream skeleton;
  file.PrepareForWrite(skeleton, kWorkbookStreamName);
  file.Finish();
  other_streams = skeleton.TakeBytes();
  return workbook;
}

void SaveWorkbook(TWorkbook& workbook, const std::vector<uint8_t>& other_streams, TStream& out,
                  bool needs_recalc) {
  TMemoryStream skeleton(other_streams);
  TOle2File file(skeleton);
  file.PrepareForWrite(out, kWorkbookStreamName);
  TOle2RecordStream records(file);
  workbook.SaveToStream(records, needs_recalc);
  records.Flush();
  file.Finish();
}

std::vector<uint8_t> SaveWorkbook(TWorkbook& workbook, const std::vector<uint8_t>& other_streams,
                                  bool needs_recalc) {
  TMemoryStream out;
  SaveWorkbook(workbook, other_streams, out, needs_recalc);
  return out.TakeBytes();
}

}  // namespace quarvel
