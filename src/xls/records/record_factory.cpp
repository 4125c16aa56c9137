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
#include "xls/records/sst.h"

namespace quarvel {
namespace {

template <class T>
std::unique_ptr<TBaseRecord> Make(uint16_t id, TRecordData& data) {
  return std::make_unique<T>(id, std::move(data));
}

// The class of each record type; every type not listed is kept as a plain record.
std::unique_ptr<TBaseRecord> NewRecord(uint16_t id, TRecordData data) {
  switch (id) {
    case 0x0006:
    case 0x0406:  // the Excel 4 type of FORMULA, which some writers still use
      return Make<TFormulaRecord>(id, data);
    case 0x000A: return Make<TEOFRecord>(id, data);
    case 0x000E: return Make<TPrecisionRecord>(id, data);
    case 0x000F: return Make<TRefModeRecord>(id, data);
    case 0x0014: return Make<TPageHeaderRecord>(id, data);
    case 0x0015: return Make<TPageFooterRecord>(id, data);
    case 0x0017: return Make<TExternSheetRecord>(id, data);
    case 0x0018: return Make<TNameRecord>(id, data);
    case 0x001A: return Make<TVPageBreakRecord>(id, data);
    case 0x001B: return Make<THPageBreakRecord>(id, data);
    case 0x001C: return Make<TNoteRecord>(id, data);
    case 0x0022: return Make<T1904Record>(id, data);
    case 0x0023:
    case 0x0223: return Make<TExternNameRecord>(id, data);
    case 0x0026:
    case 0x0027:
    case 0x0028:
    case 0x0029: return Make<TMarginRecord>(id, data);
    case 0x002B: return Make<TPrintGridLinesRecord>(id, data);
    case 0x0031: return Make<TFontRecord>(id, data);
    case 0x003C: return Make<TContinueRecord>(id, data);
    case 0x003D: return Make<TWindow1Record>(id, data);
    case 0x0041: return Make<TPaneRecord>(id, data);
    case 0x004D: return Make<TPlsRecord>(id, data);
    case 0x0055: return Make<TDefColWidthRecord>(id, data);
    case 0x0059:  // XCT
    case 0x005A:  // CRN
    case 0x00D7:  // DBCELL
    case 0x00ED:  // MSODRAWINGSELECTION
    case 0x00FF:  // EXTSST: written anew with the shared strings
    case 0x013D:  // TABID
    case 0x01C1:  // RECALCID
    case 0x020B:  // INDEX
    case 0x1060:  // FBI
      return Make<TIgnoreRecord>(id, data);
    case 0x005D: return Make<TObjRecord>(id, data);
    case 0x0060: return Make<TTemplateRecord>(id, data);
    case 0x007D: return Make<TColInfoRecord>(id, data);
    case 0x0080: return Make<TGutsRecord>(id, data);
    case 0x0081: return Make<TWsBoolRecord>(id, data);
    case 0x0083:
    case 0x0084: return Make<TPrintCenteredRecord>(id, data);
    case 0x0085: return Make<TBoundSheetRecord>(id, data);
    case 0x0092: return Make<TPaletteRecord>(id, data);
    case 0x0099: return Make<TStandardWidthRecord>(id, data);
    case 0x009D: return Make<TAutoFilterInfoRecord>(id, data);
    case 0x00A0: return Make<TSCLRecord>(id, data);
    case 0x00A1: return Make<TSetupRecord>(id, data);
    case 0x00BD: return Make<TMulRKRecord>(id, data);
    case 0x00BE: return Make<TMulBlankRecord>(id, data);
    case 0x00D3: return Make<TObProjRecord>(id, data);
    case 0x00D6: return Make<TRStringRecord>(id, data);
    case 0x00DA: return Make<TBookBoolRecord>(id, data);
    case 0x00E0: return Make<TXFRecord>(id, data);
    case 0x00E5: return Make<TCellMergingRecord>(id, data);
    case 0x00EB: return Make<TDrawingGroupRecord>(id, data);
    case 0x00EC: return Make<TDrawingRecord>(id, data);
    case 0x00FC: return Make<TSSTRecord>(id, data);
    case 0x00FD: return Make<TLabelSSTRecord>(id, data);
    case 0x01AE: return Make<TSupBookRecord>(id, data);
    case 0x01B0: return Make<TCondFmtRecord>(id, data);
    case 0x01B1: return Make<TCFRecord>(id, data);
    case 0x01B2: return Make<TDValRecord>(id, data);
    case 0x01B6: return Make<TTXORecord>(id, data);
    case 0x01B8: return Make<THLinkRecord>(id, data);
    case 0x01BA: return Make<TCodeNameRecord>(id, data);
    case 0x0200: return Make<TDimensionsRecord>(id, data);
    case 0x0201: return Make<TBlankRecord>(id, data);
    case 0x0203: return Make<TNumberRecord>(id, data);
    case 0x0204: return Make<TLabelRecord>(id, data);
    case 0x0205: return Make<TBoolErrRecord>(id, data);
    case 0x0207: return Make<TStringRecord>(id, data);
    case 0x0208: return Make<TRowRecord>(id, data);
    case 0x0221: return Make<TArrayRecord>(id, data);
    case 0x0225: return Make<TDefRowHeightRecord>(id, data);
    case 0x0236: return Make<TTableRecord>(id, data);
    case 0x023E: return Make<TWindow2Record>(id, data);
    case 0x027E: return Make<TRKRecord>(id, data);
    case 0x0293: return Make<TStyleRecord>(id, data);
    case 0x041E: return Make<TFormatRecord>(id, data);
    case 0x04BC: return Make<TShrFmlaRecord>(id, data);
    case 0x0800: return Make<TScreenTipRecord>(id, data);
    case 0x0809: return Make<TBOFRecord>(id, data);
    case 0x1033: return Make<TBeginRecord>(id, data);
    case 0x1034: return Make<TEndRecord>(id, data);
    case 0x1051: return Make<TChartAIRecord>(id, data);
    default: return Make<TBaseRecord>(id, data);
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
    header = TRecordHeader{rid::kEof, 0};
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
  data.resize(header.Size);
  stream.ReadMem(data.data(), data.size());
  if (id == rid::kFilePass) RaisePasswordProtected();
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
