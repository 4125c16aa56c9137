/*
 * Turns a workbook's byte stream into record objects. CreateRecordFromStream reads one record's
 * data and builds the class its id selects through NewRecord. It then reads the next header into
 * the caller's header, so the caller always holds the header of the record not yet consumed.
 * CONTINUE records are chained onto the record, and a TABLE, ARRAY or HLINKTOOLTIP is read
 * recursively as the follower of the formula or hyperlink before it. ReadTransientRecord reuses
 * one buffer, drops CONTINUE data and refuses followers.
 */
#include <memory>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "xls/records/base_record.h"
#include "xls/records/bound_sheet_record.h"
#include "xls/records/cell_records.h"
#include "xls/records/format_records.h"
#include "xls/records/hlink_record.h"
#include "xls/records/record_classes.h"
#include "xls/records/record_ids.h"
#include "xls/records/sst.h"

namespace quarvel {
namespace {

template <class T>
std::unique_ptr<TBaseRecord> Make(uint16_t id, TRecordData& data) {
  // The caller's data is moved from and left empty.
  return std::make_unique<T>(id, std::move(data));
}

// The class of each record type (record_list.inc); every type not listed is kept as a plain
// record.
std::unique_ptr<TBaseRecord> NewRecord(uint16_t id, TRecordData data) {
  switch (id) {
// Each entry of the list expands to one case, so a record id maps to its class at compile time.
#define XLS_RECORD(name_, type_, class_) \
  case type_:                            \
    return Make<class_>(id, data);
#define XLS_OLD_RECORD XLS_RECORD
#include "xls/records/record_list.inc"
#undef XLS_OLD_RECORD
#undef XLS_RECORD
    default:
      return Make<TBaseRecord>(id, data);
  }
}

TRecordData ReadData(TRecordStream& stream, uint16_t size) {
  TRecordData data(size);
  stream.ReadMem(data.data(), data.size());
  return data;
}

// The next header, or an EOF header when not even a header is left.
void ReadNextHeader(TRecordStream& stream, TRecordHeader& header) {
  if (stream.NextEof(3)) {
    // A made-up EOF header of size 0 makes a stream cut short inside a header look like one that
    // ends with EOF.
    header = TRecordHeader{rid::kEOF, 0};
    return;
  }
  uint8_t bytes[4];
  stream.ReadMem(bytes, sizeof bytes);
  header.Id = get_u16(bytes, 0);
  header.Size = get_u16(bytes, 2);
}

[[noreturn]] void RaiseFileInvalid() { RaiseError("%s", msg::kExcelFileInvalid); }

[[noreturn]] void RaisePasswordProtected() {
  throw ERefusedFile(TRefusal::PasswordProtected, msg::kPasswordProtected);
}

}  // namespace

void ReadTransientRecord(TRecordStream& stream, TRecordHeader& header, size_t min_size,
                         TRecordData& data) {
  const uint16_t id = header.Id;
  // The buffer belongs to the caller and is resized for each record, so its size is always the
  // current record's size.
  data.resize(header.Size);
  stream.ReadMem(data.data(), data.size());
  if (id == rid::kFilePass) RaisePasswordProtected();
  // The whole record is read before this check, so the stream stays aligned even when the call
  // fails.
  if (data.size() < min_size) RaiseError(msg::kInvalidRecordId, static_cast<unsigned>(id));
  ReadNextHeader(stream, header);
  switch (header.Id) {
    case rid::kContinue: {
      TRecordData dropped;
      while (header.Id == rid::kContinue) {
        dropped.resize(header.Size);
        stream.ReadMem(dropped.data(), dropped.size());
        ReadNextHeader(stream, header);
      }
      break;
    }
    case rid::kTable:
    case rid::kArray:
    case rid::kHLinkTooltip:
    case rid::kString:
      // These follow only a formula or a hyperlink.
      RaiseFileInvalid();
    default:
      break;
  }
}

std::unique_ptr<TBaseRecord> CreateRecordFromStream(TRecordStream& stream, TRecordHeader& header) {
  TRecordData data = ReadData(stream, header.Size);
  if (header.Id == rid::kFilePass) RaisePasswordProtected();
  std::unique_ptr<TBaseRecord> record = NewRecord(header.Id, std::move(data));
  ReadNextHeader(stream, header);

  switch (header.Id) {
    case rid::kContinue: {
      // Each CONTINUE hangs on the previous one, giving a chain in file order that the writers
      // walk through Continue.
      TBaseRecord* last = record.get();
      while (header.Id == rid::kContinue) {
        auto next = std::make_unique<TContinueRecord>(header.Id, ReadData(stream, header.Size));
        TBaseRecord* added = next.get();
        last->AddContinue(std::move(next));
        last = added;
        ReadNextHeader(stream, header);
      }
      break;
    }
    case rid::kTable:
    case rid::kArray: {
      auto* formula = dynamic_cast<TFormulaRecord*>(record.get());
      if (formula == nullptr) RaiseFileInvalid();
      // The recursion reads the follower and advances header past it; a STRING after a TABLE or
      // ARRAY is then checked in that call.
      formula->Follower = CreateRecordFromStream(stream, header);
      break;
    }
    case rid::kHLinkTooltip: {
      auto* link = dynamic_cast<THLinkRecord*>(record.get());
      if (link == nullptr) RaiseFileInvalid();
      link->Follower = CreateRecordFromStream(stream, header);
      break;
    }
    case rid::kString: {
      const TBaseRecord* r = record.get();
      // The STRING is only checked here and not read: header still names it, so the caller reads
      // it next.
      if (dynamic_cast<const TFormulaRecord*>(r) == nullptr &&
          dynamic_cast<const TShrFmlaRecord*>(r) == nullptr &&
          dynamic_cast<const TArrayRecord*>(r) == nullptr &&
          dynamic_cast<const TTableRecord*>(r) == nullptr) {
        RaiseFileInvalid();
      }
      break;
    }
    default:
      break;
  }
  return record;
}

}  // namespace quarvel
