#pragma once

// Record classes of the workbook and sheet substreams that are, for now, kept as read: the
// class records what a record is, and the layers above give it behaviour where they need it.

#include <memory>

#include "xls/records/base_record.h"

namespace quarvel {

// A record class with no behaviour of its own beyond its base.
#define QUARVEL_KEPT_RECORD(Name, Base)          \
  class Name : public TRecordCopy<Name, Base> {  \
   public:                                       \
    using TRecordCopy<Name, Base>::TRecordCopy;  \
  }

/// A record that carries one attached record read right after it (a formula's TABLE or ARRAY,
/// a hyperlink's tooltip), written right after it.
template <class Base>
class TRecordWithFollower : public Base {
 public:
  using Base::Base;
  TRecordWithFollower(const TRecordWithFollower& other) : Base(other) {
    if (other.Follower) Follower = other.Follower->CopyTo();
  }
  std::unique_ptr<TBaseRecord> Follower;

  void SaveToStream(TRecordStream& workbook) const override {
    Base::SaveToStream(workbook);
    if (Follower) Follower->SaveToStream(workbook);
  }
  int64_t TotalSize() const override {
    return Base::TotalSize() + (Follower ? Follower->TotalSize() : 0);
  }
};

// Cells and rows.
QUARVEL_KEPT_RECORD(TFormulaRecord, TRecordWithFollower<TBaseRowColRecord>);
QUARVEL_KEPT_RECORD(TNoteRecord, TBaseRowColRecord);
QUARVEL_KEPT_RECORD(TRStringRecord, TBaseRowColRecord);
QUARVEL_KEPT_RECORD(TBlankRecord, TBaseRowColRecord);
QUARVEL_KEPT_RECORD(TNumberRecord, TBaseRowColRecord);
QUARVEL_KEPT_RECORD(TLabelRecord, TBaseRowColRecord);
QUARVEL_KEPT_RECORD(TBoolErrRecord, TBaseRowColRecord);
QUARVEL_KEPT_RECORD(TRKRecord, TBaseRowColRecord);
QUARVEL_KEPT_RECORD(TRowRecord, TBaseRowColRecord);
QUARVEL_KEPT_RECORD(TMulRKRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TMulBlankRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TShrFmlaRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TArrayRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TTableRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TDimensionsRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TColInfoRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(THLinkRecord, TRecordWithFollower<TBaseRecord>);
QUARVEL_KEPT_RECORD(TScreenTipRecord, TBaseRecord);

// Workbook globals.
QUARVEL_KEPT_RECORD(TPrecisionRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(T1904Record, TBaseRecord);
QUARVEL_KEPT_RECORD(TWindow1Record, TBaseRecord);
QUARVEL_KEPT_RECORD(TTemplateRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TObProjRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TBookBoolRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TDrawingGroupRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TExternSheetRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TNameRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TExternNameRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TSupBookRecord, TBaseRecord);
QUARVEL_KEPT_RECORD(TCodeNameRecord, TBaseRecord);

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
QUARVEL_KEPT_RECORD(TDefColWidthRecord, TBaseRecord);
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
