#pragma once

// Record classes of the workbook and sheet substreams that are, for now, kept as read: the
// class records what a record is, and the layers above give it behaviour where they need it.

#include <memory>

#include "common/bytes.h"
#include "xls/records/base_record.h"
#include "xls/records/globals_records.h"

namespace quarvel {

// A record class with no behaviour of its own beyond its base.
#define QUARVEL_KEPT_RECORD(Name, Base)          \
  class Name : public TRecordCopy<Name, Base> {  \
   public:                                       \
    using TRecordCopy<Name, Base>::TRecordCopy;  \
  }

/// A record that carries the records read right after it and written right after it: a
/// formula's TABLE, ARRAY or SHRFMLA and the STRING with its cached text; a hyperlink's tooltip.
template <class Base>
class TRecordWithFollower : public Base {
 public:
  using Base::Base;
  TRecordWithFollower(const TRecordWithFollower& other) : Base(other) {
    if (other.Follower) Follower = other.Follower->CopyTo();
    if (other.StringRecord) StringRecord = other.StringRecord->CopyTo();
  }
  std::unique_ptr<TBaseRecord> Follower;
  std::unique_ptr<TBaseRecord> StringRecord;  // written by this record, after the follower

  void SaveToStream(TRecordStream& workbook) const override {
    Base::SaveToStream(workbook);
    if (Follower) Follower->SaveToStream(workbook);
    if (StringRecord) StringRecord->SaveDataToStream(workbook, StringRecord->Data);
    for (const TBaseRecord* c = StringRecord ? StringRecord->Continue.get() : nullptr;
         c != nullptr; c = c->Continue.get()) {
      c->SaveDataToStream(workbook, c->Data);
    }
  }
  int64_t TotalSize() const override {
    // A STRING record on its own counts 0 (its formula writes it): count its bytes here.
    const int64_t string_size =
        StringRecord ? 4 * (1 + ContinueCount(*StringRecord)) + StringRecord->TotalSizeNoHeaders()
                     : 0;
    return Base::TotalSize() + (Follower ? Follower->TotalSize() : 0) + string_size;
  }

 private:
  static int64_t ContinueCount(const TBaseRecord& record) {
    int64_t n = 0;
    for (const TBaseRecord* c = record.Continue.get(); c != nullptr; c = c->Continue.get()) ++n;
    return n;
  }
};

// Records that sit beside cells (the cell, row and column records are in cell_records.h).
QUARVEL_KEPT_RECORD(TNoteRecord, TBaseRowColRecord);
QUARVEL_KEPT_RECORD(TShrFmlaRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TArrayRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TTableRecord, TBaseRecord);

// Workbook globals (the ones with behaviour are in globals_records.h).
QUARVEL_KEPT_RECORD(TTemplateRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TObProjRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TDrawingGroupRecord, TBaseRecord);

// Sheet settings, drawings and other sheet content.
QUARVEL_KEPT_RECORD(TRefModeRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TPageHeaderRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TPageFooterRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TVPageBreakRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(THPageBreakRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TMarginRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TPrintGridLinesRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TPaneRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TPlsRecord, TBaseRecord);

/// DEFCOLWIDTH (0x0055): the default column width in characters; a width of 256 or more (which
/// the format does not allow) is written as 255.
class TDefColWidthRecord : public TRecordCopy<TDefColWidthRecord, TBaseRecord> {
 public:
  using TRecordCopy::TRecordCopy;
  static constexpr uint16_t kMaxWidth = 255;
  void SaveToStream(TRecordStream& workbook) const override {
    if (Data.size() < 2 || GetWord(0) <= kMaxWidth) {
      TBaseRecord::SaveToStream(workbook);
      return;
    }
    std::vector<uint8_t> data = Data.ToVector();
    put_u16(data, 0, kMaxWidth);
    SaveDataToStream(workbook, data);
    for (const TBaseRecord* c = Continue.get(); c != nullptr; c = c->Continue.get()) {
      c->SaveDataToStream(workbook, c->Data);
    }
  }
};

QUARVEL_KEPT_RECORD(TObjRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TGutsRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TWsBoolRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TPrintCenteredRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TStandardWidthRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TAutoFilterInfoRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TSCLRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TSetupRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TCellMergingRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TDrawingRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TCondFmtRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TCFRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TDValRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TTXORecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TDefRowHeightRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TWindow2Record, TBaseRecord);

// Chart sheets.
QUARVEL_KEPT_RECORD(TBeginRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TEndRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TChartAIRecord, TBaseRecord);

#undef QUARVEL_KEPT_RECORD

}  // namespace quarvel

// The cell records build on TRecordWithFollower above; whoever sees the record classes sees them.
#include "xls/records/cell_records.h"  // IWYU pragma: export
